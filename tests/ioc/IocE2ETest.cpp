// hapinvoke runs the I/O controller plug-in's error report, history and
// link speed entries against vchassisd on a temporary root with the
// default chassis data.

#include "../common/ChassisE2E.h"

#include <string>

using sp::test::e2e::has;
using sp::test::e2e::ToolRun;

namespace {

class IocE2E : public sp::test::e2e::ChassisE2E {
protected:
    IocE2E() : ChassisE2E({IOC_HAPINVOKE, IOC_VCHASSISD, IOC_PLUGIN, "libzq_hap_CPUIOC.so", "1"}) {}

    // The ERAS word as the chassis shows it.
    std::string eras(int node)
    {
        ToolRun r = vchassis({"ioc", std::to_string(node), "show"});
        // Skipping five characters drops "eras " and the next ten are "0x" plus eight digits. If
        // the label is absent the whole output is returned, so a failed comparison prints what the
        // tool said.
        const size_t at = r.out.find("eras 0x");
        return at == std::string::npos ? r.out : r.out.substr(at + 5, 10);
    }
    // Builds a comma-separated list of n words, zero except the last, in hex without a prefix:
    // words(4, 0x10) gives "0,0,0,10".
    static std::string words(unsigned n, unsigned last)
    {
        std::string s;
        for (unsigned i = 0; i + 1 < n; ++i)
            s += "0,";
        char b[16];
        snprintf(b, sizeof b, "%x", last);
        return s + b;
    }
    // Zero-padded to eight digits so that, with "0x" in front, it compares equal to the text cut
    // out by eras().
    static std::string hex(unsigned v)
    {
        char b[16];
        snprintf(b, sizeof b, "%08x", v);
        return b;
    }
};

TEST_F(IocE2E, ErasBitsAreRaisedAndReleasedOnAnIoNode)
{
    ASSERT_EQ(vchassis({"ioc", "4", "sbe", "0x0003", "master"}).code, 0);
    // Each pass must end with the word back at zero, because the next one expects its own bit
    // alone. Bit 24 is 01000000 and bit 31 is 80000000.
    for (unsigned bit = 24; bit < 32; ++bit) {
        SCOPED_TRACE(bit);
        ToolRun r = hapinvoke({"/NODE#4", "CPUIOC_ERASSET_WRITE", "-P", "80000000", "-D", words(32, 1u << bit)});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(eras(4), "0x" + hex(1u << bit));
        // The raise passes the 32 words as data, while the release appends them to the parameter
        // list after 80000000.
        r = hapinvoke({"/NODE#4", "CPUIOC_RC_RELEASE", "-P", "80000000," + words(32, 1u << bit)});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(eras(4), "0x00000000");
        // Releasing bit 28 also clears the lanes 0x0003 and the master flag set before the loop.
        if (bit == 28) {
            EXPECT_TRUE(has(vchassis({"ioc", "4", "show"}).out, "sbe lanes 0x0000 master 0"));
        }
    }
    // The ERAS word through the read entry, in DATA[31].
    ASSERT_EQ(vchassis({"ioc", "4", "pbg", "ue", "0x30"}).code, 0);
    ToolRun r = hapinvoke({"/NODE#4", "CPUIOC_ERAS_READ", "-P", "80000000", "-D", "0", "80"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0028-0031]: 00000000 00000000 00000000 20000000")) << r.out;
}

TEST_F(IocE2E, NodeWithoutPcieIoRaisesOnlyFe)
{
    // Bit 31 is accepted on this node, but bit 30 must fail and report both codes below.
    ToolRun r = hapinvoke({"/NODE#5", "CPUIOC_ERASSET_WRITE", "-P", "80000000", "-D", words(32, 0x80000000u)});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(eras(5), "0x80000000");
    r = hapinvoke({"/NODE#5", "CPUIOC_ERASSET_WRITE", "-P", "80000000", "-D", words(32, 0x40000000u)});
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "0x01020003")) << r.out;
    // Hex digits are accepted in either case.
    EXPECT_TRUE(has(r.out, "005fff03") || has(r.out, "005FFF03")) << r.out;
}

TEST_F(IocE2E, HistoryListAndLinkRetrain)
{
    ASSERT_EQ(vchassis({"ioc", "4", "history", "2", "0"}).code, 0);
    ToolRun r = hapinvoke({"/NODE#4", "CPUIOC_HISTORY_READ", "-D", "0", "100"});
    // The first word is the byte length: 4 + 8 x 13 = 108 = 0x6c.
    ASSERT_EQ(r.code, 0) << r.out;
    // 3 + 1 + 1 + 4 + 4 entries: 4 + 8 x 13 bytes.
    EXPECT_TRUE(has(r.out, "DATA[0000-0003]: 0000006c 01000000 00000000 01000001")) << r.out;

    ASSERT_EQ(vchassis({"ioc", "4", "switch", "smbus"}).code, 0);
    ASSERT_EQ(vchassis({"ioc", "4", "link", "8", "3"}).code, 0);
    r = hapinvoke({"/NODE#4", "CPUIOC_SPDCHG", "-P", "1,08000000", "-D", "0,0"});
    ASSERT_EQ(r.code, 0) << r.out;
    // Two values of the second word are accepted, 41030000 and 41030c00.
    EXPECT_TRUE(has(r.out, "DATA[0000-0001]: 00200000 41030000") || has(r.out, "00200000 41030c00")) << r.out;
    // Same link state as above; only the second parameter changes, from 08000000 to 0, and
    // 00100000 is expected in place of 00200000.
    r = hapinvoke({"/NODE#4", "CPUIOC_SPDCHG", "-P", "1,0", "-D", "0,0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "00100000")) << r.out;
}

} // namespace
