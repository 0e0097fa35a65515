/*
 * Turns a Replay into bytes and back, and keeps replay files on disk. Encode writes the header
 * fields little-endian, deflates the runs with zlib and appends an FNV-1a check value over
 * everything before it. Decode, and DecodeHead for the header alone, first confirm the magic and
 * the check value through ReadHead. They then read the same fields with a bounds-checked Reader
 * and refuse any count, size or call list out of range. Save writes through a temporary file and a
 * rename; SaveToFolder picks a free dated name, saves there, then prunes the folder's oldest files
 * through ListFolder, whose sorted order is their age order.
 */
#include "game/replay/Replay.h"

#include "game/replay/Recorder.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

namespace replay {
namespace {

// The first eight bytes of every file; no terminating zero is stored or compared.
const char kMagic[8] = {'K', 'V', 'R', 'E', 'P', 'L', 'A', 'Y'};
const char kExtension[] = ".kvr";

// 64-bit FNV-1a over bytes with its standard offset basis and prime; Encode and ReadHead use it
// for the file's check value.
uint64_t Fnv(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Appends the low `bytes` bytes of value, least significant first, and drops the higher ones, so
// Put(out, 300, 1) writes 44.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(uint8_t(value >> (8 * i)));
}

// Reads little-endian numbers from a buffer; any read past the end sets `bad` and gives 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool bad = false;
    uint64_t Get(int bytes) {
        // Written as size - at rather than at + bytes so the test cannot overflow; at never passes
        // size, so the subtraction never wraps. Once bad is set every later read fails too, so
        // callers may test bad once after a series of reads.
        if (bad || size - at < size_t(bytes)) {
            bad = true;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++) v |= uint64_t(data[at + i]) << (8 * i);
        at += bytes;
        return v;
    }
    // Returns a pointer into the buffer, not a copy, so it is only usable while data is.
    const uint8_t* Take(size_t bytes) {
        if (bad || size - at < bytes) {
            bad = true;
            return nullptr;
        }
        const uint8_t* p = data + at;
        at += bytes;
        return p;
    }
};

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// Looks at most eight characters and stops at the first zero, so "" (a player who never played)
// passes, as do eight digits with no terminator.
bool ValidScore(const char* s) {
    for (int i = 0; i < 8 && s[i]; i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

uint64_t PictureHash(const uint16_t* pixels, size_t count) {
    // FNV-1a over 64-bit words (four pixels at a time), then the tail pixel by pixel.
    uint64_t h = 1469598103934665603ull;
    // A 288-wide picture of 73728 pixels gives 18432 words and no tail; a count of 10 gives 2
    // words and 2 tail pixels.
    const size_t words = count / 4;
    for (size_t i = 0; i < words; i++) {
        uint64_t w;
        // memcpy avoids an unaligned 64-bit load; the word takes the machine's byte order, so the
        // result differs from a byte-wise FNV over the same pixels.
        memcpy(&w, pixels + i * 4, 8);
        h ^= w;
        h *= 1099511628211ull;
    }
    for (size_t i = words * 4; i < count; i++) {
        h ^= pixels[i];
        h *= 1099511628211ull;
    }
    return h;
}

void Encode(const Replay& r, std::vector<uint8_t>& out) {
    out.clear();
    for (char c : kMagic) out.push_back(uint8_t(c));
    Put(out, kVersion, 2);
    Put(out, uint64_t(r.date), 8);
    Put(out, uint8_t(r.players), 1);
    Put(out, uint8_t(r.difficulty), 1);
    Put(out, uint16_t(r.tickRate), 2);
    Put(out, uint16_t(r.frameWidth), 2);
    // Each score goes out as exactly eight bytes, whatever follows the digits; the ninth char, the
    // terminator, is not stored.
    for (const char* s : {r.score1, r.score2})
        for (int i = 0; i < 8; i++) out.push_back(uint8_t(s[i]));
    Put(out, r.pictureHash, 8);
    Put(out, r.steps, 4);
    Put(out, r.runs.size(), 4);
    // The runs are deflated: input repeats a lot, and a whole game shrinks to a few kilobytes.
    std::vector<uint8_t> runs;
    for (const Run& run : r.runs) {
        Put(runs, run.count, 4);
        // The length field is two bytes, so only lists of up to 65535 bytes keep their true
        // length; Decode refuses any longer than kMaxRunBytes.
        Put(runs, run.calls.size(), 2);
        runs.insert(runs.end(), run.calls.begin(), run.calls.end());
    }
    uLongf packedSize = compressBound(uLong(runs.size()));
    std::vector<uint8_t> packed(packedSize);
    // Level 9 is zlib's strongest; when compress2 fails, packedSize becomes 0 and no packed bytes
    // are written.
    if (compress2(packed.data(), &packedSize, runs.data(), uLong(runs.size()), 9) != Z_OK) packedSize = 0;
    // The unpacked size goes out ahead of the data so Decode can judge the claim and size its
    // buffer before inflating anything.
    Put(out, runs.size(), 4);
    Put(out, packedSize, 4);
    out.insert(out.end(), packed.begin(), packed.begin() + packedSize);
    // The check value covers every byte written so far, the magic included, and is the file's last
    // field.
    Put(out, Fnv(out.data(), out.size()), 8);
}

namespace {

// The head of a replay: everything up to the runs, after the magic and the check value have been
// checked. Leaves the reader at the count of runs.
bool ReadHead(const uint8_t* data, size_t size, Reader& in, Replay& r, std::string* error) {
    // Sixteen bytes is the least that holds the magic and the check value. Every later field is
    // read through a Reader that stops eight bytes short, so the check value is never parsed as
    // data.
    if (!data || size < 8 + 8 || memcmp(data, kMagic, 8) != 0) return Fail(error, "not a Korvane replay");
    uint64_t check = 0;
    memcpy(&check, data + size - 8, 8);  // little-endian machines only, as the rest of the game
    if (Fnv(data, size - 8) != check) return Fail(error, "the replay is damaged (check value)");
    // Skips the magic already compared above.
    in.Take(8);
    const unsigned version = unsigned(in.Get(2));
    if (version < kOldestVersion || version > kVersion)
        return Fail(error, "the replay was made by another version of the game");
    r.date = int64_t(in.Get(8));
    r.players = int(in.Get(1));
    r.difficulty = int(in.Get(1));
    r.tickRate = int(in.Get(2));
    r.frameWidth = int(in.Get(2));
    const uint8_t* s1 = in.Take(8);
    const uint8_t* s2 = in.Take(8);
    if (s1) memcpy(r.score1, s1, 8);
    if (s2) memcpy(r.score2, s2, 8);
    r.pictureHash = in.Get(8);
    r.steps = uint32_t(in.Get(4));
    if (in.bad) return Fail(error, "the replay is cut short");
    // Range checks follow the reads because the raw fields can hold values the game never writes,
    // for instance players 0 or a frame width of 300.
    if ((r.players != 1 && r.players != 2) || r.difficulty > 3 || (r.frameWidth != 288 && r.frameWidth != 256) ||
        r.tickRate <= 0 || r.tickRate > 1000 || !ValidScore(r.score1) || !ValidScore(r.score2))
        return Fail(error, "the replay's header is not valid");
    if (r.steps > kMaxSteps) return Fail(error, "the replay claims too many steps");
    return true;
}

}  // namespace

bool DecodeHead(const uint8_t* data, size_t size, Replay& out, std::string* error) {
    // The reader excludes the trailing check value; a size under 8 leaves it empty, and ReadHead
    // refuses such data anyway.
    Reader in{data, size >= 8 ? size - 8 : 0};
    Replay r;
    if (!ReadHead(data, size, in, r, error)) return false;
    // out changes only on success, so a failed decode leaves the caller's Replay as it was.
    out = std::move(r);
    return true;
}

bool Decode(const uint8_t* data, size_t size, Replay& out, std::string* error) {
    Reader in{data, size >= 8 ? size - 8 : 0};
    Replay r;
    if (!ReadHead(data, size, in, r, error)) return false;
    const uint32_t runs = uint32_t(in.Get(4));
    if (in.bad) return Fail(error, "the replay is cut short");
    // Every run covers at least one step, so more runs than steps cannot add up.
    if (runs > r.steps) return Fail(error, "the replay claims too many steps");
    const uint32_t unpackedSize = uint32_t(in.Get(4));
    const uint32_t packedSize = uint32_t(in.Get(4));
    const uint8_t* packed = in.Take(packedSize);
    if (in.bad) return Fail(error, "the replay is cut short");
    // Every run takes at least six bytes and at most six plus the longest call list.
    if (unpackedSize < uint64_t(runs) * 6 || unpackedSize > uint64_t(runs) * (6 + kMaxRunBytes))
        return Fail(error, "the replay's input is not valid");
    // Deflate cannot pack more than about 1032 to 1: a larger claim is a lie, and is refused
    // before anything is allocated for it.
    if (unpackedSize > kMaxUnpacked || unpackedSize > uint64_t(packedSize) * 1032 + 64)
        return Fail(error, "the replay's input is not valid");
    // Allocated only once both bounds hold: 3 runs allow 18 to 12306 unpacked bytes, and 100
    // packed bytes allow at most 103264.
    std::vector<uint8_t> unpacked(unpackedSize);
    uLongf got = unpackedSize;
    // An empty run list skips inflation; otherwise zlib must succeed and fill the buffer exactly.
    if (unpackedSize > 0 && (uncompress(unpacked.data(), &got, packed, packedSize) != Z_OK || got != unpackedSize))
        return Fail(error, "the replay's input does not unpack");
    Reader list{unpacked.data(), unpacked.size()};
    uint64_t total = 0;
    for (uint32_t i = 0; i < runs; i++) {
        Run run;
        run.count = uint32_t(list.Get(4));
        const uint32_t length = uint32_t(list.Get(2));
        const uint8_t* calls = list.Take(length);
        if (list.bad) return Fail(error, "the replay's input is not valid");
        // A run of zero steps would never advance playback, and its call list must parse in full.
        if (run.count == 0 || length > kMaxRunBytes || !ValidCalls(calls, length))
            return Fail(error, "the replay's input is not valid");
        run.calls.assign(calls, calls + length);
        total += run.count;
        // Checked run by run so a list that overshoots the declared steps stops at once.
        if (total > r.steps) return Fail(error, "the replay's input runs past its steps");
        r.runs.push_back(std::move(run));
    }
    // Bytes left after the last run make the input invalid even when every run parsed; the same
    // holds below for bytes between the packed data and the check value.
    if (list.at != list.size) return Fail(error, "the replay's input is not valid");
    if (total != r.steps) return Fail(error, "the replay's input does not cover its steps");
    if (in.at != in.size) return Fail(error, "the replay has bytes after its input");
    out = std::move(r);
    return true;
}

bool Save(const std::string& path, const Replay& replay) {
    std::vector<uint8_t> bytes;
    Encode(replay, bytes);
    const std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Each step is chained as `step == 0 && ok`, so it runs even after an earlier failure and the
    // file is always closed.
    ok = fflush(f) == 0 && ok;
    // fsync puts the bytes on disk before the rename can make the new name visible.
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    // rename replaces any file at path in one step, so a reader sees the old replay or the new
    // one, never part of one.
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed and path is left as it was.
    if (!ok) remove(temp.c_str());
    return ok;
}

bool Load(const std::string& path, Replay& out, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return Fail(error, "cannot read the replay");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    // Bounded: no honest replay comes near this size.
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0 && bytes.size() < (size_t(256) << 20))
        bytes.insert(bytes.end(), chunk, chunk + n);
    // fread returning 0 may mean end of file or an error; ferror tells them apart.
    const bool readError = ferror(f) != 0;
    fclose(f);
    if (readError) return Fail(error, "cannot read the replay");
    return Decode(bytes.data(), bytes.size(), out, error);
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Keeps names that start with "korvane-" and end in ".kvr"; the size test keeps the suffix
        // compare from starting before the name.
        if (name.compare(0, 8, "korvane-") == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, kExtension) == 0)
            names.push_back(name);
    }
    closedir(d);
    // The names carry the date, the time and a two-digit count, so their order is the order the
    // games ended in.
    std::sort(names.begin(), names.end());
    // Paths are joined by plain concatenation, so folder must end in '/', as SaveToFolder makes
    // sure.
    for (std::string& n : names) n = folder + n;
    return names;
}

