// The error entries on injected AER and link states: the classification of
// error messages and MSIs, the card's link events, the link speed change
// with retraining, the rewritten records and the status cleared.

#include "PcieswFixture.h"

#include <fstream>

namespace pciesw_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSwitchId = 0x0A5E1C5A;
constexpr uint32_t kCpuId = 0x00511C5A;
constexpr uint32_t kSsdId = 0x2A011C5B;

class PcieswErrorTest : public PcieswTest {
protected:
    // The switches talk SMBus, as after their initialisation.
    void SetUp() override
    {
        PcieswTest::SetUp();
        for (int n : {2, 4, 10}) {
            unsigned none[4] = {};
            ASSERT_EQ(run(node(n), "PCIESW_SMBUS_EN", "", {}, none).rc, 0);
            sw(n).clearWrites();
        }
    }

    Record call(int n, const char* hap, Record in, std::vector<unsigned> para = {}, Result* out = nullptr)
    {
        Result r = run(node(n), hap, "", std::move(para), in.words());
        EXPECT_EQ(r.rc, 0);
        if (out)
            *out = r;
        // The polling is given back on every path.
        EXPECT_EQ(pollingStop(), 0);
        return in;
    }
};

TEST_F(PcieswErrorTest, ErrMsg_ClassifiesByDeviceTypePortAndFirstError)
{
    struct Case {
        const char* in;
        uint16_t bdf;
        std::vector<std::string> aer;   // the vchassis aer arguments after "aer"
        const char* out;                // nullptr: the record is kept
    } cases[] = {
        {"IOC_O_MSGC_BSWu", 0x0140, {"port", "8", "0", "0x4001"}, "IOC_BSWs_COR_2"},
        {"IOC_O_MSGC_BSWu", 0x0140, {"port", "8", "0", "0x0001"}, "IOC_BSWs_COR_s2"},
        {"IOC_O_MSGC_BSWu", 0x0100, {"port", "0", "0", "0x4000"}, "IOC_BSWu_COR_2"},
        {"IOC_O_MSGC_Bpci", 0x0500, {"dev", "0x500", "0", "0x0040"}, "IOC_Bpci_COR_p2"},
        {"IOC_O_MSGC_BPE", 0x0000, {"dev", "0", "0", "0x4000"}, "IOC_PE_COR_1"},
        {"IOC_O_MSGU_Bssd", 0x0200, {"dev", "0x200", "0x1000", "0"}, "IOC_Bssd_POI_1s"},
        {"IOC_O_MSGU_Bssd", 0x0200, {"dev", "0x200", "0x400000", "0"}, "IOC_Bssd_FNF_2"},
        {"IOC_O_MSGU_BSWu", 0x0100, {"port", "0", "0x00101000", "0", "0x14", "0", "0", "0", "0"}, "IOC_BSWu_FNF_12"},
        {"IOC_O_MSGU_BSWu", 0x0100, {"port", "0", "0x00101000", "0", "0x05", "0", "0", "0", "0"}, "IOC_BSWu_POI_12"},
        {"IOC_O_MSGU_BSWd", 0x0148, {"port", "9", "0x400000", "0"}, "IOC_BSWg_dUE_2"},
        {"IOC_O_MSGU_BSWd", 0x0180, {"port", "16", "0x20", "0"}, "IOC_BSWp_FNF_p2"},
        {"IOC_O_MSGU_BPE", 0x0000, {"dev", "0", "0x400000", "0"}, nullptr},
        // The requester of the logged request (header log word 1).
        {"IOC_O_MSGU_BPE", 0x0000, {"dev", "0", "0x1000", "0", "0", "0", "0x03000000", "0", "0"}, "IOC_BPE_FNF_g1"},
        {"IOC_O_MSGU_BPE", 0x0000, {"dev", "0", "0x1000", "0", "0", "0", "0x05000000", "0", "0"}, "IOC_BPE_FNF_p1"},
        {"IOC_O_MSGU_BPE", 0x0000, {"dev", "0", "0x1000", "0", "0", "0", "0x07000000", "0", "0"}, "IOC_BPE_FNF_s1"},
        {"IOC_O_MSGU_BPE", 0x0000, {"dev", "0", "0x10000", "0", "0", "0", "0x01080000", "0", "0"}, nullptr},
        {"IOC_O_MSGU_BPE", 0x0000, {"dev", "0", "0x2", "0"}, "IOC_BPE_FNF_12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + (c.out ? c.out : "kept"));
        std::vector<std::string> cmd{"pciesw", "2", "aer"};
        cmd.insert(cmd.end(), c.aer.begin(), c.aer.end());
        vchassis(cmd);
        Record in(c.in, c.bdf);
        Record out = call(2, "PCIESW_ERR_MSG", in);
        EXPECT_EQ(out.code(), c.out ? c.out : c.in);
        if (c.out == nullptr)
            EXPECT_EQ(Bytes(out.b, out.b + 128), Bytes(in.b, in.b + 128));
        else
            EXPECT_EQ(out.latch(0), 0x189u);
        // The status read is cleared.
        if (c.aer[0] == "port") {
            const unsigned p = static_cast<unsigned>(std::stoul(c.aer[1]));
            EXPECT_EQ(sw(2).reg(p, 0xFB8), 0u);
            EXPECT_EQ(sw(2).reg(p, 0xFC4), 0u);
        } else {
            auto* f = pesmu(2).function(static_cast<uint16_t>(std::stoul(c.aer[1], nullptr, 16)));
            EXPECT_EQ(f->read32(0x104), 0u);
            EXPECT_EQ(f->read32(0x110), 0u);
        }
    }
}

TEST_F(PcieswErrorTest, ErrMsg_RewritesPositionsIdentifiersAndLatches)
{
    vchassis({"pciesw", "2", "aer", "port", "8", "0x2", "0x4001"});
    Record out = call(2, "PCIESW_ERR_MSG", Record("IOC_O_MSGC_BSWu", 0x0140));
    EXPECT_EQ(out.code(), "IOC_BSWs_COR_2");
    EXPECT_EQ(out.pos(0), (Bytes{1, 0, 0, 0, 0, 0}));   // the switch of node 2
    EXPECT_EQ(out.pos(1), (Bytes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(out.latch(1), kSwitchId);
    EXPECT_EQ(out.latch(2), 0x2u);
    EXPECT_EQ(out.latch(3), 0x4001u);
    EXPECT_EQ(sw(2).reg(8, 0xFC4), 0u);   // the correctable status only
    EXPECT_EQ(sw(2).reg(8, 0xFB8), 0x2u);

    vchassis({"pciesw", "2", "aer", "dev", "0x200", "0x1000", "0"});
    out = call(2, "PCIESW_ERR_MSG", Record("IOC_O_MSGU_Bssd", 0x0200));
    EXPECT_EQ(out.code(), "IOC_Bssd_POI_1s");
    EXPECT_EQ(out.pos(0), (Bytes{1, 0, 0, 0, 0, 0}));   // the CPU of node 2
    EXPECT_EQ(out.pos(1), (Bytes{1, 0, 0, 0, 0, 0}));   // the SSD
    EXPECT_EQ(out.latch(1), kCpuId);
    EXPECT_EQ(pesmu(2).configWrites().back(), (std::pair<uint16_t, uint32_t>{0x0200, 0x104}));

    // Codes the entry cannot place: the node's own code and position.
    for (const char* code : {"IOC_BSWg_SPDQ", "IOC_O_MSGC_BSWuX", ""}) {
        SCOPED_TRACE(code);
        Record in;
        std::memcpy(in.b, code, std::strlen(code));
        in.b[18] = 0x40;
        in.b[19] = 0x01;
        out = call(2, "PCIESW_ERR_MSG", in);
        EXPECT_EQ(out.code(), "IOC_IPMI_ERR");
        EXPECT_EQ(out.pos(0), (Bytes{1, 2, 0, 0, 0, 0}));
        EXPECT_EQ(out.latch(1), 0u);
    }
}

TEST_F(PcieswErrorTest, ErrMsg_DeviceWithoutAerAndPortWithoutCommandWord)
{
    const size_t writes = pesmu(2).configWrites().size();
    Result r;
    Record out = call(2, "PCIESW_ERR_MSG", Record("IOC_O_MSGC_Bgbe", 0x0300), {}, &r);
    EXPECT_EQ(out.code(), "IOC_Bgbe_COR_g2");
    EXPECT_EQ(out.latch(2), 0u);
    EXPECT_EQ(pesmu(2).configWrites().size(), writes);   // nothing to clear

    // Port 31 of the record has no command word: no transfer, an argument
    // error, the entry goes on as after failed reads.
    const uint64_t before = switchTransfers(2);
    out = call(2, "PCIESW_ERR_MSG", Record("IOC_O_MSGU_BSWd", 0x01F8), {}, &r);
    EXPECT_EQ(out.code(), "IOC_BSWp_FNF_p2");
    EXPECT_EQ(r.code, kArgPara);
    EXPECT_EQ(r.detail[1], 31u);
    // Only the identifiers were read (ports 0, 8, 9, 16), two transfers each.
    EXPECT_EQ(switchTransfers(2) - before, 8u);
}

TEST_F(PcieswErrorTest, ErrMsi_PicksTheSwitchCodeByNodeAndPort)
{
    sw(4).setReg(8, 0x1C0, 0x11);
    sw(4).setReg(8, 0x1CC, 0x22);
    sw(2).setReg(0, 0x700, 0x33);
    struct Case {
        int node;
        const char* in;
        uint16_t bdf;
        const char* out;
        uint32_t latch4, latch5;
    } cases[] = {
        {4, "IOC_O_MSGU_BSWd", 0x0108, "IOC_BSWg_dUE_2", 0, 0},
        {4, "IOC_OS_GbE10", 0x0100, "IOC_BSWu_COR_2", 0, 0},
        {4, "IOC_OS_GbE10", 0x0140, "IOC_BSWs_COR_2", 0x11, 0x22},
        {2, "IOC_OS_GbE10", 0x0100, "IOC_IPMI_ERR", 0x33, 0},   // "IOC_GSWu_COR_2" is no RAS item
        {2, "IOC_O_MSGU_BSWd", 0x0180, "IOC_IPMI_ERR", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " node " + std::to_string(c.node));
        Record out = call(c.node, "PCIESW_ERR_MSI", Record(c.in, c.bdf));
        EXPECT_EQ(out.code(), c.out);
        EXPECT_EQ(out.latch(0), 0x389u);
        EXPECT_EQ(out.latch(4), c.latch4);
        EXPECT_EQ(out.latch(5), c.latch5);
    }
    // A unit error after the polling was stopped gives it back.
    Record in("IOC_OS_GbE10", 0x0100);
    clearPollWrites();
    Result r = run(node(3), "PCIESW_ERR_MSI", "", {}, in.words());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, kArgUnit);
    EXPECT_EQ(pollWrites(), (std::vector<uint32_t>{0x08, 0x00}));
    EXPECT_EQ(in.code(), "IOC_OS_GbE10");
}

TEST_F(PcieswErrorTest, CardMsi_LinkEvents)
{
    struct Case {
        const char* in;
        uint16_t speedExp, speedCur, widthExp, widthCur;
        uint8_t reported, threshold;
        const char* out;
    } cases[] = {
        {"IOC_O_MSIDn_Gib", 0, 0, 0, 0, 2, 3, "IOC_IBDnC"},
        {"IOC_O_MSIDn_Gib", 0, 0, 0, 0, 3, 3, "IOC_IBDnU"},
        {"IOC_O_MSIUp_Gib", 3, 3, 8, 8, 1, 0, "IOC_IBUpE"},
        {"IOC_O_MSIUp_Gib", 3, 3, 8, 8, 2, 0, "IOC_IBUpC"},
        {"IOC_O_MSIUp_Gib", 3, 3, 8, 4, 5, 0, "IOC_IBUpUxpC"},
        {"IOC_O_MSIUp_Gib", 3, 2, 8, 8, 0, 0, "IOC_IBUpUxpU"},
        {"IOC_O_MSIU_Gib", 0, 0, 0, 0, 0, 0, "IOC_Bpci_dUE_p"},
        {"IOC_O_MSIU_Bssd", 0, 0, 0, 0, 0, 0, "IOC_Bssd_dUE_s"},
        {"IOC_O_MSIU_Bgbe", 0, 0, 0, 0, 0, 0, "IOC_Bgbe_dUE_g"},
        {"IOC_O_MSI_PE", 0, 0, 0, 0, 0, 0, "IOC_IPMI_ERR"},
        {"IOC_IBUpC", 0, 0, 0, 0, 0, 0, "IOC_IPMI_ERR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
        Record in(c.in, 0x0500);
        const uint16_t words[4] = {c.speedExp, c.speedCur, c.widthExp, c.widthCur};
        for (int i = 0; i < 4; ++i) {
            in.b[80 + 2 * i] = static_cast<uint8_t>(words[i]);
            in.b[81 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
        }
        in.b[88] = c.reported;
        in.b[89] = c.threshold;
        Record out = call(10, "PCIESW_CARD_MSI", in);
        EXPECT_EQ(out.code(), c.out);
        EXPECT_EQ(out.latch(0), 0x489u);
        EXPECT_EQ(Bytes(out.b + 64, out.b + 128), Bytes(in.b + 64, in.b + 128));
    }
    Record out = call(10, "PCIESW_CARD_MSI", Record("IOC_O_MSIUp_Gib", 0x0500));
    EXPECT_EQ(out.code(), "IOC_IBUpE");
    EXPECT_EQ(out.pos(0), (Bytes{5, 0, 0, 0, 0, 0}));   // the card link of node 10
    EXPECT_EQ(out.pos(1), (Bytes{5, 0, 0, 0, 0, 0}));   // the card
    EXPECT_EQ(out.latch(1), 0u);
}

TEST_F(PcieswErrorTest, SpdChg_ResultCodes)
{
    struct Case {
        const char* name;
        uint8_t byte18;
        std::vector<std::vector<std::string>> faults;
        std::vector<unsigned> para;
        uint32_t code;
        bool retrained;
    } cases[] = {
        {"port 10", 0x50, {}, {0, 0}, 0, false},
        {"as expected", 0x48, {}, {0, 0}, 2, false},
        {"as expected, quiet", 0x48, {}, {0, 99}, 6, false},
        {"degraded, no retraining", 0x40, {{"degrade", "8", "2", "3"}}, {4, 0}, 1, false},
        {"degraded, retrained", 0x80, {{"degrade", "16", "4", "3"}}, {0, 0}, 3, true},
        {"degraded, retraining fails", 0x80, {{"degrade", "16", "4", "3"}, {"retrainfail", "on"}}, {1, 0}, 4, true},
        {"degraded without AER, retrained", 0x48, {{"degrade", "9", "1", "0"}}, {0, 0}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vchassis({"pciesw", "2", "retrainfail", "off"});
        for (auto f : c.faults) {
            f.insert(f.begin(), {"pciesw", "2"});
            vchassis(f);
        }
        const unsigned port = c.byte18 >> 3;
        if (port != 10) {
            sw(2).setReg(port, 0xFC8, 0x1234);
            sw(2).setReg(port, 0xFC4, 0x1);
        }
        Record in("IOC_AS_SPD_B", static_cast<uint16_t>(0x0100 | c.byte18));
        const uint32_t before = port != 10 ? sw(2).reg(port, 0x78) : 0;
        sw(2).clearWrites();
        clearPollWrites();
        Record out = call(2, "PCIESW_SPDCHG", in, c.para);
        EXPECT_EQ(out.code(), "IOC_IPMI_ERR");   // the speed codes are no RAS items
        EXPECT_EQ(out.latch(0), (c.para[0] << 24) | (c.code << 16) | 0x289u);
        EXPECT_EQ(pollWrites(), (std::vector<uint32_t>{0x04, 0x00}));
        if (port == 10) {
            EXPECT_TRUE(sw(2).writes().empty());
            continue;
        }
        EXPECT_EQ(out.latch(2), before);
        // Read back before the interrupts were enabled again.
        EXPECT_EQ(out.latch(3), c.retrained ? sw(2).reg(port, 0x78) & ~0xC00u : 0u);
        // The masks are back; the bandwidth interrupts are enabled for codes 2 and 3.
        EXPECT_EQ(sw(2).reg(port, 0xFC8), 0x1234u);
        EXPECT_EQ((sw(2).reg(port, 0x78) & 0xC00) != 0, c.code == 2 || c.code == 3);
        EXPECT_EQ(sw(2).reg(port, 0x78) & 0xC0000000, 0u);
    }
}

TEST_F(PcieswErrorTest, SpdChg_RestoresTheDeviceAndFailsOnMissingCapabilities)
{
    // The card's AER masks come back as they were.
    auto* card = pesmu(2).function(model::kCardBdf);
    card->set32(0x114, 0x5678);
    vchassis({"pciesw", "2", "degrade", "16", "2", "1"});
    Record out = call(2, "PCIESW_SPDCHG", Record("IOC_AS_SPD_B", 0x0180), {0, 0});
    EXPECT_EQ((out.latch(0) >> 16) & 0xFF, 3u);
    EXPECT_EQ(card->read32(0x114), 0x5678u);
    EXPECT_EQ((out.latch(3) >> 16) & 0x3FF, (8u << 4) | 3u);

    // Without AER: Device Control kept, a Correctable Error Detected that
    // was set before stays set; the restoring write is one write, judged by
    // its result (its value may be the bare control word).
    auto* gbe = pesmu(2).function(model::kGbeBdf);
    for (uint32_t status : {0u, 1u}) {
        SCOPED_TRACE(status);
        gbe->set32(0x48, 0x0000000F | status << 16);
        vchassis({"pciesw", "2", "degrade", "9", "1", "0"});
        out = call(2, "PCIESW_SPDCHG", Record("IOC_AS_SPD_B", 0x0148), {0, 0});
        EXPECT_EQ((out.latch(0) >> 16) & 0xFF, 3u);
        EXPECT_EQ(gbe->read32(0x48), 0x0000000Fu | status << 16);
    }

    // A device whose Link Capabilities read 0: code 5.
    pesmu(2).function(model::kSsdBdf)->set32(0x4C, 0);
    out = call(2, "PCIESW_SPDCHG", Record("IOC_AS_SPD_B", 0x0140), {0, 0});
    EXPECT_EQ((out.latch(0) >> 16) & 0xFF, 5u);
    EXPECT_EQ(out.code(), "IOC_IPMI_ERR");
    EXPECT_EQ(out.latch(1), 0u);
}

TEST_F(PcieswErrorTest, Replay_ReadsConfigurationImages)
{
    // The SSD's configuration space as an image: capabilities and an AER
    // status with a poisoned request.
    auto* ssd = pesmu(2).function(model::kSsdBdf);
    ssd->set32(0x104, 0x1000);
    fs::create_directories(root_.path("/dvt"));
    std::ofstream(root_.path("/dvt/cfg.0200.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(ssd->cfg.data()), 0x120);   // shorter than 4 KB
    ssd->set32(0x104, 0);   // the hardware would say otherwise
    debugFlags[42] = 0x4000;
    const size_t writes = pesmu(2).configWrites().size();
    Result r;
    Record out = call(2, "PCIESW_ERR_MSG", Record("IOC_O_MSGU_Bssd", 0x0200), {}, &r);
    EXPECT_EQ(out.code(), "IOC_Bssd_POI_1s");
    EXPECT_EQ(out.latch(2), 0x1000u);
    EXPECT_EQ(pesmu(2).configWrites().size(), writes);   // the clearing write is traced only
    // The root port has no image: an access error, nothing read.
    EXPECT_EQ(r.code, kAccessUe);
    EXPECT_EQ(out.latch(1), 0xFFFFFFFFu);

    // Without the SSD's image the walk fails and nothing is read.
    fs::remove(root_.path("/dvt/cfg.0200.bin"));
    out = call(2, "PCIESW_ERR_MSG", Record("IOC_O_MSGU_Bssd", 0x0200), {}, &r);
    EXPECT_EQ(out.code(), "IOC_Bssd_FNF_s2");
    EXPECT_EQ(out.latch(2), 0u);
    EXPECT_EQ(r.code, kAccessUe);
}

} // namespace
} // namespace pciesw_test
