// Test plug-in (module CPUICCT): runs internal routines of the interconnect
// plug-in inside a real HAP execution on the HAP's node (NODE unit).
//
// CPUICCT_CALL, mode "<routine>" or "<routine>:<mode of the routine>";
// PARA[63] bit 0: automatic return off for the call.
//   CSR_RW      PARA[0..17] the nine 64-bit request words (high word
//               first), PARA[18] 1: on the RNI (else the RNR); DATA[0..127]
//               the data words, DATA[128..255] the second words (pairs)
//   TDBURST     PARA[0] base, [1] stride, [2] start index, [3] list length,
//               [4..] the list; DATA the words read (pairs)
//   SBUS        PARA[0..5] the request, PARA[6] 1: on the CPU; DATA
//   SBUS_JTAG   PARA[0..2] the request (on the CPU); DATA
//   LINKREG     PARA[0..7] the request (on the RNR); DATA[0..1]
//   XB_RT_RD    DATA[0..471]; XB_RELEASE
//   AOC_CHK, LANEREV_CHK   on the ROUTER unit the HAP was given
//   SPICO       PARA: fw_ptr, fw_len, build_id, revision_id, rcv_adr,
//               sbus_clk, is_sbus, is_icc, reduced_serdes, access_method,
//               ring_code, access unit (0 RNR, 1 CPU, 2 IOC); the node
//               controller's register 0x130010 is set for the target first
//   GPIO_ON, GPIO_OFF      PARA[0] signal, on the node's first GPIO unit
//   TC_RAMC     PARA[0..13] the seven 64-bit parameter words (high word
//               first); DATA the 64-bit data words as pairs (64 + words
//               per port x ports of them, at most 64 + 4 x 1024)
//   GO_ON       a routine fails with auto-return off; the entry goes on
//               and ends through the frame's finish()

#include "hap/cpuicc/cpuicc.h"

#include <string>
#include <vector>

