#pragma once

#include "BenchRig.h"

#include <juce_core/juce_core.h>

#include <string>

// The benchmark's figures, each adding its rows to the report.
namespace BenchFigures
{
struct Settings
{
    bool quick = false; // shorter runs, for a look rather than a figure
    std::string only;   // when set, only measurements whose labels contain it
    bool wanted (const std::string& figure, const std::string& name, const std::string& sound) const
    {
        return only.empty() || (figure + " " + name + " " + sound).find (only) != std::string::npos;
    }
    double audioSeconds = 0.0; // above 0: the audio seconds of every run
    double seconds() const { return audioSeconds > 0.0 ? audioSeconds : quick ? 0.25 : 1.0; }
    int repeats() const { return quick ? 1 : 3; }
};

// HOME at a fresh folder for the benchmark's life, removed afterwards.
class ScratchHome
{
public:
    ScratchHome();
    ~ScratchHome();
    juce::File folder;

private:
    std::string saved;
    bool hadHome = false;
};

// A start-up or memory measurement in this fresh process (`--probe NAME`); its exit code.
int runProbe (const std::string& name);

void startup (BenchRig::Report& report, const Settings& settings);       // 5
void voicesPerCore (BenchRig::Report& report, const Settings& settings); // 1
void kernels (BenchRig::Report& report, const Settings& settings);       // 2
void fullInstance (BenchRig::Report& report, const Settings& settings);  // 3
void idleAndStorms (BenchRig::Report& report, const Settings& settings); // 4
void memory (BenchRig::Report& report, const Settings& settings);        // 6
} // namespace BenchFigures
