#include "dsp/voice/GranularEngine.h"

void GranularEngine::clearGrains() noexcept
{
    for (auto& g : grains)
        g.active = 0;
    liveMask = 0;
}
