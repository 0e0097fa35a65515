/*
 * Reads XML one character at a time with a single switch over states and logs the same
 * '|'-separated S, E, T and D events as XmlRecorder. A stack of return states lets entity,
 * comment, CDATA and skip states go back to the state that opened them; an empty stack means
 * Content. depth counts open elements. Closing the outermost element, or a self-closed element at
 * depth zero, ends the document. CR and CRLF become one LF before each character reaches the
 * switch, and Show goes through XmlRecorder::Show so that escapes match byte for byte.
 */
#pragma once
// A slow, obvious transcription of the reader's state table, one character at a
// time on std::string, producing the same log as XmlRecorder. The production
// reader takes runs of characters in blocks; comparing the two over many
// generated texts checks that the block paths change nothing.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/core/XmlRecorder.h"

class XmlReference {
public:
    // When false, each blank, tab or line break inside an attribute value becomes one space. Runs
    // are not merged, and text content is never changed.
    bool keepWhitespace = false;

    std::string Read(const std::string& text) {
        log.clear();
        enum S {
            Prolog,
            Content,
            AfterOpen,
            TagName,
            InTag,
            AttrName,
            AfterName,
            BeforeValue,
            Value,
            Entity,
            CloseName,
            EmptyEnd,
            Comment,
            CData,
            SkipGt,
            Finished
        };
        // Prolog drops everything before the first '<'.
        S state = Prolog;
        std::vector<S> stack;
        // Returns Content when nothing was pushed, so a stray close still lands in a usable state.
        auto pop = [&]() {
            S s = stack.empty() ? Content : stack.back();
            if (!stack.empty()) stack.pop_back();
            return s;
        };
        int depth = 0;
        // Set after a '\r', which is itself turned into '\n'. A '\n' directly after it is skipped,
        // so "a\r\nb" reads as "a\nb".
        bool cr = false;
        std::string acc, name, attrName, entity;
        char quote = '"';
        std::vector<std::pair<std::string, std::string>> attrs;
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        // Used to find the end of "-->" and "]]>": the '>' must follow two of the given character
        // already collected.
        auto endsWith2 = [&](char c) {
            size_t n = acc.size();
            return n >= 2 && acc[n - 1] == c && acc[n - 2] == c;
        };

        // Stops at the end of the text, at the first NUL byte, or once the root element is closed.
        for (size_t i = 0; i < text.size() && text[i] != 0 && state != Finished; ++i) {
            char c = text[i];
            if (c == '\n' && cr) {
                cr = false;
                continue;
            }
            if (c == '\r') {
                cr = true;
                c = '\n';
            } else
                cr = false;
            switch (state) {
            case Prolog:
                if (c == '<') {
                    stack.push_back(Content);
                    state = AfterOpen;
                }
                break;
            // Text is collected and logged only when the next '<' arrives. Text after the last tag
            // is never logged.
            case Content:
                if (c == '<') {
                    stack.push_back(Content);
                    state = AfterOpen;
                    if (!acc.empty()) {
                        Event("T:" + Show(acc));
                        acc.clear();
                    }
                } else
                    acc += c;
                break;
            case AfterOpen:
                if (c == '/')
                    state = CloseName;
                else if (c == '?') {
                    // A '?' gives up the Content pushed for this tag. SkipGt then pops again and,
                    // when it gets Content, returns to Prolog.
                    pop();
                    state = SkipGt;
                } else {
                    state = TagName;
                    name.clear();
                    attrs.clear();
                    acc = std::string(1, c);
                }
                break;
            // acc still holds the '!' from the open, so "!-" plus '-' is "<!--", "![CDATA" plus
            // '[' opens CDATA, and "!DOCTYP" plus 'E' skips the declaration.
            case TagName:
                if (c == '>') {
                    name = acc;
                    acc.clear();
                    ++depth;
                    Start(name, attrs);
                    name.clear();
                    attrs.clear();
                    state = pop();
                } else if (c == '/')
                    state = EmptyEnd;
                else if (c == '-' && acc == "!-")
                    state = Comment;
                else if (c == '[' && acc == "![CDATA") {
                    acc.clear();
                    state = CData;
                } else if (c == 'E' && acc == "!DOCTYP") {
                    acc.clear();
                    state = SkipGt;
                } else if (blank(c)) {
                    name = acc;
                    acc.clear();
                    state = InTag;
                } else
                    acc += c;
                break;
            // acc was emptied when the name or the previous value ended, so a non-blank character
            // starts a new attribute name.
            case InTag:
                if (c == '>') {
                    state = pop();
                    Start(name, attrs);
                    ++depth;
                    name.clear();
                    attrs.clear();
                } else if (c == '/')
                    state = EmptyEnd;
                else if (!blank(c)) {
                    state = AttrName;
                    acc += c;
                }
                break;
            case AttrName:
                if (blank(c)) {
                    attrName = acc;
                    acc.clear();
                    state = AfterName;
                } else if (c == '=') {
                    attrName = acc;
                    acc.clear();
                    state = BeforeValue;
                } else
                    acc += c;
                break;
            // Anything but '=' between a name and its '=' is ignored.
            case AfterName:
                if (c == '=') state = BeforeValue;
                break;
            // Waits for either quote character. The one found is the only one that can close the
            // value.
            case BeforeValue:
                if (c == '"' || c == '\'') {
                    quote = c;
                    state = Value;
                }
                break;
            case Value:
                if (c == quote) {
                    attrs.emplace_back(attrName, acc);
                    acc.clear();
                    state = InTag;
                } else if (!keepWhitespace && (c == ' ' || c == '\n' || c == '\t'))
                    acc += ' ';
                else if (c == '&') {
                    stack.push_back(Value);
                    entity.clear();
                    state = Entity;
                } else
                    acc += c;
                break;
            // Collects the entity name up to ';'. The five named ones map to their characters, and
            // "#n" keeps the low 8 bits of the decimal number, so "&#321;" gives 321 & 0xFF = 65,
            // 'A'. Any other name adds nothing.
            case Entity:
                if (c == ';') {
                    state = pop();
                    if (entity == "lt")
                        acc += '<';
                    else if (entity == "gt")
                        acc += '>';
                    else if (entity == "amp")
                        acc += '&';
                    else if (entity == "quot")
                        acc += '"';
                    else if (entity == "apos")
                        acc += '\'';
                    else if (!entity.empty() && entity[0] == '#')
                        acc += char(std::strtol(entity.c_str() + 1, nullptr, 10) & 0xFF);
                } else
                    entity += c;
                break;
            // The closing name is logged as written and is not matched against the open element.
            case CloseName:
                if (c == '>') {
                    state = pop();
                    name = acc;
                    acc.clear();
                    if (--depth == 0) state = Finished;
                    Event("E:" + Show(name));
                } else
                    acc += c;
                break;
            // Reached on the character after '/', which is consumed unchecked. From TagName
            // ("<br/") the name is still in acc. If no element is open, the document ends here.
            case EmptyEnd:
                if (name.empty()) name = acc;
                Start(name, attrs);
                Event("E:" + Show(name));
                if (depth == 0) {
                    Event("D");
                    return log;
                }
                acc.clear();
                attrs.clear();
                name.clear();
                state = pop();
                break;
            // The comment text is collected only to find its end, then discarded.
            case Comment:
                if (c == '>' && endsWith2('-')) {
                    acc.clear();
                    state = pop();
                } else
                    acc += c;
                break;
            case CData:
                // Drops the two ']' of the end marker. An empty section still logs "T:".
                if (c == '>' && endsWith2(']')) {
                    acc.resize(acc.size() - 2);
                    Event("T:" + Show(acc));
                    acc.clear();
                    state = pop();
                } else
                    acc += c;
                break;
            case SkipGt:
                if (c == '>') {
                    state = pop();
                    if (state == Content) state = Prolog;
                }
                break;
            case Finished: break;
            }
        }
        // D is logged only when the root closed. Running out of text leaves the log without it.
        if (state == Finished) Event("D");
        return log;
    }

private:
    std::string log;

    // Copies into a StringDyn so that control bytes are shown exactly as XmlRecorder shows them.
    static std::string Show(const std::string& s) {
        StringDyn d;
        d.Set(s.data(), uint32_t(s.size()));
        return XmlRecorder::Show(d);
    }
    void Event(const std::string& e) {
        if (!log.empty()) log += '|';
        log += e;
    }
    // Formats a start the same way XmlRecorder::OnElementStart does: attributes in brackets only
    // when there are any.
    void Start(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attrs) {
        std::string e = "S:" + Show(name);
        if (!attrs.empty()) {
            e += '[';
            for (size_t i = 0; i < attrs.size(); ++i) {
                if (i) e += ',';
                e += Show(attrs[i].first) + "=" + Show(attrs[i].second);
            }
            e += ']';
        }
        Event(e);
    }
};
