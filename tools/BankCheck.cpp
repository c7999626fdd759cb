/*
 * Judges measured sounds against their own median loudness and a fixed onset limit, and stores the
 * same figures as tab-separated text. The judgement takes two passes: the first finds the median,
 * the second turns each sound's distance from it into a note or a failure. The report writer and
 * reader must keep the same seven columns in the same order, so that a saved report can be judged
 * again without rendering.
 */
#include "BankCheck.h"

#include "presets/CQ7FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace BankCheck
{
bool isGivenInFull (const std::string& name)
{
    return name == "808 Sub" || name == CQ7FactoryPresets::kFirstRunName;
}

Verdict judge (const std::vector<Figures>& sounds, double windowDb)
{
    Verdict verdict;
    std::vector<double> values;
    for (const auto& sound : sounds)
        values.push_back (sound.loudness);
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    // An even count takes the mean of the two middle values: -20, -18, -15 and -10 give -16.5.
    // Sounds given in full count towards the median too; an empty list leaves it at 0.
    if (n > 0)
        verdict.median = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);

    char line[200];
    for (const auto& sound : sounds)
    {
        const auto label = std::to_string (sound.number) + " \"" + sound.name + "\": ";
        const double distance = sound.loudness - verdict.median;
        // Being given in full waives the level check alone; the onset check further down still
        // applies.
        if (isGivenInFull (sound.name))
        {
            if (std::abs (distance) > windowDb)
            {
                std::snprintf (line, sizeof (line),
                               "loudness %.1f LUFS, %+.1f dB from the median (values given in full)", sound.loudness,
                               distance);
                verdict.notes.push_back (label + line);
            }
        }
        else
        {
            // The sign is kept, so the caller can tell too loud from too quiet. Of equally distant
            // sounds the first one stays.
            if (std::abs (distance) > std::abs (verdict.worstDesignedDb))
            {
                verdict.worstDesignedDb = distance;
                verdict.worstDesignedNumber = sound.number;
            }
            // Written as a negation so that a NaN distance fails, since any ordered comparison
            // with NaN is false. The onset test below has the same form for the same reason.
            if (! (std::abs (distance) <= windowDb))
            {
                std::snprintf (line, sizeof (line), "loudness %.1f LUFS, %+.1f dB from the median (window %.1f dB)",
                               sound.loudness, distance, windowDb);
                verdict.failures.push_back (label + line);
            }
        }

        if (! (sound.onsetMs <= kOnsetLimitMs))
        {
            std::snprintf (line, sizeof (line), "onset %.1f ms after the note's start", sound.onsetMs);
            if (sound.granular)
                verdict.notes.push_back (label + line + " (granular: the designed grain start, excepted)");
            else
                verdict.failures.push_back (label + line + " (limit " + std::to_string ((int) kOnsetLimitMs) + " ms)");
        }
    }
    return verdict;
}

std::string writeReport (const std::vector<Figures>& sounds)
{
    std::ostringstream out;
    out << "# number\tname\tgranular\tloudness LUFS\tfundamental Hz\tonset ms\tleft-right dB\n";
    char line[256];
    for (const auto& s : sounds)
    {
        std::snprintf (line, sizeof (line), "%d\t%s\t%d\t%.3f\t%.4f\t%.3f\t%.3f\n", s.number, s.name.c_str(),
                       s.granular ? 1 : 0, s.loudness, s.fundamental, s.onsetMs, s.leftRightDb);
        out << line;
    }
    return out.str();
}

bool readReport (const std::string& text, std::vector<Figures>& sounds)
{
    std::istringstream in (text);
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream cells (line);
        for (std::string cell; std::getline (cells, cell, '\t');)
            fields.push_back (cell);
        // A tab inside a name makes an eighth field, and an empty last column yields no cell at
        // all; both refuse the line.
        if (fields.size() != 7)
            return false;
        Figures figures;
        try
        {
            figures.number = std::stoi (fields[0]);
            figures.name = fields[1];
            figures.granular = fields[2] == "1";
            figures.loudness = std::stod (fields[3]);
            figures.fundamental = std::stod (fields[4]);
            figures.onsetMs = std::stod (fields[5]);
            figures.leftRightDb = std::stod (fields[6]);
        }
        catch (const std::exception&)
        {
            return false;
        }
        // Nothing is cleared on entry or on failure: sounds read before a malformed line stay in
        // the list.
        sounds.push_back (figures);
    }
    return true;
}
} // namespace BankCheck
