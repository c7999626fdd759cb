/*
 * Supplies the help text for a parameter ID. get finds the parameter's row and takes the text
 * stored there; for a row without one that belongs to the generic effect slots, it composes a
 * sentence from what each effect calls that value. Whatever remains gets one shared fallback
 * sentence, so a caller always receives a text. The descriptions written for individual effect
 * parameters are offered separately through fxFrameTable, which get does not consult. The fallback
 * and the table are built on first use and then stay unchanged.
 */
#include "ui/controls/CQ7ParamHelp.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7Choices.h"
#include "params/CQ7ParamRows.h"

#include <cstring>
#include <utility>

namespace CQ7ParamHelp
{
namespace
{
// Kind by kind, each kind's frames in slot order.
const std::pair<const char*, const char*> kFrameTexts[] = {
    { "fxModType", "Chorus thickens with a slow, shallow sweep. Flanger adds a resonant, jet-like sweep. Phaser sweeps "
                   "notches through the spectrum." },
    { "fxModRate", "Speed of the sweep in Hz (0.05..8). Flanger stops at 5 Hz; Chorus and Phaser go to 8. Ignored when "
                   "Sync is not Off." },
    { "fxModDepth", "How far the sweep travels." },
    { "fxModFb", "Feedback (0..0.9). Makes Flanger and Phaser sharper and more resonant; Chorus stays gentle. Each "
                 "type has its own ceiling: Chorus 0.7, Flanger 0.85, Phaser 0.9." },
    { "fxModMix", "Dry/wet balance." },
    { "fxModStereo", "How far apart the left and right sweeps run. 1 = widest." },
    { "fxModSync", "Off = Rate sets the speed. Otherwise one sweep lasts the chosen note length at the host tempo (D = "
                   "dotted) and Rate is ignored." },
    { "fxDelayTime", "Delay time as a note length at the host tempo: 1/16, 1/8, 1/8D, 1/4, 1/4D or 1/2 (D = dotted)." },
    { "fxDelayWidth", "Stereo spread of the repeats. 1 = fully wide, 0 = centered (with Ping-Pong on, 0 also folds the "
                      "left-right bounce into the center)." },
    { "fxDelayFb", "How much of each repeat feeds back in (0..0.9). Higher = more repeats." },
    { "fxDelayMix", "Dry/wet balance." },
    { "fxDelayLowCut", "High-pass in the feedback path (20..2000 Hz). Removes low-end mud from the repeats." },
    { "fxDelayHighCut", "Low-pass in the feedback path (200..18000 Hz). Lower = darker repeats, like a tape echo." },
    { "fxDelayPingPong", "Off: the left repeat comes at the Time and the right repeat at 0.75 x the Time, so both "
                         "sides sound every repeat with a stereo offset. On: the input goes into the left line only "
                         "and the repeats bounce left, right, left, right at the full Time on both sides, even for a "
                         "centered input; a centered source is about as loud as with Ping-Pong off." },
    { "fxDelayModRate", "Wow: speed of the pitch wobble on the repeats (0..10 Hz). Slow rates give the drift of a tape "
                        "echo. How far the pitch swings grows with the delay time as well as with Depth and Rate: the "
                        "tap moves by Depth x 0.6% of the Time, so a long delay wobbles more than a short one." },
    { "fxDelayModDepth", "Flutter: how far the pitch wobble reaches. 0 = off. Small amounts thicken the repeats; large "
                         "amounts give a chorused echo. The swing is proportional to the delay time: roughly 230 cents "
                         "x Depth x Time (in seconds) x Mod Rate setting (a 1/4 note at 120 BPM with Mod Rate 1 and "
                         "Depth 1 is about +-115 cents), so keep Depth low on long delays." },
    { "fxReverbMode", "Room = a small space that clears quickly. Hall = large and long. Plate = bright and dense, like "
                      "a metal plate. Shimmer = a large, bright hall made for the Shimmer knob." },
    { "fxReverbSize", "Size of the space. Larger = longer tail." },
    { "fxReverbMix", "Dry/wet balance." },
    { "fxReverbDamping", "How fast the highs fade in the tail. 0 = bright, 1 = dark and warm." },
    { "fxReverbWidth", "Stereo width of the tail. 0 = mono, 1 = full stereo." },
    { "fxReverbShimmer", "Feeds an octave-up copy into the tail for a rising, shimmering pad. 0 = off." },
    { "fxReverbPreDelay", "Gap before the tail starts (0..200 ms)." },
    { "fxReverbLowCut", "High-pass on the reverb only (20..1000 Hz). 20 Hz = off." },
    { "fxDistFocus", "Which part of the sound gets distorted. Left = the lows, right = the highs, center = everything. "
                     "Tape, Tube and Fuzz only." },
    { "fxDistType", "Tape = warm and soft. Tube = asymmetric crunch. Fuzz = hard, aggressive clipping. Bitcrusher = "
                    "digital lo-fi. Exciter = adds bright harmonics above a split frequency." },
    { "fxDistDrive", "How hard the sound is driven. Bitcrusher: fewer bits. Exciter: amount of added harmonics." },
    { "fxDistTone", "Brightness after the distortion: low = darker, high = brighter. Bitcrusher: higher = higher "
                    "sample rate. Exciter: split frequency (500..16000 Hz)." },
    { "fxDistMix", "Dry/wet balance." },
    { "fxDistAsymmetry", "Squashes one half of the waveform more than the other (-1..+1), adding even harmonics. 0 = "
                         "symmetric; the sign picks which half. Tape, Tube and Fuzz only." },
    { "fxCompThreshold", "Level (dB) above which the gain is reduced. Lower = more compression." },
    { "fxCompSidechainHpf", "High-pass on the detector only (20..500 Hz). 20 Hz = off." },
    { "fxCompRatio",
      "How strongly levels above the threshold are reduced. 1 = none, 20 = heavy; the top setting is a limiter." },
    { "fxCompAttack", "How fast it clamps down (0.1..200 ms). Fast = tighter; slow lets the attack punch through." },
    { "fxCompRelease", "How fast it lets go after the level drops (5..1000 ms)." },
    { "fxCompMakeup", "Gain after compression (-12..+24 dB) to restore loudness." },
    { "fxWahSens", "How strongly your playing dynamics move the filter. Higher = bigger sweeps." },
    { "fxWahMix", "Dry/wet balance." },
    { "fxWahMin", "Lowest filter frequency (80..2000 Hz), where it rests between notes." },
    { "fxWahRange", "How far above Min the filter can sweep (0..8000 Hz)." },
    { "fxWahReso", "Filter resonance. Higher = a peakier, more vocal quack." },
    { "fxWahAttack", "How fast the filter opens on a note (0.5..200 ms). Short = a sharp quack; long = the sweep "
                     "arrives after the attack." },
    { "fxWahRelease",
      "How fast the filter closes again (5..1000 ms). Short pumps on every note; long rides across a phrase." },
    { "fxPeqHpLpEn", "Turns the HPF and LPF bands on or off." },
    { "fxPeq1Freq", "HPF cutoff (20..800 Hz)." },
    { "fxPeq1Q", "HPF resonance. Higher = a peak at the cutoff." },
    { "fxPeq4Freq", "LPF cutoff (2000..18000 Hz)." },
    { "fxPeq4Q", "LPF resonance. Higher = a peak at the cutoff." },
    { "fxParaEqEn", "Turns the two mid bands (M1 / M2) on or off." },
    { "fxPeq2Freq", "Mid band 1 center frequency (80..4000 Hz)." },
    { "fxPeq2Gain", "Mid band 1 boost or cut (-18..+18 dB)." },
    { "fxPeq2Q", "Mid band 1 width. Higher Q = narrower." },
    { "fxPeq3Freq", "Mid band 2 center frequency (500..12000 Hz)." },
    { "fxPeq3Gain", "Mid band 2 boost or cut (-18..+18 dB)." },
    { "fxPeq3Q", "Mid band 2 width. Higher Q = narrower." },
    { "fxFilterType", "LP keeps the lows, HP keeps the highs, BP keeps a band around the cutoff. Filters the whole "
                      "patch after the voices." },
    { "fxFilterMix", "Dry/wet balance. 1 = fully filtered." },
    { "fxFilterCutoff", "Cutoff frequency in Hz. With LFO Depth at 0 this is a static tone control." },
    { "fxFilterReso", "Emphasis at the cutoff. Higher = more vocal and peaky." },
    { "fxFilterLfoRate", "Speed of the cutoff sweep (0..20 Hz). Needs Depth above 0." },
    { "fxFilterLfoDepth", "How far the LFO moves the cutoff. 0 = a static filter." },
};

// What generic value P of slot S means under each effect that has a P-th frame.
juce::String composedSlotText (int familyIndex)
{
    // The index counts from zero through all the parameters of one slot before it moves to the
    // next, while the text counts from one. Index kFramesPerSlot - 1 is therefore the last
    // parameter of slot 1, and index kFramesPerSlot is parameter 1 of slot 2.
    const int slot = familyIndex / CQ7Limits::kFramesPerSlot + 1;
    const int parameter = familyIndex % CQ7Limits::kFramesPerSlot + 1;

    // Collects one "effect = label" item for each kind that has a frame at this position. Kind 0
    // is left out, and a kind with fewer parameters returns null and adds nothing. frameFor counts
    // frames from zero, hence the parameter - 1. Items follow the order of the fxSlot choices, so
    // a kind added there shows up in these texts by itself.
    juce::StringArray items;
    for (int kind = 1; kind < CQ7Choices::fxSlot.size(); ++kind)
        if (auto* frame = CQ7Fx::frameFor (kind, parameter - 1))
            items.add (CQ7Choices::fxSlot[kind] + " = " + juce::String (frame->label));

    // Both results open with this, so even a parameter that does nothing tells the user which slot
    // and position it is.
    const auto lead = "Chain slot " + juce::String (slot) + ", parameter " + juce::String (parameter) + ". ";
    // When no kind has a frame at this position the list is empty, and the general sentence would
    // end in a bare colon.
    if (items.isEmpty())
        return lead + "No effect uses this many parameters, so it does nothing.";
    // With effects A and B whose frames here are labelled X and Y, the sentence ends in "A = X; B
    // = Y."
    return lead + "What it controls depends on the effect in this slot: " + items.joinIntoString ("; ") + ".";
}
} // namespace

// Hands out a reference to a single string that lives until the program ends, so a caller may hold
// on to it. get returns a copy instead, because its other texts are made during the call.
const juce::String& fallbackText()
{
    static const juce::String text ("No description available for this parameter yet.");
    return text;
}

// The checks run from the most specific source to the least: the row's own text, then the composed
// slot text, then the fallback. Their order matters, because a written text on a slot parameter
// must win over the composed one.
juce::String get (const juce::String& paramId)
{
    const auto* row = CQ7IDs::findRow (paramId);
    // An ID without a row is answered here, before anything below reads through the pointer.
    if (row == nullptr)
        return fallbackText();
    // A null help and an empty one are treated differently. Null means the row has no text of its
    // own and lets the family check below decide; an empty string ends the search at the fallback,
    // even for a slot parameter. The bytes are decoded as UTF-8, so row texts may contain
    // characters beyond ASCII.
    if (row->help != nullptr)
        return *row->help != 0 ? juce::String::fromUTF8 (row->help) : fallbackText();
    // The family is compared by its characters, as equal literals need not share an address, and
    // the null test has to come first because strcmp can't take a null pointer. The row's index
    // goes straight to composedSlotText, so the rows of this family must be numbered from zero,
    // slot after slot.
    if (row->family != nullptr && std::strcmp (row->family, "fxFrame") == 0)
        return composedSlotText (row->index);
    // Reached by rows that have no help and belong to another family or to none.
    return fallbackText();
}

// Maps a frame's key to its description. Iteration runs in key order, not in the slot order of
// kFrameTexts, so code that needs the slot order can't take it from here.
const std::map<juce::String, juce::String>& fxFrameTable()
{
    // The lambda runs on the first call only, and later calls return the same map. Since the map
    // is const and static, references to its texts stay valid until the program ends.
    static const std::map<juce::String, juce::String> table = []
    {
        std::map<juce::String, juce::String> texts;
        // emplace keeps the first text for a key, so a second row with the same key would be
        // dropped without notice. The texts go through the plain const char* constructor of
        // juce::String, which expects ASCII, unlike the UTF-8 decoding in get. New entries should
        // stay within ASCII, as the present ones do by writing +- for a tolerance.
        for (auto& [key, text] : kFrameTexts)
            texts.emplace (key, text);
        return texts;
    }();
    return table;
}
} // namespace CQ7ParamHelp
