#pragma once
// One file read whole into memory, shared by counted reference. Every resource
// loader consumes these; a file that could not be read gives an empty blob
// (size 0), which its consumers treat as a failed load.

#include "engine/core/RefCounting.h"
#include "engine/core/StringDyn.h"

#include <cstdint>

enum FileType {
    FileType_Unknown = 0,
    FileType_PNG = 1,
    FileType_DDS = 2,
    FileType_JPEG = 3,
    FileType_PDF = 4,
    FileType_MP3 = 5,
    FileType_Ogg = 6,
    FileType_WAV = 7,
    FileType_MP4 = 8,
};

// The type from the extension of the file name (the text after its last '.'):
// only the first three characters count, compared ignoring ASCII case, so "jpeg"
// is JPEG and "pngx" is PNG. Dots in folder names are not extensions.
FileType FileTypeFromName(const char* name);

class FileData : public RefCounting {
public:
    // Reads root text + name whole. Check IsEmpty() for failure.
    FileData(const char* name, int root);
    ~FileData() override;

    const uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    const StringDyn& Name() const { return m_name; }
    const StringDyn& FullPath() const { return m_fullPath; }
    FileType Type() const { return m_type; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    StringDyn m_name;
    StringDyn m_fullPath;
    FileType m_type = FileType_Unknown;
};
