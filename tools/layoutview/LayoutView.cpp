/*
 * Runs a layout in an SDL/OpenGL window under a text script. Open sets up the window, context and
 * resources, loads and starts the layout at its "main" animation, and rereads the layout file to
 * learn variable names from their hashes. Open must succeed before any script runs. Each script
 * line may step frames at a fixed 1/60 s, inject pointer, navigation or typed input, set or check
 * variables, or write screenshots and variable tables under the output folder. A failing line
 * stops the script and leaves a message in m_error.
 */
#include "tools/layoutview/LayoutView.h"

#include "engine/core/NameHash.h"
#include "engine/core/PathBuilder.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/resources/Resources.h"
#include "platform/MessageBox.h"
#include "engine/resources/PngWrite.h"
#include "platform/RAL.h"

#include <SDL.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// Each frame advances the layout by this fixed step, whatever the wall-clock time.
const float kStep = 1.0f / 60.0f;

// Matches the extension after the last dot, case-insensitively; 0 means unknown, which Open
// reports as an error.
int ResourceTypeOf(const std::string& path) {
    std::string ext = path.substr(path.find_last_of('.') + 1);
    for (char& c : ext) c = char(std::tolower((unsigned char)c));
    if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "dds") return Resource_Texture2D;
    if (ext == "ttf" || ext == "otf") return Resource_Font;
    if (ext == "obj") return Resource_Model;
    return 0;
}

// Takes a word or a number from 1 to 7, so "left" gives 6, "3" gives 3 and "9" gives 0; 0 is
// treated by the caller as unknown.
int NavigationCode(const std::string& word) {
    static const char* names[] = {"", "pause", "back", "ok", "up", "down", "left", "right"};
    for (int i = 1; i < 8; ++i)
        if (word == names[i]) return i;
    const int n = std::atoi(word.c_str());
    return n >= 1 && n <= 7 ? n : 0;
}
}  // namespace

LayoutView::LayoutView() {}

// Deleting the null members is harmless, and the context and window are destroyed only if they
// were made, so a partly failed Open can still be torn down.
LayoutView::~LayoutView() {
    delete m_layout;
    delete m_input;
    Resources::Get().Clear();
    if (RAL::HasContext()) RAL::DestroyContext();
    if (m_window) SDL_DestroyWindow(m_window);
    if (m_window) SDL_Quit();
}

namespace {

// Characters allowed in a variable name, dots included.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the run of name characters at `at`.
size_t NameRun(const std::string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    return end - at;
}

}  // namespace

void LayoutView::LearnNames(const std::string& text) {
    // Variable names appear as id="..." of assigning elements and as $name references. One pass
    // over the text, whatever its length: a layout file is outside input and may hold anything.
    for (size_t i = 0; i < text.size(); ++i) {
        // With "$hp" at i = 0, start is 1 and length is 2.
        size_t start = 0, length = 0;
        if (text[i] == '$') {
            start = i + 1;
            length = NameRun(text, start);
        } else if (text.compare(i, 2, "id") == 0 && (i == 0 || !IsNameChar(text[i - 1]))) {
            size_t j = i + 2;
            while (j < text.size() && IsBlank(text[j])) ++j;
            // This "id" is not an attribute, so scanning goes on from the next character.
            if (j >= text.size() || text[j] != '=') continue;
            ++j;
            while (j < text.size() && IsBlank(text[j])) ++j;
            if (j >= text.size() || (text[j] != '"' && text[j] != '\'')) continue;
            start = j + 1;
            length = NameRun(text, start);
            const size_t close = start + length;
            // The closing quote must follow the name directly, so id="a b" teaches nothing.
            if (close >= text.size() || (text[close] != '"' && text[close] != '\'')) continue;
        }
        if (length == 0) continue;
        const std::string name = text.substr(start, length);
        // Maps the hash back to its text; meeting the same name again rewrites the same entry.
        m_names[NameHash(name.c_str())] = name;
        // Skips past the name; the loop's ++i then lands just after it, so "$hp" at 0 resumes at
        // 3.
        i = start + length - 1;
    }
}

