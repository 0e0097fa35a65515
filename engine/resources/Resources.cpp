/*
 * Implements the registry: a singleton holding type-erased entries and one factory per type code,
 * plus the load hooks for textures, fonts and models. Lookups scan entries by name hash, and
 * GetObject loads the found entry on demand through TResource, whose traits read the file with the
 * helpers here. The whole-registry calls walk every entry to drop objects only the registry holds,
 * or to free or rebuild device-side parts.
 */
#include "engine/resources/Resources.h"

#include "engine/core/FileData.h"
#include "engine/core/Files.h"
#include "engine/resources/Font.h"
#include "engine/resources/ImagePrefetch.h"
#include "engine/resources/Model.h"
#include "engine/resources/Texture.h"

namespace {
// Reads the whole file at an already composed path; null when it is missing or empty.
FileData* ReadBytes(const StringDyn& path) {
    // FileData is reference counted; the empty case releases it, so a caller only ever gets a
    // non-empty buffer that it must release.
    FileData* data = new FileData(path.CStr(), 8);
    if (!data->Data() || data->Size() == 0) {
        data->Release();
        return nullptr;
    }
    return data;
}
}  // namespace

void Resource::SetParameter(uint32_t key, const char* value) {
    for (int i = 0; i < Resource_ParameterSlots; ++i)
        if (parameters[i].key == key) {
            parameters[i].Set(key, value);
            return;
        }
    for (int i = 0; i < Resource_ParameterSlots; ++i)
        if (parameters[i].key == 0) {
            parameters[i].Set(key, value);
            return;
        }
}

bool ResourceTraits<Texture2D>::Load(Texture2D& t, const StringDyn& path) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // A picture already decoded by ImagePrefetch is used first, skipping the file read; the file
    // type is still taken from the path's name.
    if (ImagePrefetch::Take(path.CStr(), pixels, w, h))
        return t.LoadDecoded(pixels, w, h, FileTypeFromName(path.CStr()));
    FileData* data = ReadBytes(path);
    if (!data) return false;
    const bool ok = t.LoadFromData(data);
    data->Release();
    return ok;
}

void ResourceTraits<Texture2D>::Suspend(Texture2D& t) {
    t.ReleaseGL();
}

bool ResourceTraits<Texture2D>::IsValid(const Texture2D& t) {
    return t.IsValid();
}

bool ResourceTraits<Font>::Load(Font& f, const StringDyn& path) {
    FileData* data = ReadBytes(path);
    if (!data) return false;
    const bool ok = f.LoadFromData(data);
    data->Release();
    return ok;
}

void ResourceTraits<Font>::Suspend(Font& f) {
    f.ReleaseGL();
}

bool ResourceTraits<Font>::IsValid(const Font& f) {
    return f.IsValid();
}

bool ResourceTraits<Model>::Load(Model& m, const StringDyn& path) {
    FileData* data = ReadBytes(path);
    if (!data) return false;
    const bool ok = m.LoadFromData(data);
    data->Release();
    return ok;
}

Resources& Resources::Get() {
    static Resources instance;
    return instance;
}

Resources::Resources() {
    // Unset codes stay null, so HasType reports them missing and MakeEntry returns null for them.
    for (int i = 0; i < Resource_TypeCount; ++i) m_factories[i] = nullptr;
    m_factories[Resource_Texture2D] = &Make<Texture2D>;
    m_factories[Resource_Font] = &Make<Font>;
    m_factories[Resource_Model] = &Make<Model>;
}

void Resources::SetFactory(int typeCode, Factory factory) {
    if (typeCode > 0 && typeCode < Resource_TypeCount) m_factories[typeCode] = factory;
}

bool Resources::HasType(int typeCode) const {
    return typeCode > 0 && typeCode < Resource_TypeCount && m_factories[typeCode] != nullptr;
}

Resource* Resources::MakeEntry(int typeCode, uint32_t key, const StringDyn& path) const {
    if (!HasType(typeCode)) return nullptr;
    return m_factories[typeCode](key, path);
}

void Resources::Clear() {
    m_entries.Clear();
    m_listRead = false;
    m_listResult = false;
}

Resource* Resources::Find(uint32_t name) const {
    // Linear scan in insertion order; with duplicate keys the first entry wins, though Add skips
    // names already present.
    for (uint32_t i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i]->Key() == name) return m_entries[i];
    return nullptr;
}

void* Resources::GetObject(uint32_t name, int typeCode) {
    Resource* r = Find(name);
    // A name registered under another type gives null rather than a wrongly cast object, and a
    // failed load also gives null.
    if (!r || r->TypeCode() != typeCode || !r->Load()) return nullptr;
    return r->Object();
}

Texture2D* Resources::GetTexture(uint32_t name) {
    return static_cast<Texture2D*>(GetObject(name, Resource_Texture2D));
}

Font* Resources::GetFont(uint32_t name) {
    return static_cast<Font*>(GetObject(name, Resource_Font));
}

Model* Resources::GetModel(uint32_t name) {
    return static_cast<Model*>(GetObject(name, Resource_Model));
}

const StringDyn& Resources::GetPathOf(uint32_t name) const {
    // Static so the returned reference stays valid for unknown names.
    static const StringDyn empty;
    const Resource* r = Find(name);
    return r ? r->Path() : empty;
}

const ResourceParameter* Resources::GetParametersOf(uint32_t name) const {
    const Resource* r = Find(name);
    return r ? r->parameters : nullptr;
}

void Resources::Add(const char* name, const char* path, int typeCode) {
    if (!name || !path) return;
    const uint32_t key = NameHash(name);
    if (Find(key)) return;
    StringDyn full(path);
    // An unreadable file adds nothing here, whereas the list reader makes the entry and then drops
    // it.
    if (!IsReadable(full.CStr())) return;
    Resource* r = MakeEntry(typeCode, key, full);
    // An entry the list refuses is freed here, since nothing else holds it.
    if (r && !Append(r)) delete r;
}

void Resources::ReleaseUnused() {
    // Unload drops an object only when its reference count is 1, so objects still held elsewhere
    // stay loaded.
    for (uint32_t i = 0; i < m_entries.Count(); ++i) m_entries[i]->Unload();
}

bool Resources::RestoreAll() {
    bool all = true;
    // Restore runs before the &&, so one failure does not stop the remaining entries from being
    // restored.
    for (uint32_t i = 0; i < m_entries.Count(); ++i) all = m_entries[i]->Restore() && all;
    return all;
}

void Resources::SuspendAll() {
    for (uint32_t i = 0; i < m_entries.Count(); ++i) m_entries[i]->Suspend();
}
