#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The one way the product opens a web page in the user's browser. Only "https://" addresses made
// of RFC 3986 characters are opened (no quote of either kind, backtick, backslash, blank, control
// or non-ASCII character), and the address reaches the system's opener as an argument of its own,
// never inside a command line that a shell parses. Whether a page may be opened at all (its host)
// is the caller's decision. Message thread.
namespace CQ7WebPage
{
// True for "https://" followed by at least one character, every character an RFC 3986 one but the
// single quote.
bool isOpenable (const juce::String& url);

// Hands an openable address to the system's opener and returns at once, without waiting for the
// browser. False for an address that is not openable or when no opener could be started.
bool open (const juce::String& url);

// Test seams. While set, open() hands every openable address to the recorder instead of starting
// anything, and returns its answer.
void setRecorderForTests (std::function<bool (const juce::String&)> recorder);
// The opener program: a name looked up on PATH, or a path; empty gives the system's.
void setProgramForTests (const juce::String& program);

namespace detail
{
// Starts program (a name looked up on PATH, or a path) with url as its one argument, detached:
// nothing is left for this process to wait for. False when the program is missing or could not be
// started.
bool launch (const juce::String& program, const juce::String& url);

// The system's opener program.
juce::String systemProgram();
} // namespace detail
} // namespace CQ7WebPage
