// A batch's link to the state it keeps: copies of the owner never share the batch's lanes.

#include "dsp/voice/CQ7BatchLink.h"

#include <gtest/gtest.h>

namespace
{
struct Batch
{};

struct Keeper : CQ7BatchLink<Batch>
{
    int place = 0;
};
} // namespace

TEST (BatchLink, ACopyStartsUnkeptAndAssigningOverAKeptOwnerUnlinksIt)
{
    Batch batch, other;
    Keeper kept;
    kept.batch = &batch;
    kept.place = 3;

    const Keeper copy = kept;
    EXPECT_EQ (copy.batch, nullptr) << "a copy would otherwise claim the lanes of the state it copied";
    EXPECT_EQ (kept.batch, &batch);

    Keeper target;
    target.batch = &other;
    target = kept;
    EXPECT_EQ (target.batch, nullptr) << "its lanes hold the replaced state: the batch must drop them";
    EXPECT_EQ (kept.batch, &batch);

    target.batch = &other;
    target = Keeper {};
    EXPECT_EQ (target.batch, nullptr);
}
