// The air-wave tables, composed once from wave patterns: each table walks its pattern
// from its first to its last line with a spacing that shrinks along the way, so the
// waves come thicker towards the end of a stage. The tables are fixed program data:
// the composition uses its own counter, never the game's RND table.
#include "game/core/Waves.h"
#include "game/core/CoreLocal.h"

#include <utility>

namespace kv {

namespace {

// Path scripts: count, heading, heading change, change period.
// Formation headings: low 5 bits direction (0 up, 8 right, 16 down, 24 left), bits 5-7 speed.
const int16_t diveLeft[] = {45, 0x70, 0, 1, 16, -1, 1, 2, 80, -1, 0, 1, -1, 1, 0, 0};
const int16_t diveRight[] = {45, 0x70, 0, 1, 16, -1, -1, 2, 80, -1, 0, 1, -1, 1, 0, 0};
const int16_t sCurve[] = {30, 0x70, 0, 1, 8, -1, 1, 2, 16, -1, -1, 2, 8, -1, 1, 2, 70, -1, 0, 1, -1, 1, 0, 0};
const int16_t loop[] = {40, 0x70, 0, 1, 32, -1, 1, 1, 70, -1, 0, 1, -1, 1, 0, 0};
const int16_t diagRight[] = {100, 0x6C, 0, 1, -1, 1, 0, 0};
const int16_t diagLeft[] = {100, 0x74, 0, 1, -1, 1, 0, 0};
// Trains: 64 headings (0 up, 16 right, 32 down, 48 left), bits 6-7 speed.
const int16_t trainDown[] = {600, 32, 0, 1, -1, 1, 0, 0};
const int16_t trainRight[] = {120, 32, 0, 1, 16, -1, -1, 2, 300, -1, 0, 1, -1, 1, 0, 0};
const int16_t trainLeft[] = {120, 32, 0, 1, 16, -1, 1, 2, 300, -1, 0, 1, -1, 1, 0, 0};
// Bugs: count (negative: horizontal), speed in 1/16 pixel, visible height, height change.
const int16_t bugRight[] = {-16, 4, 1, 1, -60, 8, 16, 0, 60, 8, 16, 0, -1, 1, 0, 0};
const int16_t bugLeft[] = {-16, -4, 1, 1, -60, -8, 16, 0, 60, 8, 16, 0, -1, 1, 0, 0};
const int16_t bugDown[] = {16, 4, 1, 1, 120, 10, 16, 0, -1, 1, 0, 0};

struct Script {
    const int16_t* words;
    int records;
};
#define SCRIPT(a) \
    { a, (int)(sizeof a / sizeof a[0] / 4) }
const Script scripts[pathCount] = {SCRIPT(diveLeft),  SCRIPT(diveRight), SCRIPT(sCurve),    SCRIPT(loop),
                                   SCRIPT(diagRight), SCRIPT(diagLeft),  SCRIPT(trainDown), SCRIPT(trainRight),
                                   SCRIPT(trainLeft), SCRIPT(bugRight),  SCRIPT(bugLeft),   SCRIPT(bugDown)};
#undef SCRIPT

constexpr int maxRecords = 256;
WaveRecord tables[wtCount][maxRecords];
int counts[wtCount];
bool built = false;

struct Builder {
    WaveRecord* out;
    int n = 0;
    uint32_t seed = 1;
    int trainCars = 0;
    int insects = 0;
    int next(int m) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)m);
    }
    void add(int line, int x, int y, int kind, int path) {
        if (n >= maxRecords - 1) return;
        out[n++] = {(int16_t)line, (int16_t)x, (int16_t)y, (int8_t)kind, (int16_t)path};
    }
    // One wave of the given letter at `line`.
    void wave(char c, int line) {
        switch (c) {
        case 'F': {  // formation of five flyers on one path
            static const int paths[6] = {pathDiveLeft, pathDiveRight, pathSCurve,
                                         pathLoop,     pathDiagRight, pathDiagLeft};
            static const int xs[6] = {200, 60, 130, 110, -10, 270};
            int k = next(6);
            for (int i = 0; i < 5; i++) add(line + i * 6, xs[k], -32, 0, paths[k]);
            break;
        }
        case 'S':
            add(line, 0, -32, 1, -1);
            add(line + 20, 0, -32, 1, -1);
            break;
        case 'M':
            for (int i = 0; i < 3; i++) add(line + i * 10, 60 + 70 * i, -32, 4, -1);
            break;
        case 'P': add(line, 0, -44, 6, -1); break;
        case 'C': add(line, 0, -32, 8, -1); break;
        case 'T': {  // a train of cars on one track
            if (trainCars >= 31) break;
            int cars = 31 - trainCars >= 3 ? 3 : 31 - trainCars;
            static const int paths[3] = {pathTrainDown, pathTrainRight, pathTrainLeft};
            int col = 4 + next(16);
            int path = paths[col < 8 ? 1 : col > 15 ? 2 : 0];
            for (int i = 0; i < cars; i++) add(line + i * 19, 16 * col + 1000, -32, 3, path);
            trainCars += cars;
            break;
        }
        case 'B': {
            int k = next(3);
            add(line, 40 + next(200), -16, 13, k == 0 ? pathBugRight : k == 1 ? pathBugLeft : pathBugDown);
            add(line + 12, 40 + next(200), -16, 13, k == 0 ? pathBugLeft : pathBugDown);
            break;
        }
        case 'I':
            if (insects >= 20) break;
            add(line, 40 + next(180), -50, 12, -1);
            insects++;
            break;
        default: break;
        }
    }
    // Walks the pattern from `first` to `last`, aiming at about `target` records;
    // the spacing shrinks from 1.35 to 0.65 of the mean so the stage grows harder.
    void compose(const char* pattern, int first, int last, int target) {
        const int start = n;
        int len = 0, perCycle = 0;
        for (const char* p = pattern; *p; p++, len++)
            perCycle += *p == 'F' ? 5 : *p == 'M' || *p == 'T' ? 3 : *p == 'S' || *p == 'B' ? 2 : 1;
        int waves = target * len / (perCycle ? perCycle : 1);
        if (waves < 1) waves = 1;
        double mean = (double)(last - first) / waves;
        double line = first;
        for (int i = 0; line < last && n - start < target; i++) {
            wave(pattern[i % len], (int)line);
            double f = 1.35 - 0.7 * (line - first) / (last - first);
            line += mean * f;
        }
    }
    void sortAndEnd() {
        for (int i = 1; i < n; i++)
            for (int j = i; j > 0 && out[j - 1].line > out[j].line; j--) {
                WaveRecord t = out[j];
                out[j] = out[j - 1];
                out[j - 1] = t;
            }
        out[n] = {32767, 0, 0, 0, -1};
    }
};

