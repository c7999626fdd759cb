#include "platform/CQ7WebPage.h"

namespace CQ7WebPage
{
namespace detail
{
juce::String systemProgram()
{
    return "open";
}

// The framework's opener on macOS hands the address to Launch Services, without a shell.
bool launch (const juce::String& program, const juce::String& url)
{
    juce::ignoreUnused (program);
    return juce::URL (url).launchInDefaultBrowser();
}
} // namespace detail
} // namespace CQ7WebPage