bool LayoutView::Open(const LayoutViewOptions& options) {
    m_options = options;
    // The root is set before anything loads, so LoadList and the --add paths resolve against it.
    if (!options.resFolder.empty()) PathBuilder::Instance().SetResourceRoot(options.resFolder.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        m_error = std::string("SDL: ") + SDL_GetError();
        return false;
    }
    // Set before the window is created, since the context is made for that window.
    RAL::SetWindowAttributes();
    m_window = SDL_CreateWindow("layoutview", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, options.width,
                                options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!m_window || !RAL::CreateContext(m_window)) {
        m_error = std::string("no OpenGL window: ") + SDL_GetError();
        return false;
    }
    RAL::InitState();
    // Screen metrics equal the window size, with a scale of 1.
    RAL::SetScreenMetrics(options.width, options.height, float(options.width), float(options.height), 1.0f);
    RAL::FitViewport(-1, false);
    Resources::Get().LoadList();
    // For example, "font=fonts/a.ttf,size=12" gives the name "font", the path "fonts/a.ttf", the
    // type Resource_Font and the parameter size=12; parameters without '=' are ignored.
    for (const std::string& extra : options.extraResources) {
        // name=path[,key=value...]
        std::vector<std::string> parts;
        std::stringstream s(extra);
        for (std::string p; std::getline(s, p, ',');) parts.push_back(p);
        const size_t eq = parts.empty() ? std::string::npos : parts[0].find('=');
        if (eq == std::string::npos) {
            m_error = "--add wants NAME=PATH: " + extra;
            return false;
        }
        const std::string name = parts[0].substr(0, eq), path = parts[0].substr(eq + 1);
        const int type = ResourceTypeOf(path);
        if (!type) {
            m_error = "unknown resource type: " + path;
            return false;
        }
        Resources::Get().Add(name.c_str(), path.c_str(), type);
        // A null result after Add is taken to mean the file could not be read.
        Resource* r = Resources::Get().Find(NameHash(name.c_str()));
        if (!r) {
            m_error = "cannot read " + path;
            return false;
        }
        for (size_t i = 1; i < parts.size(); ++i) {
            const size_t e = parts[i].find('=');
            if (e != std::string::npos)
                r->SetParameter(NameHash(parts[i].substr(0, e).c_str()), parts[i].substr(e + 1).c_str());
        }
    }

    m_input = new Input(nullptr);
    m_layout = new Layout(nullptr, nullptr, nullptr);
    if (!m_layout->Load(options.layoutFile.c_str())) {
        m_error = "the layout " + options.layoutFile + " cannot be read or is refused (see above)";
        return false;
    }
    // Start is called only if Load left the layout unstarted.
    if (!m_layout->IsStarted()) m_layout->Start();
    m_layout->GotoAnimation("main");
    // Absolute paths are used as they are; others are resolved under the resource root. A file
    // that cannot be opened yields empty text, so no names are learned.
    std::string path = options.layoutFile[0] == '/' ? options.layoutFile
                                                    : std::string(GetPath(options.layoutFile.c_str(), Root_Resources));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    LearnNames(text.str());
    return true;
}

// Each frame hands any pending navigation code to the input, updates with the fixed step, then
// clears to the layout's background, draws and presents.
void LayoutView::Frames(int n) {
    for (int i = 0; i < n; ++i) {
        SDL_Event e;
        // The event queue is drained and its events ignored; script commands are the only input.
        while (SDL_PollEvent(&e)) {}
        m_input->Navigate(m_navigation);
        // Cleared so that a navigation code applies to one frame only.
        m_navigation = 0;
        m_input->Update();
        m_layout->Update(kStep, m_input);
        const float* bg = m_layout->BackgroundColour();
        RAL::ClearColor(bg[0], bg[1], bg[2], bg[3]);
        RAL::Clear(RAL::Clear_All);
        m_layout->Draw();
        RAL::Present();
    }
}

void LayoutView::Pointer(int kind, float x, float y, int pointer) {
    // Layout coordinates into window pixels through the view of the last frame.
    const float* v = m_layout->View();
    int vx, vy, vw, vh;
    RAL::GetViewport(vx, vy, vw, vh);
    // v holds two opposite corners: x = 400 in a view running from 0 to 800 gives fx = 0.5, which
    // lands on the middle of the viewport's width.
    const float fx = (x - v[0]) / (v[2] - v[0]), fy = (y - v[1]) / (v[3] - v[1]);
    PointerEvent e{vx + fx * vw, vy + fy * vh, kind, 0.0, pointer};
    m_input->HandlePointer(e);
}

// One "name = value" line per layout variable; a hash never seen in the layout text or a "set"
// command prints as '#' plus hex.
std::string LayoutView::VariableTable() const {
    std::ostringstream out;
    for (uint32_t i = 0; i < m_layout->VariableCount(); ++i) {
        const Layout_Variable& v = m_layout->VariableAt(i);
        auto it = m_names.find(v.hash);
        if (it != m_names.end())
            out << it->second;
        else
            out << "#" << std::hex << v.hash << std::dec;
        out << " = " << v.value.CStr() << "\n";
    }
    return out.str();
}

