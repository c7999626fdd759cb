// cq7_render: plays MIDI (a file, or a built-in phrase) through the instrument's first-run sound
// and writes the main output to a WAV file; or plays factory sounds on a standard phrase.
// Headless: no window, no audio device.

#include "MidiFileReader.h"
#include "OfflineHost.h"
#include "PhraseAnalysis.h"
#include "PresetRender.h"
#include "RenderOptions.h"
#include "WavWriter.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <iostream>

namespace
{
using OfflineHost::TimedEvent;

// A short phrase on channel 1: a rising arpeggio, then a held chord.
std::vector<TimedEvent> builtInPhrase()
{
    std::vector<TimedEvent> events;
    const double beat = 0.5; // 120 BPM
    const int arpeggio[] = { 60, 64, 67, 72, 76, 72, 67, 64 };
    for (int i = 0; i < 8; ++i)
    {
        events.push_back ({ i * beat, juce::MidiMessage::noteOn (1, arpeggio[i], (juce::uint8) 96) });
        events.push_back ({ i * beat + beat * 0.9, juce::MidiMessage::noteOff (1, arpeggio[i]) });
    }
    for (int note : { 48, 55, 60, 64, 71 })
    {
        events.push_back ({ 8 * beat, juce::MidiMessage::noteOn (1, note, (juce::uint8) 84) });
        events.push_back ({ 12 * beat, juce::MidiMessage::noteOff (1, note) });
    }
    return events;
}

int render (CaldrixAudioProcessor& processor, const RenderOptions& options)
{
    std::vector<TimedEvent> events;
    if (options.midiFile != juce::File())
    {
        const auto error = MidiFileReader::read (options.midiFile, options.maxSeconds, events);
        if (error.isNotEmpty())
        {
            std::cerr << "cq7_render: " << error << std::endl;
            return 2;
        }
    }
    else
    {
        events = builtInPhrase();
    }

    // The start-up task has run by now: part 1 plays what a first load plays.
    const auto name = processor.getPartName (0);
    std::cout << "cq7_render: part 1 plays \"" << (name.isNotEmpty() ? name : juce::String ("(no sound)")) << "\""
              << std::endl;
    if (options.allParts)
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
            if (auto* part = processor.getPart (p); part != nullptr && ! part->assigned.load())
                part->assigned.store (true);

    const double rate = options.sampleRate;
    const auto take = OfflineHost::play (processor, events, rate, options.blockSize, 0.0, options.maxTailSeconds);
    const auto& left = take.left;
    const auto& right = take.right;
    const auto levels = PhraseAnalysis::levels (left, right);
    const auto peak = levels.peak;
    const auto rms = levels.rms;
    const auto nonFinite = levels.nonFinite;

    if (! WavWriter::writeStereoFloat (options.outputFile, left, right, rate))
    {
        std::cerr << "cq7_render: cannot write " << options.outputFile.getFullPathName() << std::endl;
        return 2;
    }

    std::cout << "cq7_render: wrote " << options.outputFile.getFullPathName() << " ("
              << juce::String ((double) left.size() / rate, 2) << " s at " << rate << " Hz)" << std::endl
              << "  peak " << juce::String (peak, 6) << " (" << juce::String (juce::Decibels::gainToDecibels (peak), 1)
              << " dBFS), RMS " << juce::String (rms, 6) << ", non-finite samples " << nonFinite << std::endl;
    return nonFinite == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    RenderOptions options;
    const auto error = options.parse (argc, argv);
    if (error.isNotEmpty())
    {
        std::cerr << "cq7_render: " << error << "\n\n" << RenderOptions::usage();
        return 2;
    }
    if (options.help)
    {
        std::cout << RenderOptions::usage();
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    if (options.presetMode())
        return PresetRender::run (options);

    auto processor = std::make_unique<CaldrixAudioProcessor>();

    // Queued after the processor's start-up task, so that runs first.
    int result = 0;
    juce::MessageManager::callAsync (
        [&]
        {
            result = render (*processor, options);
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    juce::MessageManager::getInstance()->runDispatchLoop();
    processor.reset();
    return result;
}
