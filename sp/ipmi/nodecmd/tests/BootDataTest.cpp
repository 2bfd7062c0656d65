// A node's boot data written into its SBC RAM by the reset release.
#include "OemFixture.h"

#include "log/errreg/TroubleInfoArea.h"

#include "dataload/CpuHardInfo.h"
#include "ipmi/nodecmd/SRAMData.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"

#include <string.h>

#include <algorithm>
#include <memory>

namespace oem_test {
namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t off)
{
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

class BootData : public OemFixture {
protected:
    void SetUp() override
    {
        OemFixture::SetUp();
        setState(0, kInst, 0);   // the node is powered on
        allowScripts(true);
        setNodeInfo(kNode, [](current_node_info_t& i) {
            i.type = 16;
            i.bootScriptNo = 5;
            i.bootMode = 0;
        });
        root_.writeFile("/proc/basefw/Helper/FwInfo", "FW_VERSION=3.14.1.2\nOTHER=1\n");
    }
    void allowScripts(bool allowed)
    {
        setState(4, 17, allowed ? 1 : 0);
        setState(5 + kNode / 2, 17, allowed ? 1 : 0);
    }
    // Every area of the map holds 0xEE before the release.
    void dirty()
    {
        for (uint32_t a : {0x0u, 0x10000u, 0x14400u, 0x15000u, 0x40000u, 0xB0000u, 0x800000u, 0x810000u, 0x840000u})
            putRam(kNode, a, std::vector<uint8_t>(0x10000, 0xEE));
    }
};

TEST_F(BootData, ReleaseWritesTheWholeMap)
{
    const std::string script = "setenv boot-device disk\nboot\n";
    root_.writeFile("/conf/sp/bootscr/bootscr05.txt", script);
    std::vector<uint8_t> pnv(0x30000);
    for (size_t i = 0; i < pnv.size(); ++i)
        pnv[i] = static_cast<uint8_t>(i / 3);
    root_.writeFile(nodecmd::pnvPath(kNode), std::string(pnv.begin(), pnv.end()));
    dirty();

    ASSERT_EQ(ResetReleasePU(kInst, 0x80000000u), 0);

    EXPECT_EQ(ram(kNode, 0, 0x10000), std::vector<uint8_t>(0x10000, 0));
    const auto secure = ram(kNode, 0x10000, 0x400);
    EXPECT_EQ(le32(secure, 0), 2u);
    const uint32_t pairs[][2] = {{0x400, 0x4000}, {0x4400, 0x800},    {0x4C00, 0x400},     {0x5000, 0x400},
                                 {0x5400, 0x400}, {0x9800, 0x6800},   {0x6F0000, 0x100000}, {0x30000, 0x80000},
                                 {0xB0000, 0x640000}, {0x5800, 0x4000}};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(le32(secure, 0x10 + 8 * i), pairs[i][0]) << i;
        EXPECT_EQ(le32(secure, 0x14 + 8 * i), pairs[i][1]) << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(secure.begin() + 0x60, secure.end()), std::vector<uint8_t>(0x3A0, 0));

    const auto hwd = ram(kNode, 0x10400, 0x4000);
    EXPECT_EQ(le32(hwd, 0), 2u);
    EXPECT_EQ(le32(hwd, 0x10), 0x80u);
    EXPECT_EQ(le32(hwd, 0x14), 0x100u);
    EXPECT_EQ(le32(hwd, 0x48), 0x2500u);
    EXPECT_EQ(le32(hwd, 0x80), 0x80000000u); // power-on release
    EXPECT_EQ(hwd[0x88], kNode);
    EXPECT_EQ(hwd[0x89], 1); // type 16
    EXPECT_EQ(hwd[0x80 + 0xF0], 3);
    EXPECT_EQ(hwd[0x80 + 0xF1], 14);

    const auto boot = ram(kNode, 0x14400, 0x800);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data())), script);
    EXPECT_EQ(ram(kNode, 0x14C00, 0x400), std::vector<uint8_t>(0x400, 0)); // boot mode 0
    // Of the CPU firmware parameter area only the first 0x40 bytes are ours.
    EXPECT_EQ(ram(kNode, 0x15040, 0x3C0), std::vector<uint8_t>(0x3C0, 0xEE));
    for (uint32_t a : {0x15400u, 0x15800u, 0x19800u, 0x40000u, 0x42000u, 0xBFC00u})
        EXPECT_EQ(ram(kNode, a, 0x400), std::vector<uint8_t>(0x400, 0)) << std::hex << a;

    EXPECT_EQ(ram(kNode, 0x800000, 0x10000), std::vector<uint8_t>(0x10000, 0));
    const auto ns = ram(kNode, 0x810000, 0x400);
    EXPECT_EQ(le32(ns, 0x20), 0x30000u);
    EXPECT_EQ(le32(ns, 0x28), 0x60000u);
    EXPECT_EQ(le32(ns, 0x30), 0x1400u);
    EXPECT_EQ(ram(kNode, 0x840000, 0x30000), pnv);

    const current_node_info_t info = nodeInfo(kNode);
    EXPECT_EQ(info.resetFactor, 0x80000000u);
    EXPECT_EQ(info.tmpBootScriptNo, 5);
    EXPECT_EQ(info.bootScriptNo, 0xFF); // no preset script: the default next time
}

