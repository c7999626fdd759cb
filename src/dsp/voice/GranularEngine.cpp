#include "dsp/voice/GranularEngine.h"

#include "dsp/voice/CQ7NoteKeys.h"
#include "dsp/voice/ParamIntake.h"
#include "params/CQ7Choices.h"

#include <algorithm>

namespace
{
namespace Slot = CQ7CacheSlots;
} // namespace

void GranularEngine::prepare (double rate) noexcept
{
    sampleRate = (float) rate;
    rngState = kStreamTag;
    clearGrains();
}

void GranularEngine::seed (const CQ7Engine::Streams& streams) noexcept
{
    rngState = streams.of (CQ7Engine::Streams::granular);
}

void GranularEngine::readParams (const ParamIntake& in) noexcept
{
    in.keepChoice (Slot::grSource, ParamIntake::lastIndex (CQ7Choices::grSources), source);
    in.keep (Slot::grPosition, 0.0f, 1.0f, position);
    in.keep (Slot::grPositionJitter, 0.0f, 1.0f, jitter);
    in.keep (Slot::grTexture, 0.0f, 1.0f, texture);
    in.keep (Slot::grSize, 5.0f, 500.0f, sizeMs);
    in.keep (Slot::grDensity, 1.0f, 80.0f, density);
    in.keep (Slot::grPitchSpread, 0.0f, 1200.0f, pitchSpread);
    in.keepChoice (Slot::grEnvShape, ParamIntake::lastIndex (CQ7Choices::grEnvShapes), envShape);
    if (in.bound (Slot::grReverse))
        reverse = in.value (Slot::grReverse) > 0.5f ? 1 : 0;
}

void GranularEngine::noteStart (int key, float noteFreq, bool fresh) noexcept
{
    freq = std::clamp (noteFreq, 20.0f, 20000.0f);
    if (fresh)
        clearGrains();
    note = key;
    spawning = 1;
    if (liveMask == 0)
        spawnAccum = 0.0f;
    if (key >= 0)
        rngState = CQ7NoteKeys::seed (key, CQ7NoteKeys::granular);
}

void GranularEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    if (c.n < 1)
        return;
    freq = std::clamp (c.freq[c.n - 1], 20.0f, 20000.0f);
    std::fill (out, out + c.n, 0.0f);
}

void GranularEngine::clearGrains() noexcept
{
    for (auto& g : grains)
        g.active = 0;
    liveMask = 0;
}
