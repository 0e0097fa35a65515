#include "game/replay/Links.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace replay {
namespace {

const char* const kLinkFile = "links.txt";

struct Link {
    int table = 0;
    uint32_t score = 0;
    std::string file;
    std::string name;
};

std::string WithSlash(const std::string& folder) {
    if (!folder.empty() && folder.back() != '/') return folder + "/";
    return folder;
}

// A name goes on one short line: control characters (a typed or damaged name may hold any byte)
// become blanks, and it is cut to kMaxName bytes (score tables keep far shorter names).
const size_t kMaxName = 128;
std::string OneLine(const std::string& name) {
    std::string out = name.substr(0, kMaxName);
    for (char& c : out)
        if ((unsigned char)c < 32 || c == 127) c = ' ';
    return out;
}

// Only a replay file name of this folder is accepted: a link file edited by hand must not point
// the viewer anywhere else.
bool PlainReplayName(const std::string& file) {
    if (file.size() < 12 || file.compare(0, 8, "korvane-") != 0) return false;
    if (file.compare(file.size() - 4, 4, ".kvr") != 0) return false;
    return file.find('/') == std::string::npos;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The readable lines of the link file, oldest first; anything malformed is skipped.
std::vector<Link> ReadLinks(const std::string& folder) {
    std::vector<Link> links;
    FILE* f = fopen((folder + kLinkFile).c_str(), "r");
    if (!f) return links;
    char line[512];
    while (fgets(line, sizeof(line), f)) {
        std::string text = line;
        if (text.empty() || (text.back() != '\n' && !feof(f))) {
            // Longer than any line this program writes: skipped whole, so its tail is never read
            // as a line of its own.
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {}
            continue;
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        char* end = nullptr;
        errno = 0;
        const long table = strtol(text.c_str(), &end, 10);
        if (errno || end == text.c_str() || *end != ' ' || table < 0 || table > 1000) continue;
        const char* p = end + 1;
        const unsigned long long score = strtoull(p, &end, 10);
        if (errno || end == p || *end != ' ' || score > 0xFFFFFFFFull) continue;
        p = end + 1;
        const char* space = p;
        while (*space && *space != ' ') space++;
        Link link;
        link.table = int(table);
        link.score = uint32_t(score);
        link.file.assign(p, space);
        link.name = *space ? space + 1 : "";
        if (PlainReplayName(link.file)) links.push_back(link);
    }
    fclose(f);
    return links;
}

}  // namespace

bool LinkEntry(const std::string& folderIn, int table, uint32_t score, const std::string& name,
               const std::string& replayPath) {
    const std::string folder = WithSlash(folderIn);
    const size_t slash = replayPath.rfind('/');
    Link added;
    added.table = table;
    added.score = score;
    added.file = slash == std::string::npos ? replayPath : replayPath.substr(slash + 1);
    added.name = OneLine(name);
    if (folder.empty() || !PlainReplayName(added.file)) return false;
    std::vector<Link> links;
    for (const Link& l : ReadLinks(folder))
        if (Exists(folder + l.file)) links.push_back(l);
    links.push_back(added);
    // Written beside and renamed over the old file, so a failed write keeps every old link.
    const std::string path = folder + kLinkFile;
    const std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "w");
    if (!f) return false;
    bool ok = true;
    for (const Link& l : links)
        ok = fprintf(f, "%d %u %s %s\n", l.table, unsigned(l.score), l.file.c_str(), l.name.c_str()) > 0 && ok;
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) remove(temp.c_str());
    return ok;
}

std::string LinkedReplay(const std::string& folderIn, int table, uint32_t score, const std::string& name) {
    const std::string folder = WithSlash(folderIn);
    if (folder.empty()) return std::string();
    const std::string wanted = OneLine(name);
    const std::vector<Link> links = ReadLinks(folder);
    for (size_t i = links.size(); i-- > 0;) {
        const Link& l = links[i];
        if (l.table == table && l.score == score && l.name == wanted && Exists(folder + l.file)) return folder + l.file;
    }
    return std::string();
}

}  // namespace replay
