// layoutview: show one layout of a resource folder in a window and drive it by a script.
//   layoutview --res FOLDER --layout FILE [--script FILE] [--out FOLDER] [--size WxH]
//              [--add NAME=PATH ...] [--wait SECONDS]
// Without a script the layout runs for --wait seconds (default 1), then a screenshot
// "layoutview.png" and the variable table "variables.txt" are written to the output folder.
#include "tools/layoutview/LayoutView.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

static int Usage() {
    std::fprintf(stderr,
                 "usage: layoutview --res FOLDER --layout FILE [--script FILE] [--out FOLDER] [--size WxH]\n"
                 "                  [--add NAME=PATH ...] [--wait SECONDS]\n");
    return 2;
}

int main(int argc, char** argv) {
    LayoutViewOptions options;
    std::string script;
    std::string wait = "1";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--res" && more)
            options.resFolder = argv[++i];
        else if (a == "--layout" && more)
            options.layoutFile = argv[++i];
        else if (a == "--script" && more) {
            std::ifstream in(argv[++i]);
            if (!in) {
                std::fprintf(stderr, "layoutview: cannot read the script %s\n", argv[i]);
                return 1;
            }
            std::stringstream s;
            s << in.rdbuf();
            script = s.str();
        } else if (a == "--out" && more)
            options.outFolder = argv[++i];
        else if (a == "--add" && more)
            options.extraResources.push_back(argv[++i]);
        else if (a == "--wait" && more)
            wait = argv[++i];
        else if (a == "--size" && more) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2 || options.width < 16 ||
                options.height < 16 || options.width > 8192 || options.height > 8192)
                return Usage();
        } else
            return Usage();
    }
    if (options.layoutFile.empty()) return Usage();
    if (script.empty()) script = "wait " + wait + "\nshot layoutview.png\nvars variables.txt\n";

    LayoutView view;
    if (!view.Open(options) || !view.RunScript(script)) {
        std::fprintf(stderr, "layoutview: %s\n", view.Error().c_str());
        return 1;
    }
    return 0;
}