std::string SaveToFolder(const std::string& folderIn, const Replay& replay, int keep) {
    std::string folder = folderIn;
    if (folder.empty()) return std::string();
    // With a trailing slash, every component of the folder, the last included, ends in '/' for the
    // loop below and the path joins.
    if (folder.back() != '/') folder += '/';
    // Make every missing folder along the path.
    for (size_t i = 1; i < folder.size(); i++)
        if (folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0755);
    const time_t when = time_t(replay.date);
    struct tm utc;
    // A date gmtime_r cannot convert gives no name, and nothing is saved.
    if (!gmtime_r(&when, &utc)) return std::string();
    char stamp[32];
    strftime(stamp, sizeof(stamp), "korvane-%Y%m%d-%H%M%S", &utc);
    std::string path;
    // Tries -01 to -99. Only stat failing with ENOENT marks a free name; any other stat error
    // moves on to the next number. With all 99 taken, path stays empty and nothing is written.
    for (int n = 1; n < 100; n++) {
        char name[64];
        snprintf(name, sizeof(name), "%s-%02d%s", stamp, n, kExtension);
        struct stat st;
        if (stat((folder + name).c_str(), &st) != 0 && errno == ENOENT) {
            path = folder + name;
            break;
        }
    }
    if (path.empty() || !Save(path, replay)) return std::string();
    std::vector<std::string> all = ListFolder(folder);
    // The listing includes the new file: with keep 50 and 52 files, the loop visits the two oldest
    // and unlinks them unless one is the new path; a negative keep deletes nothing.
    for (size_t i = 0; keep >= 0 && all.size() > size_t(keep) && i < all.size() - size_t(keep); i++)
        if (all[i] != path) unlink(all[i].c_str());
    return path;
}

}  // namespace replay
