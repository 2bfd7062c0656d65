// Reacts to a speed or width change of the PCIe link between the I/O
// controller's root port and the node's PCIe switch: while the caller's
// call count is at most 3 the link is retrained with the correctable
// errors that retraining causes masked on both ends; from 4 on only the
// link-bandwidth notifications are switched off. DATA[0] carries the
// caller's status word (bit 27 cleared) with one result bit, DATA[1] the
// last link control and status word.
//
// The switch is reached with register commands in its SMBus block mode
// (0xBA a read command, 0xBD its 4 bytes, 0xBE a write command and its 4
// bytes), each group of accesses bracketed by the stop and restart of the
// board controller's own polling of the switch.

#include "hap/cpuioc/cpuioc.h"

namespace {

constexpr uint32_t kAlready = 0x00100000u, kRetrained = 0x00200000u, kNotified = 0x00400000u,
                   kStillWrong = 0x00800000u;
constexpr uint32_t kLow = 0x0F000000u, kHigh = 0xF0000000u;
constexpr uint32_t kLinkCtlSts = 0x30000080u, kCeSts = 0x30000110u, kCeMask = 0x30000114u;

// A group of switch accesses: automatic return off, the polling stopped,
// every access tried, the polling restarted; then HAP_HW_ACCESS_UE with
// the switch as error unit if any of it failed.
class SwitchSequence {
public:
    SwitchSequence(icc::Frame& f, Component* node, Component* sw) : f_(f), node_(node), sw_(sw)
    {
        f_.api->setAutoErrRtn(f_.info, 0);
        note(CPSW_POLLING_STOP(f_.info, node_));
    }
    void read(const unsigned char (&command)[4], unsigned char (&out)[4])
    {
        unsigned char c[4] = {command[0], command[1], command[2], command[3]};
        note(f_.api->hapi_i2c_write(f_.info, f_.file, __LINE__, sw_, 0, 0xBA000000u, 1, c, 4, ICC_SP_FLAGS));
        note(f_.api->hapi_i2c_read(f_.info, f_.file, __LINE__, sw_, 0, 0xBD000000u, 1, out, 4, ICC_SP_FLAGS));
    }
    void write(const unsigned char (&command)[4], const unsigned char (&value)[4])
    {
        unsigned char b[8] = {command[0], command[1], command[2], command[3], value[0], value[1], value[2], value[3]};
        note(f_.api->hapi_i2c_write(f_.info, f_.file, __LINE__, sw_, 0, 0xBE000000u, 1, b, 8, ICC_SP_FLAGS));
    }
    // 0, or -1 with the error recorded.
    int end()
    {
        note(CPSW_POLLING_RESTART(f_.info, node_));
        if (bad_)
            return f_.fail(__LINE__, HAP_HW_ACCESS_UE, {0}, sw_);
        f_.api->setAutoErrRtn(f_.info, 1);
        return 0;
    }

private:
    void note(int rc)
    {
        if (rc != 0)
            bad_ = true;
    }
    icc::Frame& f_;
    Component* node_;
    Component* sw_;
    bool bad_ = false;
};

constexpr unsigned char kReadId[4] = {0x04, 0x00, 0x3C, 0x00};
constexpr unsigned char kReadCeMask[4] = {0x04, 0x00, 0x3F, 0xF2};
constexpr unsigned char kReadCeSts[4] = {0x04, 0x00, 0x3F, 0xF1};
constexpr unsigned char kWriteCeMask[4] = {0x03, 0x00, 0x3F, 0xF2};
constexpr unsigned char kWriteCeSts[4] = {0x03, 0x00, 0x3F, 0xF1};
constexpr unsigned char kAllMasked[4] = {0xFF, 0xFF, 0xFF, 0xFF};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_SPDCHG.cpp");
    f.trace(__LINE__, para, 8, data, 8, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    data[0] = para[1] & 0xF7FFFFFFu;
    f.fetchFlags();
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_SPDCHG nodeMax = %d", 0x010FFF00u, 0x010FFF01u, u) < 0)
        return -1;
    Component* node = u.nodes[0];
    Component* io = u.iocs[0];
    f.print(__LINE__, "node_number:%d", static_cast<int>(node->getNo()));
    IccUnits sws;
    const int ns = f.units("PCIESW", node, sws);
    if (ns < 0)
        return -1;
    if (ns != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x010FFF04u});
    f.print(__LINE__, "PCIESW num = %d", 1);
    Component* sw = sws[0];
    const bool noSwitch = f.flagBit(1, 0);

