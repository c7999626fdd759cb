/*
 * Plays factory or bank-file sounds through the offline host, measures each take and turns the
 * figures into printed lines and an exit code. Both rendering routes, one sound or the whole
 * factory bank, build jobs that are played in turn from the message loop, with each result stored
 * in its job. The whole-bank route then passes its figures to the same loudness and onset checks
 * that a saved report goes through without rendering. The exit code is 0 for success, 1 for a
 * failed check or output, and 2 for input that could not be had.
 */
#include "PresetRender.h"

#include "BankCheck.h"
#include "MidiFileReader.h"
#include "OfflineHost.h"
#include "PhraseAnalysis.h"
#include "WavWriter.h"

#include "BankSource.h"
#include "params/CQ7Choices.h"
#include "presets/CQ7FactoryPresets.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string_view>

namespace PresetRender
{
namespace
{
// The standard phrase: C4 alone for 1 s, then C3+G3+E4 for 2 s, then 2 s of release.
constexpr double kChordStart = 1.0, kChordEnd = 3.0, kLength = 5.0;

// The list must be in time order for the host. At 1 s the C4's note-off stands before the chord's
// note-ons, and events at the same sample are sent in list order, so the C4 is released first.
std::vector<OfflineHost::TimedEvent> standardPhrase()
{
    std::vector<OfflineHost::TimedEvent> events;
    events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    events.push_back ({ kChordStart, juce::MidiMessage::noteOff (1, 60) });
    for (int note : { 48, 55, 64 })
        events.push_back ({ kChordStart, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
    for (int note : { 48, 55, 64 })
        events.push_back ({ kChordEnd, juce::MidiMessage::noteOff (1, note) });
    return events;
}

// The note's output starts at the first sample at or above -120 dBFS: a slow attack rises past it
// at once, while a sound held back stays at exact zero until it speaks.
constexpr float kFirstOutputLevel = 1.0e-6f;

// What each sound plays: the standard phrase or a MIDI file's events, at a rate.
struct Phrase
{
    // The defaults describe the standard phrase; phraseFor overwrites only what the options
    // change.
    std::vector<OfflineHost::TimedEvent> events = standardPhrase();
    double sampleRate = 48000.0;
    double minSeconds = kLength; // the standard phrase has a fixed length and no tail
    double tailSeconds = 0.0;
    bool standard = true; // the held C4 is there to measure

    // The first note's start: onsets count from it.
    double firstNoteSeconds() const
    {
        // The first note-on in the list is the earliest, as the events are in time order. A
        // note-on with velocity 0 counts as a note-off here, and a phrase without notes counts
        // from 0.
        for (const auto& event : events)
            if (event.message.isNoteOn())
                return event.seconds;
        return 0.0;
    }
};

// The phrase the options ask for, or why it cannot be had.
juce::String phraseFor (const RenderOptions& options, Phrase& phrase)
{
    phrase.sampleRate = options.sampleRate;
    // Without a MIDI file the standard phrase stays and only its sample rate has changed. An empty
    // string means success.
    if (options.midiFile == juce::File())
        return {};
    phrase.standard = false;
    // With no minimum length, the file's last event ends the body of the take, and the tail then
    // runs until the output is quiet or the limit is reached.
    phrase.minSeconds = 0.0;
    phrase.tailSeconds = options.maxTailSeconds;
    return MidiFileReader::read (options.midiFile, options.maxSeconds, phrase.events);
}

// Categories whose sounds have a clear pitch on the held C4.
bool isPitched (const juce::String& category)
{
    // The comparison is case-sensitive, and a sound without tags has an empty category, so it is
    // not checked for pitch.
    return juce::StringArray { "bass", "lead", "keys", "pluck", "brass", "ensemble", "pad" }.contains (category);
}

bool isGranular (const CQ7FactoryPresets::Entry& entry)
{
    // A choice is stored as a number, so it is compared with the position of the name in the list
    // of engines. The first \"engine\" value decides; an entry without one counts as not granular.
    for (const auto& [id, value] : entry.params)
        if (std::string_view (id) == "engine")
            return juce::roundToInt (value) == CQ7Choices::engines.indexOf ("Granular");
    return false;
}

struct Result
{
    int number = 0;
    juce::String name, category;
    PhraseAnalysis::Levels levels;
    double loudness = -200.0; // integrated LUFS of the whole phrase
    double onsetMs = 0.0;     // first output after the first note's start
    bool granular = false;
    double pitch = 0.0;         // Hz of the held C4, 0 when none found
    double renderSeconds = 0.0; // wall time of the render
    // Stays true when no file was asked for, so callers can test it without knowing whether one
    // was.
    bool wroteWav = true;

    BankCheck::Figures figures() const
    {
        // Filled by position, so the order must follow the members of BankCheck::Figures. The
        // balance is a difference in decibels: left 0.2 and right 0.1 give about +6 dB, and a
        // silent channel counts as -200 dB.
        return { number,
                 name.toStdString(),
                 granular,
                 loudness,
                 pitch,
                 onsetMs,
                 PhraseAnalysis::decibels (levels.leftRms) - PhraseAnalysis::decibels (levels.rightRms) };
    }
};

// A sound read from a .bank file, kept alive with the texts its entry points at.
struct SourceSound
{
    // The entry must point into this copy of the source and not into the list it came from.
    // Copying the whole struct would leave the new entry pointing at the old strings, so it is
    // filled in place.
    BankSource::Entry source;
    CQ7FactoryPresets::Entry entry;
    std::vector<std::string> ids;
};

// Plays one sound on the processor, on the message thread after the instance's start-up task.
Result renderOn (CaldrixAudioProcessor& processor, const CQ7FactoryPresets::Entry& entry, int number,
                 const juce::File& wav, const Phrase& phrase)
{
    Result result;
    result.number = number;
    result.name = juce::String::fromUTF8 (entry.name);
    // The first tag serves as the category, so the order of an entry's tags matters.
    result.category = entry.tags.empty() ? juce::String() : juce::String::fromUTF8 (entry.tags.front());
    result.granular = isGranular (entry);

    // The sound replaces the first-run sound of part 1, as a preset load does.
    processor.setEditedPart (0);
    processor.applyAISound (PresetStore::soundOf (entry), true);
    processor.setPartName (0, result.name);

    // Times the host's whole run, preparing and releasing included, but neither loading the sound
    // nor analysing the take.
    const auto started = std::chrono::steady_clock::now();
    const auto take =
        OfflineHost::play (processor, phrase.events, phrase.sampleRate, 512, phrase.minSeconds, phrase.tailSeconds);
    result.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    result.levels = PhraseAnalysis::levels (take.left, take.right);
    result.loudness = PhraseAnalysis::integratedLoudness (take.left, take.right, take.sampleRate);
    // With the first note at 1.5 s and the first output at sample 72096 of a 48 kHz take, this
    // gives 1502 - 1500 = 2 ms. A take that never reaches the level yields its full length, so a
    // silent standard phrase reads 5000 ms and breaks the onset limit unless the sound is
    // granular.
    result.onsetMs =
        1000.0 * (double) PhraseAnalysis::firstAtLevel (take.left, take.right, kFirstOutputLevel) / take.sampleRate -
        1000.0 * phrase.firstNoteSeconds();
    // From 0.15 s to 0.75 s the C4 sounds alone: the span skips the start of the note and ends
    // before the chord enters at 1 s. A MIDI file promises no such note, so its pitch stays 0.
    if (phrase.standard)
        result.pitch =
            PhraseAnalysis::detectPitch (take.left, take.right, take.sampleRate, (std::size_t) (0.15 * take.sampleRate),
                                         (std::size_t) (0.75 * take.sampleRate));
    // A default-constructed File means that no file was asked for, here and in the options.
    if (wav != juce::File())
        result.wroteWav = WavWriter::writeStereoFloat (wav, take.left, take.right, take.sampleRate);
    return result;
}

// The entry is borrowed, so the bank or sound that owns it must outlive the run. The result is
// filled in by runInTurn.
struct Job
{
    const CQ7FactoryPresets::Entry* entry = nullptr;
    int number = 0;
    juce::File wav;
    Result result;
};

// Plays the jobs one after another, each on a fresh instance, and calls `done` after each. The
// render of an instance is queued behind its start-up task, so that task has always run first.
void runInTurn (std::vector<Job>& jobs, const Phrase& phrase, const std::function<void (const Job&)>& done)
{
    // The queued calls capture these locals by reference. That holds because the dispatch loop at
    // the end keeps this function from returning until the last step has asked it to stop.
    std::unique_ptr<CaldrixAudioProcessor> processor;
    std::size_t next = 0;
    // Each step plays the instance made by the step before, then makes the next one and queues
    // itself. Two jobs take three steps: make the first; play it and make the second; play that
    // and stop.
    std::function<void()> step = [&]
    {
        if (processor != nullptr)
        {
            auto& job = jobs[next++];
            job.result = renderOn (*processor, *job.entry, job.number, job.wav, phrase);
            // Destroyed before the next instance is made, so that two never exist side by side.
            processor.reset();
            done (job);
        }
        if (next < jobs.size())
        {
            processor = std::make_unique<CaldrixAudioProcessor>();
            // A direct call would play the instance before the messages its constructor posted had
            // run, and would nest deeper with each job.
            juce::MessageManager::callAsync ([&step] { step(); });
        }
        else
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    };
    // Queued so that the first step runs inside the loop. An empty job list then stops the loop
    // from within instead of asking it to stop before it has begun. The caller must be on the
    // message thread, as runDispatchLoop requires.
    juce::MessageManager::callAsync ([&step] { step(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
}

juce::String describe (const Result& r)
{
    char line[320];
    const double peakDb = PhraseAnalysis::decibels (r.levels.peak);
    const double rmsDb = PhraseAnalysis::decibels (r.levels.rms);
    const double leftRight = PhraseAnalysis::decibels (r.levels.leftRms) - PhraseAnalysis::decibels (r.levels.rightRms);
    juce::String pitch = "-";
    // The offset is folded to the nearest C, so a sound an octave low still reads about 0 cents.
    // The plus sign is added by hand, while a minus comes with the number: 263.14 Hz prints as
    // \"263.14 Hz +10.0 c\".
    if (r.pitch > 0.0)
        pitch = juce::String (r.pitch, 2) + " Hz " + (PhraseAnalysis::centsFromC (r.pitch) >= 0 ? "+" : "") +
                juce::String (PhraseAnalysis::centsFromC (r.pitch), 1) + " c";
    std::snprintf (line, sizeof (line),
                   "%3d %-18s %-9s %6.1f LUFS  peak %6.1f dBFS (%.3f)  rms %6.1f dBFS  L-R %+5.1f dB  onset %5.1f ms  "
                   "fundamental %-20s %5.2f s",
                   r.number, r.name.toRawUTF8(), r.category.toRawUTF8(), r.loudness, peakDb, (double) r.levels.peak,
                   rmsDb, leftRight, r.onsetMs, pitch.toRawUTF8(), r.renderSeconds);
    return line;
}

Result renderOne (const CQ7FactoryPresets::Entry& entry, int number, const juce::File& wav, const Phrase& phrase)
{
    std::vector<Job> jobs { { &entry, number, wav, {} } };
    // Nothing to do after the job: the call returns only once it is done, and the result is then
    // read from the list.
    runInTurn (jobs, phrase, [] (const Job&) {});
    return jobs.front().result;
}

int runOne (const RenderOptions& options)
{
    const auto wav = options.outputGiven ? options.outputFile : juce::File();
    Phrase phrase;
    // Settled before any sound is looked up, so an unreadable MIDI file ends the run early.
    if (const auto error = phraseFor (options, phrase); error.isNotEmpty())
    {
        std::cerr << "cq7_render: " << error << std::endl;
        return 2;
    }
    Result result;
    if (options.bankSource != juce::File())
    {
        std::vector<BankSource::Error> errors;
        auto entries = BankSource::readFile (options.bankSource.getFullPathName().toStdString(), errors);
        for (const auto& error : errors)
            std::cerr << error.describe() << "\n";
        // A bank file's sounds are found by the number they carry, not by their place in the file.
        auto found = std::find_if (entries.begin(), entries.end(),
                                   [&] (const BankSource::Entry& e) { return e.number == options.preset; });
        if (found == entries.end())
        {
            std::cerr << "cq7_render: no preset " << options.preset << " in " << options.bankSource.getFullPathName()
                      << std::endl;
            return 2;
        }
        if (! errors.empty())
            std::cerr << "cq7_render: the file has errors; playing what could be read\n";

        SourceSound sound;
        // The copy comes first, because the pointers taken below must refer to strings that
        // `sound` owns. Its source must not change after that, and `sound` outlives the render,
        // which has finished when renderOne returns.
        sound.source = *found;
        sound.entry.name = sound.source.name.c_str();
        sound.entry.description = sound.source.description.c_str();
        for (const auto& tag : sound.source.tags)
            sound.entry.tags.push_back (tag.c_str());
        for (const auto& pair : sound.source.pairs)
            if (! pair.id.empty())
                sound.entry.params.emplace_back (pair.id.c_str(), BankSource::storedValue (pair));
        result = renderOne (sound.entry, options.preset, wav, phrase);
    }
    else
    {
        const auto& bank = CQ7FactoryPresets::all();
        // Factory sounds are numbered by position from 1, so preset 1 plays bank[0]. The number
        // must lie within the bank.
        result = renderOne (bank[(size_t) options.preset - 1], options.preset, wav, phrase);
    }

    std::cout << describe (result) << std::endl;
    if (wav != juce::File())
        std::cout << (result.wroteWav ? "wrote " : "cannot write ") << wav.getFullPathName() << std::endl;
    // For a single sound only non-finite samples or an unwritten file count as failure; loudness,
    // onset and pitch are printed without being judged.
    return result.levels.nonFinite == 0 && result.wroteWav ? 0 : 1;
}

// Prints the loudness and onset checks; returns their failures.
std::vector<std::string> printVerdict (const std::vector<BankCheck::Figures>& sounds, double windowDb)
{
    const auto verdict = BankCheck::judge (sounds, windowDb);
    char line[200];
    std::snprintf (line, sizeof (line),
                   "\nLoudness (integrated LUFS on the standard phrase): median %.1f LUFS over %zu sounds; the worst "
                   "designed sound, %d, lies %+.1f dB from it (window %.1f dB)",
                   verdict.median, sounds.size(), verdict.worstDesignedNumber, verdict.worstDesignedDb, windowDb);
    std::cout << line << std::endl;
    std::cout << "Sounds more than " << BankCheck::kLoudnessTargetDb << " dB from the median:" << std::endl;
    // This list is for information and uses the levelling target, not the window: with a window of
    // 6 dB, a designed sound 4 dB off is listed here yet passes. It includes the sounds given in
    // full.
    for (const auto& sound : sounds)
        if (std::abs (sound.loudness - verdict.median) > BankCheck::kLoudnessTargetDb)
        {
            std::snprintf (line, sizeof (line), "  %3d %-18s %6.1f LUFS %+5.1f dB%s", sound.number, sound.name.c_str(),
                           sound.loudness, sound.loudness - verdict.median,
                           BankCheck::isGivenInFull (sound.name) ? "  (values given in full)" : "");
            std::cout << line << std::endl;
        }

    // The latest onset among the sounds held to the limit, and the granular sounds excepted from it.
    const BankCheck::Figures* latest = nullptr;
    juce::StringArray granular;
    for (const auto& sound : sounds)
        if (sound.granular)
            granular.add (juce::String (sound.number) + " \"" + sound.name + "\"");
        else if (latest == nullptr || sound.onsetMs > latest->onsetMs)
            latest = &sound;
    if (latest != nullptr)
    {
        std::snprintf (line, sizeof (line), "Onsets: the latest is %.2f ms (%d \"%s\"), limit %.0f ms", latest->onsetMs,
                       latest->number, latest->name.c_str(), BankCheck::kOnsetLimitMs);
        std::cout << line << std::endl;
    }
    if (! granular.isEmpty())
        std::cout << "Excepted from the onset limit (granular, designed grain starts): "
                  << granular.joinIntoString (", ") << std::endl;

    // Notes are printed at once, but failures go back to the caller, which prints them and derives
    // the exit code.
    for (const auto& note : verdict.notes)
        std::cout << "NOTE " << note << std::endl;
    return verdict.failures;
}

int runAll (const RenderOptions& options)
{
    const auto& bank = CQ7FactoryPresets::all();
    if (options.wavFolder != juce::File())
        options.wavFolder.createDirectory();

    std::vector<Job> jobs;
    for (std::size_t i = 0; i < bank.size(); ++i)
    {
        Job job;
        job.entry = &bank[i];
        job.number = (int) i + 1;
        // The number is padded to three digits, as in \"007 \", so the files sort in bank order
        // and sounds with equal names do not overwrite each other.
        if (options.wavFolder != juce::File())
            job.wav = options.wavFolder.getChildFile (juce::String::formatted ("%03d ", job.number) +
                                                      juce::File::createLegalFileName (bank[i].name) + ".wav");
        jobs.push_back (job);
    }

    std::vector<Result> results;
    std::vector<juce::String> failures;
    double total = 0.0;
    Phrase phrase;
    phraseFor (options, phrase); // --midi does not go with --all-presets
    runInTurn (jobs, phrase,
               [&] (const Job& job)
               {
                   // Runs on the message thread after each render, while runInTurn is still
                   // blocking, so the captured locals are alive and results arrive in bank order.
                   // The tests are independent: one sound may add several failures.
                   const auto& result = job.result;
                   std::cout << describe (result) << std::endl;
                   total += result.renderSeconds;
                   const auto label = juce::String (result.number) + " \"" + result.name + "\": ";
                   // Counted on its own because the peak and RMS leave such samples out and could
                   // look normal without this.
                   if (result.levels.nonFinite > 0)
                       failures.push_back (label + juce::String (result.levels.nonFinite) + " non-finite samples");
                   // -40 dBFS is a peak of 0.01, so together with the next test a sound must peak
                   // above 0.01 and no higher than 0.95.
                   if (PhraseAnalysis::decibels (result.levels.peak) <= -40.0)
                       failures.push_back (label + "silent (peak at or below -40 dBFS)");
                   if (result.levels.peak > 0.95f)
                       failures.push_back (label + "peak " + juce::String (result.levels.peak, 3) + " above 0.95");
                   if (! result.wroteWav)
                       failures.push_back (label + "cannot write " + job.wav.getFullPathName());
                   results.push_back (result);
               });

    // The loudness check has to wait until every sound is rendered, as the median depends on them
    // all.
    std::vector<BankCheck::Figures> figures;
    for (const auto& r : results)
        figures.push_back (r.figures());
    for (const auto& failure : printVerdict (figures, options.levelWindowDb))
        failures.push_back (failure);
    // The report is written even when sounds have failed, so their figures can still be looked at;
    // failing to write it is a failure of its own.
    if (options.reportFile != juce::File() && ! options.reportFile.replaceWithText (BankCheck::writeReport (figures)))
        failures.push_back ("cannot write " + options.reportFile.getFullPathName());

    std::cout << "\nPitched sounds more than 50 cents off C (or without a pitch):" << std::endl;
    // Printed for information only: a sound off pitch adds nothing to the failures or the exit
    // code.
    for (const auto& r : results)
        if (isPitched (r.category) && (r.pitch <= 0.0 || std::abs (PhraseAnalysis::centsFromC (r.pitch)) > 50.0))
            std::cout << "  " << r.number << " \"" << r.name << "\": "
                      << (r.pitch > 0.0 ? juce::String (PhraseAnalysis::centsFromC (r.pitch), 0) + " cents"
                                        : juce::String ("no pitch found"))
                      << std::endl;

    std::cout << "\n" << results.size() << " sounds rendered in " << juce::String (total, 1) << " s" << std::endl;
    for (const auto& failure : failures)
        std::cout << "FAIL " << failure << std::endl;
    return failures.empty() ? 0 : 1;
}

int checkReport (const RenderOptions& options)
{
    std::vector<BankCheck::Figures> figures;
    // A file that cannot be loaded reads as empty text, which parses without error into no sounds;
    // the test for an empty list catches that case.
    if (! BankCheck::readReport (options.checkReport.loadFileAsString().toStdString(), figures) || figures.empty())
    {
        std::cerr << "cq7_render: cannot read a report from " << options.checkReport.getFullPathName() << std::endl;
        return 2;
    }
    // Uses the window from the current options, so one saved report can be judged again under a
    // different window. Peak, silence and non-finite checks are not repeated, since the report
    // does not hold those figures.
    const auto failures = printVerdict (figures, options.levelWindowDb);
    for (const auto& failure : failures)
        std::cout << "FAIL " << failure << std::endl;
    return failures.empty() ? 0 : 1;
}
} // namespace

int run (const RenderOptions& options)
{
    // A report to check takes precedence over the rendering options, and nothing is rendered then.
    if (options.checkReport != juce::File())
        return checkReport (options);
    return options.allPresets ? runAll (options) : runOne (options);
}
} // namespace PresetRender
