#pragma once

#include "BankCheck.h"
#include "CQ7Limits.h"

#include <juce_core/juce_core.h>

// Command line of the offline host.
struct RenderOptions
{
    juce::File midiFile; // empty: the built-in phrase
    juce::File outputFile { juce::File::getCurrentWorkingDirectory().getChildFile ("cq7-phrase.wav") };
    double sampleRate = 48000.0;
    int blockSize = 512;
    double maxTailSeconds = 10.0;
    // The latest time an event of the MIDI file may have.
    double maxSeconds = CQ7Limits::kRenderDefaultMaxSeconds;
    bool allParts = false;   // every part without a sound plays its defaults
    int preset = 0;          // 1..116: that factory sound on part 1, on the standard phrase or the MIDI file
    bool allPresets = false; // every factory sound in turn on the standard phrase, with checks
    juce::File bankSource;   // with --preset: read the sound from this .bank file instead
    juce::File wavFolder;    // with --all-presets: one WAV per sound here
    juce::File reportFile;   // with --all-presets: the figures of every sound, one line each
    juce::File checkReport;  // judge such a report without rendering
    double levelWindowDb = BankCheck::kLoudnessWindowDb;
    bool outputGiven = false;
    bool help = false;

    // Reads argv; returns an error text, or an empty string when the options are usable.
    juce::String parse (int argc, char* argv[]);

    // A factory sound (or all of them) in place of the first-run sound, or a report to judge.
    bool presetMode() const { return preset > 0 || allPresets || checkReport != juce::File(); }

    static juce::String usage();
};
