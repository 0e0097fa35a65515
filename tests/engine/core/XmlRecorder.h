#pragma once
// A reader that writes every callback into a readable log, so that a test can
// compare the whole event sequence of a text with one expected string:
//   S:name[attr=value,...]  element start
//   E:name                  element end
//   T:text                  text or CDATA
//   D                       document end
// Events are separated by '|'. Control bytes are shown as \n, \t, \r, \xNN.

#include <cstdio>
#include <string>

#include "engine/core/SimpleXML.h"

class XmlRecorder : public SimpleXML {
public:
    std::string log;
    int documentEnds = 0;

    using SimpleXML::SetKeepWhitespace;

    static std::string Show(const StringDyn& s) {
        std::string out;
        for (uint32_t i = 0; i < s.Length(); ++i) {
            const unsigned char c = (unsigned char)s.At(i);
            if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\r')
                out += "\\r";
            else if (c < 32) {
                char b[8];
                std::snprintf(b, sizeof(b), "\\x%02X", c);
                out += b;
            } else
                out += char(c);
        }
        return out;
    }

    void Event(const std::string& e) {
        if (!log.empty()) log += '|';
        log += e;
    }

    bool OnDocumentEnd() override {
        ++documentEnds;
        Event("D");
        return true;
    }
    bool OnElementStart(const StringDyn& name, StringPairs& attributes) override {
        std::string e = "S:" + Show(name);
        if (attributes.Count() != 0) {
            e += '[';
            for (uint32_t i = 0; i < attributes.Count(); ++i) {
                if (i) e += ',';
                e += Show(attributes.Name(i)) + "=" + Show(attributes.Value(i));
            }
            e += ']';
        }
        Event(e);
        return true;
    }
    bool OnElementEnd(const StringDyn& name) override {
        Event("E:" + Show(name));
        return true;
    }
    bool OnText(const StringDyn& text) override {
        Event("T:" + Show(text));
        return true;
    }

    std::string Read(const char* text) {
        log.clear();
        documentEnds = 0;
        Parse(text);
        return log;
    }
};
