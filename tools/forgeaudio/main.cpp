// forge_audio OUTDIR [--only NAME]: writes OUTDIR/sfx/<effect>.wav and OUTDIR/music/<song>.ogg,
// and OUTDIR/audio-groups.xml with the "sounds" and "music" groups that name them for res.xml.
#include "Forge.h"
#include "game/core/Sounds.h"

#include "engine/core/Files.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: forge_audio OUTDIR [--only NAME]\n");
        return 2;
    }
    const std::string out = argv[1];
    const char* only = argc >= 4 && std::strcmp(argv[2], "--only") == 0 ? argv[3] : nullptr;
    mkdir(out.c_str(), 0755);
    mkdir((out + "/sfx").c_str(), 0755);
    mkdir((out + "/music").c_str(), 0755);
    int failures = 0;
    const std::vector<synth::Effect> effects = synth::MakeEffects();
    // Every effect the core can ask for by number must be made here, under its table name.
    for (const char* name : kv::soundNames) {
        bool made = false;
        for (const synth::Effect& e : effects) made = made || e.name == name;
        if (!made) {
            std::fprintf(stderr, "forge_audio: no effect is made for %s\n", name);
            ++failures;
        }
    }
    for (const synth::Effect& e : effects) {
        if (only != nullptr && e.name != only) continue;
        if (!synth::WriteWav(out + "/sfx/" + e.name + ".wav", e.samples)) {
            std::fprintf(stderr, "forge_audio: cannot write %s\n", e.name.c_str());
            ++failures;
        }
    }
    for (const std::string& name : synth::SongNames()) {
        if (only != nullptr && name != only) continue;
        synth::Song song = synth::ComposeSong(name);
        if (!synth::WriteOgg(out + "/music/" + name + ".ogg", song.mix, name)) {
            std::fprintf(stderr, "forge_audio: cannot write %s\n", name.c_str());
            ++failures;
        }
    }
    if (only == nullptr) {
        // The registry's groups for these files, for the forge to place into res.xml.
        std::string xml = "<sounds>\n";
        for (const synth::Effect& e : effects)
            xml += "  <item id=\"" + e.name + "\" value=\"sfx/" + e.name + ".wav\"/>\n";
        xml += "</sounds>\n<music>\n";
        for (const std::string& name : synth::SongNames())
            xml += "  <item id=\"" + name + "\" value=\"music/" + name + ".ogg\"/>\n";
        xml += "</music>\n";
        if (!WriteFileAtomic((out + "/audio-groups.xml").c_str(), xml.data(), xml.size())) {
            std::fprintf(stderr, "forge_audio: cannot write audio-groups.xml\n");
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
