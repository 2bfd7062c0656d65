// The SerDes micro-controller start entry and the debug loads of the
// initialisation: I/O node decision, ring selection, images from the
// board controller's firmware area or from the debug image file.

#include "IocFixture.h"

#include "model/Chassis.h"
#include "modelsysobj/ModelTypes.h"

#include <fstream>

namespace ioctest {
namespace {

using sp::sim::icc::Pcie;
using sp::sim::icc::SbusRing;

constexpr uint32_t kStore = 0x3000000 + 0x140000;   // the chassis controller's firmware window

class Spico : public IocProduct {
protected:
    Result start(int node)
    {
        unsigned d[4] = {};
        return run("CPUIOC_T_SPICO_START", "", {}, d, "/SYSTEM#0/ROUTER#" + std::to_string(node) + "," + nodePath(node));
    }
    // Which micro-controllers of the node's PCIe ring run: the master, all SerDes.
    std::pair<bool, bool> running(int node)
    {
        return icc(node)->withRing(Pcie, [](SbusRing& r) {
            bool all = true;
            for (uint8_t s : r.serdes())
                all = all && r.spico(s).running;
            return std::make_pair(r.spico(0xFD).running, all);
        });
    }
    void resetRing(int node)
    {
        icc(node)->withRing(Pcie, [](SbusRing& r) {
            r.write(0xFD, 0x01, 0x80);
            r.write(0xFF, 0x07, 0x01);
            return 0;
        });
    }
    uint32_t store(uint32_t byte) { return vc_->model().readReg(kStore + byte, 4); }
    void setStore(uint32_t byte, uint32_t v) { vc_->model().writeReg(kStore + byte, 4, v); }
};

TEST_F(Spico, IoNodeDecisionAndRingSelection)
{
    struct Case {
        int node;
        uint32_t w29, w30, w40;
        bool master, serdes, resets;
    } const cases[] = {
        {4, 0, 0, 0, true, true, true},
        {0, 0, 0, 0, true, true, true},              // every node by default
        {0, 0, 0x4, 0, false, false, false},         // by node number: not an I/O node
        {4, 0, 0x4, 0, true, true, true},
        {2, 0, 0x4, 0, true, true, true},            // with its GIOU
        {0, 1u << 21, 0x4, 0, true, true, true},     // force_pe_setup
        {4, 0, 0, 1u << 22, true, false, true},      // PCIE_SBUS only
        {4, 0, 0, 1u << 23, false, true, true},      // PCIE_SERDES only
        {4, 0, 0, 3u << 22, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << std::hex << " w29 " << c.w29 << " w30 " << c.w30
                                        << " w40 " << c.w40);
        setDebugWord(29, c.w29);
        setDebugWord(30, c.w30);
        setDebugWord(40, c.w40);
        resetRing(c.node);
        ioc(c.node)->clearLog();
        const Result r = start(c.node);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[0];
        const auto run = running(c.node);
        EXPECT_EQ(run.first, c.master);
        EXPECT_EQ(run.second, c.serdes);
        const std::vector<uint64_t> resets = {0xAB000000, 0xA3000000, 0x83000000};
        EXPECT_EQ(writes(c.node, 0x00), c.resets ? resets : std::vector<uint64_t>{});
    }
}

TEST_F(Spico, BadImageFailsTheCrcCheck)
{
    // Word 5 of the next master download changed: the CRC answer is not 1.
    vchassis({"icc", "4", "corrupt", "pcie", "253", "5"});
    Result r = start(4);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[0], 1u);
    EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_IOC});
    // Debug word 28 bit 30: checks do not stop the start.
    setDebugWord(28, 1u << 30);
    vchassis({"icc", "4", "corrupt", "pcie", "253", "5"});
    EXPECT_EQ(start(4).rc, 0);
}

TEST_F(Spico, DirectoryPairsFollowTheCpuRevision)
{
    // Revision and build checks on; the revision-0x41 pair of the master
    // announces a revision its image does not have.
    setDebugWord(30, 0x10);
    setStore(0x34, (store(0x34) & 0xFFFF0000u) | 0x0077u);
    setCpuRev(4, 0x4200);
    EXPECT_EQ(start(4).rc, 0);
    setCpuRev(4, 0x4100);
    const Result r = start(4);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[0], 2u);
    EXPECT_EQ(r.detail[1], 0x77u);
}

