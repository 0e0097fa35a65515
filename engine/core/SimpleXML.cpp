#include "engine/core/SimpleXML.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/SimpleXML_local.h"

using simplexml_local::AppendBlock;
using simplexml_local::AppendByte;

// How the reader treats its input
// -------------------------------
// Line breaks are normalised before anything else: CR LF, a lone CR and a lone LF
// each reach the state machine as one line feed.
//
// Inside a tag only a space or a tab separates things. A line feed there is an
// ordinary character: it becomes part of the tag name or of the next attribute
// name, so a start tag and its attributes belong on one line.
//
// Entities are decoded inside attribute values only (lt, gt, amp, quot, apos and
// decimal &#n;, whose low 8 bits give the byte). Text and CDATA reach OnText as
// written. Malformed input is read on regardless:
//   - a missing end tag: the document never finishes, OnDocumentEnd is not called;
//   - a stray end tag at depth 0 takes the depth below zero and reading goes on;
//   - an end tag's name is not checked against the open element;
//   - an attribute without '=' swallows the '>' and what follows into its name up
//     to the next blank or '=';
//   - an '&' without a following ';' swallows everything up to the next ';';
//   - everything after the root element is ignored.
//
// The per-character state machine is the reference. For speed, runs of characters
// that a state only collects (text, names, values, comments) are taken in one
// block; the block tables below list, per state, the bytes that end such a run.

namespace {

// Stop tables: nonzero for a byte that the state must look at individually.
// Every table stops at 0 (end of text) and at CR (line-break normalisation).
struct StopTables {
    unsigned char content[256];
    unsigned char tagName[256];
    unsigned char attributeName[256];
    unsigned char closeName[256];  // also comments, CDATA and skipped constructs
    unsigned char entity[256];
    unsigned char prolog[256];
    unsigned char inTag[256];        // blanks are skipped
    unsigned char afterName[256];    // everything up to '=' is dropped
    unsigned char beforeValue[256];  // everything up to a quote is dropped
    // Attribute values: [quote is '\''][keep whitespace].
    unsigned char value[2][2][256];

    StopTables() {
        std::memset(this, 0, sizeof(*this));
        MarkAll('\0');
        MarkAll('\r');
        Mark(content, "<");
        Mark(tagName, ">/-[E \t");
        Mark(attributeName, " \t=");
        Mark(closeName, ">");
        Mark(entity, ";");
        Mark(prolog, "<");
        std::memset(inTag, 1, sizeof(inTag));
        inTag[(unsigned char)' '] = inTag[(unsigned char)'\t'] = 0;
        Mark(afterName, "=");
        Mark(beforeValue, "\"'");
        for (int q = 0; q < 2; ++q) {
            for (int keep = 0; keep < 2; ++keep) {
                unsigned char* t = value[q][keep];
                Mark(t, q ? "'&" : "\"&");
                if (!keep) Mark(t, "\n\t");
            }
        }
    }
    static void Mark(unsigned char* table, const char* bytes) {
        for (; *bytes; ++bytes) table[(unsigned char)*bytes] = 1;
    }
    void MarkAll(unsigned char c) {
        content[c] = tagName[c] = attributeName[c] = closeName[c] = entity[c] = prolog[c] = 1;
        inTag[c] = afterName[c] = beforeValue[c] = 1;
        for (int q = 0; q < 2; ++q)
            for (int keep = 0; keep < 2; ++keep) value[q][keep][c] = 1;
    }
};

const StopTables& Tables() {
    static const StopTables tables;
    return tables;
}

inline bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

inline bool AccumulatorIs(const StringDyn& s, const char* text, uint32_t length) {
    return s.Length() == length && std::memcmp(s.CStr(), text, length) == 0;
}

inline bool EndsWithTwo(const StringDyn& s, char c) {
    const uint32_t n = s.Length();
    return n >= 2 && s.At(n - 1) == c && s.At(n - 2) == c;
}

}  // namespace

