#pragma once
// The resource registry: names from res.xml mapped to files and up to eight parameters, with the
// object behind a name loaded on first request and kept while anything holds it.
//
// Names are never stored as text: every name is its NameHash, and lookups compare hashes.
//
// Entry types and their type codes: 1 Texture2D, 2 Song, 3 Sound, 4 Font, 5 Model, 6 Movie. The
// registry makes textures, fonts and models itself. The audio types live above this layer; their
// owner joins them by specialising ResourceTraits for its type and calling
// Resources::RegisterType<T>(code) before the list is read. A group whose type is not registered
// registers nothing.

#include "engine/core/Array.h"
#include "engine/core/RefCounting.h"
#include "engine/core/StringDyn.h"
#include "engine/resources/ResourceParameter.h"

#include <stdint.h>

class Texture2D;
class Font;
class Model;
class Sound;
class Song;
class Movie;

enum ResourceType {
    Resource_None = 0,
    Resource_Texture2D = 1,
    Resource_Song = 2,
    Resource_Sound = 3,
    Resource_Font = 4,
    Resource_Model = 5,
    Resource_Movie = 6,
    Resource_TypeCount = 7,
};

// A registry entry.
class Resource {
public:
    Resource(uint32_t key, const StringDyn& path) : m_key(key), m_path(path) {}
    virtual ~Resource() {}
    // Drops the object when only the registry holds it.
    virtual void Unload() = 0;
    // Loads the object (or restores a loaded one); false leaves nothing loaded.
    virtual bool Load() = 0;
    // Frees the object's device-side part but keeps the object.
    virtual void Suspend() = 0;
    // Rebuilds a loaded object whose device-side part was lost, in place.
    virtual bool Restore() = 0;
    // The loaded object as the address of its own type (T*), or null.
    virtual void* Object() const = 0;
    virtual int TypeCode() const = 0;

    uint32_t Key() const { return m_key; }
    const StringDyn& Path() const { return m_path; }
    ResourceParameter parameters[Resource_ParameterSlots];

    // Puts a parameter into the slot that has its key, else the first empty one; dropped when
    // all slots hold other keys.
    void SetParameter(uint32_t key, const char* value);

protected:
    uint32_t m_key;
    StringDyn m_path;
};

// What the registry needs of a type T, specialised per type:
//   static const int TypeCode;
//   static bool Load(T& object, const StringDyn& path);     first load of a new object
//   static void Suspend(T& object);
//   static bool IsValid(const T& object);
//   static bool Reload(T& object, const StringDyn& path);   rebuild in place
// T is made with new T(key), gets the parameters through SetParameters(parameters, 8) and is a
// RefCounting object.
template <class T>
struct ResourceTraits;

template <class T>
class TResource : public Resource {
public:
    TResource(uint32_t key, const StringDyn& path) : Resource(key, path) {}
    ~TResource() override {
        if (m_object) m_object->Release();
    }

    void Unload() override {
        if (m_object && m_object->RefCount() == 1) {
            m_object->Release();
            m_object = nullptr;
        }
    }

    bool Load() override {
        if (m_object) return Restore();
        T* object = new T(m_key);
        object->SetParameters(parameters, Resource_ParameterSlots);
        if (!ResourceTraits<T>::Load(*object, m_path)) {
            object->Release();
            return false;
        }
        m_object = object;
        return true;
    }

    void Suspend() override {
        if (m_object) ResourceTraits<T>::Suspend(*m_object);
    }

    bool Restore() override {
        if (!m_object || ResourceTraits<T>::IsValid(*m_object)) return true;
        return ResourceTraits<T>::Reload(*m_object, m_path);
    }

    void* Object() const override { return static_cast<void*>(m_object); }
    int TypeCode() const override { return ResourceTraits<T>::TypeCode; }
    T* Get() const { return m_object; }

private:
    T* m_object = nullptr;
};

// The types this layer makes.
template <>
struct ResourceTraits<Texture2D> {
    static const int TypeCode = Resource_Texture2D;
    static bool Load(Texture2D& t, const StringDyn& path);
    static void Suspend(Texture2D& t);
    static bool IsValid(const Texture2D& t);
    static bool Reload(Texture2D& t, const StringDyn& path) { return Load(t, path); }
};

template <>
struct ResourceTraits<Font> {
    static const int TypeCode = Resource_Font;
    static bool Load(Font& f, const StringDyn& path);
    static void Suspend(Font& f);
    static bool IsValid(const Font& f);
    static bool Reload(Font& f, const StringDyn& path) { return Load(f, path); }
};

template <>
struct ResourceTraits<Model> {
    static const int TypeCode = Resource_Model;
    static bool Load(Model& m, const StringDyn& path);
    static void Suspend(Model&) {}
    static bool IsValid(const Model&) { return true; }
    static bool Reload(Model&, const StringDyn&) { return true; }
};

class Resources {
public:
    typedef Resource* (*Factory)(uint32_t key, const StringDyn& path);

    static Resources& Get();

    // Joins a type to the registry under its type code (see the header comment).
    template <class T>
    static void RegisterType() {
        Get().SetFactory(ResourceTraits<T>::TypeCode, &Make<T>);
    }
    void SetFactory(int typeCode, Factory factory);
    bool HasType(int typeCode) const;

    // First call: clears the registry, reads res.xml from the resource root and returns whether
    // it could be read; later calls return that result without reading again.
    bool LoadList();
    // Reads a list from text (what LoadList does with res.xml's content).
    bool LoadListFromText(const char* text);
    // Destroys all entries, last first, and forgets that the list was read.
    void Clear();

    Resource* Find(uint32_t name) const;
    Texture2D* GetTexture(uint32_t name);
    Font* GetFont(uint32_t name);
    Model* GetModel(uint32_t name);
    Sound* GetSound(uint32_t name) { return static_cast<Sound*>(GetObject(name, Resource_Sound)); }
    // The entry's path, or a shared empty text when the name is not registered.
    const StringDyn& GetPathOf(uint32_t name) const;
    // The entry's 8 parameter slots, or null.
    const ResourceParameter* GetParametersOf(uint32_t name) const;
    // Hands the entry's parameters to a song the music manager made itself.
    template <class S>
    void ApplyParametersTo(S* song, uint32_t name) const {
        if (const ResourceParameter* p = GetParametersOf(name))
            if (song) song->SetParameters(p, Resource_ParameterSlots);
    }
    // Adds an entry at run time (path taken as given) unless the name is registered already;
    // kept only when its file is readable and its type is registered.
    void Add(const char* name, const char* path, int typeCode);
    void ReleaseUnused();
    bool RestoreAll();
    void SuspendAll();

    // Loads the entry and returns its object (the address of its own type), or null.
    void* GetObject(uint32_t name, int typeCode);
    uint32_t Count() const { return m_entries.Count(); }
    Resource* EntryAt(uint32_t i) const { return m_entries.GetChecked(i); }

    // Used by the list reader.
    Resource* MakeEntry(int typeCode, uint32_t key, const StringDyn& path) const;
    bool Append(Resource* entry) { return m_entries.Add(entry) != 0; }

private:
    Resources();
    template <class T>
    static Resource* Make(uint32_t key, const StringDyn& path) {
        return new TResource<T>(key, path);
    }

    Array<Resource*, DeletePolicy_Delete> m_entries;
    Factory m_factories[Resource_TypeCount];
    bool m_listRead = false;
    bool m_listResult = false;
};
