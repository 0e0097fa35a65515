#pragma once
// Settings: the engine's one persistent key/value store (settings.dat in the
// persistent-data folder).
//
// Every owner registers its keys with their defaults before reading them; values
// are kept as text and converted by whoever reads them. Keys are identified by the
// NameHash of their name. The file is an XML text read by this class itself:
//   <settings><KEY value="VALUE"/>...</settings>
// Values are written with XML escaping (& < > " ' and control bytes as references)
// so that any value reads back exactly; files without escaping read as before.

#include <cstdint>

#include "engine/core/Array.h"
#include "engine/core/SimpleXML.h"
#include "engine/core/StringDyn.h"

// One key: its name's hash (what lookups compare), the name as registered or as
// first read from the file, the current value and the default.
struct Settings_Value {
    uint32_t hash = 0;
    StringDyn name;
    StringDyn value;
    StringDyn defaultValue;
};

class Settings : public SimpleXML {
public:
    // What a file may make the store keep: keys nobody registered beyond this many are
    // dropped, and only this many bytes of settings.dat are read. A real file holds a
    // few dozen keys in a few kilobytes; the caps keep a damaged or hostile file from
    // taking the start hostage.
    static constexpr uint32_t kMaxUnknownKeys = 4096;
    static constexpr uint32_t kMaxFileBytes = 1024 * 1024;

    // The one instance of the program, made on first use.
    static Settings& Instance();

    // A fresh store holding only its own keys (sound, music, fullscreen, each "1").
    Settings();
    ~Settings() override;

    // Adds a key with its default (null means empty) unless a key with that name's
    // hash exists; an existing key keeps its value and default.
    void Register(const char* name, const char* defaultValue);

    // The current value; a shared empty string for a name that is not registered.
    const StringDyn& Get(const char* name) const;

    // False when the key is not registered or already holds exactly this text.
    bool Set(const char* name, const char* value);
    bool SetText(const char* name, const StringDyn& value) { return Set(name, value.CStr()); }
    bool SetBool(const char* name, bool value);
    bool SetInt(const char* name, int value);
    bool SetFloat(const char* name, float value);  // "%f", six decimals

    void ResetToDefaults();

    // Reads settings.dat from the persistent-data folder; every key is first reset
    // to its default, a missing or unreadable file leaves the defaults.
    void Load();
    // Writes settings.dat. The old file is replaced only by a complete new one; false
    // when the file could not be written (the old file is then kept).
    bool Save();
    // Whether a value changed since the file was last read or written: the game manager
    // writes the file at the end of the pass where that happens.
    bool HasUnsavedChanges() const { return m_changes != m_savedChanges; }
    // Counts every change of a value: a reader that keeps the count sees whether anything changed.
    uint32_t ChangeCount() const { return m_changes; }

    // The same with an explicit path, and loading from a text held in memory.
    bool LoadFrom(const char* path);
    bool SaveTo(const char* path);
    void LoadText(const char* text);
    // The file's text for the current values.
    void BuildText(StringDyn& out) const;

    float SoundVolume() const { return m_volumes[0]; }
    float MusicVolume() const { return m_volumes[1]; }

    uint32_t Count() const { return m_values.Count(); }
    const Settings_Value* At(uint32_t index) const { return m_values.GetChecked(index); }

    // Appends `value` to `out` with the escaping used in the file.
    static void AppendEscaped(StringDyn& out, const StringDyn& value);
    // Whether a key name reads back as itself when written as an element name.
    // Every name the reader gives an element does; other names (blanks, '/', '>', a
    // leading '?' or '/', or the openings of a comment, CDATA or document type, which
    // only code can register) are left out of the file rather than breaking it.
    static bool IsWritableName(const StringDyn& name);

protected:
    bool OnElementStart(const StringDyn& name, StringPairs& attributes) override;

private:
    Settings_Value* Find(const char* name) const;
    Settings_Value* FindHash(uint32_t hash) const;
    // Appends a new value and enters it in the index; false (and the value deleted)
    // when memory runs out.
    bool Append(Settings_Value* v);
    void RefreshVolumes();

    float m_volumes[2] = {1.0f, 1.0f};
    Array<Settings_Value*, DeletePolicy_Delete, UniquePolicy_UniqueDontCare, AllocPolicy_Malloc<Settings_Value*, 32>>
        m_values;
    StringDyn m_scratch;
    // Open-addressing index over m_values by hash (0 marks an empty entry, so a key
    // whose hash is 0 is found by a scan instead); its size is a power of two kept at
    // least twice the number of values.
    Settings_Value** m_index = nullptr;
    uint32_t m_indexSize = 0;
    Settings_Value* m_zeroHash = nullptr;
    uint32_t m_unknownKeys = 0;  // keys first met in a file, counted against the cap
    // Counts changes of values; m_savedChanges is the count the file on disk holds.
    uint32_t m_changes = 0;
    uint32_t m_savedChanges = 0;
};