SimpleXML::SimpleXML() {
    for (int i = 0; i < kConditionSlots; ++i) m_conditions[i] = true;
}

SimpleXML::~SimpleXML() {
    delete m_pendingAttribute;
    ClearAttributes();
}

bool SimpleXML::OnElementStart(const StringDyn&, StringPairs&) {
    return true;
}
bool SimpleXML::OnElementEnd(const StringDyn&) {
    return true;
}
bool SimpleXML::OnText(const StringDyn&) {
    return true;
}

void SimpleXML::ReleaseBuffers() {
    m_stack.Clear();
    DropPendingAttribute();
    ClearAttributes();
    m_spareEntries.Clear();
    m_entityName.Free();
    m_elementName.Free();
    m_accumulator.Free();
}

void SimpleXML::ClearAttributes() {
    // Entries go back to the pool rather than being freed.
    while (m_attributes.Count() != 0) {
        StringPairs_Entry* e = m_attributes.Pop();
        if (e && m_spareEntries.Add(e) == 0) delete e;
    }
}

// The attribute name is complete (in the accumulator): take an entry for it.
void SimpleXML::StartAttribute() {
    if (!m_pendingAttribute) {
        m_pendingAttribute = m_spareEntries.Pop();
        if (!m_pendingAttribute) m_pendingAttribute = new StringPairs_Entry;
    }
    m_pendingAttribute->name.Set(m_accumulator);
    m_pendingAttribute->value.Clear();
}

// The closing quote: the value (collected in the entry) is complete.
void SimpleXML::FinishAttribute() {
    m_collect = &m_accumulator;
    StringPairs_Entry* e = m_pendingAttribute;
    m_pendingAttribute = nullptr;
    if (!e) return;
    // StringPairs' own Add copies strings; the array's Add adopts the entry.
    if (m_attributes.EntryPool::Add(e) == 0) delete e;
}

void SimpleXML::DropPendingAttribute() {
    m_collect = &m_accumulator;
    if (m_pendingAttribute && m_spareEntries.Add(m_pendingAttribute) == 0) delete m_pendingAttribute;
    m_pendingAttribute = nullptr;
}

void SimpleXML::ResetForParse() {
    m_conditionIndex = 0;
    m_stack.Reset();
    m_state = SimpleXML_Prolog;
    m_depth = 0;
    m_afterCarriageReturn = false;
    DropPendingAttribute();
    m_entityName.Clear();
    m_elementName.Clear();
    m_accumulator.Clear();
    m_quote = '"';
    ClearAttributes();
}

void SimpleXML::DecodeEntity() {
    const StringDyn& n = m_entityName;
    if (AccumulatorIs(n, "lt", 2)) {
        AppendByte(*m_collect, '<');
    } else if (AccumulatorIs(n, "gt", 2)) {
        AppendByte(*m_collect, '>');
    } else if (AccumulatorIs(n, "amp", 3)) {
        AppendByte(*m_collect, '&');
    } else if (AccumulatorIs(n, "quot", 4)) {
        AppendByte(*m_collect, '"');
    } else if (AccumulatorIs(n, "apos", 4)) {
        AppendByte(*m_collect, '\'');
    } else if (n.Length() != 0 && n.At(0) == '#') {
        // Decimal only: the C library's conversion stops at the 'x' of a
        // hexadecimal reference, which therefore gives 0.
        const long v = std::strtol(n.CStr() + 1, nullptr, 10);
        AppendByte(*m_collect, char((unsigned long)v & 0xFF));
    }
    // Unknown names vanish.
}