TEST_F(BootData, ScriptChoiceFollowsTheChassis)
{
    struct Case {
        uint8_t no, mode;
        bool allowed;
        uint8_t wantMode, wantNo;
        const char* file;
    };
    for (const Case& c : {Case{5, 0, true, 0, 5, "bootscr05.txt"}, Case{5, 0, false, 0x80, 0x80, "bootscr128.txt"},
                          Case{0x81, 0x20, false, 0x20, 0x81, "bootscr129.txt"},
                          Case{0x81, 0, true, 0x40, 0x81, "bootscr129.txt"},
                          Case{0x82, 0x20, true, 0x40, 0x82, "bootscr130.txt"}}) {
        SCOPED_TRACE(c.file);
        for (const char* f : {"bootscr05.txt", "bootscr128.txt", "bootscr129.txt", "bootscr130.txt"})
            root_.writeFile(std::string("/conf/sp/bootscr/") + f, f);
        allowScripts(c.allowed);
        setNodeInfo(kNode, [&](current_node_info_t& i) {
            i.bootScriptNo = c.no;
            i.bootMode = c.mode;
            i.veskarFileSize = 0x1234;
        });
        ASSERT_EQ(ResetReleasePU(kInst, 0x40000000u), 0);
        const current_node_info_t info = nodeInfo(kNode);
        EXPECT_EQ(info.bootMode, c.wantMode);
        EXPECT_EQ(info.tmpBootScriptNo, c.wantNo);
        EXPECT_EQ(info.resetFactor, 0x40000000u);
        const auto boot = ram(kNode, 0x14400, 0x20);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data())), c.file);
        const auto ast = ram(kNode, 0x14C00, 0x18);
        EXPECT_EQ(ast[0], c.wantMode == 0x40 ? 2 : c.wantMode == 0x20 ? 1 : 0);
        if (c.wantMode == 0x40) {
            EXPECT_EQ(le32(ast, 0x10), 0x1234u);
        }
    }
}

// The operator's preset: the script of the very next release (a reset
// notice in between changes nothing) and of the ones after it, taken from
// the setup record at the end of each release; no preset (0xFF) gives the
// default script back. A pending device-image boot keeps its script. A
// node outside the 16 or a number past a byte is refused.
TEST_F(BootData, PresetScriptOfTheSetupRecordAtTheNextRelease)
{
    for (const char* f : {"bootscr05.txt", "bootscr07.txt", "bootscr129.txt"})
        root_.writeFile(std::string("/conf/sp/bootscr/") + f, f);
    // The default script of either node type.
    for (const char* f : {"bootscr00.txt", "bootscr01.txt"})
        root_.writeFile(std::string("/conf/sp/bootscr/") + f, "default");
    allowScripts(true);
    struct Case {
        const char* what;
        uint8_t before; // the script number the last release left
        unsigned preset;
        const char* file;
    } cases[] = {
        {"preset after a default release", 0xFF, 5, "bootscr05.txt"},
        {"another preset replaces it", 5, 7, "bootscr07.txt"},
        {"preset taken away: the default", 7, 0xFF, "default"},
        {"a device-image boot keeps its script", 0x81, 5, "bootscr129.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setNodeInfo(kNode, [&](current_node_info_t& i) {
            i.bootScriptNo = c.before;
            i.bootMode = 0;
        });
        ASSERT_EQ(NodeBootScriptPreset(kInst, c.preset), 0);
        ASSERT_EQ(ResetNoticePU(kInst, 0), 0);
        ASSERT_EQ(ResetReleasePU(kInst, 0x40000000u), 0);
        const auto boot = ram(kNode, 0x14400, 0x20);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data())), c.file);
        // The release after it takes the preset from the setup record.
        EXPECT_EQ(nodeInfo(kNode).bootScriptNo, c.preset);
    }
    // The next release again, without a new preset: still the last one.
    setNodeInfo(kNode, [](current_node_info_t& i) { i.bootMode = 0; });
    ASSERT_EQ(ResetNoticePU(kInst, 0), 0);
    ASSERT_EQ(ResetReleasePU(kInst, 0x40000000u), 0);
    const auto boot = ram(kNode, 0x14400, 0x20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data())), "bootscr05.txt");
    EXPECT_EQ(NodeBootScriptPreset(17, 5), -1);
    EXPECT_EQ(NodeBootScriptPreset(kInst, 0x100), -1);
}

