/*
 * Holds the effect parameters of every kind as one constant table and turns it, on the first
 * store() call, into a list of frames per kind. Small constexpr builders fill the rows, frameOf()
 * converts a row to a Frame, and the Store constructor sorts the frames by kind. A row's position
 * among its kind's rows is the index the effect units read with: the wah's params[0] is the first
 * AutoWah row, Sens. Reordering rows therefore changes what stored slot values mean, and adding
 * one also requires raising kFxFrames, which the static_assert checks.
 */
#include "dsp/fx/CQ7FxStore.h"

#include "params/CQ7Choices.h"

#include <iterator>

namespace CQ7Fx
{
namespace detail
{
namespace
{
// One frame as data. Unused fields of a type of frame stay at their defaults.
struct Row
{
    // Selects the list the row lands in. The Store constructor starts at kind 1, so a row marked
    // None would reach no list.
    FxKind kind;
    // findLegacy() hands this to strcmp for row after row, so it must not be null. Like the other
    // texts it is copied into the frame as a bare pointer and has to outlive the catalogue; string
    // literals do.
    const char* legacyId;
    const char* label;
    const char* key;
    const char* name;
    FrameType type;
    // Null except for a choice. Just the address is kept here; the items are copied when frameOf()
    // runs, so the array must be constructed by the first store() call.
    const juce::StringArray* choices;
    // A skew below 1 gives the low end more of the travel: Wah Min Hz runs 80 to 2000 with skew
    // 0.4, so a generic value of 0.5 means 80 + 1920 * 0.5^2.5, about 419 Hz. An interval of 0
    // means no stepping.
    float start, end, interval, skew;
    float defaultValue; // plain value, item index, or 0/1
    const char* unit;
    const char* unitLabel;
    const char* caption;
    float glideMs;
    bool ratioText;
};

// Five floats in a row are told apart by position alone: start, end, interval, skew, default. The
// compiler accepts a swapped pair, so check the order when editing a row. The default is a plain
// value such as 200 Hz, not a 0 to 1 position; normalisedDefault() converts it.
constexpr Row number (FxKind kind, const char* id, const char* label, const char* key, const char* name, float start,
                      float end, float interval, float skew, float defaultValue, const char* unit,
                      const char* unitLabel)
{
    return { kind,     id,   label,        key,  name,      FrameType::number, nullptr, start, end,
             interval, skew, defaultValue, unit, unitLabel, nullptr,           50.0f,   false };
}

// Keeps the address of `items`, so pass a lasting array and never a temporary. The end stays 0
// here because the item count is read later, in frameOf(). The default is an item index.
constexpr Row choice (FxKind kind, const char* id, const char* label, const char* key, const char* name,
                      const juce::StringArray& items, int defaultIndex)
{
    return { kind,   id,   label,   key,   name, FrameType::choice,
             &items, 0.0f, 0.0f,    1.0f,  1.0f, static_cast<float> (defaultIndex),
             "",     "",   nullptr, 50.0f, false };
}

// The caption replaces the label on display, which tells apart the two EQ switches that are both
// labelled "On". quantise() tests a switch against 0.5 and does not use this range.
constexpr Row toggle (FxKind kind, const char* id, const char* label, const char* key, const char* name, bool defaultOn,
                      const char* caption)
{
    return { kind,    id,   label,   key,   name, FrameType::toggle,
             nullptr, 0.0f, 1.0f,    1.0f,  1.0f, defaultOn ? 1.0f : 0.0f,
             "",      "",   caption, 50.0f, false };
}

// Takes the row by value and returns the changed copy, so it can wrap number() right inside the
// table. It replaces the 50 ms that the builders set.
constexpr Row gliding (Row row, float glideMs)
{
    row.glideMs = glideMs;
    return row;
}

// Affects the value text alone; range, skew and default stay as number() set them.
constexpr Row withRatioText (Row row)
{
    row.ratioText = true;
    return row;
}

using K = FxKind;

// Every frame of every kind, kinds in order and each kind's frames in slot order.
// clang-format off
const Row kRows[] = {
    choice (K::Modulation, "fxModType", "Type", "type", "Mod FX Type", CQ7Choices::modFxType, 0),
    number (K::Modulation, "fxModRate", "Rate", "rate", "Mod FX Rate", 0.05f, 8.0f, 0.01f, 0.4f, 0.6f, "Hz", ""),
    number (K::Modulation, "fxModDepth", "Depth", "depth", "Mod FX Depth", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, "", ""),
    number (K::Modulation, "fxModFb", "Fb", "fb", "Mod FX Feedback", 0.0f, 0.9f, 0.0f, 1.0f, 0.0f, "", ""),
    number (K::Modulation, "fxModMix", "Mix", "mix", "Mod FX Mix", 0.0f, 1.0f, 0.0f, 1.0f, 0.2f, "", ""),
    number (K::Modulation, "fxModStereo", "Stereo", "stereo", "Mod Stereo", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", ""),
    choice (K::Modulation, "fxModSync", "Sync", "sync", "Mod FX Sync", CQ7Choices::syncTimeOrOff, 0),

    choice (K::Delay, "fxDelayTime", "Time", "time", "Delay Time", CQ7Choices::syncTime, 3),
    number (K::Delay, "fxDelayWidth", "Width", "width", "Delay Width", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", ""),
    number (K::Delay, "fxDelayFb", "Fb", "fb", "Delay Feedback", 0.0f, 0.9f, 0.0f, 1.0f, 0.3f, "", ""),
    number (K::Delay, "fxDelayMix", "Mix", "mix", "Delay Mix", 0.0f, 1.0f, 0.0f, 1.0f, 0.25f, "", ""),
    number (K::Delay, "fxDelayLowCut", "LowCut", "lowCut", "Delay Low Cut", 20.0f, 2000.0f, 0.0f, 0.4f, 100.0f, "Hz",
            ""),
    number (K::Delay, "fxDelayHighCut", "HiCut", "highCut", "Delay High Cut", 200.0f, 18000.0f, 0.0f, 0.4f, 8000.0f,
            "Hz", ""),
    toggle (K::Delay, "fxDelayPingPong", "P-P", "pingPong", "Delay Ping-Pong", false, "Ping-Pong"),
    number (K::Delay, "fxDelayModRate", "Wow", "modRate", "Delay Mod Rate", 0.0f, 10.0f, 0.0f, 0.4f, 0.0f, "", "Hz"),
    number (K::Delay, "fxDelayModDepth", "Flutter", "modDepth", "Delay Mod Depth", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "",
            ""),

    choice (K::Reverb, "fxReverbMode", "Mode", "mode", "Reverb Mode", CQ7Choices::reverbMode, 1),
    // A size change retunes every delay line of the network; a slower glide keeps it from zipping.
    gliding (number (K::Reverb, "fxReverbSize", "Size", "size", "Reverb Size", 0.0f, 1.0f, 0.0f, 1.0f, 0.55f, "", ""),
             200.0f),
    number (K::Reverb, "fxReverbMix", "Mix", "mix", "Reverb Mix", 0.0f, 1.0f, 0.0f, 1.0f, 0.15f, "", ""),
    number (K::Reverb, "fxReverbDamping", "Damping", "damping", "Reverb Damping", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, "", ""),
    number (K::Reverb, "fxReverbWidth", "Width", "width", "Reverb Width", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", ""),
    number (K::Reverb, "fxReverbShimmer", "Shimmer", "shimmer", "Reverb Shimmer", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "",
            ""),
    number (K::Reverb, "fxReverbPreDelay", "Pre-Delay", "preDelay", "Reverb Pre-Delay", 0.0f, 200.0f, 0.1f, 0.5f,
            0.0f, "", "ms"),
    number (K::Reverb, "fxReverbLowCut", "Low Cut", "lowCut", "Reverb Low Cut", 20.0f, 1000.0f, 0.0f, 0.4f, 20.0f, "",
            "Hz"),

    number (K::Distortion, "fxDistFocus", "Focus", "focus", "Dist Focus", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, "", ""),
    choice (K::Distortion, "fxDistType", "Type", "type", "Distortion Type", CQ7Choices::distortionTypes, 0),
    number (K::Distortion, "fxDistDrive", "Drive", "drive", "Distortion Drive", 0.0f, 1.0f, 0.0f, 1.0f, 0.3f, "", ""),
    number (K::Distortion, "fxDistTone", "Tone", "tone", "Distortion Tone", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, "", ""),
    number (K::Distortion, "fxDistMix", "Mix", "mix", "Distortion Mix", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, "", ""),
    number (K::Distortion, "fxDistAsymmetry", "Asym", "asymmetry", "Dist Asym", -1.0f, 1.0f, 0.01f, 1.0f, 0.0f, "",
            ""),

    number (K::Compressor, "fxCompThreshold", "Thr", "threshold", "Comp Threshold", -60.0f, 0.0f, 0.0f, 1.0f, -12.0f,
            "", "dB"),
    number (K::Compressor, "fxCompSidechainHpf", "SC HPF", "sidechainHpf", "Comp SC HPF", 20.0f, 500.0f, 0.0f,
            0.3868528f, 20.0f, "", "Hz"),
    withRatioText (
        number (K::Compressor, "fxCompRatio", "Ratio", "ratio", "Comp Ratio", 1.0f, 21.0f, 0.0f, 0.5f, 4.0f, ":1", "")),
    number (K::Compressor, "fxCompAttack", "Attack", "attack", "Comp Attack", 0.1f, 200.0f, 0.0f, 0.4f, 10.0f, "",
            "ms"),
    number (K::Compressor, "fxCompRelease", "Release", "release", "Comp Release", 5.0f, 1000.0f, 0.0f, 0.4f, 100.0f,
            "", "ms"),
    number (K::Compressor, "fxCompMakeup", "Makeup", "makeup", "Comp Makeup", -12.0f, 24.0f, 0.0f, 1.0f, 0.0f, "",
            "dB"),

    number (K::AutoWah, "fxWahSens", "Sens", "sens", "Wah Sensitivity", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, "", ""),
    number (K::AutoWah, "fxWahMix", "Mix", "mix", "Wah Mix", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, "", ""),
    number (K::AutoWah, "fxWahMin", "Min Hz", "min", "Wah Min Hz", 80.0f, 2000.0f, 0.0f, 0.4f, 200.0f, "Hz", ""),
    number (K::AutoWah, "fxWahRange", "Range", "range", "Wah Range Hz", 0.0f, 8000.0f, 0.0f, 0.4f, 2000.0f, "Hz", ""),
    number (K::AutoWah, "fxWahReso", "Reso", "reso", "Wah Reso", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, "", ""),
    number (K::AutoWah, "fxWahAttack", "Att ms", "attack", "Wah Attack", 0.5f, 200.0f, 0.0f, 0.4f, 5.0f, "", "ms"),
    number (K::AutoWah, "fxWahRelease", "Rel ms", "release", "Wah Release", 5.0f, 1000.0f, 0.0f, 0.4f, 80.0f, "",
            "ms"),

    // Frame order is high-pass, low-pass, then the mids; the legacy IDs number the bands by frequency.
    toggle (K::EQ, "fxPeqHpLpEn", "On", "hpLpOn", "ParaEQ HPF/LPF On", true, "HP/LP On"),
    number (K::EQ, "fxPeq1Freq", "HPF Hz", "b1Freq", "PEQ1 Freq", 20.0f, 800.0f, 0.0f, 0.3480996f, 20.0f, "Hz", ""),
    number (K::EQ, "fxPeq1Q", "HPF Q", "b1Q", "PEQ1 Q", 0.5f, 4.0f, 0.0f, 0.5f, 0.707f, "Q", ""),
    number (K::EQ, "fxPeq4Freq", "LPF Hz", "b4Freq", "PEQ4 Freq", 2000.0f, 18000.0f, 0.0f, 0.5f, 18000.0f, "Hz", ""),
    number (K::EQ, "fxPeq4Q", "LPF Q", "b4Q", "PEQ4 Q", 0.5f, 4.0f, 0.0f, 0.5f, 0.707f, "Q", ""),
    toggle (K::EQ, "fxParaEqEn", "On", "on", "ParaEQ Mid On", true, "Mid On"),
    number (K::EQ, "fxPeq2Freq", "M1 Hz", "b2Freq", "PEQ2 Freq", 80.0f, 4000.0f, 0.0f, 0.33192158f, 500.0f, "Hz", ""),
    number (K::EQ, "fxPeq2Gain", "M1 dB", "b2Gain", "PEQ2 Gain", -18.0f, 18.0f, 0.0f, 1.0f, 0.0f, "dB", ""),
    number (K::EQ, "fxPeq2Q", "M1 Q", "b2Q", "PEQ2 Q", 0.1f, 8.0f, 0.0f, 0.5f, 1.0f, "Q", ""),
    number (K::EQ, "fxPeq3Freq", "M2 Hz", "b3Freq", "PEQ3 Freq", 500.0f, 12000.0f, 0.0f, 0.39055398f, 3000.0f, "Hz",
            ""),
    number (K::EQ, "fxPeq3Gain", "M2 dB", "b3Gain", "PEQ3 Gain", -18.0f, 18.0f, 0.0f, 1.0f, 0.0f, "dB", ""),
    number (K::EQ, "fxPeq3Q", "M2 Q", "b3Q", "PEQ3 Q", 0.1f, 8.0f, 0.0f, 0.5f, 1.0f, "Q", ""),

    choice (K::Filter, "fxFilterType", "Type", "type", "Filter Type", CQ7Choices::fxFilterType, 0),
    number (K::Filter, "fxFilterMix", "Mix", "mix", "Filter Mix", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", ""),
    number (K::Filter, "fxFilterCutoff", "Cutoff", "cutoff", "Filter Cutoff", 20.0f, 20000.0f, 0.0f, 0.19889383f,
            1000.0f, "", "Hz"),
    number (K::Filter, "fxFilterReso", "Reso", "reso", "Filter Reso", 0.0f, 1.0f, 0.0f, 1.0f, 0.2f, "", ""),
    number (K::Filter, "fxFilterLfoRate", "Rate", "lfoRate", "Filter LFO Rate", 0.0f, 20.0f, 0.0f, 0.35f, 0.0f, "",
            "Hz"),
    number (K::Filter, "fxFilterLfoDepth", "Depth", "lfoDepth", "Filter LFO Depth", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "",
            ""),
};
// clang-format on

static_assert (std::size (kRows) == static_cast<size_t> (CQ7Limits::kFxFrames));

Frame frameOf (const Row& row)
{
    Frame frame;
    frame.legacyId = row.legacyId;
    frame.label = row.label;
    frame.key = row.key;
    frame.name = row.name;
    frame.type = row.type;
    // Derived from the type, so no row can ask for a gliding choice or switch.
    frame.isContinuous = row.type == FrameType::number;
    frame.glideMs = row.glideMs;
    frame.caption = row.caption;
    frame.start = row.start;
    frame.end = row.end;
    frame.interval = row.interval;
    frame.skew = row.skew;
    frame.defaultValue = row.defaultValue;
    frame.unit = row.unit;
    frame.unitLabel = row.unitLabel;
    frame.ratioText = row.ratioText;
    if (row.type == FrameType::choice)
    {
        // Item indices 0 .. items - 1, as the framework's choice parameter ranges them.
        frame.items = *row.choices;
        // Three items give an end of 2, so a generic value of 0.5 maps to 0.5 * 2, item 1. A
        // choice needs at least two items: with one the end would be 0, and rangeOf() divides by
        // it.
        frame.end = static_cast<float> (frame.items.size()) - 1.0f;
    }
    return frame;
}
} // namespace

// Scans the whole table once per kind, so frames keep their table order. A kind may have at most
// the 12 rows a slot has values for, and EQ uses all of them; through the cache, index 12 would
// read the first value of the next slot.
Store::Store()
{
    for (int kind = 1; kind < CQ7Limits::kFxKinds; ++kind)
    {
        std::vector<Frame> list;
        for (const auto& row : kRows)
            if (static_cast<int> (row.kind) == kind)
                list.push_back (frameOf (row));
        // The lists do not change after this, which is why frameFor() can hand out addresses of
        // their elements and a SlotReader can hold a pointer to a list.
        framesByKind[static_cast<size_t> (kind)] = std::move (list);
    }
}

const Store& store()
{
    // Building allocates the lists and copies the choice items, so make the first call away from
    // the audio thread. Later calls just return the finished object.
    static const Store instance;
    return instance;
}
} // namespace detail
} // namespace CQ7Fx
