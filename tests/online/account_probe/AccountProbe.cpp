// cq7_account_probe: another process using the account files, as an instance in another host
// would. HOME comes from the parent.
//
//   cq7_account_probe key <64 hex digits> <go-file>  creates the key file with that key once
//       <go-file> exists; prints "ok " and the hex of the key now stored, or "failed"
//   cq7_account_probe save <letter> <rounds> <go-file>  saves the letter's field set <rounds>
//       times once <go-file> exists; prints "ok" and the number of saves that succeeded
//   cq7_account_probe signin <token> <email>  saves a signed-in session; prints "ok" or "failed"
//
// The waiting modes print "ready" first.

#include "online/CQ7Crypto.h"
#include "online/CQ7FileKey.h"
#include "online/account_probe/ProbeFields.h"

#include <cstdio>
#include <unistd.h>

namespace
{
void say (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}

// Waits, up to 30 s, for the parent to release every probe at once.
bool waitForGo (const char* path)
{
    say ("ready");
    const juce::File go (path);
    const auto parent = getppid();
    for (int i = 0; i < 30000 && getppid() == parent; ++i)
    {
        if (go.exists())
            return true;
        ::usleep (1000);
    }
    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::String mode (argc > 1 ? argv[1] : "");
    if (mode == "key" && argc == 4)
    {
        CQ7FileKey::Key key {}, out {};
        if (! CQ7Crypto::fromLowerHex (argv[2], key.data(), key.size()) || ! waitForGo (argv[3]))
            return 2;
        juce::File keyFile;
        CQ7AccountSession::resolveKeyFile (keyFile);
        say (CQ7FileKey::create (keyFile, key, out) ? "ok " + CQ7Crypto::toHex (out.data(), out.size()) : "failed");
        return 0;
    }
    if (mode == "save" && argc == 5)
    {
        CQ7AccountSession session;
        CQ7Probe::fill (session, juce::String (argv[2])[0]);
        const int rounds = juce::String (argv[3]).getIntValue();
        if (! waitForGo (argv[4]))
            return 2;
        int saved = 0;
        for (int i = 0; i < rounds; ++i)
            saved += session.save() ? 1 : 0;
        say ("ok " + juce::String (saved));
        return 0;
    }
    if (mode == "signin" && argc == 4)
    {
        CQ7AccountSession session;
        session.token = juce::String::fromUTF8 (argv[2]);
        session.email = juce::String::fromUTF8 (argv[3]);
        say (session.save() ? "ok" : "failed");
        return 0;
    }
    say ("usage: cq7_account_probe key <hex> <go-file> | save <letter> <rounds> <go-file> | signin <token> <email>");
    return 2;
}