bool SimpleXML::Step(unsigned char c) {
    switch (m_state) {
    case SimpleXML_Prolog:
        if (c == '<') {
            Push(SimpleXML_Content);
            m_state = SimpleXML_AfterOpen;
        }
        break;

    case SimpleXML_Content:
        if (c == '<') {
            Push(SimpleXML_Content);
            m_state = SimpleXML_AfterOpen;
            if (m_accumulator.Length() != 0) {
                OnText(m_accumulator);
                m_accumulator.Clear();
            }
        } else {
            AppendByte(m_accumulator, char(c));
        }
        break;

    case SimpleXML_AfterOpen:
        if (c == '/') {
            m_state = SimpleXML_CloseName;  // the pushed state stays on the stack
        } else if (c == '?') {
            Pop();
            m_state = SimpleXML_SkipToGt;
        } else {
            m_state = SimpleXML_TagName;
            m_elementName.Clear();
            ClearAttributes();
            m_accumulator.Set(reinterpret_cast<const char*>(&c), 1);
        }
        break;

    case SimpleXML_TagName:
        if (c == '>') {
            m_elementName.Set(m_accumulator);
            m_accumulator.Clear();
            ++m_depth;
            OnElementStart(m_elementName, m_attributes);
            m_elementName.Clear();
            ClearAttributes();
            m_state = Pop();
        } else if (c == '/') {
            m_state = SimpleXML_EmptyTagEnd;
        } else if (c == '-' && AccumulatorIs(m_accumulator, "!-", 2)) {
            m_state = SimpleXML_Comment;
        } else if (c == '[' && AccumulatorIs(m_accumulator, "![CDATA", 7)) {
            m_accumulator.Clear();
            m_state = SimpleXML_CData;
        } else if (c == 'E' && AccumulatorIs(m_accumulator, "!DOCTYP", 7)) {
            m_accumulator.Clear();
            m_state = SimpleXML_SkipToGt;
        } else if (IsBlank(c)) {
            m_elementName.Set(m_accumulator);
            m_accumulator.Clear();
            m_state = SimpleXML_InTag;
        } else {
            AppendByte(m_accumulator, char(c));
        }
        break;

    case SimpleXML_InTag:
        if (c == '>') {
            m_state = Pop();
            ++m_depth;
            OnElementStart(m_elementName, m_attributes);
            m_elementName.Clear();
            ClearAttributes();
        } else if (c == '/') {
            m_state = SimpleXML_EmptyTagEnd;
        } else if (!IsBlank(c)) {
            m_state = SimpleXML_AttributeName;
            AppendByte(m_accumulator, char(c));
        }
        break;

    case SimpleXML_AttributeName:
        if (IsBlank(c)) {
            StartAttribute();
            m_accumulator.Clear();
            m_state = SimpleXML_AfterName;
        } else if (c == '=') {
            StartAttribute();
            m_accumulator.Clear();
            m_state = SimpleXML_BeforeValue;
        } else {
            AppendByte(m_accumulator, char(c));
        }
        break;

    case SimpleXML_AfterName:
        if (c == '=') m_state = SimpleXML_BeforeValue;
        break;

    case SimpleXML_BeforeValue:
        if (c == '"' || c == '\'') {
            m_quote = char(c);
            m_state = SimpleXML_Value;
            if (m_pendingAttribute) m_collect = &m_pendingAttribute->value;
        }
        break;

    case SimpleXML_Value:
        if (c == (unsigned char)m_quote) {
            FinishAttribute();
            m_state = SimpleXML_InTag;
        } else if (!m_keepWhitespace && (c == ' ' || c == '\n' || c == '\t')) {
            AppendByte(*m_collect, ' ');
        } else if (c == '&') {
            Push(SimpleXML_Value);
            m_entityName.Clear();
            m_state = SimpleXML_Entity;
        } else {
            AppendByte(*m_collect, char(c));
        }
        break;

    case SimpleXML_Entity:
        if (c == ';') {
            m_state = Pop();
            DecodeEntity();
        } else {
            AppendByte(m_entityName, char(c));
        }
        break;

    case SimpleXML_CloseName:
        if (c == '>') {
            m_state = Pop();
            m_elementName.Set(m_accumulator);
            m_accumulator.Clear();
            if (--m_depth == 0) m_state = SimpleXML_Finished;
            OnElementEnd(m_elementName);
        } else {
            AppendByte(m_accumulator, char(c));
        }
        break;

    case SimpleXML_EmptyTagEnd:
        if (m_elementName.Length() == 0) m_elementName.Set(m_accumulator);
        OnElementStart(m_elementName, m_attributes);
        OnElementEnd(m_elementName);
        if (m_depth == 0) {
            OnDocumentEnd();
            return false;
        }
        m_accumulator.Clear();
        ClearAttributes();
        m_elementName.Clear();
        m_state = Pop();
        break;

    case SimpleXML_Comment:
        if (c == '>' && EndsWithTwo(m_accumulator, '-')) {
            m_accumulator.Clear();
            m_state = Pop();
        } else {
            AppendByte(m_accumulator, char(c));
        }
        break;

    case SimpleXML_CData:
        if (c == '>' && EndsWithTwo(m_accumulator, ']')) {
            m_accumulator.DropLast(2);
            OnText(m_accumulator);
            m_accumulator.Clear();
            m_state = Pop();
        } else {
            AppendByte(m_accumulator, char(c));
        }
        break;

    case SimpleXML_SkipToGt:
        if (c == '>') {
            m_state = Pop();
            if (m_state == SimpleXML_Content) m_state = SimpleXML_Prolog;
        }
        break;

    case SimpleXML_Finished:
    case SimpleXML_StateCount: break;
    }
    return true;
}

