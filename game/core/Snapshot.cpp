// The core's whole mutable state as bytes and back. The records go out byte for byte with their
// sheet pointers as sheet numbers; the background ring goes out as the rows the current map does
// not paint again by itself, and a picture only when the next step draws on what it holds, as the
// pixels that differ from what can be made again from the ring.
#include "game/core/CoreLocal.h"

#include <cstring>

namespace kv {

namespace {

constexpr size_t framePixels = (size_t)frameMaxWidth * frameHeight;
constexpr size_t ringPixels = (size_t)ringWidth * ringRows;

// Ring rows: carried as they are, painted again from the map where the scroll puts them, all
// black, the same as another row, or painted from a map line named apart (the opening curtain
// scrolls the same few map rows again and again, so its rows are not where the scroll puts them).
// A row the same as another names one of the other kinds.
enum : uint8_t { rowRaw = 0, rowMap = 1, rowBlack = 2, rowSame = 3, rowLine = 4 };
constexpr int mapLines = mapRowsCount * 16;
// How far from where the scroll puts it a row's map line is looked for, and how many rows a
// failed search leaves before the next.
constexpr int lineSearch = 256;
constexpr int searchPause = 16;
// Pictures: not needed by the next step, black apart from the spans, or the ring's copy apart
// from the spans.
enum : uint8_t { frameNone = 0, frameOverBlack = 1, frameOverRing = 2 };

struct Writer {
    std::vector<uint8_t>& out;
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void u8(uint8_t v) { out.push_back(v); }
    void u32(uint32_t v) { bytes(&v, sizeof v); }
};

struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    const uint8_t* take(size_t n) {
        if (!ok || n > left) {
            ok = false;
            return nullptr;
        }
        const uint8_t* r = p;
        p += n;
        left -= n;
        return r;
    }
    uint8_t u8() {
        const uint8_t* b = take(1);
        return b ? *b : 0;
    }
    uint32_t u32() {
        uint32_t v = 0;
        if (const uint8_t* b = take(sizeof v)) memcpy(&v, b, sizeof v);
        return v;
    }
};

// A run of pixels that differs from the prediction.
struct Span {
    uint32_t offset, count;
};

// Gaps shorter than this stay inside one span: a span's head costs as much as four pixels.
constexpr size_t spanJoin = 4;

// The pixels of a picture's rows (frameWidth each) that differ from the predicted rows, as spans
// of whole pixels; a span does not run past its row.
template <class PredictedRow>
void writeSpans(Writer& w, const uint16_t* pixels, PredictedRow predictedRow) {
    const size_t countAt = w.out.size();
    w.u32(0);
    uint32_t spans = 0;
    const int width = frameWidth;
    for (int y = 0; y < frameHeight; y++) {
        const uint16_t* row = pixels + (size_t)y * width;
        const uint16_t* predicted = predictedRow(y);
        int i = 0;
        while (i < width) {
            // Runs of equal pixels go by sixteen, then four at a time.
            if (i + 16 <= width && memcmp(row + i, predicted + i, 32) == 0) {
                i += 16;
                continue;
            }
            uint64_t a, b;
            if (i + 4 <= width && (memcpy(&a, row + i, 8), memcpy(&b, predicted + i, 8), a == b)) {
                i += 4;
                continue;
            }
            if (row[i] == predicted[i]) {
                i++;
                continue;
            }
            int end = i + 1;
            size_t same = 0;
            for (int j = end; j < width && same < spanJoin; j++) {
                if (row[j] == predicted[j]) {
                    same++;
                } else {
                    same = 0;
                    end = j + 1;
                }
            }
            w.u32((uint32_t)((size_t)y * width + i));
            w.u32((uint32_t)(end - i));
            w.bytes(row + i, (size_t)(end - i) * 2);
            spans++;
            i = end;
        }
    }
    memcpy(w.out.data() + countAt, &spans, sizeof spans);
}

// Reads the spans of a picture of `count` pixels; false when one reaches past it.
bool readSpans(Reader& r, size_t count, std::vector<std::pair<Span, const uint8_t*>>& spans) {
    uint32_t n = r.u32();
    if (!r.ok || n > count) return false;
    spans.clear();
    size_t done = 0;
    for (uint32_t k = 0; k < n; k++) {
        Span s{r.u32(), r.u32()};
        if (!r.ok || s.count == 0 || s.offset < done || s.offset > count || s.count > count - s.offset) return false;
        const uint8_t* data = r.take((size_t)s.count * 2);
        if (!data) return false;
        spans.push_back({s, data});
        done = (size_t)s.offset + s.count;
    }
    return true;
}

int wrapLine(int l) {
    return ((l % mapLines) + mapLines) % mapLines;
}

// The map line ring row (ringRow + k) holds when the ring came from the map line by line.
int scrolledLine(int k) {
    return wrapLine(world.mapRow * 16 + world.tileLine + k);
}

// The tiles of the map row last asked for: consecutive lines mostly share their row.
struct RowTiles {
    int row = -1;
    const uint16_t* tiles[mapColumns] = {};
    const uint16_t* const* of(int mapRow) {
        if (mapRow != row) {
            mapRowTiles(mapRow, tiles);
            row = mapRow;
        }
        return tiles;
    }
};

const uint16_t noTile[16] = {};

void paintLine(uint16_t* row, int line, RowTiles& cache) {
    const uint16_t* const* tiles = cache.of(line / 16);
    for (int c = 0; c < mapColumns; c++) memcpy(row + c * 16, tiles[c] ? tiles[c] + (line % 16) * 16 : noTile, 32);
}

bool rowIsLine(const uint16_t* row, int line, RowTiles& cache) {
    const uint16_t* const* tiles = cache.of(line / 16);
    for (int c = 0; c < mapColumns; c++)
        if (memcmp(row + c * 16, tiles[c] ? tiles[c] + (line % 16) * 16 : noTile, 32) != 0) return false;
    return true;
}

bool rowBlackNow(const uint16_t* row) {
    for (int i = 0; i < ringWidth; i++)
        if (row[i]) return false;
    return true;
}

// The kind of every ring row, and the map line of those painted from one named apart.
void classifyRows(uint8_t* kinds, uint16_t* lines) {
    RowTiles cache;
    int previous = -1;  // map line of the row before, -1 when it is not a map line
    int searchFrom = 0;
    for (int k = 0; k < ringRows; k++) {
        const int i = (world.ringRow + k) & 255;
        const uint16_t* row = gfx.ring + (size_t)i * ringWidth;
        const int scrolled = scrolledLine(k);
        int line = -1;
        if (rowIsLine(row, scrolled, cache)) {
            kinds[i] = rowMap;
            previous = scrolled;
            continue;
        }
        if (previous >= 0 && rowIsLine(row, wrapLine(previous + 1), cache)) {
            line = wrapLine(previous + 1);
        } else if (rowBlackNow(row)) {
            kinds[i] = rowBlack;
            previous = -1;
            continue;
        } else if (k >= searchFrom) {
            for (int d = 1; d <= lineSearch && line < 0; d++)
                for (int candidate : {wrapLine(scrolled - d), wrapLine(scrolled + d)})
                    if (line < 0 && rowIsLine(row, candidate, cache)) line = candidate;
            if (line < 0) searchFrom = k + searchPause;
        }
        kinds[i] = line >= 0 ? rowLine : rowRaw;
        lines[i] = (uint16_t)(line >= 0 ? line : 0);
        previous = line;
    }
}

// Rows carried as they are that equal another row carried as it is: the later ones become
// references to the first.
void findSameRows(uint8_t* kinds, uint8_t* sameAs) {
    uint64_t sums[ringRows];
    for (int i = 0; i < ringRows; i++) {
        if (kinds[i] != rowRaw) continue;
        const uint16_t* row = gfx.ring + (size_t)i * ringWidth;
        uint64_t h = 1469598103934665603ull;
        for (int x = 0; x < ringWidth; x += 4) {
            uint64_t w;
            memcpy(&w, row + x, sizeof w);
            h = (h ^ w) * 1099511628211ull;
        }
        sums[i] = h;
        for (int j = 0; j < i; j++)
            if (kinds[j] == rowRaw && sums[j] == h &&
                memcmp(row, gfx.ring + (size_t)j * ringWidth, ringWidth * 2) == 0) {
                kinds[i] = rowSame;
                sameAs[i] = (uint8_t)j;
                break;
            }
    }
}

// Whether a picture has to travel, and from what it is made again. In play between the two
// halves the second half draws over the first's copy of the ring and objects; the story types
// onto the picture it started black. While no step paints (paused, or the game left), the last
// picture is what is shown.
uint8_t framePrediction(bool b) {
    const uint8_t mode = world.gameMode;
    const bool idle = world.paused || (mode != modePlay && mode != modePage && mode != modeStory);
    const bool shown = idle && world.lastFrame == (b ? 1 : 0);
    if (!b && mode == modeStory) return frameOverBlack;
    if (shown || (b && mode == modePlay && world.halfStep)) return gfx.ring ? frameOverRing : frameOverBlack;
    return frameNone;
}

int targetCode(const uint16_t* t) {
    return !t ? 0 : t == gfx.frameA ? 1 : t == gfx.frameB ? 2 : 3;
}

uint16_t* targetFor(uint8_t code) {
    return code == 1 ? gfx.frameA : code == 2 ? gfx.frameB : nullptr;
}

// The sheet number of a pointer into gfx.sheets, -1 for none.
int16_t sheetNumber(const Sheet* s) {
    if (!s || s < gfx.sheets || s >= gfx.sheets + shCount) return -1;
    return (int16_t)(s - gfx.sheets);
}

// Fields the core uses as indices or counts without bounding them at each use.
bool recordsInRange() {
    const WorldState& w = world;
    if (w.ringRow < 0 || w.ringRow > 255 || w.world < 0 || w.world > 3 || w.waveTable < 0 || w.waveTable >= wtCount)
        return false;
    if (w.waveCursor < 0 || w.waveCursor > 255 || w.page < pgNone || w.page > pgHighScores || w.pageKind < pgNone ||
        w.pageKind > pgHighScores)
        return false;
    if (w.novaOwner < -1 || w.novaOwner > 1 || w.demoInput < 0 || w.demoInput > 3000 || w.difficulty < 0 ||
        w.difficulty > 3)
        return false;
    if (w.storyList < 0 || w.storyList > 1 || w.storyPage < -1 || w.storyPage > 7 || w.storyLine < 0 ||
        w.storyLine > 13 || w.storyChar < 0 || w.storyChar > 64)
        return false;
    if (w.tileLine < 0 || w.tileLine > 16 || w.lastFrame > 1) return false;
    for (const PlayerState& p : players) {
        if (p.dissolvePicture < -1 || p.dissolvePicture > 4 || p.dissolveCursor < 0 || p.weapon < 0 || p.weapon > 23)
            return false;
        if (p.weaponType > 3 || p.weaponLevel > 5) return false;
    }
    return pageStateValid();
}

// The fixed records, in the order they are written; the object tables go out apart.
void recordParts(std::vector<StatePart>& parts) {
    parts.push_back({&world, sizeof world});
    parts.push_back({players, sizeof players});
    parts.push_back({enemyShots, sizeof enemyShots});
    parts.push_back({&achievements, sizeof achievements});
    parts.push_back({bestScore, sizeof bestScore});
    parts.push_back({highScorePage, sizeof highScorePage});
    parts.push_back({shadowsOption(), sizeof(bool)});
    pageStateParts(parts);
}

// The layout this build writes: the sizes of its records, so bytes from a build whose records
// differ are refused rather than read askew.
uint32_t layoutTag() {
    static const uint32_t tag = [] {
        uint32_t h = 2166136261u;
        auto mix = [&h](size_t v) { h = (h ^ (uint32_t)v) * 16777619u; };
        std::vector<StatePart> parts;
        recordParts(parts);
        for (const StatePart& p : parts) mix(p.bytes);
        mix(sizeof(AirObject));
        mix(sizeof(GroundObject));
        mix(shCount);
        return h;
    }();
    return tag;
}

// The records as they are in memory, pointers and all: the running state kept aside while a
// restore checks the values it put in.
void copyRecordsOut(std::vector<uint8_t>& out) {
    out.clear();
    std::vector<StatePart> parts;
    recordParts(parts);
    parts.push_back({airObjects, sizeof airObjects});
    parts.push_back({groundObjects, sizeof groundObjects});
    for (const StatePart& part : parts) {
        const uint8_t* b = static_cast<const uint8_t*>(part.data);
        out.insert(out.end(), b, b + part.bytes);
    }
}

void copyRecordsIn(const std::vector<uint8_t>& in) {
    std::vector<StatePart> parts;
    recordParts(parts);
    parts.push_back({airObjects, sizeof airObjects});
    parts.push_back({groundObjects, sizeof groundObjects});
    size_t at = 0;
    for (const StatePart& part : parts) {
        memcpy(part.data, in.data() + at, part.bytes);
        at += part.bytes;
    }
}

template <class T>
void writeTable(Writer& w, const T* table, int count) {
    for (int i = 0; i < count; i++) {
        T copy = table[i];
        copy.sheet = nullptr;
        w.bytes(&copy, sizeof copy);
        int16_t s = sheetNumber(table[i].sheet);
        w.bytes(&s, sizeof s);
    }
}

template <class T>
bool readTable(Reader& r, T* table, int count) {
    for (int i = 0; i < count; i++) {
        const uint8_t* rec = r.take(sizeof(T));
        int16_t s = -1;
        if (const uint8_t* b = r.take(sizeof s)) memcpy(&s, b, sizeof s);
        if (!r.ok || s < -1 || s >= shCount) return false;
        if (table) {
            memcpy(&table[i], rec, sizeof(T));
            table[i].sheet = s < 0 ? nullptr : &gfx.sheets[s];
        }
    }
    return true;
}

// Everything a state holds, read and checked for shape before any of it is put back.
struct Parsed {
    Reader records{nullptr, 0};  // the fixed records and the object tables
    int32_t frameWidth = 0;
    bool polygon = false;
    uint8_t targets[2] = {};
    int8_t surfacePalette = -1;
    bool ring = false;
    uint8_t rows[ringRows] = {};
    const uint8_t* rawRows[ringRows] = {};
    uint8_t sameAs[ringRows] = {};
    uint16_t lines[ringRows] = {};
    uint8_t frames[2] = {};
    std::vector<std::pair<Span, const uint8_t*>> spans[2];
};

bool parse(const uint8_t* data, size_t size, Parsed& p) {
    Reader r{data, size};
    if (r.u32() != layoutTag()) return false;
    size_t recordBytes = 0;
    std::vector<StatePart> parts;
    recordParts(parts);
    for (const StatePart& part : parts) recordBytes += part.bytes;
    recordBytes += (sizeof(AirObject) + 2) * 24 + (sizeof(GroundObject) + 2) * 24;
    const uint8_t* records = r.take(recordBytes);
    if (!records) return false;
    p.records = Reader{records, recordBytes};
    {
        // The tables' sheet numbers are checked now; their bytes go in later.
        Reader tables{records + (recordBytes - (sizeof(AirObject) + 2) * 24 - (sizeof(GroundObject) + 2) * 24),
                      (sizeof(AirObject) + 2) * 24 + (sizeof(GroundObject) + 2) * 24};
        if (!readTable<AirObject>(tables, nullptr, 24) || !readTable<GroundObject>(tables, nullptr, 24)) return false;
    }
    p.frameWidth = (int32_t)r.u32();
    if (p.frameWidth != 256 && p.frameWidth != frameMaxWidth) return false;
    p.polygon = r.u8() != 0;
    p.targets[0] = r.u8();
    p.targets[1] = r.u8();
    p.surfacePalette = (int8_t)r.u8();
    p.ring = r.u8() != 0;
    if (!r.ok || p.targets[0] > 2 || p.targets[1] > 2 || p.surfacePalette < -1 || p.surfacePalette > 3) return false;
    if (p.ring) {
        const uint8_t* rows = r.take(ringRows);
        if (!rows) return false;
        memcpy(p.rows, rows, ringRows);
        for (int i = 0; i < ringRows; i++) {
            if (p.rows[i] > rowLine) return false;
            if (p.rows[i] == rowRaw && !(p.rawRows[i] = r.take(ringWidth * 2))) return false;
            if (p.rows[i] == rowSame) p.sameAs[i] = r.u8();
            if (p.rows[i] == rowLine) {
                const uint8_t low = r.u8();
                p.lines[i] = (uint16_t)(low | r.u8() << 8);
                if (p.lines[i] >= mapLines) return false;
            }
        }
        for (int i = 0; i < ringRows; i++)
            if (p.rows[i] == rowSame && p.rows[p.sameAs[i]] == rowSame) return false;
    }
    for (int f = 0; f < 2; f++) {
        p.frames[f] = r.u8();
        if (!r.ok || p.frames[f] > frameOverRing) return false;
        if (p.frames[f] != frameNone && !readSpans(r, (size_t)p.frameWidth * frameHeight, p.spans[f])) return false;
    }
    return r.ok && r.left == 0;
}

// Puts the parsed records back; false when a value is out of range (the state is then mixed:
// the caller puts its own copy back).
bool putRecords(Parsed& p) {
    std::vector<StatePart> parts;
    recordParts(parts);
    Reader& r = p.records;
    for (const StatePart& part : parts) memcpy(part.data, r.take(part.bytes), part.bytes);
    readTable(r, airObjects, 24);
    readTable(r, groundObjects, 24);
    return recordsInRange();
}

void putPictures(const Parsed& p) {
    if (p.surfacePalette >= 0 && p.surfacePalette != loadedSurfacePalette()) loadSurfacePalette(p.surfacePalette);
    if (p.ring && gfx.ring) {
        RowTiles cache;
        for (int k = 0; k < ringRows; k++) {
            const int i = (world.ringRow + k) & 255;
            uint16_t* row = gfx.ring + (size_t)i * ringWidth;
            if (p.rows[i] == rowRaw) {
                memcpy(row, p.rawRows[i], ringWidth * 2);
            } else if (p.rows[i] == rowBlack) {
                memset(row, 0, ringWidth * 2);
            } else if (p.rows[i] == rowMap) {
                paintLine(row, scrolledLine(k), cache);
            } else if (p.rows[i] == rowLine) {
                paintLine(row, p.lines[i], cache);
            }
        }
        for (int i = 0; i < ringRows; i++)
            if (p.rows[i] == rowSame)
                memcpy(gfx.ring + (size_t)i * ringWidth, gfx.ring + (size_t)p.sameAs[i] * ringWidth, ringWidth * 2);
    }
    forgetColumnMap();
    for (int f = 0; f < 2; f++) {
        uint16_t* frame = f ? gfx.frameB : gfx.frameA;
        if (!frame || p.frames[f] == frameNone) continue;
        if (p.frames[f] == frameOverRing)
            copyRing(frame);
        else
            memset(frame, 0, (size_t)frameWidth * frameHeight * 2);
        for (const auto& s : p.spans[f]) memcpy(frame + s.first.offset, s.second, (size_t)s.first.count * 2);
    }
    setDrawTargets(targetFor(p.targets[0]), targetFor(p.targets[1]));
}

}  // namespace