namespace {

unsigned long long u64(const unsigned int* w)
{
    return SUB_CPUICC_uint32to64(w);
}

int call(HCEInfo* info, const char* modeText, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICCT_CALL.cpp");
    const std::string m = modeText ? modeText : "";
    const size_t colon = m.find(':');
    const std::string routine = m.substr(0, colon);
    const std::string sub = colon == std::string::npos ? "" : m.substr(colon + 1);
    const char* mode = colon == std::string::npos ? nullptr : sub.c_str();

    IccUnits given, routers, nodes, cpus, rnrs, rnis, iocs;
    if (f.target("", given) < 1)
        return -1;
    if (f.target("ROUTER", routers) < 0)
        return -1;
    if (routine == "AOC_CHK")
        return CPUICC_COM_AOC_CHK(info, given[0], mode, para, data);
    if (routine == "LANEREV_CHK")
        return CPUICC_COM_LANEREV_CHK(info, given[0], mode, para, data);
    if (f.target("NODE", nodes) != 1 || f.units("CPU", nodes[0], cpus) != 1 || f.units("RNR", cpus, rnrs) != 1 ||
        f.units("RNI", cpus, rnis) != 1 || f.units("IOC", cpus, iocs) != 1)
        return -1;
    Component* cpu = cpus[0];
    Component* rnr = rnrs[0];
    if (para[63] & 1u)
        f.api->setAutoErrRtn(info, 0);

    if (routine == "CSR_RW") {
        unsigned long long req[9], d[64], mask[64];
        for (unsigned i = 0; i < 9; ++i)
            req[i] = u64(para + 2 * i);
        for (unsigned i = 0; i < 64; ++i) {
            d[i] = u64(data + 2 * i);
            mask[i] = u64(data + 128 + 2 * i);
        }
        if (req[1] > 64 && req[1] <= 8192)
            return -1;   // more than the test's buffer
        const int rc = CPUICC_COM_CSR_RW(info, para[18] ? rnis[0] : rnr, mode, req, d, mask);
        for (unsigned i = 0; i < 64; ++i)
            SUB_CPUICC_uint64to32(d[i], data + 2 * i);
        return rc;
    }
    if (routine == "TDBURST") {
        unsigned long long d[64] = {}, mask[64] = {};
        if (para[3] > 40)
            return -1;
        const int rc = CPUICC_COM_TDBURST_READ(info, rnr, para + 4, para[0], para[1], d, mask,
                                               static_cast<int>(para[2]), static_cast<int>(para[3]));
        for (unsigned i = 0; i < 64; ++i)
            SUB_CPUICC_uint64to32(d[i], data + 2 * i);
        return rc;
    }
    if (routine == "SBUS")
        return CPUICC_COM_SBUS_CMD(info, para[6] ? cpu : rnr, mode, para, data);
    if (routine == "SBUS_JTAG")
        return CPUICC_COM_SBUS_JTAG_CMD(info, cpu, mode, para, data);
    if (routine == "LINKREG")
        return CPUICC_COM_LINKREG_RW(info, rnr, mode, para, data);
    if (routine == "XB_RT_RD")
        return CPUICC_COM_XB_RT_RD(info, rnr, data);
    if (routine == "XB_RELEASE")
        return CPUICC_COM_XB_HISTORY_RELEASE(info, rnr);
    if (routine == "SPICO") {
        fw_setup_info_t s{};
        s.fw_name = "TEST";
        s.fw_ptr = static_cast<uint16_t>(para[0]);
        s.fw_len = static_cast<uint16_t>(para[1]);
        s.build_id = static_cast<uint16_t>(para[2]);
        s.revision_id = static_cast<uint16_t>(para[3]);
        s.rcv_adr = static_cast<uint8_t>(para[4]);
        s.sbus_clk = para[5];
        s.is_sbus = para[6];
        s.is_icc = para[7];
        s.reduced_serdes = para[8];
        s.access_method = para[9];
        s.ring_code = static_cast<uint16_t>(para[10]);
        Component* access = para[11] == 1 ? cpu : para[11] == 2 ? iocs[0] : rnr;
        // What the start entry tells the node's board controller before a
        // target: the burst the JTAG master's image scan goes to.
        IccUnits sbcs;
        if (f.units("SBC_N", nodes[0], sbcs) < 1)
            return -1;
        unsigned int burst = s.is_sbus ? 0x0014FD01u : 0x000AFF01u;
        if (f.api->hapi_sbc_intnl_write32(info, f.file, __LINE__, sbcs[0], 0x130010, &burst, 4) < 0)
            return -1;
        return CPUICC_COM_SPICO_START(info, access, cpu, nodes[0], rnr, s);
    }
    if (routine == "GPIO_ON" || routine == "GPIO_OFF") {
        // The node's GPIO unit: under the node, or on the node's CMU.
        IccUnits gpios, cmus;
        if (f.units("GPIO", nodes[0], gpios) < 0)
            return -1;
        if (gpios.empty() && (f.units("CMU", nodes[0], cmus) < 1 || f.units("GPIO", cmus, gpios) < 1))
            return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, 0x6910, static_cast<uint32_t>(cmus.size())});
        const unsigned char signal = static_cast<unsigned char>(para[0]);
        return routine == "GPIO_ON" ? LOCAL_GPIO_OUTPUT_ON(info, gpios[0], signal)
                                    : LOCAL_GPIO_OUTPUT_OFF(info, gpios[0], signal);
    }
    if (routine == "TC_RAMC") {
        unsigned long long p[7];
        for (unsigned i = 0; i < 7; ++i)
            p[i] = u64(para + 2 * i);
        const long long c = static_cast<int32_t>(p[5]), n = static_cast<int32_t>(p[6]);
        // The address phase leaves its word at 64.
        const size_t words = 64 + static_cast<size_t>(c > 0 && n > 0 ? c * n : 1);
        if (words > 64 + 4 * 1024)
            return -1;   // more than the test's buffer
        std::vector<unsigned long long> d(words);
        for (size_t i = 0; i < words; ++i)
            d[i] = u64(data + 2 * i);
        const int rc = CPUICC_COM_TC_RAMC(info, rnis[0], mode, p, d.data());
        for (size_t i = 0; i < words; ++i)
            SUB_CPUICC_uint64to32(d[i], data + 2 * i);
        return rc;
    }
    if (routine == "GO_ON") {
        f.api->setAutoErrRtn(info, 0);
        unsigned long long req[9] = {1ull << 40, 1};
        unsigned long long d[1] = {};
        f.goOn(CPUICC_COM_CSR_RW(info, rnr, "READ", req, d, nullptr));
        // The entry finishes its work after the failure.
        unsigned long long ok[9] = {0x4A000030, 1};
        f.goOn(CPUICC_COM_CSR_RW(info, rnr, "READ", ok, d, nullptr));
        SUB_CPUICC_uint64to32(d[0], data);
        return f.finish();
    }
    return -1;
}

} // namespace

extern "C" int CPUICCT_CALL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICCT_CALL", call, mode, para, data);
}
