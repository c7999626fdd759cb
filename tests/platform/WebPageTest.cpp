// Opening web pages: which addresses reach the opener, and that the opener gets the address as one
// untouched argument in a detached process.

#include "platform/CQ7WebPage.h"
#include "support/WebPageRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace
{
// The expected answer holds for both open() and isOpenable().
struct UrlCase
{
    const char* url;
    bool opened;
};

// Children of this process that have exited but were never reaped.
int zombieChildren()
{
    int zombies = 0;
    const auto self = juce::String ((int) ::getpid());
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // "pid (name) state ppid ...": the name may hold blanks, so read after its last ')'.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
        if (fields.size() > 1 && fields[1] == self && fields[0] == "Z")
            ++zombies;
    }
    return zombies;
}

// A stand-in opener: writes its argument count and arguments, one a line, then sleeps.
struct ScriptOpener
{
    // Lends only its unique path, which becomes a folder. The members below build on one another,
    // so their order matters.
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::File script = folder.getChildFile ("opener");
    juce::File output = folder.getChildFile ("arguments");

    explicit ScriptOpener (int sleepSeconds)
    {
        folder.createDirectory();
        // The script writes to a .tmp file and renames it, so once the output file exists its
        // content is complete. The sleep keeps the process alive to show whether open() waits for
        // it. Line ends are forced to "\n" because JUCE writes "\r\n" by default, and the "\r"
        // would become part of the interpreter's name in the first line.
        script.replaceWithText ("#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nprintf '%s\\n' \"$#\" \"$@\" > '" +
                                    output.getFullPathName() + ".tmp'\nmv '" + output.getFullPathName() + ".tmp' '" +
                                    output.getFullPathName() + "'\nsleep " + juce::String (sleepSeconds) + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        CQ7WebPage::setProgramForTests (script.getFullPathName());
    }

    ~ScriptOpener()
    {
        // The program setting is static and would otherwise carry over into later tests.
        CQ7WebPage::setProgramForTests ({});
        folder.deleteRecursively();
    }
};
} // namespace

TEST (WebPage, OnlyHttpsOfUrlCharactersReachesTheOpener)
{
    // Characters that are special to a shell but legal in an address, such as & $ ; ( ) and *, are
    // accepted. Quotes, backticks, backslashes, angle brackets, braces, blanks and control
    // characters are refused. The scheme must be lower case and have something after it.
    const UrlCase cases[] = {
        { "https://cq7-service.test/login?code=AB12-CD34", true },
        { "https://cq7-service.test/a_b~c.d-e/%20?x=1&y=(2)*3;z=$,+!@:#frag", true },
        { "https://[::1]/", true },
        { "https://", false },
        { "http://cq7-service.test/", false },
        { "HTTPS://cq7-service.test/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { " https://cq7-service.test/", false },
        { "https://cq7-service.test/ x", false },
        { "https://cq7-service.test/\"$(id)\"", false },
        { "https://cq7-service.test/'x'", false },
        { "https://cq7-service.test/`id`", false },
        { "https://cq7-service.test/a\\b", false },
        { "https://cq7-service.test/<x>", false },
        { "https://cq7-service.test/{x}|^", false },
        { "https://cq7-service.test/\tx", false },
        { "https://cq7-service.test/\nx", false },
        { "https://cq7-service.test/\x7f", false },
    };

    // Has to exist before the first open() call, since its list is compared with the accepted rows
    // in order.
    CQ7Test::WebPageRecorder recorder;
    juce::StringArray expected;
    for (const auto& c : cases)
    {
        const juce::String url (c.url);
        EXPECT_EQ (CQ7WebPage::open (url), c.opened) << c.url;
        EXPECT_EQ (CQ7WebPage::isOpenable (url), c.opened) << c.url;
        if (c.opened)
            expected.add (url);
    }
    // Not added to the expected list, so the comparison below also shows that it was not passed
    // on.
    const auto nonAscii = juce::String ("https://cq7-service.test/") + juce::String::charToString (0xe9);
    EXPECT_FALSE (CQ7WebPage::open (nonAscii));
    EXPECT_EQ (recorder.urls(), expected);
}

TEST (WebPage, TheOpenerGetsTheAddressAsOneArgumentAndIsLeftToRun)
{
    ScriptOpener opener (3);
    const juce::String url ("https://cq7-service.test/a;b&c$d(e)f*g?h=$(id);`x`");
    ASSERT_FALSE (CQ7WebPage::isOpenable (url)); // the backtick
    // A shell would expand $(id), $HOME and *, and split the line at ; and &. Arriving unchanged
    // as one argument shows that no shell interpreted the address.
    const juce::String openable ("https://cq7-service.test/a;b&c$d(e)f*g?h=$(id);$HOME&&ls*");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE (CQ7WebPage::open (openable));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT (took, std::chrono::milliseconds (1500)); // the opener sleeps for 3 s

    // open() can return before the script has written anything, so this polls for up to 500 times
    // 10 ms, about five seconds.
    for (int i = 0; i < 500 && ! opener.output.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (opener.output.existsAsFile());
    juce::StringArray lines;
    lines.addLines (opener.output.loadFileAsString().trimEnd());
    // The first line is the script's argument count, so a split address would show up as a number
    // above 1.
    EXPECT_EQ (lines, juce::StringArray ("1", openable));
    EXPECT_EQ (zombieChildren(), 0);
}

TEST (WebPage, NoOpenerProgramIsAFailure)
{
    // A bare name and then a full path, both absent. The address itself is openable, so false here
    // means that the failed launch was reported back to the caller.
    CQ7WebPage::setProgramForTests ("cq7-no-such-opener-program");
    EXPECT_FALSE (CQ7WebPage::open ("https://cq7-service.test/plans"));
    CQ7WebPage::setProgramForTests ("/nonexistent/folder/xdg-open");
    EXPECT_FALSE (CQ7WebPage::open ("https://cq7-service.test/plans"));
    // Reset by hand, as no ScriptOpener does it here. The checks above are EXPECTs, so a failure
    // still reaches this line.
    CQ7WebPage::setProgramForTests ({});
    EXPECT_EQ (zombieChildren(), 0);
}
