// The refresh guard of the component handles: a refresh is skipped only for
// the same thread, inside the window, at a level not below the last one.

#include <gtest/gtest.h>

#include <thread>

#include "objtree/Component.h"
#include "TreeTestProcess.h"

namespace sp::sysobj {
namespace {

TEST(GuardSection, GuardSection_SkipsOnlyForTheSameThreadAtNoLowerLevel)
{
    GuardSection g(1000000);  // a window no test step outlasts
    EXPECT_FALSE(g.set(1));   // first call: refresh
    EXPECT_TRUE(g.set(1));    // same level, same thread: skip
    EXPECT_TRUE(g.set(2));    // a property call after a lookup: skip
    EXPECT_FALSE(g.set(1));   // a lookup after a property call: refresh
    EXPECT_TRUE(g.set(1));
    g.set(0x7fffffff);  // an unlock ends the window
    EXPECT_FALSE(g.set(2));
    EXPECT_TRUE(g.set(2));
}

TEST(GuardSection, GuardSection_AnotherThreadTakesTheWindowOver)
{
    // the emulators that cannot run a forked child cannot run a thread
    SKIP_WITHOUT_FORK();
    GuardSection g(1000000);
    EXPECT_FALSE(g.set(2));
    EXPECT_TRUE(g.set(2));
    bool other = true;
    std::thread t([&] { other = g.set(2); });
    t.join();
    EXPECT_FALSE(other);
    EXPECT_FALSE(g.set(2));
    EXPECT_TRUE(g.set(2));
}

TEST(GuardSection, GuardSection_NoWindowNeverSkips)
{
    GuardSection g(-1);
    EXPECT_FALSE(g.set(0));
    EXPECT_FALSE(g.set(0));
}

} // namespace
} // namespace sp::sysobj