// The CMU board's strings in the node descriptor: copied by their FRU
// type/length bytes, none for 0xC1, 0x00, 0xFF, and never past a slot.
TEST_F(BootData, NodeDescriptorCarriesTheCmuBoardStrings)
{
    // Manufacturer, product name, serial number, part number.
    static const size_t types[4] = {offsetof(board_area_t, manufacturerType), offsetof(board_area_t, productNameType),
                                    offsetof(board_area_t, serialNumberType), offsetof(board_area_t, partNumberType)};
    static const size_t fields[4] = {offsetof(board_area_t, manufacturer), offsetof(board_area_t, productName),
                                     offsetof(board_area_t, serialNumber), offsetof(board_area_t, partNumber)};
    struct Case {
        const char* what;
        uint8_t typeLength[4];
        const char* text[4];
        const char* want[4]; // what slots 0x20, 0x30, 0x40, 0x50 hold (up to 16 bytes)
    };
    const Case cases[] = {
        {"all four", {0xC4, 0xC6, 0xC8, 0xCA}, {"ACME", "CMU-II", "SN000042", "CA07-1 A01"},
         {"ACME", "CMU-II", "SN000042", "CA07-1 A01"}},
        {"end of fields, empty and erased bytes", {0xC1, 0x00, 0xFF, 0xC2}, {"ACME", "CMU-II", "SN000042", "CA07"},
         {"", "", "", "CA"}},
        // (the slot is one byte longer than the field: the next type byte)
        {"a length past its slot stops at the slot", {0xFE, 0xC1, 0xC1, 0xC1}, {"MANUFACTURERNAM", "", "", ""},
         {"MANUFACTURERNAM\xC1", "", "", ""}},
    };
    Component* cmu = Component::getRoot()->getComponent(COMPO_CMU, kNode / 2);
    ASSERT_NE(cmu, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fru = std::make_unique<fru_cmu_info_t>();
        memset(fru.get(), 0, sizeof *fru);
        auto* board = reinterpret_cast<uint8_t*>(&fru->boardArea);
        for (int i = 0; i < 4; ++i) {
            board[types[i]] = c.typeLength[i];
            memcpy(board + fields[i], c.text[i], strlen(c.text[i]));
        }
        {
            Component::WriteLock lock(cmu);
            ASSERT_EQ(cmu->setProperty(PROP_FRU_INFO, fru.get(), sizeof *fru), sizeof *fru);
        }
        ASSERT_EQ(ResetReleasePU(kInst, 0x80000000u), 0);
        const auto hwd = ram(kNode, 0x10400 + 0x80, 0x100);
        for (int i = 0; i < 4; ++i) {
            std::string slot(hwd.begin() + 0x20 + 0x10 * i, hwd.begin() + 0x20 + 0x10 * (i + 1));
            slot = slot.substr(0, slot.find('\0'));
            EXPECT_EQ(slot, c.want[i]) << i;
        }
        // Nothing of the part number beyond its slot.
        EXPECT_EQ(std::vector<uint8_t>(hwd.begin() + 0x5A, hwd.begin() + 0x80), std::vector<uint8_t>(0x26, 0));
    }
}

