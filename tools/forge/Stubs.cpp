#include "tools/forge/Forge.h"
namespace forge {
void forgeSprites(Forged&) {}
void forgeCreatures(Forged&) {}
void forgeBosses(Forged&) {}
void forgePictures(Forged&) {}
}
