#pragma once

#include "support/HostileCorpus.h"
#include "support/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// One reader of the user's folders over the whole hostile corpus: each item planted in turn, the
// reader called, and what every reader owes the user checked.
namespace CQ7Test::Hostile
{
// What the reader made of one item: refused or not, and what it told the user (a banner, a return
// text). What it wrote to standard error is added by the run.
struct Verdict
{
    bool refused = false;
    std::string message;
};

// For every item: plants it at where (item), snapshots watched, calls read (item, target), and
// expects a refusal with a message (none for the items named in quiet: plain invalid JSON that the
// reader leaves without a word, as it always did), within 1 s (the 300 MB file within 2 s), resident memory
// growing less than 64 MB, every regular file under watched byte-identical afterwards and the
// planted file still in its place. The item is removed before the next one.
template <typename Where, typename Read>
void runReader (Format format, const juce::File& watched, Where&& where, Read&& read,
                const std::set<std::string>& quiet = {})
{
    for (const auto& item : corpus (format))
    {
        SCOPED_TRACE (item.name);
        const juce::File target = where (item);
        ASSERT_TRUE (plant (item, target));
        const auto before = snapshot (watched);

        Verdict verdict;
        StandardErrorCapture err;
        const auto cost = measure ([&] { verdict = read (item, target); });
        const auto message = verdict.message + err.finish();

        EXPECT_TRUE (verdict.refused);
        if (quiet.count (item.name) == 0)
        {
            EXPECT_FALSE (message.empty()) << "refused without a word";
        }
        EXPECT_LT (cost.seconds, item.kind == Kind::sparse ? 2.0 : 1.0);
        EXPECT_LT (cost.residentGrowthMB, 64.0);
        EXPECT_TRUE (snapshot (watched) == before) << "a stored file changed";
        struct stat info
        {};
        EXPECT_EQ (::lstat (target.getFullPathName().toRawUTF8(), &info), 0) << "the planted file went away";
        ::unlink (target.getFullPathName().toRawUTF8());
    }
}
} // namespace CQ7Test::Hostile
