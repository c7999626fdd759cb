#include "RenderOptions.h"

juce::String RenderOptions::usage()
{
    return "usage: cq7_render [options]\n"
           "Renders MIDI through CQ-7's first-run sound to a stereo WAV file (32-bit float) of the main output.\n"
           "\n"
           "  --midi FILE      standard MIDI file to play (default: a built-in short phrase)\n"
           "  --out FILE       WAV file to write (default: cq7-phrase.wav in the current folder)\n"
           "  --rate HZ        sample rate, 8000..384000 (default 48000)\n"
           "  --block N        block size in samples, 1..8192 (default 512)\n"
           "  --tail SECONDS   longest tail after the last event, 0..60 (default 10); the tail stops\n"
           "                   earlier once the output has stayed below -90 dBFS for a second\n"
           "  --all-parts      every part that holds no sound plays at its default settings\n"
           "                   (default: they stay silent)\n"
           "  --help           this text\n"
           "\n"
           "Prints peak, RMS and the count of non-finite samples; exits non-zero on non-finite output.\n";
}

juce::String RenderOptions::parse (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--help" || arg == "-h")
        {
            help = true;
        }
        else if (arg == "--all-parts")
        {
            allParts = true;
        }
        else if (arg == "--midi")
        {
            const auto path = value();
            if (path.isEmpty())
                return "--midi needs a file";
            midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            if (! midiFile.existsAsFile())
                return "no MIDI file at " + midiFile.getFullPathName();
        }
        else if (arg == "--out")
        {
            const auto path = value();
            if (path.isEmpty())
                return "--out needs a file";
            outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else if (arg == "--rate")
        {
            sampleRate = value().getDoubleValue();
            if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
                return "--rate must be 8000..384000";
        }
        else if (arg == "--block")
        {
            blockSize = value().getIntValue();
            if (blockSize < 1 || blockSize > 8192)
                return "--block must be 1..8192";
        }
        else if (arg == "--tail")
        {
            maxTailSeconds = value().getDoubleValue();
            if (! (maxTailSeconds >= 0.0 && maxTailSeconds <= 60.0))
                return "--tail must be 0..60";
        }
        else
        {
            return "unknown option " + arg;
        }
    }
    return {};
}
