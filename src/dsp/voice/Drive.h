#pragma once

#include <cstdint>

// Per-voice saturation: optional wave folding, one of four curves at 1x, 2x or 4x, a dry/wet mix
// for small amounts and a tone tilt around 700 Hz. The gains ramp linearly across each control
// chunk. The Tube curve is biased, so its output carries an offset that follows the signal level;
// a 7 Hz tracker takes it out again at the stage's output. Fields are public because the chunk
// back end converts tone and offset states and copies the oversampling flags between a voice's
// two drives when its channel mode changes.
class Drive
{
public:
    // Item order of the drive type choice list; any other value plays Tape.
    enum Type : std::int32_t
    {
        Tape = 0,
        Tube,
        Transistor,
        Fuzz
    };

    Drive() = default;

    // Sets the rate, the tone and offset-tracker coefficients, then clears the running state.
    void prepare (double newSampleRate);

    // Clears the tone and offset states and the oversampling flags; gains, ramp and settings stay.
    void reset();

    // Gain targets for drive amount a (0..1), reached over a control chunk of chunkLength samples
    // (at once for 1 sample or less). An idle drive already at a is left alone.
    void setAmountTarget (float a, int chunkLength);

    // One sample of the gain ramp; the last sample lands exactly on the targets.
    void advanceRamp();

    // Voice oversampling factor 1, 2 or 4 -> drive factor 1, 2 or 4. Crossing between 1x and an
    // oversampled factor clears the oversampling state so the half-band filters prime again;
    // moving between 2x and 4x keeps it.
    void setOversampleFactor (int voiceFactor);

    // One base-rate sample.
    float process (float x, float foldLevel, int foldPasses);

    // The oversampled curve of `type` on u = x x input gain. Only the oversampled variant exists.
    template <bool Oversampled> float shape (float u) const;

    double sampleRate = 48000.0;
    float toneCoef = 0.0f;
    float amount = 0.0f;
    float tone = 0.5f; // 0.5 = flat
    float wet = 0.0f;
    float inGain = 1.0f;
    float outGain = 1.0f;
    float toneState = 0.0f;
    std::int32_t type = Tape;
    float targetAmount = 0.0f, targetWet = 0.0f, targetInGain = 1.0f, targetOutGain = 1.0f;
    float stepAmount = 0.0f, stepWet = 0.0f, stepInGain = 0.0f, stepOutGain = 0.0f;
    std::int32_t rampLeft = 0;
    std::int32_t factor = 1; // 1, 2 or 4
    bool active = false;     // the oversampled path has run; sticky until the factor crosses 1x
    bool upPrimed = false;   // 2x half-band states hold valid history
    bool quadPrimed = false; // 4x half-band states hold valid history

    float up2[4] = { 0.0f, 0.0f, 0.0f, 0.0f };   // 1x -> 2x sections a0, a1, b0, b1
    float up4[2] = { 0.0f, 0.0f };               // 2x -> 4x sections a, b
    float down4[2] = { 0.0f, 0.0f };             // 4x -> 2x sections a, b
    float down2[4] = { 0.0f, 0.0f, 0.0f, 0.0f }; // 2x -> 1x sections a0, a1, b0, b1
    float down4Delay = 0.0f;
    float down2Delay = 0.0f;

    // Offset removal: armed while a biased curve is mixed in, held for a while after it stops,
    // then faded out; the neutral bypass waits until the tracked offset is gone.
    float dcCoef = 0.0f;
    float dcState = 0.0f;
    float dcFade = 1.0f;
    std::int32_t dcHold = 0;
    std::int32_t dcHoldSamples = 0;

private:
    float fold (float x, float foldLevel, int foldPasses) const;
    float baseCurve (float u) const;
    float toneStage (float y);
    float wetSample (float x, bool oversampledCurve) const;
    float removeDc (float y);
    float oversampled (float x, float foldLevel, int foldPasses);
};

template <> float Drive::shape<true> (float u) const;
