#include "engine/audio/AlContext.h"

#include <AL/alc.h>
#include <AL/efx.h>

const int kContextAttributes[] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
