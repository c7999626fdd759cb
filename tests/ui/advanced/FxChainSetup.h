#pragma once

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/advanced/FxChainModel.h"

#include <array>
#include <vector>

// A part's effect chain as the tests write and compare it: kinds, on states and the generic values.
namespace FxChainSetup
{
struct Chain
{
    std::array<int, 8> kinds {};
    std::array<bool, 8> on { true, true, true, true, true, true, true, true };
    std::array<FxChainModel::Frames, 8> frames {};

    bool operator== (const Chain& o) const { return kinds == o.kinds && on == o.on && frames == o.frames; }
};

inline const juce::String& frameId (int row, int k)
{
    return CQ7IDs::fxFrameIds()[(size_t) (row * 12 + k)];
}

// Writes kinds (the row's frame defaults follow), on states, and for occupied rows a value per frame
// that no other frame holds and no default is.
inline void write (CaldrixAudioProcessor& p, std::array<int, 8> kinds,
                   std::array<bool, 8> on = { true, true, true, true, true, true, true, true })
{
    const int part = p.getEditedPart();
    for (int row = 0; row < 8; ++row)
    {
        p.setPatchValue (part, CQ7IDs::fxSlotIds()[(size_t) row], (float) kinds[(size_t) row]);
        p.setPatchValue (part, CQ7IDs::fxSlotOnIds()[(size_t) row], on[(size_t) row] ? 1.0f : 0.0f);
        if (kinds[(size_t) row] != 0)
            for (int k = 0; k < 12; ++k)
                p.setPatchValue (part, frameId (row, k), 0.013f + 0.0107f * (float) (row * 12 + k));
    }
}

inline Chain read (const FxChainModel& m)
{
    Chain c;
    for (int row = 0; row < 8; ++row)
    {
        c.kinds[(size_t) row] = m.kindAt (row);
        c.on[(size_t) row] = m.onAt (row);
        c.frames[(size_t) row] = m.readFrames (row);
    }
    return c;
}

inline juce::String describe (const Chain& c)
{
    juce::String s;
    for (int row = 0; row < 8; ++row)
        s << c.kinds[(size_t) row] << (c.on[(size_t) row] ? "+" : "-") << " ";
    return s;
}
} // namespace FxChainSetup
