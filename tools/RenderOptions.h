#pragma once

#include <juce_core/juce_core.h>

// Command line of the offline host.
struct RenderOptions
{
    juce::File midiFile; // empty: the built-in phrase
    juce::File outputFile { juce::File::getCurrentWorkingDirectory().getChildFile ("cq7-phrase.wav") };
    double sampleRate = 48000.0;
    int blockSize = 512;
    double maxTailSeconds = 10.0;
    bool allParts = false; // every part without a sound plays its defaults
    bool help = false;

    // Reads argv; returns an error text, or an empty string when the options are usable.
    juce::String parse (int argc, char* argv[]);

    static juce::String usage();
};
