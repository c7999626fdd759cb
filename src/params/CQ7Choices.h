/*
 * Holds the item texts of the choice parameters and, for some lists, the numbers their items stand
 * for. The lists are initialised in the order written, so one that is built from another must come
 * after it. Two builders make the lists that depend on something else: one puts an item in front
 * of an existing list, the other names the parts up to the limit. Lists and number tables that
 * describe the same items are matched by index alone, so they have to change together.
 */
#pragma once

#include "CQ7Limits.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// The shared choice lists. A choice parameter stores the index of one item, so the order of the
// items is part of every saved sound: items are never inserted, removed or moved.
// Each list is one object for the whole module, built once before any instance exists.
namespace CQ7Choices
{
namespace detail
{
// Returns a new list and leaves the given one as it was; each of its items ends up one index
// higher.
inline juce::StringArray prepend (const char* first, const juce::StringArray& rest)
{
    juce::StringArray items { first };
    items.addArray (rest);
    return items;
}

// Item 0 is "Main" and item n is part n, giving kNumParts + 1 items. Raising the limit adds items
// at the end, so lower indices keep their meaning.
inline juce::StringArray makePartOutputs()
{
    juce::StringArray items { "Main" };
    for (int n = 1; n <= CQ7Limits::kNumParts; ++n)
        items.add ("Part " + juce::String (n));
    return items;
}
} // namespace detail

inline const juce::StringArray oscWave { "Saw", "Pulse", "Triangle", "Wavetable" };
inline const juce::StringArray wavetables { "Analog Saw",  "Analog Square", "Sine Stack",   "Triangle+", "Bell",
                                            "Formant Ah",  "Formant Oo",    "Spectral",     "Vocal Eh",  "Vocal Ee",
                                            "Detuned Saw", "Wavefolded",    "Reed",         "Hollow",    "Metallic",
                                            "Organ",       "Buzz",          "Pulse Narrow", "Glass",     "Sub Bass" };
inline const juce::StringArray subOctave { "-1 oct", "-2 oct" };
inline const juce::StringArray noiseColor { "White", "Pink", "Breath" };
inline const juce::StringArray filterType { "LP12", "LP24", "BP", "HP", "Notch", "Steiner", "Diode", "Ladder" };
inline const juce::StringArray filterRouting { "Off", "Series", "Parallel" };
inline const juce::StringArray lfoShape { "Sine",    "Triangle",  "Square",      "S&H",
                                          "Ramp Up", "Ramp Down", "Exponential", "Step" };
inline const juce::StringArray lfoDest { "Off", "Pitch", "Cutoff", "PW" };
inline const juce::StringArray voiceMode { "Mono", "Legato" };
// The index is not the factor: items 0, 1 and 2 are 1x, 2x and 4x.
inline const juce::StringArray oversampling { "Off (1x)", "2x", "4x" };
// Item 2 reads "8" and polyVoicesCount[2] is 8; the text and the number must agree.
inline const juce::StringArray polyVoices { "1", "4", "8", "16" };
// "Wavetable" is item 6 here but item 3 of oscWave, so an index has meaning only with its own
// list.
inline const juce::StringArray engines { "Subtractive", "FM",    "KarplusStrong", "Granular",
                                         "Additive",    "Modal", "Wavetable" };
inline const juce::StringArray modalStructures { "Bar", "Membrane", "Tube", "Bowl", "String" };
inline const juce::StringArray modalMaterials { "Wood", "Metal", "Glass", "Nylon", "Skin" };
inline const juce::StringArray modalExciters { "Strike", "Pluck", "Bow", "Blow" };
inline const juce::StringArray ksExciteType { "Noise", "Pluck", "Bow" };
inline const juce::StringArray grSources { "Pad",  "Bell", "Noise Tone", "Choir",     "Metallic",
                                           "Wood", "Wind", "Drone",      "Vocal Pad", "Glass Resonator" };
inline const juce::StringArray grEnvShapes { "Hann", "Tukey", "Triangle" };
inline const juce::StringArray addPresets { "Saw",   "Square", "Bell",     "Organ",     "Formant Ah", "Hollow",
                                            "Brass", "Glass",  "Pad Wash", "Vox Choir", "Sine Stack", "Detuned Organ" };
// The number in the text is one more than the index: "1: Stack" is item 0.
inline const juce::StringArray fmAlgos { "1: Stack",   "2: Dual Stack", "3: 3x2-op",       "4: Heavy Mod",
                                         "5: Y Split", "6: Fork",       "7: All Parallel", "8: Twin+Solo" };
// Related sources are not neighbours ("LFO" is 1, "LFO2" is 9), and sorting them would change what
// stored indices select.
inline const juce::StringArray modSources { "Off",      "LFO",      "FilterEnv", "AmpEnv", "Velocity", "Aftertouch",
                                            "ModWheel", "KeyTrack", "Random",    "LFO2",   "Env 3",    "EnvFollow" };
// Items 0 to 2 match lfoDest, but item 3 is "Resonance" here and "PW" there, so the two lists are
// not interchangeable.
inline const juce::StringArray modDestinations { "Off",        "Pitch",      "Cutoff",  "Resonance",
                                                 "Osc1 Pitch", "Osc2 Pitch", "Osc Mix", "WT1 Pos",
                                                 "WT2 Pos",    "Drive Amt",  "FM Fbk",  "LFO Amt",
                                                 "Sub Lvl",    "Noise Lvl",  "Pan",     "Vol" };
inline const juce::StringArray voiceSteal { "Oldest", "LowestVel", "HighestNote" };
inline const juce::StringArray syncTime { "1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2" };
// Needs syncTime to be built already. "Off" takes index 0, so an item's length is at
// syncBeats[index - 1]: item 4, "1/4", is syncBeats[3], 1.0.
inline const juce::StringArray syncTimeOrOff = detail::prepend ("Off", syncTime);
inline const juce::StringArray driveType { "Tape", "Tube", "Transistor", "Fuzz" };
inline const juce::StringArray modFxType { "Chorus", "Flanger", "Phaser" };
inline const juce::StringArray reverbMode { "Room", "Hall", "Plate", "Shimmer" };
inline const juce::StringArray fxSlot { "None",       "Modulation", "Delay", "Reverb", "Distortion",
                                        "Compressor", "Auto-Wah",   "EQ",    "Filter" };
// Short names for fxSlot, index for index: item 4 is "DIST" here and "Distortion" there.
inline const juce::StringArray fxSlotShort { "-", "MOD", "DLY", "VERB", "DIST", "COMP", "WAH", "EQ", "FILT" };
// "HP" is item 1 here but item 3 of filterType.
inline const juce::StringArray fxFilterType { "LP", "HP", "BP" };
// Not the order of driveType: "Fuzz" is item 2 here and item 3 there.
inline const juce::StringArray distortionTypes { "Tape", "Tube", "Fuzz", "Bitcrusher", "Exciter" };
inline const juce::StringArray unisonVoices { "1", "3", "5", "7" };
inline const juce::StringArray arpMode { "Up", "Down", "UpDown", "Random" };
inline const juce::StringArray arpOctaves { "1", "2", "3", "4" };
inline const juce::StringArray partOutputs = detail::makePartOutputs();

// What some items stand for, index for index.
inline constexpr std::array<std::int32_t, 4> polyVoicesCount { 1, 4, 8, 16 };
// Goes with unisonVoices. A value left out of the braces would still compile and read as 0.
inline constexpr std::array<std::int32_t, 4> unisonVoiceCount { 1, 3, 5, 7 };
// Indexed by syncTime, not syncTimeOrOff. A "D" item lasts one and a half times its plain length:
// "1/8" is 0.5 and "1/8D" is 0.75.
inline constexpr std::array<float, 6> syncBeats { 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f }; // quarter notes
} // namespace CQ7Choices
