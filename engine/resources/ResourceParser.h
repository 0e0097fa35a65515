#pragma once
// Reads res.xml into the registry: groups (textures, music, sounds, fonts, models, movies) of
// items with parameters, group defaults, the design size that sets `down_scale`, and the
// reader's conditional sections.

#include "engine/core/SimpleXML.h"
#include "engine/resources/ResourceParameter.h"

class Resources;
class Resource;

class ResourceParser : public SimpleXML {
public:
    explicit ResourceParser(Resources& registry);
    ~ResourceParser() override;

    bool OnElementStart(const StringDyn& name, StringPairs& attributes) override;
    bool OnElementEnd(const StringDyn& name) override;

private:
    void PutParameter(uint32_t key, const char* value);
    void ClearDefaults();

    Resources& m_registry;
    int m_group = 0;  // 0 none, else the type code of the open group
    ResourceParameter m_defaults[Resource_ParameterSlots];
    Resource* m_item = nullptr;  // the open item, or null
    bool m_itemKept = false;     // whether the open item joined the registry
};
