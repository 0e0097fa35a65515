#pragma once
// The table of root folders. Every file the program reads or writes is named by a
// root number and a relative name; the root's text (always ending in '/') is put in
// front. Names written with '\' are converted to '/'.
//
// Roots on this system:
//   0 resources             res/ beside the executable, else ../share/games/korvane/res/
//                           or ../share/korvane/res/ from the executable's folder (an
//                           installed game), else ./res/
//   1 documents             <XDG data>/Drumlin/Korvane/docs/
//   2 temporary files       <XDG data>/Drumlin/Korvane/tmp/
//   3, 6 more temporary     the same folder as root 2
//   4 program folder        the executable's folder
//   5 second resource root  the same as root 0
//   7 persistent data       <XDG data>/Drumlin/Korvane/dat/ (settings.dat, leaderboards.dat)
//   8 as given              the name is used unchanged
// Without a usable XDG data folder the user roots fall back to ./docs/, ./tmp/ and
// ./docs/. Roots 1, 2 and 7 are created on disk when the table is built.

#include "engine/core/StringDyn.h"

enum PathRoot {
    Root_Resources = 0,
    Root_Documents = 1,
    Root_Temp = 2,
    Root_Temp2 = 3,
    Root_Program = 4,
    Root_Resources2 = 5,
    Root_Temp3 = 6,
    Root_Data = 7,
    Root_AsGiven = 8,
};

class PathBuilder {
public:
    static const int kRoots = 9;

    // The process-wide table, built on first use.
    static PathBuilder& Instance();

    // Root text followed by the name, in the shared scratch string: use or copy the
    // result before the next call. Root 8 (or an unknown root) gives the name as is.
    const char* GetPath(const char* name, int root);
    // Root text, then the sub-folder (if given, with a '/' added when missing), then
    // the name, in the same scratch string.
    const char* GetPathIn(int root, const char* subFolder, const char* name);
    // The same composition into a caller's string (leaves the scratch alone).
    void Compose(StringDyn& out, const char* name, int root) const;

    const StringDyn& Root(int root) const;
    // The per-user folder (".../Drumlin/Korvane/"), empty when none was found.
    const StringDyn& UserFolder() const { return m_userFolder; }

    // Builds the table again from the current environment (XDG_DATA_HOME, HOME).
    void Rebuild();
    // Points both resource roots (0 and 5) at another folder; a '/' is added when missing. For
    // tools that show a resource folder other than the one beside the program.
    void SetResourceRoot(const char* folder);

private:
    PathBuilder();
    PathBuilder(const PathBuilder&) = delete;
    PathBuilder& operator=(const PathBuilder&) = delete;

    StringDyn m_roots[kRoots];
    StringDyn m_userFolder;
    StringDyn m_scratch;
};

// Shorthands for PathBuilder::Instance().GetPath / GetPathIn.
const char* GetPath(const char* name, int root);
const char* GetPathIn(int root, const char* subFolder, const char* name);
