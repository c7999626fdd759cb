#pragma once

// The twelve values of an EQ slot as real values, in the order of its frames: band 1 is the high-pass,
// band 4 the low-pass, bands 2 and 3 the two bells. The defaults are the frames' own.
namespace CQ7Graph
{
struct EqParams
{
    bool hpLpOn = true;   // high-pass and low-pass switch
    float b1Freq = 20.0f; // high-pass, Hz
    float b1Q = 0.707f;
    float b4Freq = 18000.0f; // low-pass, Hz
    float b4Q = 0.707f;
    bool on = true;        // bells switch
    float b2Freq = 500.0f; // bell 1, Hz
    float b2Gain = 0.0f;   // dB
    float b2Q = 1.0f;
    float b3Freq = 3000.0f; // bell 2, Hz
    float b3Gain = 0.0f;    // dB
    float b3Q = 1.0f;
};
} // namespace CQ7Graph
