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

constexpr uint32_t L = ZU_DATAID_LOCK, R = ZU_DATAID_RESTRICTED, W = 0x10, E = 0x20, NH = ZU_DATAID_NOHTTP;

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
    {101, L, 1}, {11, L, 2}, {12, L, 3}, {13, L, 4}, {14, L, 5}, {3, 0, NH}, {4, 0, NH}, {21, 0, NH},
    {31, 0, NH}, {32, 0, NH}, {33, W, NH}, {34, W, NH}, {35, E, NH}, {102, L, NH}, {103, 0, NH},
    {22, W, NH}, {203, 0, NH}, {204, E, NH}, {1, R, NH}, {2, R, NH}, {5, R, NH}, {6, 0, NH},
    {9005, 0, NH}, {7, 0, NH}, {221, 0, NH}, {23, 0, NH}, {24, 0, NH}, {37, 0, NH}, {38, 0, NH},
    {36, 0, NH}, {301, 0, NH}, {302, 0, NH}, {901, 0, NH}, {991, W, NH}, {902, 0, NH}, {992, 0, NH},
    {115, 0, NH}, {116, 0, NH}, {993, 0, NH}, {994, 0, NH}, {995, 0, NH},
};

const zu_dataid_row ZU_dataID_file[27] = {
    {0, 0, 0},
    {4, 0, NH}, {2, 0, NH}, {3, 0, NH}, {0, 0, NH}, {5, 0, NH}, {6, 0, NH}, {0, 0, NH}, {1, 0, NH},
    {33, 0, NH}, {2, 0, NH}, {4, 0, NH}, {3, 0, NH}, {4, 0, NH}, {144, 0, NH}, {144, 0, NH},
    {144, 0, NH}, {144, 0, NH}, {144, 0, NH}, {144, 0, NH}, {144, 0, NH}, {9030, E | R, NH},
    {9031, W | R, NH}, {0, 0, NH}, {0, 0, NH}, {9207, 0, NH}, {9208, 0, NH},
};

const zu_dataid_row ZU_dataID_err[10] = {
    {0, 0, 0},
    {9001, E | R, NH}, {9002, E | R, NH}, {9001, E | R, NH}, {9003, E | R, NH}, {9004, W | R, NH},
    {9011, W | R, NH}, {9020, E | R, NH}, {9021, W | R, NH}, {9001, E | R, NH},
};

const zu_dataid_row ZU_dataID_rvf[4] = {
    {0, 0, 0}, {0, L, 0}, {0, L, 0}, {0, L, NH},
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
