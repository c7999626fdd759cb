#pragma once

#include <juce_core/juce_core.h>

// How much slower this build runs than an optimised plain one: sanitizer builds several times,
// Debug builds too. Time bounds of tests scale with it, so they stay as tight as ever in the
// plain build and do not fail on a sanitizer's slowdown alone.
namespace CQ7Test
{
constexpr bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

inline double slowdown()
{
    if (underSanitizer())
        return 6.0;
#if JUCE_DEBUG
    return 4.0;
#else
    return 1.0;
#endif
}

// A bound in milliseconds, scaled to this build.
inline double scaledMs (double ms)
{
    return ms * slowdown();
}
} // namespace CQ7Test
