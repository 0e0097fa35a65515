// Screenshots: F12 saves the window's picture as a PNG file, Shift+F12 the shooter core's own
// picture at its native size (288 x 256, or 256 x 256 in the narrow mode). Files go to the user's
// pictures folder, in Korvane/ ($XDG_PICTURES_DIR/Korvane/, default ~/Pictures/Korvane/), named
// by the date and time. Each one is confirmed by a short sound and a small note on the screen.
//
// The picture is read from the back buffer after the screens have drawn and before the frame is
// presented (the manager's overlay hook), so it is exactly the frame the player sees, without
// the note, on every driver.
#pragma once

#include <stdint.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

class Font;
class GameManager;

class Screenshots {
public:
    enum Kind { Kind_Window, Kind_Core };
    // Gives the core's current picture and its size, or null when none is shown.
    using CorePictureSource = std::function<const uint16_t*(int& width, int& height)>;
    // Frames the note stays on the screen (about 2.5 s).
    enum { NoteFrames = 150 };

    Screenshots();
    ~Screenshots();

    void SetCorePictureSource(CorePictureSource source) { m_coreSource = std::move(source); }
    // The folder files are written to, with a trailing '/'; made on the first save.
    void SetFolder(const std::string& folder);
    const std::string& Folder() const { return m_folder; }

    // Asks for a picture; it is taken during the next drawn frame.
    void Request(Kind kind) {
        m_pending = true;
        m_pendingKind = kind;
    }
    // Called after the screens have drawn, before the frame is presented: takes a pending
    // picture, then draws the note while it lasts.
    void OnDraw(GameManager* manager);
    // Whether the next pass must draw a frame even when the screens did not change: a picture is
    // asked for, or the note is shown (its last frame draws without it, so it does not stay).
    bool WantsFrame() const { return m_pending || m_noteFrames > 0; }

    // Frees the note's font while the context still exists (the window closes).
    void ReleaseGL();

    // The last file written (empty before the first), the last failure, and the note's text.
    const std::string& LastPath() const { return m_lastPath; }
    const std::string& LastError() const { return m_lastError; }
    const std::string& NoteText() const { return m_noteText; }
    int NoteFramesLeft() const { return m_noteFrames; }

    // The default folder: the pictures folder + "Korvane/"; empty when there is no home folder.
    static std::string DefaultFolder();
    // A new file in the folder named after the local time (Korvane_2026-12-13_07-10-00.png, then
    // _2, _3... when taken within one second), created exclusively so nothing is overwritten.
    // Returns the open file and its path, or null.
    static FILE* CreateFile(const std::string& folder, time_t now, std::string& path);
    // Writes 8-bit RGB rows, top row first, as PNG into an open file (closed here).
    static bool WritePng(FILE* file, int width, int height, const uint8_t* rgb);
    // The current back buffer of the window (the drawing area's size), top row first.
    static bool ReadWindowPicture(std::vector<uint8_t>& rgb, int& width, int& height);

private:
    void Take(GameManager* manager);
    void DrawNote();

    std::string m_folder;
    CorePictureSource m_coreSource;
    bool m_pending = false;
    Kind m_pendingKind = Kind_Window;
    std::string m_lastPath;
    std::string m_lastError;
    std::string m_noteText;
    int m_noteFrames = 0;
    Font* m_font = nullptr;
    bool m_fontTried = false;
};