TEST_F(Spico, StuckMasterStateFailsAfterSeventeenReads)
{
    setDebugWord(30, 0x8);
    vchassis({"icc", "4", "nostart", "pcie", "253"});
    const Result r = start(4);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(r.detail[0], 0u);
    EXPECT_EQ(r.detail[1], 17u);
}

// The initialisation's debug loads.
class DebugLoad : public Spico {
protected:
    // A debug image file: the directory at the revision's pairs, then the
    // two images (the ring's image format); `sbmLength` nonzero is the
    // length the directory gives the master's image instead of its own.
    void writeFile(size_t truncateTo = 0, int corruptWord = -1, uint32_t sbmLength = 0)
    {
        const auto sbm = sp::sim::icc::makeImage(40, 0x1046, 0x19);
        const auto sds = sp::sim::icc::makeImage(60, 0x2048, 0x1A);
        std::vector<uint32_t> w(48, 0);
        w[0x60 / 4] = 48u << 16 | (sbmLength ? sbmLength : static_cast<uint32_t>(sbm.size()));
        w[0x78 / 4] = static_cast<uint32_t>(48 + sbm.size()) << 16 | static_cast<uint32_t>(sds.size());
        w.insert(w.end(), sbm.begin(), sbm.end());
        w.insert(w.end(), sds.begin(), sds.end());
        if (corruptWord >= 0)
            w[48 + static_cast<size_t>(corruptWord)] ^= 0x100;
        std::string bytes;
        for (uint32_t v : w)
            for (int b = 3; b >= 0; --b)
                bytes.push_back(static_cast<char>(v >> (8 * b)));
        if (truncateTo)
            bytes.resize(truncateTo);
        root_.writeFile("/dvt/fsmnt/io/firmware/pe/temp_ipf.dat", bytes);
    }
    Result init()
    {
        unsigned d[4] = {};
        return run("CPUIOC_INIT", "", {}, d, nodePath(4));
    }
};

TEST_F(DebugLoad, FromTheFileWordByWord)
{
    writeFile();
    setDebugWord(40, 0x7);
    const Result r = init();
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[0];
    EXPECT_EQ(running(4), std::make_pair(true, true));
    size_t words = 0;
    for (const auto& a : ioc(4)->accesses())
        words += !a.read && a.reg == 0x57 && ((a.value >> 40) & 0xFFFFu) == 0xFD14u;
    EXPECT_EQ(words, 40u);
}

TEST_F(DebugLoad, BadFilesStopTheLoad)
{
    struct Case {
        const char* name;
        size_t truncate;
        int corrupt;
        uint32_t code, detail, sbmLength;
    } const cases[] = {
        {"shorter than the directory", 0x80, -1, 0, 0, 0},
        {"image past the end", 4 * (48 + 40 + 30), -1, 0, 0, 0},
        {"bad master image", 0, 7, HAP_HW_UNEXP_DATA_UE, 0x00BFFF09u, 0},
        // The longest image a directory can name, far past the file.
        {"master image of 65535 words", 0, -1, 0, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.truncate, c.corrupt, c.sbmLength);
        setDebugWord(40, 0x7);
        resetRing(4);
        const Result r = init();
        EXPECT_EQ(r.rc, -1);
        if (c.code) {
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.detail[0], c.detail);
        }
        EXPECT_FALSE(running(4).second);
    }
}

TEST_F(DebugLoad, ImageOutsideTheFirmwareAreaIsNotLoaded)
{
    setDebugWord(40, 0x3);
    setStore(0x60, 0xFFF0u << 16 | 0x100u);
    const Result r = init();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[0], 0x00BFFF08u);
    EXPECT_TRUE(writes(4, 0x57).empty());
}

TEST_F(DebugLoad, FromTheFirmwareAreaByJtag)
{
    setDebugWord(40, 0x1);
    const Result r = init();
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[0];
    EXPECT_EQ(running(4), std::make_pair(true, true));
    EXPECT_EQ(writes(4, 0x02).front(), 0xFFFFu);
}

} // namespace
} // namespace ioctest