bool LayoutView::Screenshot(const std::string& path) {
    int w = 0, h = 0;
    // The drawable size can differ from the window size on high-DPI displays, so pixels are read
    // at drawable resolution.
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    std::vector<unsigned char> pixels((size_t)w * h * 4);
    // The picture of the last frame: draw it again into the back buffer and read it there.
    RAL::Clear(RAL::Clear_All);
    m_layout->Draw();
    // Pending state is flushed before reading, so the redraw is complete in the buffer.
    RAL::FlushState();
    RAL::ReadPixels(0, 0, w, h, pixels.data());
    return WritePNG(path.c_str(), pixels.data(), w, h, PngPixels_RGBA);
}

// Blank and '#' lines succeed without doing anything; any other failure returns false with m_error
// set.
bool LayoutView::RunLine(const std::string& rawLine) {
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;
    line = line.substr(start);
    std::istringstream in(line);
    std::string command;
    in >> command;
    // Drops only the one separating space and keeps the rest, so values may contain spaces.
    auto Rest = [&]() {
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        return rest;
    };
    auto Out = [&](const std::string& name) { return m_options.outFolder + "/" + name; };

    if (command == "wait") {
        float t = 0;
        in >> t;
        // Seconds are rounded to frames: 0.5 s gives 30.
        Frames(int(t / kStep + 0.5f));
    } else if (command == "frames") {
        int n = 0;
        in >> n;
        Frames(n);
    } else if (command == "press" || command == "move" || command == "release" || command == "click") {
        float x = 0, y = 0;
        // The pointer id stays 1 when the line ends after X Y.
        int id = 1;
        if (!(in >> x >> y)) {
            m_error = "needs X Y: " + line;
            return false;
        }
        in >> id;
        // A click spends two frames in all: down, one frame, up, then the frame that follows.
        if (command == "click") {
            Pointer(PointerEvent::Down, x, y, id);
            Frames(1);
            Pointer(PointerEvent::Up, x, y, id);
        } else {
            Pointer(command == "press"  ? PointerEvent::Down
                    : command == "move" ? PointerEvent::Drag
                                        : PointerEvent::Up,
                    x, y, id);
        }
        Frames(1);
    } else if (command == "nav") {
        std::string code;
        in >> code;
        m_navigation = NavigationCode(code);
        if (!m_navigation) {
            m_error = "unknown navigation code: " + line;
            return false;
        }
        Frames(1);
        // The first frame carries the code and the second runs with it reset to 0.
        Frames(1);  // the code is held for one frame, then released
    } else if (command == "type") {
        // One character a frame: the layout keeps only the last character typed between frames.
        const std::string text = Rest();
        // A UTF-8 lead byte and its 10xxxxxx continuation bytes are sent together, so "é" (2
        // bytes) takes a single frame.
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
            Layout_TypeUTF8(text.substr(i, n).c_str());
            Frames(1);
            i += n;
        }
    } else if (command == "key") {
        std::string k;
        in >> k;
        // Any key other than backspace and enter sends code 0.
        Layout_TypeCharacter(k == "backspace" ? 8 : k == "enter" ? 13 : 0);
        Frames(1);
    } else if (command == "set") {
        std::string name;
        in >> name;
        // The name is remembered so the variable table can print it.
        m_names[NameHash(name.c_str())] = name;
        // "set title Hello world" sets title to "Hello world".
        m_layout->SetVariable(name.c_str(), Rest().c_str());
    } else if (command == "goto") {
        std::string name;
        in >> name;
        m_layout->GotoAnimation(name.c_str());
    } else if (command == "shot") {
        std::string file;
        in >> file;
        if (!Screenshot(Out(file))) {
            m_error = "cannot write " + Out(file);
            return false;
        }
    } else if (command == "vars") {
        std::string file;
        in >> file;
        // The stream is checked after writing, so failing either to open or to write is reported.
        std::ofstream f(Out(file));
        f << VariableTable();
        if (!f) {
            m_error = "cannot write " + Out(file);
            return false;
        }
    } else if (command == "expect") {
        std::string name;
        in >> name;
        const std::string want = Rest();
        // An exact string comparison: "1.0" does not match "1".
        const std::string have = m_layout->GetVariable(name.c_str()).CStr();
        if (have != want) {
            m_error = "expected " + name + " = '" + want + "', found '" + have + "'";
            return false;
        }
    } else {
        m_error = "unknown command: " + line;
        return false;
    }
    return true;
}

// Stops at the first failing line and prefixes its 1-based number to m_error; lines already run
// keep their effects.
bool LayoutView::RunScript(const std::string& text) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!RunLine(line)) {
            m_error = "line " + std::to_string(number) + ": " + m_error;
            return false;
        }
    }
    return true;
}
