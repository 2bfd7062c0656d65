// PCIESW_CARD_MSI: an MSI reported for a device below the switch, above all
// the link events of the card in the slot below port 16, decided from the
// incoming code and the link details the node firmware put in the record.

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace {

// Turns an MSI into one chosen code: errEntryStart supplies the record and its item, the item's
// target device picks the code, and errEntryEnd takes that code with the latch and ID words. Only
// device 7 needs the link bytes of the record, which linkCode weighs; devices 4 and 3 have fixed
// codes.
const char kName[] = "PCIESW_CARD_MSI";

// Takes the low byte first, whatever the host's byte order: bytes 34 12 give 0x1234.
uint16_t u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

const char* linkCode(HCEInfo* info, const char* code, const uint8_t* d)
{
    if (SUB_STRCMP(code, "IOC_O_MSIDn_Gib") == 0) {
        PSW_PRINT(info, "[%s] linkDownReported:%02x linkDownThreshold:%02x", kName, d[8], d[9]);
        // A count still under its threshold gets the C code: 2 against 3 gives IOC_IBDnC, 3
        // against 3 gives IOC_IBDnU.
        return d[8] < d[9] ? "IOC_IBDnC" : "IOC_IBDnU";
    }
    if (SUB_STRCMP(code, "IOC_O_MSIUp_Gib") == 0) {
        uint16_t se = u16(d), sc = u16(d + 2), we = u16(d + 4), wc = u16(d + 6);
        PSW_PRINT(info, "[%s] linkUpReported:%02x", kName, d[8]);
        PSW_PRINT(info, "[%s] linkSpeedExp:%04x linkSpeedCur:%04x", kName, se, sc);
        PSW_PRINT(info, "[%s] linkWidthExp:%04x linkWidthCur:%04x", kName, we, wc);
        bool fine = we == wc && se == sc;
        // Speed and width must both match; the report count then separates 0 or 1 from anything
        // higher.
        if (fine)
            return d[8] <= 1 ? "IOC_IBUpE" : "IOC_IBUpC";
        return d[8] <= 1 ? "IOC_IBUpUxpU" : "IOC_IBUpUxpC";
    }
    if (SUB_STRCMP(code, "IOC_O_MSIU_Gib") == 0)
        return "IOC_Bpci_dUE_p";
    return "IOC_IPMI_ERR";
}

int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    uint32_t latch[8] = {0x489};
    uint32_t ids[PSW_IDS_WORDS] = {};
    ErrStart st;
    if (!errEntryStart(info, kName, mode, data, false, false, st))
        return -1;
    // Stands when there is no item or its target device is none of 7, 4 and 3.
    const char* chosen = "IOC_IPMI_ERR";
    if (st.item != nullptr) {
        GET_VENDEV_ID(info, st.u.ioc, st.u.sw, st.u.n, ids, transferMode(), replayMode());
        if (st.item->targetDevice == 7)
            chosen = linkCode(info, st.code, st.record + PSW_RECORD_IORAS);
        else if (st.item->targetDevice == 4)
            chosen = "IOC_Bssd_dUE_s";
        else if (st.item->targetDevice == 3)
            chosen = "IOC_Bgbe_dUE_g";
    }
    return errEntryEnd(info, st, chosen, latch, ids);
}

} // namespace

extern "C" int PCIESW_CARD_MSI(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