bool SimpleXML::Parse(const char* text) {
    ResetForParse();
    if (!text) return false;

    const StopTables& tables = Tables();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (m_state != SimpleXML_Finished) {
        const unsigned char b = *p;
        if (b == 0) break;

        // Block fast path: a run of bytes the current state only collects or drops.
        // No run contains CR or the terminator, so no normalisation is needed
        // inside it; a line feed in a run follows a byte that is not CR.
        if (!(b == '\n' && m_afterCarriageReturn)) {
            const unsigned char* stop = nullptr;
            bool collect = true;
            switch (m_state) {
            case SimpleXML_Content: stop = tables.content; break;
            case SimpleXML_TagName: stop = tables.tagName; break;
            case SimpleXML_AttributeName: stop = tables.attributeName; break;
            case SimpleXML_Value: stop = tables.value[m_quote == '\''][m_keepWhitespace ? 1 : 0]; break;
            case SimpleXML_CloseName:
            case SimpleXML_Comment:
            case SimpleXML_CData: stop = tables.closeName; break;
            case SimpleXML_Entity: stop = tables.entity; break;
            case SimpleXML_Prolog:
                stop = tables.prolog;
                collect = false;
                break;
            case SimpleXML_SkipToGt:
                stop = tables.closeName;
                collect = false;
                break;
            case SimpleXML_InTag:
                stop = tables.inTag;
                collect = false;
                break;
            case SimpleXML_AfterName:
                stop = tables.afterName;
                collect = false;
                break;
            case SimpleXML_BeforeValue:
                stop = tables.beforeValue;
                collect = false;
                break;
            default: break;
            }
            if (stop && !stop[b]) {
                const unsigned char* q = p + 1;
                while (!stop[*q]) ++q;
                if (collect) {
                    StringDyn& target = m_state == SimpleXML_Entity ? m_entityName : *m_collect;
                    AppendBlock(target, reinterpret_cast<const char*>(p), uint32_t(q - p));
                }
                m_afterCarriageReturn = false;
                p = q;
                continue;
            }
        }

        ++p;
        unsigned char c = b;
        if (c == '\r') {
            m_afterCarriageReturn = true;
            c = '\n';
        } else {
            const bool skip = c == '\n' && m_afterCarriageReturn;
            m_afterCarriageReturn = false;
            if (skip) continue;
        }
        if (!Step(c)) return true;
    }
    if (m_state == SimpleXML_Finished) OnDocumentEnd();
    return true;
}
