// LayoutView: shows one layout file in a window and drives it by a script, for designing and
// reviewing pages (and for the layout tests). Frames advance by a fixed 1/60 s, so a script gives
// the same pictures on every run.
//
// Script lines (blank lines and lines starting with '#' are skipped); coordinates are layout
// coordinates, times seconds:
//   wait T               run frames for T seconds          frames N          run N frames
//   press X Y [ID]       pointer ID (default 1) goes down   move X Y [ID]     the pointer drags
//   release X Y [ID]     the pointer goes up                click X Y         press, a frame, release
//   nav CODE             a navigation code for one frame: 1-7 or pause back ok up down left right
//   type TEXT            typed characters (UTF-8; the rest of the line)
//   key backspace|enter  one editing key
//   set NAME VALUE       the assignment language on a variable (VALUE: the rest of the line)
//   goto ANIMATION       switch the animation
//   shot FILE.png        screenshot into the output folder
//   vars FILE            the variable table into the output folder ("name = value" lines)
//   expect NAME VALUE    the variable must hold VALUE exactly, else the run fails
#pragma once

#include <map>
#include <string>
#include <vector>

struct SDL_Window;
class Input;
class Layout;

struct LayoutViewOptions {
    std::string resFolder;                    // holds res.xml; the layout's names are looked up here
    std::string layoutFile;                   // a name in the resource folder or a path
    std::vector<std::string> extraResources;  // "name=path" entries added to the registry
    std::string outFolder = ".";
    int width = 960, height = 640;
};

class LayoutView {
public:
    LayoutView();
    ~LayoutView();
    // Opens the window and the OpenGL context, reads res.xml and the layout; false with a message
    // in Error() on failure.
    bool Open(const LayoutViewOptions& options);
    // Runs the script's lines; false at the first line that fails (unknown command, unmet
    // expectation, unwritable file), with the reason in Error().
    bool RunScript(const std::string& text);
    bool RunLine(const std::string& line);
    void Frames(int n);
    Layout* GetLayout() const { return m_layout; }
    const std::string& Error() const { return m_error; }
    // "name = value" for every variable, names where the layout file or script mentions them.
    std::string VariableTable() const;
    bool Screenshot(const std::string& path);

private:
    void Pointer(int kind, float x, float y, int pointer);
    void LearnNames(const std::string& text);

    LayoutViewOptions m_options;
    SDL_Window* m_window = nullptr;
    Input* m_input = nullptr;
    Layout* m_layout = nullptr;
    int m_navigation = 0;
    std::map<unsigned, std::string> m_names;
    std::string m_error;
};
