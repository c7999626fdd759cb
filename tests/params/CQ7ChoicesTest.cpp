/*
 * Pins the text, order and length of the choice lists, and checks the number tables that run
 * parallel to some of them. The first test compares each list with a written-out copy and a
 * separate count. The second derives the expected numbers from the list texts themselves, so a
 * label and its number can't drift apart. A deliberate change to a list therefore has to be made
 * here too, in the items and, if the length changes, in the count.
 */
#include "params/CQ7Choices.h"

#include <gtest/gtest.h>

namespace
{
// One row of the list test: the real list, the items it must hold, and a name that identifies the
// row in a failure message.
struct ListCase
{
    const char* name;
    // Refers to the real list without copying it, while the expected items below are the row's own
    // copy.
    const juce::StringArray& list;
    juce::StringArray items;
};
} // namespace

TEST (Choices, ListsHoldTheirItemsInOrder)
{
    using namespace CQ7Choices;
    // The comparison is exact in text and order, so renaming an item, changing its case or
    // swapping two neighbours fails the row even though the count still fits.
    const ListCase cases[] = {
        { "oscWave", oscWave, { "Saw", "Pulse", "Triangle", "Wavetable" } },
        { "wavetables", wavetables, { "Analog Saw",  "Analog Square", "Sine Stack",   "Triangle+", "Bell",
                                      "Formant Ah",  "Formant Oo",    "Spectral",     "Vocal Eh",  "Vocal Ee",
                                      "Detuned Saw", "Wavefolded",    "Reed",         "Hollow",    "Metallic",
                                      "Organ",       "Buzz",          "Pulse Narrow", "Glass",     "Sub Bass" } },
        { "subOctave", subOctave, { "-1 oct", "-2 oct" } },
        { "noiseColor", noiseColor, { "White", "Pink", "Breath" } },
        { "filterType", filterType, { "LP12", "LP24", "BP", "HP", "Notch", "Steiner", "Diode", "Ladder" } },
        { "filterRouting", filterRouting, { "Off", "Series", "Parallel" } },
        { "lfoShape",
          lfoShape,
          { "Sine", "Triangle", "Square", "S&H", "Ramp Up", "Ramp Down", "Exponential", "Step" } },
        { "lfoDest", lfoDest, { "Off", "Pitch", "Cutoff", "PW" } },
        { "voiceMode", voiceMode, { "Mono", "Legato" } },
        { "oversampling", oversampling, { "Off (1x)", "2x", "4x" } },
        { "polyVoices", polyVoices, { "1", "4", "8", "16" } },
        { "engines", engines, { "Subtractive", "FM", "KarplusStrong", "Granular", "Additive", "Modal", "Wavetable" } },
        { "modalStructures", modalStructures, { "Bar", "Membrane", "Tube", "Bowl", "String" } },
        { "modalMaterials", modalMaterials, { "Wood", "Metal", "Glass", "Nylon", "Skin" } },
        { "modalExciters", modalExciters, { "Strike", "Pluck", "Bow", "Blow" } },
        { "ksExciteType", ksExciteType, { "Noise", "Pluck", "Bow" } },
        { "grSources",
          grSources,
          { "Pad", "Bell", "Noise Tone", "Choir", "Metallic", "Wood", "Wind", "Drone", "Vocal Pad",
            "Glass Resonator" } },
        { "grEnvShapes", grEnvShapes, { "Hann", "Tukey", "Triangle" } },
        { "addPresets",
          addPresets,
          { "Saw", "Square", "Bell", "Organ", "Formant Ah", "Hollow", "Brass", "Glass", "Pad Wash", "Vox Choir",
            "Sine Stack", "Detuned Organ" } },
        { "fmAlgos",
          fmAlgos,
          { "1: Stack", "2: Dual Stack", "3: 3x2-op", "4: Heavy Mod", "5: Y Split", "6: Fork", "7: All Parallel",
            "8: Twin+Solo" } },
        { "modSources",
          modSources,
          { "Off", "LFO", "FilterEnv", "AmpEnv", "Velocity", "Aftertouch", "ModWheel", "KeyTrack", "Random", "LFO2",
            "Env 3", "EnvFollow" } },
        { "modDestinations",
          modDestinations,
          { "Off", "Pitch", "Cutoff", "Resonance", "Osc1 Pitch", "Osc2 Pitch", "Osc Mix", "WT1 Pos", "WT2 Pos",
            "Drive Amt", "FM Fbk", "LFO Amt", "Sub Lvl", "Noise Lvl", "Pan", "Vol" } },
        { "voiceSteal", voiceSteal, { "Oldest", "LowestVel", "HighestNote" } },
        { "syncTime", syncTime, { "1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2" } },
        { "syncTimeOrOff", syncTimeOrOff, { "Off", "1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2" } },
        { "driveType", driveType, { "Tape", "Tube", "Transistor", "Fuzz" } },
        { "modFxType", modFxType, { "Chorus", "Flanger", "Phaser" } },
        { "reverbMode", reverbMode, { "Room", "Hall", "Plate", "Shimmer" } },
        { "fxSlot",
          fxSlot,
          { "None", "Modulation", "Delay", "Reverb", "Distortion", "Compressor", "Auto-Wah", "EQ", "Filter" } },
        { "fxSlotShort", fxSlotShort, { "-", "MOD", "DLY", "VERB", "DIST", "COMP", "WAH", "EQ", "FILT" } },
        { "fxFilterType", fxFilterType, { "LP", "HP", "BP" } },
        { "distortionTypes", distortionTypes, { "Tape", "Tube", "Fuzz", "Bitcrusher", "Exciter" } },
        { "unisonVoices", unisonVoices, { "1", "3", "5", "7" } },
        { "arpMode", arpMode, { "Up", "Down", "UpDown", "Random" } },
        { "arpOctaves", arpOctaves, { "1", "2", "3", "4" } },
        { "partOutputs",
          partOutputs,
          { "Main", "Part 1", "Part 2", "Part 3", "Part 4", "Part 5", "Part 6", "Part 7", "Part 8", "Part 9", "Part 10",
            "Part 11", "Part 12", "Part 13", "Part 14", "Part 15", "Part 16" } },
    };
    // Sizes in the same order as the cases above, so the second entry, 20, belongs to
    // "wavetables". They catch an item dropped from both the real list and its copy.
    const int counts[] = { 4,  20, 2,  3,  8, 3, 8, 4, 2, 3, 4, 7, 5, 5, 4, 3, 10, 3,
                           12, 8,  12, 16, 3, 6, 7, 4, 3, 4, 9, 9, 3, 5, 4, 4, 4,  17 };

    // Fatal and placed before the loop because the same index reads both arrays. A new case needs
    // its count at the same position and a higher number here.
    ASSERT_EQ (std::size (cases), 36u);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto& c = cases[i];
        EXPECT_EQ (c.list.size(), counts[i]) << c.name;
        EXPECT_EQ (c.list, c.items) << c.name;
    }
}

