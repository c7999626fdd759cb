// The engine of a control chunk: the dispatch to the chosen engine, the sub oscillator and noise
// the voice adds to engines other than the subtractive one, and the FM range.

#include "dsp/voice/SynthVoice.h"

#include "dsp/voice/CQ7EngineLevels.h"
#include "dsp/voice/FMBatch.h"

#include <algorithm>

namespace
{
constexpr int kMax = SynthVoice::kBufferSize;
constexpr int kUsualChunk = 32;
} // namespace

int SynthVoice::renderEngine (int engine, const CQ7Engine::Chunk& chunk) noexcept
{
    return withEngine (*this, engine, [this, engine, &chunk] (auto& e) { return renderWith (e, engine, chunk); });
}

// Engines with their own sound source; the sub oscillator and noise join at the level they have
// in the subtractive engine, after the post trim.
template <typename RawEngine>
int SynthVoice::renderWith (RawEngine& engine, int choice, const CQ7Engine::Chunk& c) noexcept
{
    const int done = c.n;
    float engineOut[kMax];
    engine.render (c, engineOut);

    const float factor = CQ7EngineLevels::kOutput[choice];
    const float subNoiseFactor = CQ7EngineLevels::kSubNoise / CQ7EngineLevels::kPost[choice];
    for (int i = 0; i < done; ++i)
    {
        float x = engineOut[i] * factor;
        if (c.subNoise && (c.subLevels[i] > 0.0f || c.noiseLevels[i] > 0.0f))
        {
            const float noiseSample = subNoise.noiseFor (x);
            const float sub = subSample (c.freq[i]);
            x = x + (c.noiseLevels[i] * noiseSample + c.subLevels[i] * sub) * subNoiseFactor;
        }
        preFilterA[c.start + i] = x * 0.5f;
    }
    return 0;
}

// The subtractive engine mixes the sub oscillator and noise itself, before its DC stage, and may
// make a side signal.
int SynthVoice::renderWith (SubtractiveEngine& engine, int, const CQ7Engine::Chunk& c) noexcept
{
    const int start = c.start;
    return engine.render (c, subNoise, preFilterA + start, preFilterB + start, side1Marks + start);
}

// FM queues the chunk; the sub and noise levels wait with it for the range to be finished.
int SynthVoice::renderWith (FMVoice& engine, int, const CQ7Engine::Chunk& c) noexcept
{
    engine.render (c);
    // The levels are kept only from the range's first chunk that has them on: before it they
    // are all 0, and fmFinishRange reads none while fmSubNoise is off.
    if (! c.subNoise && ! fmSubNoise)
        return 0;
    const int start = std::clamp (c.start, 0, kMax), end = std::clamp (c.start + c.n, start, kMax);
    if (c.subNoise)
    {
        if (! fmSubNoise)
        {
            const int from = std::clamp (fmRangeBegin, 0, start);
            std::fill (subLevelBuf + from, subLevelBuf + start, 0.0f);
            std::fill (noiseLevelBuf + from, noiseLevelBuf + start, 0.0f);
            fmSubNoise = true;
        }
        std::copy (c.subLevels, c.subLevels + (end - start), subLevelBuf + start);
        std::copy (c.noiseLevels, c.noiseLevels + (end - start), noiseLevelBuf + start);
    }
    else if (fmSubNoise)
    {
        std::fill (subLevelBuf + start, subLevelBuf + end, 0.0f);
        std::fill (noiseLevelBuf + start, noiseLevelBuf + end, 0.0f);
    }
    return 0;
}

void SynthVoice::followFmRange (bool isFm, int start) noexcept
{
    if (isFm)
    {
        if (fmRangeEnd == fmRangeBegin)
        {
            fmRangeBegin = fmRangeEnd = start;
            fmSubNoise = false;
        }
    }
    else if (fmRangeEnd > fmRangeBegin)
    {
        // The engine left FM inside this window: its pending samples are rendered now.
        const int begin = fmRangeBegin, end = fmRangeEnd;
        fmRangeBegin = fmRangeEnd = 0;
        fmRunScalar (begin, end);
        FMBatch::tally (FMBatch::statsForTests().leftRanges, 1);
    }
}

void SynthVoice::fmRunScalar (int begin, int end) noexcept
{
    begin = std::clamp (begin, 0, kMax);
    end = std::clamp (end, begin, kMax);
    fm.renderQueued (fm.frequencies() + begin, fm.feedbackMods() + begin, fm.frequencyChanges() + begin,
                     fmOutBuf + begin, end - begin);
    fmFinishRange (begin, end);
}

void SynthVoice::fmFinishRange (int begin, int end) noexcept
{
    begin = std::clamp (begin, 0, kMax);
    end = std::clamp (end, begin, kMax);
    constexpr int choice = fmEngine;
    constexpr float factor = CQ7EngineLevels::kOutput[choice];
    constexpr float subNoiseFactor = CQ7EngineLevels::kSubNoise / CQ7EngineLevels::kPost[choice];
    const float* freq = fm.frequencies();
    const float* fbMod = fm.feedbackMods();
    if (! fm.takeFinished())
    {
        fm.settle();
        for (int i = begin; i < end; ++i)
            fmOutBuf[i] = fm.finishSample (fmOutBuf[i], fbMod[i]);
    }
    bool plain = true;
    if (fmSubNoise)
        for (int i = begin; i < end; ++i)
            plain = plain && ! (subLevelBuf[i] > 0.0f || noiseLevelBuf[i] > 0.0f);
    if (plain)
    {
        // No sub oscillator or noise in the range: the same two products per sample, in lanes
        // (the usual whole chunk with a loop of known length).
        const auto scale = [this] (int from, int n)
        {
            for (int i = from; i < from + n; ++i)
                preFilterA[i] = fmOutBuf[i] * factor * 0.5f;
        };
        if (begin == 0 && end == kUsualChunk)
            scale (0, kUsualChunk);
        else
            scale (begin, end - begin);
        return;
    }
    for (int i = begin; i < end; ++i)
    {
        float x = fmOutBuf[i] * factor;
        if (subLevelBuf[i] > 0.0f || noiseLevelBuf[i] > 0.0f)
        {
            const float noiseSample = subNoise.noiseFor (x);
            const float sub = subNoise.subSeries (freq[i]);
            x = x + (subLevelBuf[i] * sub + noiseLevelBuf[i] * noiseSample) * subNoiseFactor;
        }
        preFilterA[i] = x * 0.5f;
    }
}
