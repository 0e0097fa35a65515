/*
 * Builds nine root-folder strings once, when Instance() first constructs the object and its
 * constructor calls Rebuild(). The resource root is found by probing folders relative to the
 * executable, and the per-user roots come from the XDG data folder. GetPath and GetPathIn compose
 * into the one shared m_scratch string, so each returned pointer holds only until the next such
 * call. Compose writes into the caller's string instead.
 */
#include "engine/core/PathBuilder.h"

#include "engine/core/Files.h"
#include "platform/XdgFolders.h"

#include <sys/stat.h>

namespace {

const char kMaker[] = "Drumlin";
const char kProduct[] = "Korvane";

// True only when stat succeeds and the entry is a directory; a missing path or a plain file gives
// false.
bool IsFolder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A null name leaves out unchanged. Only the appended part is converted, so "./res/" plus
// "gfx\a.png" gives "./res/gfx/a.png".
void AppendConverted(StringDyn& out, const char* name) {
    if (!name) return;
    const uint32_t start = out.Length();
    out.Append(name);
    for (uint32_t i = start; i < out.Length(); ++i)
        if (out[i] == '\\') out[i] = '/';
}

}  // namespace

PathBuilder& PathBuilder::Instance() {
    static PathBuilder instance;
    return instance;
}

PathBuilder::PathBuilder() {
    Rebuild();
}

void PathBuilder::SetResourceRoot(const char* folder) {
    // A null or empty folder becomes "./".
    m_roots[Root_Resources].Set(folder && folder[0] ? folder : "./");
    m_roots[Root_Resources].AppendUnlessLast('/');
    // Copied after the slash is added, so roots 0 and 5 stay identical.
    m_roots[Root_Resources2].Set(m_roots[Root_Resources]);
}

void PathBuilder::Rebuild() {
    char buffer[4096];
    StringDyn program("./");
    // If the executable folder can't be found, the probes run relative to "./".
    if (ExecutableFolder(buffer, sizeof(buffer))) program.Set(buffer);

    // A build keeps res/ beside the program; an installed program (P/games/korvane, Debian's
    // place for games) finds its resources under P/share/games/korvane/res/, and one installed
    // the way earlier versions were (P/bin/korvane) under P/share/korvane/res/.
    StringDyn resources;
    const char* const candidates[] = {"res/", "../share/games/korvane/res/", "../share/korvane/res/"};
    bool found = false;
    for (const char* candidate : candidates) {
        resources.Set(program);
        resources.Append(candidate);
        // The first existing candidate wins, so the order of candidates decides between a build
        // and an installed layout.
        if ((found = IsFolder(resources.CStr()))) break;
    }
    if (!found) resources.Set("./res/");

    m_roots[Root_Resources].Set(resources);
    m_roots[Root_Documents].Set("./docs/");
    m_roots[Root_Temp].Set("./tmp/");
    m_roots[Root_Temp2].Set("./tmp/");
    m_roots[Root_Program].Set(program);
    m_roots[Root_Resources2].Set(resources);
    m_roots[Root_Temp3].Set("./tmp/");
    m_roots[Root_Data].Set("./docs/");
    // An empty root makes the composed path the name unchanged.
    m_roots[Root_AsGiven].Clear();

    m_userFolder.Clear();
    // Only when the XDG folder is found are the ./docs/ and ./tmp/ fallbacks above replaced.
    if (XdgDataHome(buffer, sizeof(buffer))) {
        m_userFolder.Set(buffer);
        m_userFolder.AppendUnlessLast('/');
        // For a data folder "D", this gives "D/Drumlin/Korvane/".
        m_userFolder.AppendFormat("%s/%s/", kMaker, kProduct);
        const struct {
            int root;
            const char* sub;
        } user[] = {
            {Root_Documents, "docs/"}, {Root_Temp, "tmp/"}, {Root_Temp2, "tmp/"},
            {Root_Temp3, "tmp/"},      {Root_Data, "dat/"},
        };
        for (const auto& u : user) {
            m_roots[u.root].Set(m_userFolder);
            m_roots[u.root].Append(u.sub);
        }
        // Roots 3 and 6 share root 2's folder, so three calls cover all user roots.
        CreateFolders(m_roots[Root_Documents].CStr());
        CreateFolders(m_roots[Root_Temp].CStr());
        CreateFolders(m_roots[Root_Data].CStr());
    }
}

const StringDyn& PathBuilder::Root(int root) const {
    // Out-of-range numbers fall back to root 8, so the name is used as given.
    if (root < 0 || root >= kRoots) root = Root_AsGiven;
    return m_roots[root];
}

void PathBuilder::Compose(StringDyn& out, const char* name, int root) const {
    out.Set(Root(root));
    AppendConverted(out, name);
}

const char* PathBuilder::GetPath(const char* name, int root) {
    Compose(m_scratch, name, root);
    return m_scratch.CStr();
}

const char* PathBuilder::GetPathIn(int root, const char* subFolder, const char* name) {
    m_scratch.Set(Root(root));
    if (subFolder && subFolder[0]) {
        AppendConverted(m_scratch, subFolder);
        // A '/' is added only after a non-empty sub-folder: root "./tmp/", "logs" and "a.txt" give
        // "./tmp/logs/a.txt".
        m_scratch.AppendUnlessLast('/');
    }
    AppendConverted(m_scratch, name);
    return m_scratch.CStr();
}

const char* GetPath(const char* name, int root) {
    return PathBuilder::Instance().GetPath(name, root);
}

const char* GetPathIn(int root, const char* subFolder, const char* name) {
    return PathBuilder::Instance().GetPathIn(root, subFolder, name);
}
