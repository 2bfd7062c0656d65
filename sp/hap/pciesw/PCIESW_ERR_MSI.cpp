// PCIESW_ERR_MSI: an MSI raised by the switch itself: read the port's AER
// and device-specific error registers and pick the switch code by error
// type, node and port.

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace {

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

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    HAPAPIImpl* a = api(info);
    a->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 0, data, static_cast<unsigned>(PSW_RECORD_BYTES), mode);
    a->setAutoErrRtn(info, 0);
    uint8_t* record = reinterpret_cast<uint8_t*>(data);
    uint32_t latch[8] = {0x389};
    uint32_t ids[PSW_IDS_WORDS] = {};
    DUMP_ERR_LOG(info, record);
    ErrUnits u;
    bool stopped = false;
    if (!errorUnits(info, kName, u, true, &stopped)) {
        // A unit error after the stop gives the polling back too.
        if (stopped)
            PSW_POLLING_RESTART(info, u.node);
        return -1;
    }
    traceDebugFlags(info);
    const uint8_t tm = msiMode(u.n);
    const bool replay = replayMode();
    char code[16];
    const char* chosen = "IOC_IPMI_ERR";
    if (recordCode(record, code)) {
        const uint32_t bdf = static_cast<uint32_t>(record[PSW_RECORD_BDF + 1]) << 8 | record[PSW_RECORD_BDF];
        const uint32_t port = record[PSW_RECORD_BDF] >> 3;
        PSW_PRINT(info, "[%s] rasItemNum:%s", kName, code);
        PSW_PRINT(info, "[%s] bdf:%04x", kName, bdf);
        PSW_PRINT(info, "[%s] portIndex:%d", kName, port);
        const rasItem_t* item = rasItem(code);
        PSW_PRINT(info, "[%s] targetDevice:%d", kName, item ? item->targetDevice : 0);
        PSW_PRINT(info, "[%s] errType:%d", kName, item ? item->errType : 1);
        if (item != nullptr) {
            GET_VENDEV_ID(info, u.ioc, u.sw, u.n, ids, tm, replay);
            uint32_t v[11] = {};
            const uint32_t node4[] = {0xFB8, 0xFC4, 0xFCC, 0xFD0, 0xFD4, 0xFD8, 0xFDC, 0x1C0, 0x1CC};
            const uint32_t other[] = {0xFB8, 0xFC4, 0xFCC, 0xFD0, 0xFD4, 0xFD8, 0xFDC, 0x700, 0x708, 0x710, 0x718};
            const uint32_t* regs = u.n == 4 ? node4 : other;
            const int count = u.n == 4 ? 9 : 11;
            for (int i = 0; i < count; ++i)
                if (PCIESW_I2C_RD(info, u.sw, u.n, port, regs[i], &v[i], tm) > 1)
                    v[i] = 0;
            static const char* const kLabels[11] = {"aerUeStatus  ", "aerCeStatus  ", "aerAeCapCtl  ",
                                                    "aerHeaderLog0", "aerHeaderLog1", "aerHeaderLog2",
                                                    "aerHeaderLog3", "devSpcErrSts1", "devSpcErrSts2",
                                                    "devSpcErrSts3", "devSpcErrSts4"};
            for (int i = 0; i < 11; ++i)
                PSW_PRINT(info, "[%s] %s:%08x", kName, kLabels[i], v[i]);
            latch[2] = v[0];
            latch[3] = v[1];
            for (int i = 0; i < 4; ++i)
                latch[4 + i] = v[7 + i];
            chosen = codeOf(u.n, port, item->errType);
        }
    }
    SUB_SET_LOG_INFO(record, u.n, chosen, latch, ids);
    PSW_POLLING_RESTART(info, u.node);
    DUMP_ERR_LOG(info, record);
    return 0;
}

} // namespace

extern "C" int PCIESW_ERR_MSI(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