void build() {
    {
        Builder b{tables[wtSurface]};
        b.seed = 11;
        // The first minute teaches: formations that fly their path without hunting the ship,
        // one pair of swinging flyers, and room to breathe between them. The stage proper
        // starts after it, with the draws it always had.
        for (const auto& w : {std::make_pair('F', 300), std::make_pair('F', 620), std::make_pair('F', 900),
                              std::make_pair('T', 1180), std::make_pair('F', 1420)})
            b.wave(w.first, w.second);
        b.seed = 11;
        b.compose("FSTMFPSTFMSTCFTMS", 1650, 8000, 169 - b.n);
        b.sortAndEnd();
        counts[wtSurface] = b.n;
    }
    {
        Builder b{tables[wtLap]};
        b.seed = 23;
        b.compose("FMTSFPTMCFSTMFTS", 200, 8050, 174);
        b.sortAndEnd();
        counts[wtLap] = b.n;
    }
    {
        Builder b{tables[wtUnder1]};
        b.seed = 37;
        b.compose("ISFMISCFISMP", 300, 8000, 131);
        b.add(2601, 1144, -48, 9, -1);
        b.add(2601, 1144, -80, 9, -1);
        b.add(7801, 1144, -48, 9, -1);
        b.add(7801, 1144, -80, 9, -1);
        b.sortAndEnd();
        counts[wtUnder1] = b.n;
    }
    {
        Builder b{tables[wtUnder2]};
        b.seed = 41;
        b.compose("BSBMFBSPBCM", 300, 7600, 159);
        b.add(7701, 1144 - 16, -39, 9, -1);
        b.add(7701, 1144 - 16, -87, 9, -1);
        b.sortAndEnd();
        counts[wtUnder2] = b.n;
    }
    {
        Builder b{tables[wtUnder3]};
        b.seed = 53;
        b.compose("FMSFCMSPFMS", 300, 8100, 200);
        b.sortAndEnd();
        counts[wtUnder3] = b.n;
    }
    {
        Builder b{tables[wtFinal]};
        b.add(198, -1, 0, 0, -1);
        // The final boss waits just above the window in the middle of the field: its core,
        // the two gun pods beside it and the crown on top. It drops in from there.
        b.add(200, 1144, -56, 2, 0);
        b.add(200, 1144 - 52, -48, 2, 1);
        b.add(200, 1144 + 68, -48, 2, 2);
        b.add(200, 1144, -82, 2, 3);
        b.sortAndEnd();
        counts[wtFinal] = b.n;
    }
    {
        Builder b{tables[wtHardInsert]};
        b.seed = 71;
        b.compose("MSMSC", 7800, 8180, 49);
        b.sortAndEnd();
        counts[wtHardInsert] = b.n;
    }
    {
        Builder b{tables[wtDemoScores]};
        // Example enemies beside the point lines of the two score-board pages.
        b.add(5325, 74, 103 - 26, 11, 0);
        b.add(5325, 74, 138 - 26, 11, 1);
        b.add(5325, 74, 173 - 26, 11, 2);
        b.add(5325, 74, 208 - 26, 11, 3);
        b.add(5600, 74, 114 - 30, 11, 4);
        b.add(5600, 74, 156 - 26, 11, 5);
        b.add(5600, 74, 191 - 26, 11, 6);
        b.sortAndEnd();
        counts[wtDemoScores] = b.n;
    }
    // The continuations after the underworlds start inside the surface table.
    static const int starts[3] = {80, 115, 162};
    for (int i = 0; i < 3; i++) {
        int s = starts[i] < counts[wtSurface] ? starts[i] : counts[wtSurface];
        counts[wtAfter1 + i] = counts[wtSurface] - s;
        for (int r = 0; r <= counts[wtAfter1 + i]; r++) tables[wtAfter1 + i][r] = tables[wtSurface][s + r];
    }
    built = true;
}

}  // namespace

