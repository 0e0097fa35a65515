/*
 * Derives a file's type from its name's extension and loads the file whole. FileData composes the
 * full path through PathBuilder, then reads it with Root_AsGiven because the path is already
 * composed.
 */
#include "engine/core/FileData.h"

#include "engine/core/Files.h"
#include "engine/core/PathBuilder.h"

#include <cstdlib>
#include <cstring>

namespace {

// Compares exactly three characters and folds A-Z to lower case; the wanted text is lower case.
bool ExtensionIs(const char* ext, const char* want) {
    for (int i = 0; i < 3; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != want[i]) return false;
    }
    return true;
}

}  // namespace

FileType FileTypeFromName(const char* name) {
    if (!name) return FileType_Unknown;
    const char* base = FileNamePart(name);
    const char* dot = std::strrchr(base, '.');
    if (!dot) return FileType_Unknown;
    const char* ext = dot + 1;
    // Guarantees that ExtensionIs reads inside the string. For photo.JPEG the test text is JPE,
    // which fails jpg and matches jpe.
    if (std::strlen(ext) < 3) return FileType_Unknown;
    const struct {
        const char* ext;
        FileType type;
    } table[] = {
        {"png", FileType_PNG}, {"dds", FileType_DDS}, {"jpg", FileType_JPEG}, {"jpe", FileType_JPEG},
        {"pdf", FileType_PDF}, {"mp3", FileType_MP3}, {"ogg", FileType_Ogg},  {"wav", FileType_WAV},
        {"mp4", FileType_MP4}, {"m4v", FileType_MP4},
    };
    for (const auto& t : table)
        if (ExtensionIs(ext, t.ext)) return t.type;
    return FileType_Unknown;
}

FileData::FileData(const char* name, int root) {
    m_name.Set(name);
    PathBuilder::Instance().Compose(m_fullPath, name, root);
    m_type = FileTypeFromName(name);
    void* buffer = nullptr;
    uint32_t size = 0;
    // Alloc_Block matches the free() in the destructor. On failure m_data stays null and m_size
    // stays 0, so the destructor's free is harmless.
    if (ReadWholeFile(m_fullPath.CStr(), Root_AsGiven, Alloc_Block, &buffer, &size)) {
        m_data = static_cast<uint8_t*>(buffer);
        m_size = size;
    }
}

FileData::~FileData() {
    std::free(m_data);
}
