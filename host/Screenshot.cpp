/*
 * Requests set a pending flag. OnDraw, run after the screens have drawn, then takes the picture:
 * either the core's RGB565 picture expanded to RGB, or the window's back buffer. It writes the
 * picture to a new uniquely named PNG and sets a note that counts down over the following frames.
 * The note's font loads lazily on the first note drawn and is tied to the current context, so
 * ReleaseGL must run while that context exists. LastPath, LastError and NoteText keep the outcome
 * of the latest take.
 */
#include "host/Screenshot.h"

#include "engine/audio/SoundManager.h"
#include "engine/core/FileData.h"
#include "engine/core/Files.h"
#include "engine/core/NameHash.h"
#include "engine/core/PathBuilder.h"
#include "engine/manager/GameManager.h"
#include "engine/resources/Font.h"
#include "engine/resources/PngWrite.h"
#include "engine/resources/ResourceParameter.h"
#include "platform/RAL.h"
#include "platform/XdgFolders.h"

#include <errno.h>
#include <stdio.h>

namespace {
// The confirmation: the shortest click of the game's effects.
const char kShutterSound[] = "sound003b";
const char kNoteFont[] = "fonts/Play-Regular.ttf";
const char kNoteFontSize[] = "18";
}  // namespace

// The default folder may be empty (no pictures folder); saving then fails in CreateFile and the
// note reports it.
Screenshots::Screenshots() : m_folder(DefaultFolder()) {}

Screenshots::~Screenshots() {
    ReleaseGL();
}

// Clearing m_fontTried lets the next note load the font again, in a new context.
void Screenshots::ReleaseGL() {
    if (m_font) m_font->Release();
    m_font = nullptr;
    m_fontTried = false;
}

void Screenshots::SetFolder(const std::string& folder) {
    m_folder = folder;
    // "pics" becomes "pics/", while an existing slash is kept; an empty folder stays empty, so
    // saves fail instead of writing to the root.
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

std::string Screenshots::DefaultFolder() {
    char pictures[4096];
    if (!XdgPicturesDir(pictures, sizeof(pictures))) return std::string();
    return std::string(pictures) + "/Korvane/";
}

FILE* Screenshots::CreateFile(const std::string& folder, time_t now, std::string& path) {
    if (folder.empty()) return nullptr;
    struct tm local;
    if (!localtime_r(&now, &local)) return nullptr;
    char stamp[64];
    strftime(stamp, sizeof(stamp), "Korvane_%Y-%m-%d_%H-%M-%S", &local);
    // Names tried are stamp.png, then stamp_2.png up to stamp_99.png.
    for (int n = 1; n < 100; n++) {
        char name[96];
        if (n == 1)
            snprintf(name, sizeof(name), "%s.png", stamp);
        else
            snprintf(name, sizeof(name), "%s_%d.png", stamp, n);
        path = folder + name;
        // "x": never replace a file that is already there.
        FILE* f = fopen(path.c_str(), "wbx");
        if (f) return f;
        // Any error other than "file exists", such as a missing folder or no permission, ends the
        // search at once. Running through all 99 names also falls through to failure with an empty
        // path.
        if (errno != EEXIST) break;
    }
    path.clear();
    return nullptr;
}

bool Screenshots::WritePng(FILE* file, int width, int height, const uint8_t* rgb) {
    if (!file) return false;
    std::vector<uint8_t> bytes;
    // The file is closed whether or not encoding or writing worked, so the caller never closes it;
    // a failing fclose also makes the result false.
    const bool ok = EncodePNG(rgb, width, height, PngPixels_RGB, bytes) &&
                    fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = fclose(file) == 0;
    return ok && closed;
}

bool Screenshots::ReadWindowPicture(std::vector<uint8_t>& rgb, int& width, int& height) {
    width = height = 0;
    RAL::GetWindowSize(width, height);
    // No context, or a zero-sized drawing area, means there is no picture to read.
    if (width <= 0 || height <= 0 || !RAL::HasContext()) return false;
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // Alpha is dropped: pixel i's bytes 4i to 4i+2 go to 3i to 3i+2. For 960 x 640 this is 614400
    // pixels, 2457600 RGBA bytes in and 1843200 RGB bytes out.
    RAL::ReadPixels(0, 0, width, height, rgba.data());
    rgb.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; i++) {
        rgb[i * 3 + 0] = rgba[i * 4 + 0];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    return true;
}

void Screenshots::OnDraw(GameManager* manager) {
    // The flag is cleared before Take, so a failed take is not retried on every frame.
    if (m_pending) {
        m_pending = false;
        Take(manager);
    }
    if (m_noteFrames > 0) {
        // The picture is taken before the note is drawn, so it never contains the note. With
        // NoteFrames 150 the note draws on 149 frames; the last count draws none.
        if (m_noteFrames > 1) DrawNote();
        m_noteFrames--;
    }
}

void Screenshots::Take(GameManager* manager) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    bool have = false;
    // A missing source, null pixels or a zero size all count as no core picture.
    if (m_pendingKind == Kind_Core) {
        const uint16_t* pixels = m_coreSource ? m_coreSource(width, height) : nullptr;
        if (pixels && width > 0 && height > 0) {
            rgb.resize(size_t(width) * height * 3);
            ExpandRGB565(pixels, size_t(width) * height, rgb.data());
            have = true;
        } else
            m_lastError = "no game picture on the screen";
    } else {
        have = ReadWindowPicture(rgb, width, height);
        if (!have) m_lastError = "no picture to read";
    }

    std::string path;
    FILE* f = nullptr;
    if (have) {
        // Folders are made on every save; if that fails, CreateFile fails too.
        CreateFolders(m_folder.c_str());
        f = CreateFile(m_folder, time(nullptr), path);
        if (!f) m_lastError = "cannot write into " + m_folder;
    }
    if (f && !WritePng(f, width, height, rgb.data())) {
        m_lastError = "cannot write " + path;
        // A partly written file is removed so that no broken PNG stays behind.
        remove(path.c_str());
        f = nullptr;
    }
    if (f) {
        m_lastPath = path;
        m_lastError.clear();
        m_noteText = "Screenshot saved: " + path.substr(path.rfind('/') + 1);
        SoundManager* sound = manager ? manager->GetSoundManager() : nullptr;
        if (sound) sound->PlaySound(sound->LoadSound(kShutterSound));
    } else
        m_noteText = "Screenshot failed: " + m_lastError;
    // Set on success and failure alike, so both kinds of note last equally long.
    m_noteFrames = NoteFrames;
}

