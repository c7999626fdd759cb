/*
 * Builds shared tables ahead of their first use on two background threads. start() launches them
 * at most once and join() waits for them; both work on one static Builders object, whose mutex
 * guards the flag and the thread handles.
 */
#include "processor/StartupTables.h"

#include "dsp/voice/GranularSources.h"
#include "dsp/voice/Wavetable.h"
#include "presets/CQ7FactoryPresets.h"

#include <mutex>
#include <system_error>
#include <thread>

namespace StartupTables
{
namespace
{
struct Builders
{
    std::mutex lock;
    bool started = false;
    std::thread wavetables, libraries;

    void joinAll()
    {
        // A thread that never started or was already joined is not joinable, so repeated calls do
        // no harm.
        for (auto* builder : { &wavetables, &libraries })
            if (builder->joinable())
                builder->join();
    }

    // Destroying a std::thread that is still joinable terminates the process.
    ~Builders() { joinAll(); }
};

Builders& builders()
{
    static Builders b;
    return b;
}

// A build that runs out of memory is left to its first caller, which tries again and reports it
// as it always has.
template <typename Build> std::thread startBuild (Build build)
{
    try
    {
        return std::thread (
            [build]
            {
                // An exception that left the thread function would terminate the process.
                try
                {
                    build();
                }
                catch (...)
                {}
            });
    }
    catch (const std::system_error&)
    {
        return {};
    }
}
} // namespace

void start()
{
    auto& b = builders();
    const std::lock_guard<std::mutex> hold (b.lock);
    if (b.started)
        return;
    b.started = true;
    b.wavetables = startBuild ([] { (void) Wavetable::instance(); });
    b.libraries = startBuild (
        []
        {
            (void) GranularSources::instance();
            (void) CQ7FactoryPresets::all();
        });
}

void join()
{
    auto& b = builders();
    const std::lock_guard<std::mutex> hold (b.lock);
    b.joinAll();
}
} // namespace StartupTables
