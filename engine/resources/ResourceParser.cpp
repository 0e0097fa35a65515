/*
 * Drives a SimpleXML pass over res.xml. Group elements set the current type code, param elements
 * fill either the group defaults or the open item's parameters, and item elements become registry
 * entries. An item joins the registry only when its type has a factory and its file is readable,
 * starting from a copy of the group defaults. Every start and end first updates the base class's
 * condition state, and inactive elements are skipped.
 */
#include "engine/resources/ResourceParser.h"

#include "engine/core/Files.h"
#include "engine/core/NameHash.h"
#include "engine/core/PackedText.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/StringPairs.h"
#include "engine/resources/Resources.h"
#include "platform/RAL.h"

#include <stdio.h>

namespace {
// Maps a group element's name hash to its type code; 0 means the element is not a group, which
// callers test as false.
int GroupType(uint32_t name) {
    switch (name) {
    case NameHash("textures"): return Resource_Texture2D;
    case NameHash("music"): return Resource_Song;
    case NameHash("sounds"): return Resource_Sound;
    case NameHash("fonts"): return Resource_Font;
    case NameHash("models"): return Resource_Model;
    case NameHash("movies"): return Resource_Movie;
    default: return 0;
    }
}
}  // namespace

ResourceParser::ResourceParser(Resources& registry) : m_registry(registry) {}

ResourceParser::~ResourceParser() {
    // An item left open by a broken file is owned here only if the registry did not take it.
    if (m_item && !m_itemKept) delete m_item;
}

void ResourceParser::ClearDefaults() {
    for (int i = 0; i < Resource_ParameterSlots; ++i) m_defaults[i].Empty();
}

void ResourceParser::PutParameter(uint32_t key, const char* value) {
    if (m_item) {
        m_item->SetParameter(key, value);
        return;
    }
    // A slot already holding the key is overwritten first, so a repeated default keeps one slot;
    // when all eight slots hold other keys the value is dropped.
    for (int i = 0; i < Resource_ParameterSlots; ++i)
        if (m_defaults[i].key == key) {
            m_defaults[i].Set(key, value);
            return;
        }
    for (int i = 0; i < Resource_ParameterSlots; ++i)
        if (m_defaults[i].key == 0) {
            m_defaults[i].Set(key, value);
            return;
        }
}

bool ResourceParser::OnElementStart(const StringDyn& name, StringPairs& attributes) {
    EnterCondition(name, attributes.Find("value"));
    if (!IsActive()) return true;
    const uint32_t element = NameHash(name.CStr());
    if (element == NameHash("res")) return true;
    if (const int group = GroupType(element)) {
        m_group = group;
        return true;
    }
    switch (element) {
    case NameHash("param"):
        // Parameters of an item that was dropped (file missing) are dropped with it.
        if (m_item && !m_itemKept) return true;
        PutParameter(NameHash(attributes.Find("id").CStr()), attributes.Find("value").CStr());
        return true;

    case NameHash("item"): {
        // Items outside a group, and an item nested in an open one, are ignored.
        if (m_group == 0 || m_item) return true;
        const StringDyn& value = attributes.Find("value");
        StringDyn itemName(attributes.Find("id"));
        // Without an id, the name comes from the value text cut at its first '.'.
        if (itemName.IsEmpty()) {
            itemName.Set(value);
            itemName.CutAtFirst('.');
        }
        // A bare file name is lower-cased; separators are always '/'.
        StringDyn relative(value);
        if (!relative.Contains('/') && !relative.Contains('\\')) relative.ToLower();
        relative.ReplaceChar('\\', '/');
        StringDyn path(PathBuilder::Instance().GetPath(relative.CStr(), 0));
        m_item = m_registry.MakeEntry(m_group, NameHash(itemName.CStr()), path);
        m_itemKept = false;
        if (!m_item) return true;  // a type nobody registered: the item and its parameters vanish
        if (IsReadable(path.CStr())) {
            // Defaults are copied in slot order up to the first empty slot, and only for a
            // readable file, so a missing file's item is made but never appended.
            for (int i = 0; i < Resource_ParameterSlots && m_defaults[i].key != 0; ++i)
                m_item->parameters[i].Set(m_defaults[i].key, m_defaults[i].value.CStr());
            // If Append fails the item stays unkept, so the item's end or the destructor deletes
            // it.
            m_itemKept = m_registry.Append(m_item);
        }
        return true;
    }

    case NameHash("down_scale_size"): {
        if (m_group != Resource_Texture2D || (m_item && !m_itemKept)) return true;
        int vw = 0, vh = 0;
        RAL::GetViewportSize(vw, vh);
        int w = vw, h = vh;
        const char* v = attributes.Find("value").CStr();
        int a = 0, b = 0;
        const int read = sscanf(v, "%d,%d", &a, &b);
        if (read >= 1) w = a;
        if (read >= 2) h = b;
        // Integer divisions; a viewport not yet known gives no reduction.
        int factor = 0;
        if (vw > 0 && vh > 0) {
            // Example: 2048,1536 on a 1024x768 viewport gives fx=2, fy=2 and factor 2; 1500,1000
            // gives factor 1, which Texture treats as no reduction.
            const int fx = w / vw, fy = h / vh;
            factor = fx < fy ? fx : fy;
        }
        char text[16];
        snprintf(text, sizeof text, "%d", factor);
        // Inside a kept item this sets that item's parameter; outside any item it becomes a group
        // default for the items that follow.
        PutParameter(NameHash("down_scale"), text);
        return true;
    }

    default: return true;
    }
}

bool ResourceParser::OnElementEnd(const StringDyn& name) {
    LeaveCondition(name);
    if (!IsActive()) return true;
    const uint32_t element = NameHash(name.CStr());
    if (GroupType(element)) {
        m_group = 0;
        // Closing a group forgets its defaults so they do not carry into the next group.
        ClearDefaults();
    } else if (element == NameHash("item")) {
        // An item that was not appended is owned here and freed at its end; a kept one belongs to
        // the registry.
        if (m_item && !m_itemKept) delete m_item;
        m_item = nullptr;
        m_itemKept = false;
    }
    return true;
}

bool Resources::LoadList() {
    // The first result is cached, so a later call neither rereads the file nor clears entries
    // added since.
    if (m_listRead) return m_listResult;
    Clear();
    m_listRead = true;
    StringDyn text;
    if (!text.LoadFile(PathBuilder::Instance().GetPath("res.xml", 0))) {
        m_listResult = false;
        return false;
    }
    UnpackText(text);
    m_listResult = LoadListFromText(text.CStr());
    return m_listResult;
}

bool Resources::LoadListFromText(const char* text) {
    if (!text) return false;
    ResourceParser parser(*this);
    return parser.Parse(text);
}
