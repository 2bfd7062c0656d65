// spdebugflags run as a program on the default chassis' tree: what it writes
// is what a process of the tree (and so every plug-in) reads afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

namespace {

class DebugFlags : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        sp::test::removeTreeIpc();
        sp::test::prepareDefaultTree(root_.dir());
    }
    void TearDown() override
    {
        sp::sysobj::Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }
    int tool(const std::vector<std::string>& args, std::string* out = nullptr)
    {
        std::vector<std::string> argv{sp::test::binaryDir() + "/sp/tools/debugflags/spdebugflags"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string ignored;
        return sp::test::runProgram(argv, out ? out : &ignored);
    }
};

TEST_F(DebugFlags, ChangesReachTheRootsSetupData)
{
    std::string out;
    ASSERT_EQ(tool({"40+0x8", "2=0x20000", "29+0x40000000", "29-0x40000000", "63=7"}, &out), 0);
    EXPECT_NE(out.find("word 40: 0x00000000 -> 0x00000008"), std::string::npos) << out;
    EXPECT_NE(out.find("word 29: 0x40000000 -> 0x00000000"), std::string::npos) << out;
    ASSERT_EQ(tool({"40"}, &out), 0);
    EXPECT_EQ(out, "word 40: 0x00000008\n");
    ASSERT_EQ(tool({}, &out), 0);
    EXPECT_EQ(out, "word  2: 0x00020000\nword 40: 0x00000008\nword 63: 0x00000007\n");

    // Another process of the tree sees the words, and the rest of the setup
    // data behind them is kept.
    sp::test::startDefaultTree();
    unsigned char setup[768] = {};
    ASSERT_GT(sp::sysobj::Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup), 0u);
    uint32_t words[64];
    std::memcpy(words, setup, sizeof words);
    EXPECT_EQ(words[40], 0x8u);
    EXPECT_EQ(words[2], 0x20000u);
    EXPECT_EQ(words[29], 0u);
}

TEST_F(DebugFlags, BadArgumentsChangeNothing)
{
    ASSERT_EQ(tool({"40=1"}), 0);
    for (const char* bad : {"64", "40=", "x", "40*2", "40=0x100000000", "-1", "40+-1", "40=1junk"}) {
        SCOPED_TRACE(bad);
        // The good change before the bad argument is not made either.
        EXPECT_EQ(tool({"41=5", bad}), 2);
    }
    std::string out;
    ASSERT_EQ(tool({}, &out), 0);
    EXPECT_EQ(out, "word 40: 0x00000001\n");
}

} // namespace
