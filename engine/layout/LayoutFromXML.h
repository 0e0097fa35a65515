// LayoutFromXML: reads a layout file's elements into a Layout. One element per property, the
// property in the "value" attribute, names in "id"; nesting gives the structure (items, groups,
// animations, animation items, conditional sections, keys). Unknown elements are ignored, and so
// are elements whose context is missing (a channel outside any item or key, a key setting outside
// a key). A reader lives for one load.
#pragma once

#include <stdint.h>

#include "engine/core/SimpleXML.h"
#include "engine/layout/LayoutModel.h"

class Layout;

class LayoutFromXML : public SimpleXML {
public:
    explicit LayoutFromXML(Layout* layout);

    bool OnElementStart(const StringDyn& name, StringPairs& attributes) override;
    bool OnElementEnd(const StringDyn& name) override;
    // Links what can only be linked once everything is read (attach names given before the
    // followed animation item existed).
    void Finish();
    bool StartAfterLoad() const { return m_startAfterLoad; }
    // The text asked for more objects than a layout may make.
    bool OverLimit() const { return m_overLimit; }

    enum { MaxSectionDepth = 32 };

private:
    // An element as its handler sees it, and the handlers with their table (LayoutFromXML.cpp).
    struct Element;
    struct Handlers;

    bool CanMake();
    Layout_If* Section();  // the current section, made implicitly when there is none
    void CloseSection();
    void AddSection(int kind, const StringDyn& id, const StringDyn& value);
    void AddEvent(int kind, const StringDyn& id, const StringDyn& value, uint32_t target);
    void SetEventSound(int kind, const StringDyn& value);
    void ApplyChannel(uint32_t element, const StringDyn& value);

    Layout* m_layout;
    Layout_Item* m_item = nullptr;
    Layout_Item* m_group = nullptr;
    Layout_Animation* m_animation = nullptr;
    Layout_AnimationItem* m_animItem = nullptr;
    Layout_If* m_section = nullptr;
    Layout_Key* m_key = nullptr;
    Layout_Values* m_target = nullptr;
    Layout_If_Sections* m_sectionList = nullptr;
    bool m_implicit = false;
    int m_skippedSections = 0;  // condition elements past the depth limit, still open
    uint32_t m_ease;
    float m_vertexOffset[3] = {0, 0, 0};
    Layout_Value m_vertexUV[2];
    Layout_Value m_vertexColour[4];
    float m_rememberedOffset[3] = {0, 0, 0};
    bool m_startAfterLoad = true;
    bool m_overLimit = false;
};
