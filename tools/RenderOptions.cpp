/*
 * Turns the command line of the offline host into a filled RenderOptions, or into an error text
 * that main prints ahead of the usage text. parse works in two stages: a loop converts and
 * range-checks one option at a time, then a group of checks judges combinations, which is possible
 * only once the whole line has been read. Fields that the command line does not name keep the
 * struct's defaults. For the optional files an empty File, and for preset a 0, stand for "not
 * given", and both the combination checks and presetMode() rely on that.
 */
#include "RenderOptions.h"

#include "CQ7Limits.h"

juce::String RenderOptions::usage()
{
    // The limits and defaults in this text are literals, while parse and the struct take several
    // of them from CQ7Limits and BankCheck. Changing one of those constants means changing the
    // text here too.
    return "usage: cq7_render [options]\n"
           "Renders MIDI through CQ-7's first-run sound to a stereo WAV file (32-bit float) of the main output.\n"
           "\n"
           "  --midi FILE      standard MIDI file to play (default: a built-in short phrase; with\n"
           "                   --preset, the standard phrase); a regular file of at most 1 MB\n"
           "  --max-seconds S  latest time an event of the MIDI file may have, 1..3600 (default 600);\n"
           "                   a file that runs longer is refused\n"
           "  --out FILE       WAV file to write (default: cq7-phrase.wav in the current folder)\n"
           "  --rate HZ        sample rate, 8000..384000 (default 48000)\n"
           "  --block N        block size in samples, 1..8192 (default 512)\n"
           "  --tail SECONDS   longest tail after the last event, 0..60 (default 10); the tail stops\n"
           "                   earlier once the output has stayed below -90 dBFS for a second\n"
           "  --all-parts      every part that holds no sound plays at its default settings\n"
           "                   (default: they stay silent)\n"
           "  --preset N       play factory sound N (1..116) on part 1 over the standard phrase (C4 for\n"
           "                   1 s, then C3+G3+E4 for 2 s, then 2 s of release) or the --midi file, at\n"
           "                   the --rate; writes a WAV only with --out; prints loudness, peak, RMS,\n"
           "                   onset, balance, the held C4's fundamental (standard phrase only) and\n"
           "                   the render time\n"
           "  --bank-source FILE  with --preset: take sound N from this .bank file (authoring source)\n"
           "  --all-presets    play every factory sound in turn on the standard phrase; checks that each\n"
           "                   is finite, not silent (peak above -40 dBFS) and below 0.95, that its\n"
           "                   first output (-120 dBFS) comes within 3 ms of the note (granular sounds\n"
           "                   excepted) and that a designed sound's loudness (integrated LUFS) lies\n"
           "                   within the level window of the bank's median; prints each sound's\n"
           "                   loudness, onset, left-right balance and fundamental\n"
           "  --wav-dir DIR    with --all-presets: write one WAV per sound into DIR\n"
           "  --report FILE    with --all-presets: write every sound's figures to FILE (tab-separated)\n"
           "  --check-report FILE  judge a report written by --report, without rendering\n"
           "  --level-window DB    loudness window around the median, above 0, at most 40 (default 6)\n"
           "  --help           this text\n"
           "\n"
           "Prints peak, RMS and the count of non-finite samples; exits non-zero on non-finite output\n"
           "(and, with --all-presets, on any failed check).\n";
}

// Fields are filled as the loop goes, so after an error the options read earlier stay set; main
// exits with 2 then and uses none of them. A repeated option overwrites the earlier value: --block
// 64 --block 256 leaves 256.
juce::String RenderOptions::parse (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Advances i, so the loop does not meet the value again as an option. The next argument is
        // taken whatever it looks like: in "--midi --out" the file is named --out. At the end of
        // argv the result is an empty string, which converts to 0 as a number; --preset, --rate
        // and --block refuse that.
        auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--help" || arg == "-h")
        {
            // Does not end the loop: a bad option further on still returns an error, which main
            // reports instead of the help.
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
            // A relative path is resolved against the working directory; getChildFile takes an
            // absolute one as it stands.
            midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else if (arg == "--max-seconds")
        {
            maxSeconds = value().getDoubleValue();
            // The range is tested in negated form because both comparisons are false for NaN, so
            // it is refused too. Written as "below 1 or above the limit", the test would let NaN
            // through. The other floating-point options do the same.
            if (! (maxSeconds >= 1.0 && maxSeconds <= CQ7Limits::kRenderMaxSeconds))
                return "--max-seconds must be 1.." + juce::String ((int) CQ7Limits::kRenderMaxSeconds);
        }
        else if (arg == "--out")
        {
            const auto path = value();
            if (path.isEmpty())
                return "--out needs a file";
            outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            // outputFile has a default, so its value cannot tell whether the user named a file;
            // this flag can.
            outputGiven = true;
        }
        else if (arg == "--preset")
        {
            preset = value().getIntValue();
            // Text without a leading number converts to 0 and fails here, which keeps 0 free to
            // mean that no preset was asked for.
            if (preset < 1 || preset > CQ7Limits::kFactoryPresetCount)
                return "--preset must be 1.." + juce::String (CQ7Limits::kFactoryPresetCount);
        }
        else if (arg == "--all-presets")
        {
            allPresets = true;
        }
        else if (arg == "--bank-source")
        {
            const auto path = value();
            if (path.isEmpty())
                return "--bank-source needs a file";
            bankSource = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            if (! bankSource.existsAsFile())
                return "no file at " + bankSource.getFullPathName();
        }
        else if (arg == "--wav-dir")
        {
            const auto path = value();
            if (path.isEmpty())
                return "--wav-dir needs a folder";
            wavFolder = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else if (arg == "--report" || arg == "--check-report")
        {
            const auto path = value();
            if (path.isEmpty())
                return arg + " needs a file";
            (arg == "--report" ? reportFile : checkReport) =
                juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else if (arg == "--level-window")
        {
            levelWindowDb = value().getDoubleValue();
            if (! (levelWindowDb > 0.0 && levelWindowDb <= 40.0))
                return "--level-window must be above 0 and at most 40";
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
    // Checked after the loop so that the order of options does not matter: --bank-source may come
    // before or after its --preset.
    if (bankSource != juce::File() && preset == 0)
        return "--bank-source needs --preset N";
    if (allPresets && preset > 0)
        return "--all-presets and --preset exclude each other";
    if (allPresets && midiFile != juce::File())
        return "--midi goes with --preset N, not with --all-presets";
    if (reportFile != juce::File() && ! allPresets)
        return "--report goes with --all-presets";
    if (checkReport != juce::File() && (allPresets || preset > 0))
        return "--check-report judges a written report and renders nothing: use it without --preset or --all-presets";
    return {};
}
