#include "support/JuceAssertions.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>

namespace CQ7Test::JuceAssertions
{
namespace
{
std::atomic<int> assertions { 0 };
std::atomic<int> expectedScopes { 0 };

class CountingLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (! message.startsWith ("JUCE Assertion failure"))
            return;
        assertions.fetch_add (1);
        if (expectedScopes.load() == 0 && ::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            ADD_FAILURE() << message;
    }
};

// Installed before main and never removed or destroyed: the framework's leak detector asserts
// from static destructors, after every object of ours may be gone.
const bool installed = []
{
    juce::Logger::setCurrentLogger (new CountingLogger());
    return true;
}();
} // namespace

bool counted() noexcept
{
#if JUCE_LOG_ASSERTIONS
    return installed;
#else
    return false;
#endif
}

int total() noexcept
{
    return assertions.load();
}

Expected::Expected() noexcept : start (assertions.load())
{
    expectedScopes.fetch_add (1);
}

Expected::~Expected()
{
    expectedScopes.fetch_sub (1);
}

int Expected::count() const noexcept
{
    return assertions.load() - start;
}
} // namespace CQ7Test::JuceAssertions
