/*
 * Checks an address character by character and only then passes it on, to the test recorder if one
 * is set, else to the launcher of the system in use. The recorder and the program override are
 * function-local statics without a lock, so setting them while another thread opens a page would
 * be a data race.
 */
#include "platform/CQ7WebPage.h"

namespace CQ7WebPage
{
namespace
{
std::function<bool (const juce::String&)>& recorder()
{
    static std::function<bool (const juce::String&)> seam;
    return seam;
}

juce::String& programOverride()
{
    static juce::String program;
    return program;
}

bool isUrlCharacter (juce::juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Unreserved, reserved and '%' of percent-encoding; the single quote (a sub-delimiter) is left out.
    return c != 0 && juce::String ("-._~:/?#[]@!$&()*+,;=%").containsChar (c);
}
} // namespace

bool isOpenable (const juce::String& url)
{
    static const juce::String scheme ("https://");
    if (! url.startsWith (scheme) || url.length() <= scheme.length())
        return false;
    for (auto p = url.getCharPointer(); ! p.isEmpty();)
        if (! isUrlCharacter (p.getAndAdvance()))
            return false;
    return true;
}

bool open (const juce::String& url)
{
    if (! isOpenable (url))
        return false;
    if (recorder() != nullptr)
        return recorder() (url);
    const auto& program = programOverride();
    return detail::launch (program.isNotEmpty() ? program : detail::systemProgram(), url);
}

void setRecorderForTests (std::function<bool (const juce::String&)> seam)
{
    recorder() = std::move (seam);
}

void setProgramForTests (const juce::String& program)
{
    programOverride() = program;
}
} // namespace CQ7WebPage