void Screenshots::DrawNote() {
    if (!RAL::HasContext()) return;
    // The font is tried once per context. After a failed load the note draws only its panel until
    // ReleaseGL resets the flag.
    if (!m_fontTried) {
        m_fontTried = true;
        FileData* data = new FileData(kNoteFont, Root_Resources);
        Font* font = new Font(NameHash("screenshot_note"));
        ResourceParameter size;
        size.Set(NameHash("size"), kNoteFontSize);
        font->SetParameters(&size, 1);
        if (!data->IsEmpty() && font->LoadFromData(data))
            m_font = font;
        else
            font->Release();
        data->Release();
    }
    int vx, vy, vw, vh;
    RAL::GetViewport(vx, vy, vw, vh);
    if (vw <= 0 || vh <= 0) return;
    // An estimate of 8 pixels per character is used without a font (30 characters give 240); with
    // a font, textWidth is handed to the first DrawText call.
    float textWidth = 8.0f * m_noteText.size();
    if (m_font) m_font->DrawText(m_noteText.c_str(), 0, true, &textWidth, 0);
    const float pad = 8.0f, height = 18.0f;
    // The panel sits 12 pixels from the bottom-left corner and is 18 + 2 x 8 = 34 pixels tall.
    const float x0 = 12.0f, y1 = static_cast<float>(vh) - 12.0f;
    const float y0 = y1 - height - 2 * pad, x1 = x0 + textWidth + 2 * pad;
    // Fade out over the last half second.
    const float alpha = m_noteFrames >= 30 ? 1.0f : m_noteFrames / 30.0f;

    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    // Top is 0 and bottom is vh, so y grows downward as in the coordinates above.
    RAL::Ortho(0, static_cast<float>(vw), static_cast<float>(vh), 0, -1, 1);
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    RAL::Enable(RAL::Cap_Blend);
    RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_OneMinusSrcAlpha);
    RAL::Disable(RAL::Cap_Texture2D);
    // The panel's opacity scales with the fade: with 15 frames left, alpha is 0.5 and the panel
    // draws at 0.375.
    RAL::Color4f(0.05f, 0.04f, 0.12f, 0.75f * alpha);
    // Top-left, top-right, bottom-left and bottom-right as a triangle strip fill the rectangle.
    const float panel[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    RAL::VertexPointer(2, RAL::Type_Float, 0, panel);
    RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
    if (m_font) {
        RAL::Enable(RAL::Cap_Texture2D);
        RAL::Color4f(1, 1, 1, alpha);
        // The text starts inside the padding, at the panel's top-left.
        m_font->origin[0] = x0 + pad;
        m_font->origin[1] = y0 + pad;
        m_font->DrawText(m_noteText.c_str(), 0, false, nullptr, 0);
        RAL::Disable(RAL::Cap_Texture2D);
    }
    RAL::Disable(RAL::Cap_Blend);
}
