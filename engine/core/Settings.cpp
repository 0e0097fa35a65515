#include "engine/core/Settings.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/Files.h"
#include "engine/core/NameHash.h"
#include "engine/core/PathBuilder.h"

namespace {

const char* const kFileName = "settings.dat";
const int kPersistentDataRoot = 7;
constexpr uint32_t kRootHash = NameHash("settings");
constexpr uint32_t kVolumeHashes[2] = {NameHash("sound"), NameHash("music")};

}  // namespace

Settings& Settings::Instance() {
    static Settings instance;
    return instance;
}

Settings::Settings() {
    Register("sound", "1");
    Register("music", "1");
    Register("fullscreen", "1");
    ResetToDefaults();
}

Settings::~Settings() {
    std::free(m_index);
}

// Keys are unique by hash (Register and the reader both look before adding), so the
// index finds the one value a linear search in array order would.
Settings_Value* Settings::FindHash(uint32_t hash) const {
    if (hash == 0) return m_zeroHash;
    if (!m_index) return nullptr;
    const uint32_t mask = m_indexSize - 1;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        Settings_Value* v = m_index[i];
        if (!v) return nullptr;
        if (v->hash == hash) return v;
    }
}

bool Settings::Append(Settings_Value* v) {
    const uint32_t count = m_values.Count() + 1;
    if (v->hash != 0 && uint64_t(count) * 2 > m_indexSize) {
        uint32_t size = m_indexSize ? m_indexSize * 2 : 64;
        Settings_Value** index = static_cast<Settings_Value**>(std::calloc(size, sizeof(Settings_Value*)));
        if (!index) {
            delete v;
            return false;
        }
        for (uint32_t i = 0; i < m_values.Count(); ++i) {
            Settings_Value* old = m_values.Get(i);
            if (old->hash == 0) continue;
            uint32_t j = old->hash & (size - 1);
            while (index[j]) j = (j + 1) & (size - 1);
            index[j] = old;
        }
        std::free(m_index);
        m_index = index;
        m_indexSize = size;
    }
    if (m_values.Add(v) == 0) {
        delete v;
        return false;
    }
    if (v->hash == 0) {
        m_zeroHash = v;
    } else {
        uint32_t j = v->hash & (m_indexSize - 1);
        while (m_index[j]) j = (j + 1) & (m_indexSize - 1);
        m_index[j] = v;
    }
    return true;
}

Settings_Value* Settings::Find(const char* name) const {
    return FindHash(NameHash(name));
}

void Settings::Register(const char* name, const char* defaultValue) {
    if (!name) return;
    const uint32_t hash = NameHash(name);
    if (FindHash(hash)) return;
    Settings_Value* v = new Settings_Value;
    v->hash = hash;
    v->name.Set(name);
    v->defaultValue.Set(defaultValue);
    v->value.Set(v->defaultValue);
    Append(v);
}

const StringDyn& Settings::Get(const char* name) const {
    const Settings_Value* v = Find(name);
    return v ? v->value : StringPairs::Empty();
}

bool Settings::Set(const char* name, const char* value) {
    Settings_Value* v = Find(name);
    if (!v) return false;
    if (!value) value = "";
    if (v->value.Compare(value) == 0) return false;
    v->value.Set(value);
    m_changes++;
    if (v->hash == kVolumeHashes[0] || v->hash == kVolumeHashes[1]) RefreshVolumes();
    return true;
}

bool Settings::SetBool(const char* name, bool value) {
    return Set(name, value ? "1" : "0");
}

bool Settings::SetInt(const char* name, int value) {
    m_scratch.Format("%d", value);
    return Set(name, m_scratch.CStr());
}

bool Settings::SetFloat(const char* name, float value) {
    m_scratch.Format("%f", double(value));
    return Set(name, m_scratch.CStr());
}

void Settings::RefreshVolumes() {
    for (int i = 0; i < 2; ++i) {
        const Settings_Value* v = FindHash(kVolumeHashes[i]);
        if (v) m_volumes[i] = float(v->value.ToFloat());
    }
}

void Settings::ResetToDefaults() {
    for (uint32_t i = 0; i < m_values.Count(); ++i) {
        Settings_Value* v = m_values.Get(i);
        v->value.Set(v->defaultValue);
    }
    m_changes++;
    RefreshVolumes();
}

bool Settings::OnElementStart(const StringDyn& name, StringPairs& attributes) {
    const uint32_t hash = NameHash(name.CStr());
    if (hash == kRootHash) return true;
    const StringDyn& value = attributes.Find("value", 5);
    Settings_Value* v = FindHash(hash);
    if (v) {
        v->value.Set(value.Length() != 0 ? value : v->defaultValue);
        return true;
    }
    // A key nobody registered (yet) is kept, with the file's value as its default,
    // and written back on the next save, up to the cap.
    if (m_unknownKeys >= kMaxUnknownKeys) return true;
    v = new Settings_Value;
    v->hash = hash;
    v->name.Set(name);
    v->value.Set(value);
    v->defaultValue.Set(value);
    if (Append(v)) ++m_unknownKeys;
    return true;
}

