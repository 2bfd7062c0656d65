// The wait-check record of a router port (PARA[0] bit p selects port p;
// with several, the highest decides): a RAS code naming the port, electrical
// or optical-module, link up or not; the unit positions of the error
// report; the port's register dump at the level of bits 16-23 of
// td_opsr[86]; the optical-module alarms when the level asks for them.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_dump.h"
#include "hap/cpuicc/rnr_err.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kRnrRecordBytes = 0x2400, kOpsr86 = 0x630, kRouterRecordBytes = 512;
constexpr unsigned kAlarmWords = 160, kAlarmAt = 1800, kRecordWords = 2056;

// Logical port number of a self port id (1-10); others give 0.
int logicalPort(unsigned selfId)
{
    static const int kLogical[16] = {0, 0, 9, 5, 3, 4, 6, 7, 8, 2, 1, 0, 0, 0, 0, 0};
    return kLogical[selfId & 0xF];
}

// Sixteen characters, four to a word, the first in the top byte.
void putText(unsigned int* w, const char* text)
{
    char c[16] = {};
    std::memcpy(c, text, std::min(std::strlen(text), sizeof c));
    for (int i = 0; i < 4; ++i)
        w[i] = (static_cast<unsigned>(static_cast<unsigned char>(c[4 * i])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(c[4 * i + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(c[4 * i + 2])) << 8) |
               static_cast<unsigned char>(c[4 * i + 3]);
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_WAIT_CHK.cpp");
    static thread_local std::vector<rnrdump::PortDump> dumps;
    dumps.assign(rnrdump::kPorts, rnrdump::PortDump{});
    std::vector<unsigned int> alarms(2048, 0);
    f.trace(__LINE__, para, 4, data, 0, mode);

    IccUnits routers, cpus, rnrs, cmucs;
    const int nr = rnrerr::routerOf(f, routers);
    if (nr < 0)
        return -1;
    const int nc = nr == 1 ? rnrerr::cpuOf(f, routers[0], cpus) : f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ROUTER});
    if (nc != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    const int nn = f.units("RNR", cpus[0], rnrs);
    if (nn < 0)
        return -1;
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR});
    // The router's CMU controller (the tree holds the router under it).
    if (f.target("CMUC", cmucs) < 0)
        return -1;
    Component* router = routers[0];
    Component* rnr = rnrs[0];

    f.fetchFlags();
    const uint32_t linkregFlags = rnrdump::linkregFlags(f);

    std::vector<unsigned char> record(kRnrRecordBytes);
    f.api->hapi_get_currenthard_data(info, f.file, __LINE__, rnr, record.data(), kRnrRecordBytes);
    if (f.failed())
        return -1;
    uint64_t opsr86 = 0;
    std::memcpy(&opsr86, record.data() + kOpsr86, 8);
    const uint32_t level = static_cast<uint32_t>(opsr86 >> 16) & 0xFF;
    const unsigned routerNo = router->getNo(), cpuNo = cpus[0]->getNo(), cmuNo = routerNo / 2;
    unsigned char routerRec[kRouterRecordBytes] = {};
    f.api->hapi_get_currenthard_data(info, f.file, __LINE__, router, routerRec, kRouterRecordBytes);
    if (f.failed())
        return -1;

    const uint32_t selected = para[0] & 0x3FF;
    int last = 0;
    unsigned selfId = 0;
    for (int p = 0; p < rnrdump::kPorts; ++p) {
        if (!(selected & (1u << p)))
            continue;
        const unsigned id = routerRec[24 + 16 * p];
        f.print(__LINE__, "SELFPORTID %02x OTHERPORTID %02x PHYSICALNUMBER %02x", id >> 4, id & 0xF, p);
        last = p;
        selfId = id >> 4;
    }
    const int logical = logicalPort(selfId);
    f.print(__LINE__, "LOGICALNUMBER %02x", logical);

    unsigned linkUp = 0;
    for (int p = 0; p < rnrdump::kPorts; ++p) {
        if (!(selected & (1u << p)))
            continue;
        unsigned long long v = 0, m = 0;
        const unsigned long long req[9] = {0x49000010ull | (static_cast<unsigned long long>(p) << 20), 1, 0};
        CPUICC_COM_CSR_RW(info, rnr, "READ", req, &v, &m);
        if (f.ends())
            return -1;
        linkUp = (v >> 1) & 1u;
    }
    f.print(__LINE__, "TLUP %02x", linkUp);

    unsigned int aocMask = 0;
    int module = -1;
    if (!cmucs.empty()) {
        unsigned int none = 0;
        CPUICC_COM_AOC_CHK(info, cmucs[0], "READ", &none, &aocMask);
        if (f.ends())
            return -1;
        const uint32_t s = para[0] & aocMask;
        module = s == 0x02 ? 2 : s == 0x20 ? 1 : s == 0x80 ? 0 : -1;
    }
    f.print(__LINE__, "AOC %02x", module < 0 ? 0 : module);

    const bool optical = (para[0] & aocMask) != 0;
    char code[17] = {};
    std::snprintf(code, sizeof code, optical ? "ICC_RA%d_R_WCE%c" : "ICC_RI%d_L_WCE%c", logical % 10,
                  linkUp ? 'I' : 'R');
    putText(data, code);
    const unsigned p = static_cast<unsigned>(last);
    data[4] = 0;
    data[6] = ((cmuNo & 0xFF) << 8) | (cpuNo & 0xFF);
    if (optical) {
        data[5] = (cmuNo << 24) | (static_cast<unsigned>(module < 0 ? 0 : module) << 16) | ((cpuNo & 0xFF) << 8);
        data[7] = p << 24;
    } else {
        data[5] = (cmuNo << 24) | ((cpuNo & 0xFF) << 16) | ((p & 0xFF) << 8);
        data[7] = 0;
    }

    bool moduleCei = false;
    if ((level & 0x80) && module >= 0) {
        f.api->setAutoErrRtn(info, 0);
        const int rc = f.api->hapi_exec_hap(info, router, "AOC_R_RT_ALARM_COLLECT", "READ", para, alarms.data());
        f.api->setAutoErrRtn(info, 1);
        if (rc != 0) {
            HAP_ERR_T e{};
            f.api->getHAPErr(info, &e);
            if (e.code == HAP_HW_ACCESS_UE)
                return -1;
            moduleCei |= e.code == HAP_HW_ACCESS_CEI;
        }
        std::memcpy(data + kAlarmAt, alarms.data(), kAlarmWords * sizeof *data);
        std::memset(data + kAlarmAt + kAlarmWords, 0, (kRecordWords - kAlarmAt - kAlarmWords) * sizeof *data);
    } else {
        std::memset(data + kAlarmAt, 0, (kRecordWords - kAlarmAt) * sizeof *data);
    }

    const rnrdump::Groups groups = rnrdump::Groups::of(level);
    for (int n = 0; n < rnrdump::kPorts; ++n) {
        f.print(__LINE__, "DUMP port %d", n);
        if ((selected & (1u << n)) &&
            rnrdump::collect(f, rnr, n, groups, linkregFlags, dumps[static_cast<size_t>(n)]) < 0)
            return -1;
    }
    if (selected) {
        // The last selected port's dump stays: words 8-1031 from the packing,
        // the rest up to the alarms cleared.
        rnrdump::packExtraction(dumps[p], data + 8);
        std::memset(data + 1032, 0, (kAlarmAt - 1032) * sizeof *data);
    }
    f.trace(__LINE__, para, 4, data, 32, mode);
    // A routine that failed on the way ends the check with its error once
    // the record is complete.
    return moduleCei ? -1 : f.finish();
}

} // namespace

extern "C" int CPUICC_E_RNR_WAIT_CHK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_WAIT_CHK", body, mode, para, data);
}
