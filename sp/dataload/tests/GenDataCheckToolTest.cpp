// gendatacheck on files with the odd lines a generation data file may hold:
// the tool fills the record by the properties rules and prints it; with
// --load it fills units of the default chassis' component tree.

#include <gtest/gtest.h>

#include <cstring>

#include "dataload/RnrHardInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

namespace {

class GenDataCheckTool : public sp::test::RootedTest {
protected:
    int run(const std::vector<std::string>& args, std::string& out)
    {
        std::vector<std::string> argv{sp::test::binaryDir() + "/sp/dataload/gendatacheck"};
        argv.insert(argv.end(), args.begin(), args.end());
        return sp::test::runProgram(argv, &out);
    }
};

TEST_F(GenDataCheckTool, CpuFileWithOddLinesFillsTheSelectedEntry)
{
    root_.writeFile("/sp/gendata/CPU/cpu.gendata",
                    "# CPU generation data\n"
                    "gen.num = 3\n"
                    "gen.version = 0x0102\n"
                    "this line has no equals sign\n"
                    "cpu.0.cputype = 0x11\n"
                    "cpu.0.genid = 0x10\n"
                    "cpu.0.opsr.0 = 1\n"
                    "cpu.0.opsr.0 = 2\n"                    // a later line wins
                    "cpu.0.opsr.1 = 1f followed by text\n"  // leading digits
                    "cpu.0.opsr.2 = zz\n"                   // nothing convertible
                    "cpu.0.opsr.3 = 0x\n"
                    "cpu.0.opsr.40 = 0x99\n"                // past the field: never read
                    "cpu.0.pw_cfr.0 = 0x123456789a\n"
                    "cpu.0.rc_len.0 = 0x10010\n"            // cut to its 16 bits
                    "cpu.0.rc_len.1 = 0x80\n"
                    "cpu.1.cputype = 0x11\n"
                    "cpu.1.genid = 0x20\n"
                    "cpu.2.cputype = 0x11\n"
                    "cpu.2.genid = 0x20\n"
                    "cpu.2.opsr.0 = 0xdead");  // no end of line
    std::string out;
    ASSERT_EQ(run({"CPU", "0x11", "0x10"}, out), 0) << out;
    EXPECT_NE(out.find("CPU gen_id=0x0010 gen_version=0x0102\n"), std::string::npos) << out;
    for (const char* line : {"opsr[0] = 0x00000002\n", "opsr[1] = 0x0000001f\n", "opsr[2] = 0x00000000\n",
                             "opsr[3] = 0x00000000\n", "opsr[39] = 0x00000000\n", "pw_cfr[0] = 0x000000123456789a\n",
                             "rc_len[0] = 0x0010\n", "rc_len[1] = 0x0080\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;

    // The last of two entries of the same generation wins.
    ASSERT_EQ(run({"CPU", "0x11", "0x25"}, out), 0) << out;
    EXPECT_NE(out.find("opsr[0] = 0x0000dead\n"), std::string::npos) << out;

    // The file check lists the entries instead of refusing the file.
    ASSERT_EQ(run({}, out), 1) << out;  // the other kinds' files are missing here
    EXPECT_NE(out.find("CPU   /sp/gendata/CPU/cpu.gendata: 3 entries, version 0x0102"), std::string::npos) << out;
}

TEST_F(GenDataCheckTool, LoadFillsTheTreesUnitsOfAKindUnderAUnit)
{
    sp::test::prepareDefaultTree(root_.dir());
    sp::test::removeTreeIpc();
    root_.writeFile("/sp/gendata/RNR/rnr.gendata", "gen.num = 1\n"
                                                   "rnr.0.cputype = 0x11\n"
                                                   "rnr.0.genid = 0x0100\n"
                                                   "rnr.0.td_opsr.86 = 0x006007b450000f00\n");
    sp::test::startDefaultTree();
    auto control = [](const char* router) {
        std::vector<sp::sysobj::Component*> rnrs;
        sp::sysobj::TreePath(router).getComponent()->getComponent(COMPO_RNR, rnrs);
        std::vector<unsigned char> rec(sizeof(current_rnr_hard_info_t), 0);
        if (rnrs.size() == 1) {
            try {
                rnrs[0]->getProperty(PROP_CURRENT_HARD_INFO, rec.data(), static_cast<unsigned>(rec.size()));
            } catch (...) {
            }
        }
        uint64_t word = 0;
        std::memcpy(&word, rec.data() + offsetof(current_rnr_hard_info_t, gendata.td_opsr[86]), 8);
        return word;
    };
    std::string out;
    ASSERT_EQ(run({"--load", "RNR", "0x11", "0x0100", "/SYSTEM#0/ROUTER#1"}, out), 0) << out;
    EXPECT_NE(out.find("RNR: 1 unit filled"), std::string::npos) << out;
    EXPECT_EQ(control("/SYSTEM#0/ROUTER#1"), 0x006007b450000f00ull);
    EXPECT_EQ(control("/SYSTEM#0/ROUTER#0"), 0u) << "only the units under the named one";

    // A generation without an entry fills nothing; an unknown unit is refused.
    EXPECT_EQ(run({"--load", "RNR", "0x12", "0x0100", "/SYSTEM#0/ROUTER#0"}, out), 1) << out;
    EXPECT_NE(out.find("RNR: 0 units filled"), std::string::npos) << out;
    EXPECT_EQ(control("/SYSTEM#0/ROUTER#0"), 0u);
    EXPECT_EQ(run({"--load", "RNR", "0x11", "0x0100", "/SYSTEM#0/ROUTER#99"}, out), 1) << out;
    EXPECT_EQ(run({"--load", "RNR", "0x11"}, out), 2) << out;
    sp::sysobj::Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
}

} // namespace
