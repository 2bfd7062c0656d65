// PCIESW_ERR_MSI: an MSI raised by the switch itself: read the port's AER
// and device-specific error registers and pick the switch code by error
// type, node and port.

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace
{

const char kName[] = "PCIESW_ERR_MSI";

// Transfer mode by node: plain I2C where the node's debug bit asks for it.
uint8_t msiMode(int n)
{
    const uint32_t d = debugWord(PSW_DBG_WORD);
    if ((n == 4 && (d & PSW_DBG_PLAIN)) || (n == 2 && (d & PSW_DBG_PORT10)) || (n == 10 && (d & PSW_DBG_PLAIN_N10)))
        return PSW_MODE_PLAIN;
    return PSW_MODE_SMBUS;
}

const char* codeOf(int n, uint32_t port, uint32_t errType)
{
    const bool ce = errType == 3;
    if (n == 4) {
        if (port == 0)
            return ce ? "IOC_BSWu_COR_2" : "IOC_BSWu_dUE_2";
        if (port == 1)
            return ce ? "IOC_BSWg_COR_2" : "IOC_BSWg_dUE_2";
        return ce ? "IOC_BSWs_COR_2" : "IOC_BSWs_dUE_2";
    }
    if (port == 0)
        return ce ? "IOC_GSWu_COR_2" : "IOC_GSWu_FNF_2";
    return ce ? "IOC_GSWp_COR_2" : "IOC_GSWp_FNF_2";
}

int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    uint32_t latch[8] = {0x389};
    uint32_t ids[PSW_IDS_WORDS] = {};
    ErrStart st;
    // The polling is stopped right after the node number check.
    if (!errEntryStart(info, kName, mode, data, true, true, st))
        return -1;
    const ErrUnits& u = st.u;
    const uint8_t tm = msiMode(u.n);
    const bool replay = replayMode();
    const char* chosen = "IOC_IPMI_ERR";
    if (st.item != nullptr) {
        const uint32_t port = st.port;
        GET_VENDEV_ID(info, u.ioc, u.sw, u.n, ids, tm, replay);
        Aer v;
        readPortAer(info, u.sw, u.n, port, tm, u.n == 4, v);
        traceAer(info, kName, v);
        latch[2] = v.ue;
        latch[3] = v.ce;
        for (int i = 0; i < 4; ++i)
            latch[4 + i] = v.ds[i];
        chosen = codeOf(u.n, port, st.item->errType);
    }
    return errEntryEnd(info, st, chosen, latch, ids);
}

} // namespace

extern "C" int PCIESW_ERR_MSI(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
