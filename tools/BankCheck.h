#pragma once

#include <string>
#include <vector>

// The factory bank's checks on the figures of its sounds played on the standard phrase: loudness
// against the bank's median, onset against the note's start. Sounds whose values are given in full
// elsewhere are measured and reported but never fail; granular sounds start with their designed
// grain delay and are excepted from the onset check.
namespace BankCheck
{
inline constexpr double kLoudnessWindowDb = 6.0; // a designed sound's loudness from the bank's median
inline constexpr double kLoudnessTargetDb = 3.0; // where the designed sounds are levelled to
inline constexpr double kOnsetLimitMs = 3.0;     // first audible output after the note's start

struct Figures
{
    int number = 0;
    std::string name;
    bool granular = false;
    double loudness = -200.0; // integrated LUFS
    double fundamental = 0.0; // Hz, 0 when none found
    double onsetMs = 0.0;     // first output after the note's start
    double leftRightDb = 0.0; // left RMS over right RMS
};

struct Verdict
{
    double median = 0.0;          // LUFS over every sound
    double worstDesignedDb = 0.0; // largest distance of a designed sound from the median
    int worstDesignedNumber = 0;
    std::vector<std::string> failures;
    std::vector<std::string> notes; // reported, not failed
};

// Sounds whose values are fixed by name: measured, reported, never failed on level.
bool isGivenInFull (const std::string& name);

// Fails a designed sound whose loudness lies more than `windowDb` from the median, and a sound
// other than a granular one whose onset is later than the onset limit.
Verdict judge (const std::vector<Figures>& sounds, double windowDb);

// One line per sound, tab-separated: number, name, granular, loudness, fundamental, onset, balance.
std::string writeReport (const std::vector<Figures>& sounds);
// Reads what writeReport wrote; false on a malformed line.
bool readReport (const std::string& text, std::vector<Figures>& sounds);
} // namespace BankCheck
