// The four worlds' tile sets and stage maps.
#include "tools/forge/Forge.h"

namespace forge {

void forgeSurface(Forged& f);
void forgeUnderworld1(Forged& f);
void forgeUnderworld2(Forged& f);
void forgeUnderworld3(Forged& f);

void forgeTiles(Forged& f) {
    forgeSurface(f);
    forgeUnderworld1(f);
    forgeUnderworld2(f);
    forgeUnderworld3(f);
}

}  // namespace forge