const WaveRecord* waveTable(int id, int* count) {
    if (!built) build();
    if (id < 0 || id >= wtCount) id = wtSurface;
    if (count) *count = counts[id];
    return tables[id];
}

const int16_t* pathScript(int id, int* records) {
    if (id < 0 || id >= pathCount) {
        if (records) *records = 0;
        return nullptr;
    }
    if (records) *records = scripts[id].records;
    return scripts[id].words;
}

void setWaveTable(int id) {
    int n = 0;
    const WaveRecord* t = waveTable(id, &n);
    world.waveTable = id;
    world.waveCursor = 0;
    // Records that the scroll has already passed are not spawned late.
    while (world.waveCursor < n && t[world.waveCursor].line < world.scrollLine) world.waveCursor++;
}

static void exampleLooks(AirObject& o, int which) {
    static const int sheets[7] = {shTrans, shTrans, shSwing, shSmall, shWeapon, shTank, shTrain};
    static const int frames[7] = {0, 4, 2, 1, 0, 0, 0};
    int w = which < 0 || which > 6 ? 0 : which;
    o.sheet = &gfx.sheets[sheets[w]];
    o.frame = (uint8_t)frames[w];
    o.ignoreHits = 1;
    o.flags |= airNoRam;
    o.height = (uint8_t)(o.sheet->height ? o.sheet->height : 32);
}

void spawnAirWaves() {
    if (!world.scrolled) return;
    if (world.difficulty == 3 && world.world == 0 && world.worldsDone == 14 && world.scrollLine >= 7800 &&
        world.waveTable == wtAfter3)
        setWaveTable(wtHardInsert);
    int n = 0;
    const WaveRecord* t = waveTable(world.waveTable, &n);
    while (world.waveCursor < n && t[world.waveCursor].line <= world.scrollLine) {
        const WaveRecord& r = t[world.waveCursor++];
        if (r.kind == 0 && r.x == -1) {
            for (auto& o : airObjects) o.x = 0;
            continue;
        }
        int x = r.x < 800 ? r.x + world.cameraX : r.x - 744;
        int y = r.y + 256;
        int32_t speed = 0;
        if (r.kind == 6) x = (rnd() & 127) + 64 + world.cameraX;
        if (r.kind == 1 || r.kind == 8) {
            int a = rnd() & 127;
            x = a + rnd() - 64 + world.cameraX;
        }
        if (r.kind == 8) speed = 65536;
        int slot;
        if (r.kind == 9) {
            // A boss's two records arrive together: the first is the main part (slot 20),
            // the second its partner (slot 21), which steers by and passes its damage to
            // slot 20. Ordinary enemies may hold either slot when the boss arrives.
            const AirObject& s20 = airObjects[20];
            bool mainHere = s20.x && s20.kind == 9 && !(s20.flags & airSpecial) && world.bossHold == 255;
            slot = spawnAirReserved(mainHere ? 21 : 20, x, y, 9, speed, r.path);
        } else if (r.kind == 2) {
            // The final boss's record names its part: the centre (part 0) in slot 20, the
            // parts that hand it their damage in 21..23.
            slot = spawnAirReserved(20 + (r.path & 3), x, y, 2, speed, r.path);
        } else
            slot = spawnAir(x, y, r.kind, speed, r.path);
        if (slot < 0) continue;
        AirObject& o = airObjects[slot];
        if (r.kind == 11) exampleLooks(o, r.path);
        if (r.kind == 0 || r.kind == 3) o.pathPos = 0;
        if (r.kind == 9 || r.kind == 2) {
            o.path = -1;
            o.param1 = (int16_t)r.path;
        }
        if (r.kind == 9) world.bossHold = 255;
    }
}

}  // namespace kv
