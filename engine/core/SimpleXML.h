#pragma once
// SimpleXML: the engine's one XML reader.
//
// A forgiving, callback-driven reader: the whole text is handed over at once and
// turned into element-start, element-end and text callbacks in one pass. It does
// no validation and reports no errors; malformed input gives a defined, harmless
// sequence of callbacks (see SimpleXML.cpp). Every XML format of the engine is read
// by a class derived from this one that overrides the callbacks it needs.
//
// Conditional sections <os value="..."> and <notos value="..."> let a file keep or
// drop content depending on the display (DisplayMetrics.h); readers that support
// them follow the protocol described at EnterCondition.
//
// Preprocess expands #include, #define ... #enddef and macro uses before parsing.

#include <cstdint>

#include "engine/core/Array.h"
#include "engine/core/StringDyn.h"
#include "engine/core/StringPairs.h"

enum SimpleXML_State : uint8_t {
    SimpleXML_Prolog,
    SimpleXML_Content,
    SimpleXML_AfterOpen,
    SimpleXML_TagName,
    SimpleXML_InTag,
    SimpleXML_AttributeName,
    SimpleXML_AfterName,
    SimpleXML_BeforeValue,
    SimpleXML_Value,
    SimpleXML_Entity,
    SimpleXML_CloseName,
    SimpleXML_EmptyTagEnd,
    SimpleXML_Comment,
    SimpleXML_CData,
    SimpleXML_SkipToGt,
    SimpleXML_Finished,
    SimpleXML_StateCount
};

// Where Preprocess finds the files named by #include.
class SimpleXML_IncludeSource {
public:
    virtual ~SimpleXML_IncludeSource() {}
    // Replaces `content` with the named file's text. False (content empty) when the
    // file cannot be read; the directive then expands to nothing.
    virtual bool Load(const StringDyn& name, StringDyn& content) = 0;
};

// Files under the resource root. Names that are absolute or step out of the root
// through ".." are refused.
class SimpleXML_ResourceIncludes : public SimpleXML_IncludeSource {
public:
    bool Load(const StringDyn& name, StringDyn& content) override;
};

// Upper bounds of SimpleXML::Preprocess. The defaults are far above what real
// layout files need.
struct SimpleXML_PreprocessLimits {
    int maxIncludeDepth = 16;                  // files inside files
    int maxIncludes = 1024;                    // #include directives acted on, in all
    int maxExpansionPasses = 64;               // passes over the text
    int maxMacroArguments = 20;                // further arguments are dropped
    uint32_t maxLength = 4u << 20;             // a use that would grow the text past this is left alone
    uint64_t maxExpansionWork = 256ull << 20;  // bytes searched by expansion, in all
};

class SimpleXML {
public:
    SimpleXML();
    virtual ~SimpleXML();
    SimpleXML(const SimpleXML&) = delete;
    SimpleXML& operator=(const SimpleXML&) = delete;

    // Callbacks. Their results are ignored: a callback cannot stop the reading.
    virtual bool OnDocumentStart() { return true; }  // never called by the reader
    virtual bool OnDocumentEnd() { return true; }    // once, when the root element closed
    virtual bool OnElementStart(const StringDyn& name, StringPairs& attributes);
    virtual bool OnElementEnd(const StringDyn& name);
    // Character data before a tag (undecoded), or the content of a CDATA section.
    virtual bool OnText(const StringDyn& text);

    // Reads a whole zero-terminated text. False only when the text is null.
    virtual bool Parse(const char* text);
    // Frees the working storage; the reader stays usable.
    virtual void ReleaseBuffers();

    // Conditional sections. A reader that supports them calls EnterCondition first
    // in OnElementStart (with the element name and its "value" attribute) and then
    // ignores the element when IsActive() is false; in OnElementEnd it calls
    // LeaveCondition first and again ignores the element when inactive.
    // Both return false, changing nothing, unless the name is "os" or "notos".
    bool EnterCondition(const StringDyn& name, const StringDyn& value);
    bool LeaveCondition(const StringDyn& name);
    bool IsActive() const;

    // Evaluates a condition value against the current display metrics.
    static bool EvaluateCondition(const char* value);

    // Expands #include directives (from the resource root), #define ... #enddef
    // blocks and macro uses, in place. Include cycles, runaway nesting and
    // self-referential macros are cut off by the limits: the text keeps what was
    // expanded so far.
    static void Preprocess(StringDyn& text);
    static void Preprocess(StringDyn& text, SimpleXML_IncludeSource& includes,
                           const SimpleXML_PreprocessLimits& limits = SimpleXML_PreprocessLimits());

protected:
    // When true, line feeds and tabs inside attribute values are kept as they are
    // instead of becoming spaces. Affects the values read after it is set.
    void SetKeepWhitespace(bool keep) { m_keepWhitespace = keep; }
    bool KeepWhitespace() const { return m_keepWhitespace; }

private:
    typedef Array<SimpleXML_State, DeletePolicy_NoDelete, UniquePolicy_UniqueDontCare,
                  AllocPolicy_Malloc<SimpleXML_State, 32>>
        StateStack;
    typedef Array<StringPairs_Entry*, DeletePolicy_Delete, UniquePolicy_UniqueDontCare,
                  AllocPolicy_Malloc<StringPairs_Entry*, 32>>
        EntryPool;

    static constexpr int kConditionSlots = 10;

    void ResetForParse();
    void Push(SimpleXML_State s) { m_stack.Add(s); }
    SimpleXML_State Pop() { return m_stack.Count() ? m_stack.Pop() : SimpleXML_Content; }
    void StartAttribute();
    void FinishAttribute();
    void DropPendingAttribute();
    void ClearAttributes();
    void DecodeEntity();
    // Handles one (line-break normalised) character; false when the reading ends
    // at once (a self-closing root element).
    bool Step(unsigned char c);

    SimpleXML_State m_state = SimpleXML_Prolog;
    StateStack m_stack;
    int32_t m_depth = 0;
    bool m_afterCarriageReturn = false;
    StringDyn m_entityName;
    StringDyn m_elementName;
    char m_quote = '"';
    StringDyn m_accumulator;
    // The string that collects characters: the accumulator, except while an
    // attribute value is read, when the value goes straight into the entry that
    // will hold it (saving a copy per attribute).
    StringDyn* m_collect = &m_accumulator;
    // The attribute being read, from the end of its name until its value is
    // complete; its name holds the current attribute name.
    StringPairs_Entry* m_pendingAttribute = nullptr;
    StringPairs m_attributes;
    // Attribute entries kept between elements so that reading an attribute does not
    // allocate once the pool is warm.
    EntryPool m_spareEntries;
    bool m_keepWhitespace = false;
    bool m_conditions[kConditionSlots];
    // May exceed the last slot: sections nested deeper than the stack are inactive.
    int32_t m_conditionIndex = 0;
};
