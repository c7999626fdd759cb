#pragma once

// The framework's assertions, counted. Debug builds route every failed jassert through the
// framework's logger (JUCE_LOG_ASSERTIONS); the test program installs a logger that counts them and
// fails the running test, so a Debug run of the suite is also a run with no assertion. Release
// builds compile the assertions out and the count stays 0.
namespace CQ7Test::JuceAssertions
{
// True when failed assertions reach the counter (a Debug build).
bool counted() noexcept;

// Assertions logged since the program started.
int total() noexcept;

// While one lives, assertions are counted but do not fail the test: for tests that hand the
// framework input it is documented to assert on (a host sending NaN).
class Expected
{
public:
    Expected() noexcept;
    ~Expected();
    int count() const noexcept; // assertions since construction

private:
    int start;
};
} // namespace CQ7Test::JuceAssertions