// The platform identity (ACPI OEM identity, brand name) in the node
// descriptor, and the memory descriptor's page records of the node's own
// CPU (element n % 2 of the CMU record's LSI area) and its job memory
// (element n of the setup data's list), for both nodes of a CMU.
TEST_F(BootData, IdentityPagesAndJobMemoryFromTheirRecords)
{
    struct Case {
        int node;
        const char* acpi;  // acpi_name, 8 bytes
        const char* brand; // brand_name
        std::string wantBrand; // slot 0xE0, 16 bytes
    };
    const Case cases[] = {
        {4, "QZKPQV\0\0", "QZ Quorva", std::string("QZ Quorva") + std::string(7, '\0')},
        // Only six bytes of the ACPI name; a brand without NUL in its first
        // 16 bytes is cut at 16 (0xF0 holds the version).
        {5, "ABCDEFGH", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOP"},
        {4, "\0\0\0\0\0\0\0\0", "", std::string(16, '\0')},
    };
    Component* root = Component::getRoot();
    Component* cmu = root->getComponent(COMPO_CMU, kNode / 2);
    ASSERT_NE(cmu, nullptr);
    // Page record j of stack i of CPU c: 0x80000000 | c << 16 | i << 8 | j.
    auto fru = std::make_unique<fru_cmu_info_t>();
    {
        Component::WriteLock lock(cmu);
        ASSERT_EQ(cmu->getProperty(PROP_FRU_INFO, fru.get(), sizeof *fru), sizeof *fru);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 8; ++j) {
                    const uint32_t v = 0x80000000u | c << 16 | i << 8 | j;
                    memcpy(fru->lsiArea + 26624 * c + 6656 * i + 4352 + 4 * j, &v, 4);
                }
        ASSERT_EQ(cmu->setProperty(PROP_FRU_INFO, fru.get(), sizeof *fru), sizeof *fru);
    }
    {
        Component::WriteLock lock(root);
        setup_system_info_t setup;
        ASSERT_EQ(root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup), sizeof setup);
        for (int n = 0; n < 16; ++n)
            setup.Job_Memory_Use[n] = static_cast<uint16_t>(0xF000 + n);
        ASSERT_EQ(root->setProperty(PROP_SETUP_INFO, &setup, sizeof setup), sizeof setup);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.node) + " " + c.brand);
        {
            Component::WriteLock lock(root);
            current_system_info_t sys;
            ASSERT_EQ(root->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys), sizeof sys);
            memcpy(sys.acpi_name, c.acpi, sizeof sys.acpi_name);
            memset(sys.brand_name, 0, sizeof sys.brand_name);
            memcpy(sys.brand_name, c.brand, std::min(strlen(c.brand), sizeof sys.brand_name));
            ASSERT_EQ(root->setProperty(PROP_CURRENT_INFO, &sys, sizeof sys), sizeof sys);
        }
        setState(0, c.node + 1, 0);
        setNodeInfo(c.node, [](current_node_info_t& i) { i.type = 16; });
        putRam(c.node, 0x10400, std::vector<uint8_t>(0x2000, 0xEE));
        ASSERT_EQ(ResetReleasePU(static_cast<unsigned>(c.node + 1), 0x80000000u), 0);
        const auto node = ram(c.node, 0x10400 + 0x80, 0x100);
        EXPECT_EQ(std::string(node.begin() + 0xC2, node.begin() + 0xC8), std::string(c.acpi, 6));
        EXPECT_EQ(std::vector<uint8_t>(node.begin() + 0xC8, node.begin() + 0xE0), std::vector<uint8_t>(0x18, 0));
        EXPECT_EQ(std::string(node.begin() + 0xE0, node.begin() + 0xF0), c.wantBrand);
        EXPECT_EQ(node[0xF0], 3);
        const auto mem = ram(c.node, 0x10400 + 0x1180, 0x100);
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t j = 0; j < 8; ++j)
                EXPECT_EQ(le32(mem, 0x60 + 0x20 * i + 4 * j),
                          0x80000000u | static_cast<uint32_t>(c.node % 2) << 16 | i << 8 | j)
                    << i << "/" << j;
        EXPECT_EQ(le32(mem, 0xF0), 0xF000u + static_cast<uint32_t>(c.node));
        EXPECT_EQ(le32(mem, 0xF4), 0u);
    }
}

TEST_F(BootData, RefusedReleasesWriteNothing)
{
    dirty();
    setState(0, kInst, 1); // powered off
    EXPECT_EQ(ResetReleasePU(kInst, 0x80000000u), -1);
    EXPECT_EQ(nodeInfo(kNode).resetFactor, 0u);
    setState(0, kInst, 0);
    // An unknown factor is stored, then refused.
    EXPECT_EQ(ResetReleasePU(kInst, 0), -1);
    EXPECT_EQ(nodeInfo(kNode).resetFactor, 0u);
    EXPECT_EQ(nodeInfo(kNode).tmpBootScriptNo, 0);
    for (unsigned inst : {0u, 17u, 18u})
        EXPECT_EQ(ResetReleasePU(inst, 0x80000000u), -1) << inst;
    CMDRegAccess a(kNode);
    EXPECT_EQ(a.initializeSBCRAM(16, 0, 1), 9);
    EXPECT_EQ(a.initializeSBCRAM(kNode, 2, 1), 9);
    EXPECT_EQ(a.initializeSBCRAM(kNode, 1, 3), 9);
    EXPECT_EQ(ram(kNode, 0x810000, 0x10), std::vector<uint8_t>(0x10, 0xEE));
    EXPECT_EQ(ram(kNode, 0, 0x10), std::vector<uint8_t>(0x10, 0xEE));
}

