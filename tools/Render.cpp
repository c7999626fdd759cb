// cq7_render: plays MIDI (a file, or a built-in phrase) through the instrument's first-run sound
// and writes the main output to a WAV file. Headless: no window, no audio device.

#include "RenderOptions.h"
#include "WavWriter.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <iostream>

namespace
{
struct TimedEvent
{
    double seconds;
    juce::MidiMessage message;
};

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

bool readMidiFile (const juce::File& file, std::vector<TimedEvent>& events)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream))
        return false;
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (auto* holder : *midi.getTrack (t))
            if (! holder->message.isMetaEvent() && ! holder->message.isSysEx())
                events.push_back ({ holder->message.getTimeStamp(), holder->message });
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedEvent& a, const TimedEvent& b) { return a.seconds < b.seconds; });
    return true;
}

int render (CaldrixAudioProcessor& processor, const RenderOptions& options)
{
    std::vector<TimedEvent> events;
    if (options.midiFile != juce::File())
    {
        if (! readMidiFile (options.midiFile, events))
        {
            std::cerr << "cq7_render: cannot read MIDI file " << options.midiFile.getFullPathName() << std::endl;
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
    const int block = options.blockSize;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    const auto lastEventSample = (juce::int64) std::ceil ((events.empty() ? 0.0 : events.back().seconds) * rate);
    const auto maxTailSamples = (juce::int64) std::ceil (options.maxTailSeconds * rate);
    const auto quietNeeded = (juce::int64) std::ceil (rate); // one second below -90 dBFS ends the tail
    constexpr float quietLevel = 3.1622776e-5f;              // -90 dBFS

    juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    std::vector<float> left, right;
    size_t nextEvent = 0;
    juce::int64 position = 0, quietRun = 0;
    int nonFinite = 0;

    while (position <= lastEventSample || (position - lastEventSample < maxTailSamples && quietRun < quietNeeded))
    {
        midi.clear();
        while (nextEvent < events.size())
        {
            const auto at = (juce::int64) std::llround (events[nextEvent].seconds * rate);
            if (at >= position + block)
                break;
            midi.addEvent (events[nextEvent].message, (int) std::max<juce::int64> (0, at - position));
            ++nextEvent;
        }

        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int i = 0; i < block; ++i)
        {
            const float l = buffer.getSample (0, i);
            const float r = buffer.getSample (1, i);
            if (! std::isfinite (l) || ! std::isfinite (r))
                ++nonFinite;
            left.push_back (l);
            right.push_back (r);
            const bool quiet = std::abs (l) < quietLevel && std::abs (r) < quietLevel;
            quietRun = (position + i > lastEventSample && quiet) ? quietRun + 1 : 0;
        }
        position += block;
    }
    processor.releaseResources();

    double sumSquares = 0.0;
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        for (float s : { left[i], right[i] })
            if (std::isfinite (s))
            {
                peak = std::max (peak, std::abs (s));
                sumSquares += (double) s * s;
            }
    const double rms = left.empty() ? 0.0 : std::sqrt (sumSquares / (2.0 * (double) left.size()));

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