    unsigned char id[4] = {0x87, 0x32, 0, 0};
    if (!noSwitch) {
        SwitchSequence s(f, node, sw);
        s.read(kReadId, id);
        if (s.end() < 0)
            return -1;
    }
    const bool slow = f.flagBit(DBGW_CPUIOCHAP, 31);
    const uint32_t limit = slow ? 130 : 1000;
    const uint32_t expected = (slow ? 0x00010000u : 0x00030000u) | (id[0] == 0x87 && id[1] == 0x16 ? 0x00800000u
                                                                                                    : 0x01000000u);
    auto matches = [&](uint32_t link) { return (link & 0x03FF0000u) == expected; };

    f.print(__LINE__, "PARA[0] is %d ", para[0]);
    uint32_t hi = 0, link = 0;
    if (ioc::csrRead(f, io, kLow, kLinkCtlSts, hi, link) < 0)
        return -1;
    if (matches(link)) {
        data[1] = link;
        data[0] |= kAlready;
        return 0;
    }
    if (para[0] >= 4) {
        f.print(__LINE__, "CPUIOC_SPDCHG called : %d times", para[0]);
        data[0] |= kNotified;
        return ioc::csrUpdate(f, io, kLow, kLinkCtlSts, 0, 0, 0, 0xC0000C00u);
    }
    if (ioc::csrUpdate(f, io, kLow, kLinkCtlSts, 0, 0, 0, 0xC0000C00u) < 0)
        return -1;

    unsigned char swMask[4] = {}, swSts[4] = {};
    if (!noSwitch) {
        SwitchSequence s(f, node, sw);
        s.read(kReadCeMask, swMask);
        for (unsigned i = 0; i < 4; ++i)
            f.print(__LINE__, "sw_aer_ce_mask[%u] %02x", i, swMask[i]);
        s.write(kWriteCeMask, kAllMasked);
        s.read(kReadCeSts, swSts);
        if (s.end() < 0)
            return -1;
        for (unsigned i = 0; i < 4; ++i)
            f.print(__LINE__, "sw_aer_ce_sts[%u] %02x", i, swSts[i]);
    }

    uint32_t maskHi = 0, maskLo = 0, stsHi = 0, stsLo = 0;
    if (ioc::csrRead(f, io, kHigh, kCeMask, maskHi, maskLo) < 0)
        return -1;
    f.print(__LINE__, "ce_msk_val[0] 0x%08x", maskHi);
    f.print(__LINE__, "ce_msk_val[1] 0x%08x", maskLo);
    if (ioc::csrWrite(f, io, kHigh, kCeMask, 0xFFFFFFFFu, 0) < 0)
        return -1;
    if (ioc::csrRead(f, io, kLow, kCeSts, stsHi, stsLo) < 0)
        return -1;
    f.print(__LINE__, "ce_sts_val[0] 0x%08x", stsHi);
    f.print(__LINE__, "ce_sts_val[1] 0x%08x", stsLo);

    // Retrain (bit 5), writing 0 to the two write-one-to-clear status bits.
    if (ioc::csrUpdate(f, io, kLow, kLinkCtlSts, 0, 0x20u, 0, 0xC0000020u) < 0)
        return -1;
    if (ioc::wait(f, 30) < 0 || ioc::csrRead(f, io, kLow, kLinkCtlSts, hi, link) < 0)
        return -1;
    for (uint32_t waited = 0; !matches(link);) {
        waited += 100;
        if (waited > limit)
            break;
        if (ioc::wait(f, 100) < 0 || ioc::csrRead(f, io, kLow, kLinkCtlSts, hi, link) < 0)
            return -1;
    }

    if (!noSwitch) {
        unsigned char clear[4];
        for (unsigned i = 0; i < 4; ++i)
            clear[i] = static_cast<unsigned char>(~swSts[i]);
        SwitchSequence s(f, node, sw);
        s.write(kWriteCeSts, clear);
        s.write(kWriteCeMask, swMask);
        if (s.end() < 0)
            return -1;
    }
    // Clears exactly the correctable errors that the retrain added.
    if (ioc::csrWrite(f, io, kLow, kCeSts, ~stsHi, ~stsLo) < 0 ||
        ioc::csrWrite(f, io, kHigh, kCeMask, maskHi, maskLo) < 0)
        return -1;
    data[1] = link;
    if (!matches(link)) {
        data[0] |= kStillWrong;
        return 0;
    }
    if (ioc::csrUpdate(f, io, kLow, kLinkCtlSts, 0, 0xC0000C00u, 0, 0xC0000C00u) < 0)
        return -1;
    data[0] |= kRetrained;
    return 0;
}

} // namespace

extern "C" int CPUIOC_SPDCHG(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_SPDCHG", body, mode, para, data);
}
