#include "engine/audio/AlContext.h"

#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

const int kContextAttributes[] = {ALC_MAX_AUXILIARY_SENDS, 0, ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE, 0, 0};
