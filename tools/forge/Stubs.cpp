/*
 * Defines forgeBosses and forgePictures with empty bodies, so either call leaves its Forged
 * argument unchanged.
 */
#include "tools/forge/Forge.h"
namespace forge {
void forgeBosses(Forged&) {}
void forgePictures(Forged&) {}
}