void Settings::LoadText(const char* text) {
    ResetToDefaults();
    if (text) Parse(text);
    RefreshVolumes();
    // What was just read is what the file holds.
    m_savedChanges = m_changes;
}

namespace {

// Reads at most `cap` bytes of a regular file. Anything else where the file should be
// is refused without waiting: opening a FIFO for reading would block until a writer
// comes, and a device never ends.
bool ReadRegularFile(const char* path, uint32_t cap, StringDyn& out) {
    out.Clear();
    if (!path) return false;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    const uint32_t want = !ok ? 0 : uint64_t(st.st_size) > cap ? cap : uint32_t(st.st_size);
    ok = ok && out.Reserve(want);
    uint32_t got = 0;
    while (ok && got < want) {
        const ssize_t n = ::read(fd, out.Buffer() + got, want - got);
        if (n > 0) {
            got += uint32_t(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    if (!ok || got == 0) {
        out.Clear();
        return false;
    }
    out.SetLength(got);
    // A UTF-16 file (with its byte-order mark) keeps the low byte of each unit.
    char* b = out.Buffer();
    const unsigned char b0 = (unsigned char)b[0], b1 = got >= 2 ? (unsigned char)b[1] : 0;
    const bool little = b0 == 0xFF && b1 == 0xFE, big = b0 == 0xFE && b1 == 0xFF;
    if (little || big) {
        const uint32_t units = (got - 2) / 2;
        for (uint32_t i = 0; i < units; ++i) b[i] = b[2 + 2 * i + (little ? 0 : 1)];
        out.SetLength(units);
    }
    return true;
}

}  // namespace

bool Settings::LoadFrom(const char* path) {
    StringDyn text;
    const bool read = ReadRegularFile(path, kMaxFileBytes, text);
    LoadText(read ? text.CStr() : nullptr);
    return read;
}

void Settings::Load() {
    StringDyn path;
    PathBuilder::Instance().Compose(path, kFileName, kPersistentDataRoot);
    LoadFrom(path.CStr());
}

void Settings::AppendEscaped(StringDyn& out, const StringDyn& value) {
    const uint32_t n = value.Length();
    const char* s = value.CStr();
    uint32_t plain = 0;  // start of the run of bytes written as they are
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)s[i];
        const char* entity = nullptr;
        char number[8];
        switch (c) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        default:
            // Control bytes would be turned into spaces (tab, line feed) or line
            // feeds (CR) by the reader; a numeric reference keeps them exact.
            if (c < 32) {
                std::snprintf(number, sizeof(number), "&#%u;", c);
                entity = number;
            }
            break;
        }
        if (!entity) continue;
        out.Append(s + plain, i - plain);
        out.Append(entity);
        plain = i + 1;
    }
    out.Append(s + plain, n - plain);
}

bool Settings::IsWritableName(const StringDyn& name) {
    // The reader ends a tag name at a blank, '/' or '>', treats "<?" and "<!" as
    // other constructs and turns CR into a line feed.
    const uint32_t n = name.Length();
    if (n == 0) return false;
    const char first = name.At(0);
    if (first == '?' || first == '/') return false;
    // The reader takes "<!--", "<![CDATA[" and "<!DOCTYPE" for other constructs; any
    // other name beginning with '!' is an element name it reads back as it stands.
    static const char* const kOtherConstructs[] = {"!--", "![CDATA[", "!DOCTYPE"};
    for (const char* opening : kOtherConstructs)
        if (std::strncmp(name.CStr(), opening, std::strlen(opening)) == 0) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = name.At(i);
        if (c == ' ' || c == '\t' || c == '/' || c == '>' || c == '\r' || c == '\0') return false;
    }
    return true;
}

void Settings::BuildText(StringDyn& out) const {
    out.Set("<settings>");
    for (uint32_t i = 0; i < m_values.Count(); ++i) {
        const Settings_Value* v = m_values.Get(i);
        if (!IsWritableName(v->name)) continue;
        out.Append('<');
        out.Append(v->name);
        out.Append(" value=\"");
        AppendEscaped(out, v->value);
        out.Append("\"/>");
    }
    out.Append("</settings>");
}

bool Settings::SaveTo(const char* path) {
    StringDyn text;
    BuildText(text);
    // SaveFile replaces the file atomically: a failed write keeps the old file.
    return text.SaveFile(path);
}

bool Settings::Save() {
    StringDyn path;
    PathBuilder::Instance().Compose(path, kFileName, kPersistentDataRoot);
    // The folder is made when the path table is built; make it again in case it
    // was removed while the game ran.
    CreateFolders(path.CStr());
    const uint32_t changes = m_changes;
    if (!SaveTo(path.CStr())) return false;
    m_savedChanges = changes;
    return true;
}
