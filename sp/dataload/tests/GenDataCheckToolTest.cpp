// gendatacheck on files with the odd lines a generation data file may hold:
// the tool fills the record by the properties rules and prints it.

#include <gtest/gtest.h>

#include "testsupport/TempRoot.h"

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
                    "cpu.0.rc_len.0 = 0x4001\n"             // above the capture limit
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
                             "rc_len[0] = 0x4000\n", "rc_len[1] = 0x0080\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;

    // The last of two entries of the same generation wins.
    ASSERT_EQ(run({"CPU", "0x11", "0x25"}, out), 0) << out;
    EXPECT_NE(out.find("opsr[0] = 0x0000dead\n"), std::string::npos) << out;

    // The file check lists the entries instead of refusing the file.
    ASSERT_EQ(run({}, out), 1) << out;  // the other kinds' files are missing here
    EXPECT_NE(out.find("CPU   /sp/gendata/CPU/cpu.gendata: 3 entries, version 0x0102"), std::string::npos) << out;
}

} // namespace