TEST_F(BootData, FilesTooLargeLeaveZeroBlocks)
{
    struct Case {
        size_t script, pnv;
        bool scriptTaken, pnvTaken;
    };
    for (const Case& c : {Case{0x800, 0x30000, true, true}, Case{0x801, 0x30001, false, false}}) {
        root_.writeFile("/conf/sp/bootscr/bootscr05.txt", std::string(c.script, 's'));
        root_.writeFile(nodecmd::pnvPath(kNode), std::string(c.pnv, 'p'));
        dirty();
        setNodeInfo(kNode, [](current_node_info_t& i) { i.bootScriptNo = 5; });
        ASSERT_EQ(ResetReleasePU(kInst, 0x80000000u), 0);
        EXPECT_EQ(ram(kNode, 0x14400, 0x800), std::vector<uint8_t>(0x800, c.scriptTaken ? 's' : 0));
        EXPECT_EQ(ram(kNode, 0x840000, 0x30000), std::vector<uint8_t>(0x30000, c.pnvTaken ? 'p' : 0));
    }
}

TEST_F(BootData, WriterStopsAtTheFirstFailedWrite)
{
    // The secure area's steps in writing order, each with a probe address.
    const uint32_t probes[] = {0x0, 0x10000, 0x10400, 0x14400, 0x14C00, 0x15000, 0x15400, 0x15800, 0x19800,
                               0x40000, 0x42000, 0xBFFF0};
    for (int after : {0, 2, 3, 4, 9, 12}) {
        SCOPED_TRACE(after);
        dirty();
        putRam(kNode, 0x19800, std::vector<uint8_t>(0x10, 0xEE));
        failRam(kNode, 1, after);
        CMDRegAccess a(kNode);
        EXPECT_EQ(a.initializeSBCRAM(kNode, 0, 1), 12);
        failRam(kNode, 0);
        // Written steps form a prefix of the order: after the first step
        // left as it was, none is written.
        bool untouchedSeen = false;
        for (uint32_t p : probes) {
            const bool untouched = ram(kNode, p, 4) == std::vector<uint8_t>(4, 0xEE);
            EXPECT_FALSE(untouchedSeen && !untouched) << std::hex << p;
            untouchedSeen |= untouched;
        }
        EXPECT_TRUE(untouchedSeen);
    }
}

} // namespace
} // namespace oem_test

namespace oem_test {
namespace {

// The HBM parameter row of the memory descriptor: three rows exist.
TEST_F(BootData, HbmParameterRowOnlyFromTheTable)
{
    using sp::sysobj::Component;
    struct Case {
        uint8_t vendor, type;
        bool copied;
    };
    for (const Case& c : {Case{1, 0, true}, Case{1, 2, true}, Case{1, 3, false}, Case{1, 255, false},
                          Case{2, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.vendor) + "/" + std::to_string(c.type));
        Component* cpu = Component::getRoot()->getComponent(COMPO_CMU, kNode / 2)->getComponent(COMPO_CPU, kNode % 2);
        ASSERT_NE(cpu, nullptr);
        {
            Component::WriteLock lock(cpu);
            auto hard = std::make_unique<current_cpu_hard_info_t>();
            ASSERT_EQ(cpu->getProperty(PROP_CURRENT_HARD_INFO, hard.get(), sizeof *hard), sizeof *hard);
            hard->fru_intnl_use_area.mem[0].cpuHBMVendor = c.vendor;
            hard->fru_intnl_use_area.mem[0].cpuHBMTrmsType = c.type;
            for (int r = 0; r < 3; ++r)
                for (int w = 0; w < 256; ++w)
                    hard->gendata.hbm_tmrs_parameter[r][w] = 0x1000u * (r + 1) + w;
            ASSERT_EQ(cpu->setProperty(PROP_CURRENT_HARD_INFO, hard.get(), sizeof *hard), sizeof *hard);
        }
        ASSERT_EQ(ResetReleasePU(kInst, 0x80000000u), 0);
        const auto row = ram(kNode, 0x10400 + 0x1180 + 0x800, 1024);
        for (int w = 0; w < 256; w += 85) {
            const uint32_t want = c.copied ? 0x1000u * (c.type + 1) + w : 0;
            EXPECT_EQ(le32(row, 4 * w), want) << w;
        }
    }
}

} // namespace
} // namespace oem_test
