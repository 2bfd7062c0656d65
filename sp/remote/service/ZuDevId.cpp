// Device identifiers (40 characters in five fields with a check code) and
// the data item tables.

#include <string.h>

#include "remote/service/ZuService.h"

namespace {

bool fieldOk(const char* p, int n, bool dash)
{
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || (dash && c == '-')))
            return false;
    }
    return true;
}

// Row flags: lock, restricted mode, letters W and E (I is 0); no HTTP code.
constexpr uint32_t kLk = ZU_DATAID_LOCK, kRs = ZU_DATAID_RESTRICTED, kW = 0x10, kE = 0x20, kNo = ZU_DATAID_NOHTTP;

} // namespace

extern "C" {

int ZU_CheckDevID(const char* devid)
{
    if (!devid) {
        debug_print("error:ZU_CheckDevID(NG:devid is NULL.)\n");
        return -19;
    }
    if (strlen(devid) != 40) {
        debug_print("error:ZU_CheckDevID(NG:length) %s\n", devid);
        return -19;
    }
    if (!fieldOk(devid, 2, true)) {
        debug_print("error:ZU_CheckDevID(NG:type) %s\n", devid);
        return -19;
    }
    if (!fieldOk(devid + 2, 12, false)) {
        debug_print("error:ZU_CheckDevID(NG:series) %s\n", devid);
        return -19;
    }
    if (!fieldOk(devid + 14, 12, true)) {
        debug_print("error:ZU_CheckDevID(NG:fact) %s\n", devid);
        return -19;
    }
    if (!fieldOk(devid + 28, 12, false)) {
        debug_print("error:ZU_CheckDevID(NG:serial) %s\n", devid);
        return -19;
    }
    unsigned s = 0;
    for (int i = 14; i < 26; ++i)
        s += static_cast<unsigned char>(devid[i]);
    for (int i = 28; i < 40; ++i)
        s += static_cast<unsigned char>(devid[i]);
    s &= 0xFF;
    if (devid[26] != static_cast<char>('A' + (s >> 4)) || devid[27] != static_cast<char>('A' + (s & 0x0F))) {
        debug_print("error:ZU_CheckDevID(NG:chkcd) %s\n", devid);
        return -19;
    }
    return 0;
}

const zu_dataid_row ZU_dataID_evt[42] = {
    {0, 0, 0},
    {101, kLk, 1}, {11, kLk, 2}, {12, kLk, 3}, {13, kLk, 4}, {14, kLk, 5}, {3, 0, kNo}, {4, 0, kNo}, {21, 0, kNo},
    {31, 0, kNo}, {32, 0, kNo}, {33, kW, kNo}, {34, kW, kNo}, {35, kE, kNo}, {102, kLk, kNo}, {103, 0, kNo},
    {22, kW, kNo}, {203, 0, kNo}, {204, kE, kNo}, {1, kRs, kNo}, {2, kRs, kNo}, {5, kRs, kNo}, {6, 0, kNo},
    {9005, 0, kNo}, {7, 0, kNo}, {221, 0, kNo}, {23, 0, kNo}, {24, 0, kNo}, {37, 0, kNo}, {38, 0, kNo},
    {36, 0, kNo}, {301, 0, kNo}, {302, 0, kNo}, {901, 0, kNo}, {991, kW, kNo}, {902, 0, kNo}, {992, 0, kNo},
    {115, 0, kNo}, {116, 0, kNo}, {993, 0, kNo}, {994, 0, kNo}, {995, 0, kNo},
};

const zu_dataid_row ZU_dataID_file[27] = {
    {0, 0, 0},
    {4, 0, kNo}, {2, 0, kNo}, {3, 0, kNo}, {0, 0, kNo}, {5, 0, kNo}, {6, 0, kNo}, {0, 0, kNo}, {1, 0, kNo},
    {33, 0, kNo}, {2, 0, kNo}, {4, 0, kNo}, {3, 0, kNo}, {4, 0, kNo}, {144, 0, kNo}, {144, 0, kNo},
    {144, 0, kNo}, {144, 0, kNo}, {144, 0, kNo}, {144, 0, kNo}, {144, 0, kNo}, {9030, kE | kRs, kNo},
    {9031, kW | kRs, kNo}, {0, 0, kNo}, {0, 0, kNo}, {9207, 0, kNo}, {9208, 0, kNo},
};

const zu_dataid_row ZU_dataID_err[10] = {
    {0, 0, 0},
    {9001, kE | kRs, kNo}, {9002, kE | kRs, kNo}, {9001, kE | kRs, kNo}, {9003, kE | kRs, kNo}, {9004, kW | kRs, kNo},
    {9011, kW | kRs, kNo}, {9020, kE | kRs, kNo}, {9021, kW | kRs, kNo}, {9001, kE | kRs, kNo},
};

const zu_dataid_row ZU_dataID_rvf[4] = {
    {0, 0, 0}, {0, kLk, 0}, {0, kLk, 0}, {0, kLk, kNo},
};

const zu_dataid_row* const ZU_dataID_class[4] = {ZU_dataID_evt, ZU_dataID_file, ZU_dataID_err, ZU_dataID_rvf};

const zu_dataid_row* ZU_GetDataIDRow(uint32_t dataid)
{
    static const unsigned rows[4] = {41, 26, 9, 3};
    const unsigned cls = dataid >> 8, row = dataid & 0xFF;
    if (dataid > 0xFFFF || cls > 3 || row == 0 || row > rows[cls])
        return nullptr;
    return &ZU_dataID_class[cls][row];
}

char ZU_DataIDLetter(const zu_dataid_row* row)
{
    return row ? "IWE"[((row->flags >> 4) & 3) % 3] : '\0';
}

} // extern "C"
