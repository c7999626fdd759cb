#pragma once

// One complete coefficient set of a voice filter. The defaults are the values a filter starts
// with and the values that empty kernel lanes read.
namespace CQ7Kern
{
struct LadderCoefs
{
    float g = 0.1f;           // prewarped integrator gain tan(pi fc / fs), modes 0-5
    float svfR = 0.25f;       // state-variable damping, modes 0-4
    float resonance01 = 0.0f; // resonance 0..0.98; the saturating SVF's damping
    float diodeA = 0.1f;      // one-pole input weight 1 - u
    float diodeB = 0.9f;      // one-pole memory weight u = exp(-2 pi fc / fs)
    float diodeFb = 0.0f;     // 4.2 x resonance01, held below ringing at the Nyquist frequency
    float steinerFb = 0.0f;   // 3.8 x resonance01
    float moogG = 0.09f;      // ladder stage gain g / (1 + g)
    float moogG4 = 0.0f;      // moogG^4
    float moogK = 0.0f;       // ladder feedback 4.2 x resonance01
};

// Member order of LadderCoefs, for code that walks the set as a whole.
inline constexpr float LadderCoefs::*kCoefMembers[10] = { &LadderCoefs::g,           &LadderCoefs::svfR,
                                                          &LadderCoefs::resonance01, &LadderCoefs::diodeA,
                                                          &LadderCoefs::diodeB,      &LadderCoefs::diodeFb,
                                                          &LadderCoefs::steinerFb,   &LadderCoefs::moogG,
                                                          &LadderCoefs::moogG4,      &LadderCoefs::moogK };

// A zero-increment set: what a filter's step holds when no ramp has run.
inline constexpr LadderCoefs kZeroCoefs { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
} // namespace CQ7Kern