void saveState(std::vector<uint8_t>& out) {
    Writer w{out};
    w.u32(layoutTag());
    std::vector<StatePart> parts;
    recordParts(parts);
    for (const StatePart& part : parts) w.bytes(part.data, part.bytes);
    writeTable(w, airObjects, 24);
    writeTable(w, groundObjects, 24);
    w.u32((uint32_t)frameWidth);
    w.u8(polygonMode ? 1 : 0);
    // A target outside the two pictures cannot be written; between steps there is none.
    w.u8((uint8_t)(targetCode(drawTarget(0)) % 3));
    w.u8((uint8_t)(targetCode(drawTarget(1)) % 3));
    w.u8((uint8_t)(int8_t)loadedSurfacePalette());
    w.u8(gfx.ring ? 1 : 0);
    if (gfx.ring) {
        const size_t rowsAt = out.size();
        out.resize(rowsAt + ringRows);
        uint8_t* kinds = out.data() + rowsAt;
        uint8_t sameAs[ringRows];
        uint16_t lines[ringRows];
        classifyRows(kinds, lines);
        findSameRows(kinds, sameAs);
        for (int i = 0; i < ringRows; i++) {
            const uint8_t kind = out[rowsAt + i];  // the writes may move the buffer
            if (kind == rowRaw) w.bytes(gfx.ring + (size_t)i * ringWidth, ringWidth * 2);
            if (kind == rowSame) w.u8(sameAs[i]);
            if (kind == rowLine) {
                w.u8((uint8_t)lines[i]);
                w.u8((uint8_t)(lines[i] >> 8));
            }
        }
    }
    static thread_local std::vector<uint16_t> predicted;
    for (int f = 0; f < 2; f++) {
        const uint16_t* frame = f ? gfx.frameB : gfx.frameA;
        uint8_t kind = frame ? framePrediction(f == 1) : (uint8_t)frameNone;
        if (kind == frameOverRing && !gfx.ring) kind = frameOverBlack;
        w.u8(kind);
        if (kind == frameNone) continue;
        if (kind == frameOverBlack) {
            static const uint16_t black[frameMaxWidth] = {};
            writeSpans(w, frame, [](int) { return black; });
        } else if (frameWidth == frameMaxWidth) {
            // The wide picture's rows are the ring's, from the camera's column on.
            int start = world.cameraX - 256;
            start = start < 0 ? 0 : start > ringWidth - frameMaxWidth ? ringWidth - frameMaxWidth : start;
            writeSpans(w, frame,
                       [start](int y) { return gfx.ring + (size_t)((world.ringRow + y) & 255) * ringWidth + start; });
        } else {
            predicted.resize(framePixels);
            copyRing(predicted.data());
            writeSpans(w, frame, [](int y) { return predicted.data() + (size_t)y * frameWidth; });
        }
    }
}

bool restoreState(const uint8_t* data, size_t size) {
    static thread_local Parsed p;
    if (!data || !parse(data, size, p)) return false;
    // A state from another picture width or renderer does not fit the buffers and atlases as
    // they are; a queued sprite would point into the state being replaced.
    if (p.frameWidth != frameWidth || p.polygon != polygonMode || queuedSprites() != 0) return false;
    static thread_local std::vector<uint8_t> before;
    copyRecordsOut(before);
    if (!putRecords(p)) {
        copyRecordsIn(before);
        return false;
    }
    putPictures(p);
    return true;
}

}  // namespace kv