TEST (Choices, DerivedListsAndNumbers)
{
    using namespace CQ7Choices;
    // "Off" takes index 0, which moves the synced times up by one: "1/4" is item 3 of the plain
    // list and item 4 of the list with "Off".
    for (int k = 0; k < syncTime.size(); ++k)
        EXPECT_EQ (syncTimeOrOff[k + 1], syncTime[k]);

    // The sizes have to agree before the loop, since one index reads both the labels and the voice
    // numbers; label "16" must stand beside the number 16.
    ASSERT_EQ ((int) polyVoicesCount.size(), polyVoices.size());
    for (int i = 0; i < polyVoices.size(); ++i)
        EXPECT_EQ (polyVoicesCount[(size_t) i], polyVoices[i].getIntValue());

    ASSERT_EQ ((int) unisonVoiceCount.size(), unisonVoices.size());
    for (int i = 0; i < unisonVoices.size(); ++i)
        EXPECT_EQ (unisonVoiceCount[(size_t) i], unisonVoices[i].getIntValue());

    // Beats per sync item: a quarter note is one beat, "D" is dotted.
    ASSERT_EQ ((int) syncBeats.size(), syncTime.size());
    // The expected beats come from the label. For "1/8D" the text after the slash is "8D", whose
    // leading digits read as 8, and 4 / 8 * 1.5 gives 0.75 beats; "1/16" gives 0.25.
    for (int i = 0; i < syncTime.size(); ++i)
    {
        const auto item = syncTime[i];
        const float denominator = (float) item.fromFirstOccurrenceOf ("/", false, false).getIntValue();
        const float beats = 4.0f / denominator * (item.endsWith ("D") ? 1.5f : 1.0f);
        EXPECT_FLOAT_EQ (syncBeats[(size_t) i], beats) << item;
    }
}
