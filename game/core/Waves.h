#pragma once
// Air-wave tables and the path scripts of the formation flyers, trains and bugs.
#include <cstdint>

namespace kv {

struct WaveRecord {
    int16_t line;  // scroll line at which the record spawns; 32,767 ends the table
    int16_t x;     // below 800 relative to the camera, else absolute (x - 744)
    int16_t y;     // relative to the plane top (y + 256)
    int8_t kind;
    int16_t path;  // path script, -1 none
};

// The records of a wave table (WaveTableId), ending with the line 32,767 record.
const WaveRecord* waveTable(int id, int* count);
// Path script: records of four words; a record starting with -1 ends it.
const int16_t* pathScript(int id, int* records);

enum PathId {
    pathDiveLeft,
    pathDiveRight,
    pathSCurve,
    pathLoop,
    pathDiagRight,
    pathDiagLeft,
    pathTrainDown,
    pathTrainRight,
    pathTrainLeft,
    pathBugRight,
    pathBugLeft,
    pathBugDown,
    pathCount
};

}  // namespace kv
