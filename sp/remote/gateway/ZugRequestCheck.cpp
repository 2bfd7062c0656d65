// Checks of scheduler and communication event records before they leave the
// requesting process, the choice of their marshalling tables, and the
// readers that put a result block back into the caller's record.

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

int32_t I(void* p) { return *static_cast<int32_t*>(p); }

void logE(const std::string& text) { glog('E', "SCHLIB", "prmChk_CommEvent", text.c_str()); }

bool isOneOf(uint32_t v, std::initializer_list<uint32_t> l)
{
    for (uint32_t x : l)
        if (v == x)
            return true;
    return false;
}

// The firmware list of a positive firmware-list result: it follows the event
// text (presence slot, then length slot and bytes when present) as a data
// block of the same shape whose length equals the result. It is rebuilt only when it is whole and fits the caller's
// buffer; otherwise the buffer keeps what it held.
void readFirmList(const char* block, int length, int result, uint32_t capacity, void* out)
{
    if (!block || length < 24 || static_cast<uint32_t>(result) > capacity)
        return;
    const size_t len = static_cast<size_t>(length);
    auto slot = [&](size_t at, int32_t* v) {
        if (at > len || len - at < 8)
            return false;
        memcpy(v, block + at, 4);
        return true;
    };
    int32_t textPresent = 0, textLen = 0, present = 0, dataLen = 0;
    if (!slot(16, &textPresent) || (textPresent != 0 && textPresent != 1))
        return;
    if (textPresent && (!slot(24, &textLen) || textLen < 0))
        return;
    const size_t next = textPresent ? 32 + ((static_cast<size_t>(textLen) + 7) & ~size_t(7)) : 24;
    if (!slot(next, &present) || present != 1 || !slot(next + 8, &dataLen) || dataLen != result)
        return;
    const size_t data = next + 16;
    if (data > len || len - data < static_cast<size_t>(dataLen))
        return;
    if (get_FirmList(out, capacity, block + data, block + data + dataLen) != 0)
        glog('E', "SCHLIB", "prm_CommEvent", fmt("Firmware list not rebuilt.(size=%d, capacity=%u)", dataLen, capacity).c_str());
}

// Clears the outputs of a caller's extension record before a request.
int prepareExt(zu_extinfo2* ext, void* sizeField)
{
    if (!ext)
        return 0;
    if (ext->para[0]) {
        if (!sizeField || I(sizeField) < 1)
            return -205;
        static_cast<char*>(ext->para[0])[0] = '\0';
    }
    if (ext->para[2])
        memset(ext->para[2], 0, 8);
    return 0;
}

// The result parameters after the 16-byte head, rebuilt with `table`.
struct Rebuilt {
    std::vector<char> dest;
    std::vector<void*> fields;
    bool ok = false;
};

Rebuilt rebuild(const char* block, int length, std::initializer_list<ZugParamFunc> funcs)
{
    Rebuilt r;
    std::vector<ZugParamFunc> table(funcs);
    r.fields.assign(table.size(), nullptr);
    if (!block || length < 16)
        return r;
    const size_t len = static_cast<size_t>(length) - 16;
    r.dest.assign(2 * len + 64, '\0');
    // A result carries only the leading parameters it needs: the longest
    // sound reading of the block wins.
    for (size_t n = table.size(); n > 0 && !r.ok; --n) {
        r.fields.assign(table.size(), nullptr);
        r.ok = ZUG_RebuildFields(table.data(), static_cast<int>(n), block + 16, len, r.dest.data(), r.dest.size(),
                                 r.fields.data())
            == 0;
    }
    if (!r.ok)
        r.fields.assign(table.size(), nullptr);
    return r;
}

int resultOf(const char* block, int length)
{
    if (!block || length < 12)
        return -200;
    int32_t v;
    memcpy(&v, block + 8, 4);
    return v;
}

void copyText(char* to, const char* from, size_t cap)
{
    if (!to || !from || cap == 0)
        return;
    const size_t n = strnlen(from, cap - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

// Copies a returned extension record into the caller's: the text bounded by
// the caller's buffer size, the partition word and the result pair.
void copyExt(const zu_extinfo2* from, zu_extinfo2* to, int textSize, int32_t* partitionTo = nullptr)
{
    if (!from || !to)
        return;
    if (from->para[0] && to->para[0] && textSize > 0)
        copyText(static_cast<char*>(to->para[0]), static_cast<const char*>(from->para[0]), static_cast<size_t>(textSize));
    int32_t* part = partitionTo ? partitionTo : static_cast<int32_t*>(to->para[1]);
    if (from->para[1] && part)
        memcpy(part, from->para[1], 4);
    if (from->para[2] && to->para[2])
        memcpy(to->para[2], from->para[2], 8);
}

} // namespace

extern "C" {

int prmChk_OverSeaRegist2(uint32_t id, void* record)
{
    void** f = F(record);
    const uint32_t n = id & ~0x10000u;
    if (!f || !f[0] || !f[1] || !f[3] || (!f[2] && n != 0x20004))
        return -205;
    const int32_t kind = I(f[0]);
    const bool ok = n == 18 ? isOneOf(static_cast<uint32_t>(kind), {1, 8, 10, 12, 14, 16})
        : n == 19           ? isOneOf(static_cast<uint32_t>(kind), {2, 9, 11, 13, 15, 17})
                            : kind == 7;
    if (!ok)
        return -205;
    return prepareExt(static_cast<zu_extinfo2*>(f[4]), f[5]);
}

int set_EvtFunc(uint32_t id, void* record, int* count, ZugSizeFunc const** sizes, ZugSetFunc const** values,
                char buffer[128])
{
    void** f = F(record);
    const uint32_t n = id & ~0x10000u;
    if (n < 16 || n > 48 || !count || !sizes || !values)
        return -205;
    auto pick = [&](ZugSizeFunc const* s, ZugSetFunc const* v, int c) {
        *sizes = s;
        *values = v;
        *count = c;
        return 0;
    };
    switch (n) {
    case 16:
        if (!f || !f[0] || !f[1])
            return -205;
        return pick(p_getssagntSize, p_setssagntVal, 2);
    case 17:
        return pick(p_getgsenv4Size, p_setgsenv4Val, 8);
    case 18:
    case 19:
        if (prmChk_OverSeaRegist2(id, record) != 0)
            return -205;
        return pick(p_getovrrgstSize, p_setovrrgstVal, 6);
    case 20: {
        if (!f || !f[1])
            return -205;
        const uint32_t state = static_cast<uint32_t>(I(f[1]));
        if (state == 128 || state == 256) {
            if (!f[0]) {
                logE(fmt("dev_stat = 0x%x, partition is NULL.", state));
                return -205;
            }
            if (!f[4] || !buffer) {
                logE(fmt("dev_stat = 0x%x, partname is NULL.", state));
                return -205;
            }
            copyText(buffer, static_cast<const char*>(f[4]), 128);
            f[4] = buffer;
        }
        ZUG_SetStatusTables(static_cast<int32_t>(state));
        if (f[0]) {
            const int32_t part = I(f[0]);
            if (part < -2 || part > 15)
                return -205;
            if (part != -1 && !isOneOf(state, {128, 256, 0x10000, 0xFFFEFFFFu}))
                return -205;
        }
        return pick(p_setstatusSize, p_setstatusVal, 5);
    }
    case 21:
        if (!f || !f[0] || !f[1] || !f[5] || !f[6])
            return -205;
        if (f[2])
            static_cast<char*>(f[2])[0] = '\0';
        *static_cast<int32_t*>(f[6]) = 0;
        return pick(p_autoSize, p_autoVal, 7);
    case 37:
        if (!f || !f[0] || !*static_cast<const char*>(f[0]) || !f[1])
            return -205;
        return pick(p_chgcenterSize, p_chgcenterVal, 2);
    case 39:
    case 48:
        return pick(nullptr, nullptr, 0);
    case 45:
        if (!f || !pathExists(static_cast<const char*>(f[0])) || !f[1] || !f[2] || (I(f[2]) != 1 && I(f[2]) != 2))
            return -205;
        return pick(p_setcenterSize, p_setcenterVal, 3);
    default:
        return -205;
    }
}

int prmChk_CommEvent(uint32_t id, void* record)
{
    void** f = F(record);
    const uint32_t d = id & ~0x50000u;
    if (!f || !f[0] || !f[1] || !f[2])
        return -205;
    bool anyEnv = false;
    for (int i = 9; i < 16; ++i)
        anyEnv = anyEnv || f[i];
    if ((anyEnv && !f[9]) || *static_cast<uint32_t*>(f[0]) != d)
        return -205;
    const uint32_t cls = (d >> 8) & 0xFF;
    if ((cls == 1 || cls == 3) && !f[3] && !isOneOf(d, {0x102, 0x103, 0x109, 0x10a, 0x10c, 0x116})) {
        logE(fmt("Parameter error.(libevtCode=0x%x, data=NULL)", d));
        return -205;
    }
    if (cls == 1 && f[3]) {
        const int32_t c = I(f[2]);
        char* const* e = static_cast<char* const*>(f[3]);
        auto allSet = [&](int from, int to) {
            for (int i = from; i <= to; ++i)
                if (!e[i - 1])
                    return false;
            return true;
        };
        if (isOneOf(d, {0x10e, 0x110, 0x112, 0x114})) {
            if (c < 1 || !allSet(2, c))
                return -205;
        } else if (isOneOf(d, {0x10f, 0x111, 0x113})) {
            if (c < 1 || !allSet(1, c + 1))
                return -205;
        } else if (d == 0x115) {
            if (c != 1 || !pathExists(e[0]))
                return -205;
        } else if (d == 0x116) {
        } else if (d == 0x117) {
            bool any = false;
            for (int i = 2; i <= c; ++i)
                any = any || e[i - 1];
            if (c < 2 || !any)
                return -205;
        } else if (isOneOf(d, {0x119, 0x11a})) {
            for (int i = 0; i < c; ++i) {
                if (!e[i]) {
                    logE(fmt("Parameter error.(libevtCode=0x%x, pChk[%d]=NULL)", d, i));
                    return -205;
                }
            }
            if (!f[5]) {
                logE(fmt("Parameter error.(libevtCode=0x%x, evtstr=NULL)", d));
                return -205;
            }
        } else if (!f[5]) {
            return -205;
        }
    } else if (cls == 1 && !f[5] && !isOneOf(d, {0x116})) {
        return -205;
    }
    if (!f[3] && (isOneOf(d, {0x0b, 0x0c, 0x0d, 0x0e, 0x10, 0x17, 0x25}) || (d >= 0x201 && d <= 0x209)))
        return -205;
    if (zu_extinfo2* ext = static_cast<zu_extinfo2*>(f[6])) {
        if (prepareExt(ext, f[7]) != 0)
            return -205;
        if (ext->para[5]) {
            const size_t l = strlen(static_cast<const char*>(ext->para[5]));
            if (l != 19 && l != 24)
                return -205;
        }
    }
    if (f[8])
        static_cast<char*>(f[8])[0] = '\0';
    return 0;
}

int set_CommEvtFunc(uint32_t id, void* record, int* count, ZugSizeFunc const** sizes, ZugSetFunc const** values)
{
    if (!count || !sizes || !values || prmChk_CommEvent(id, record) != 0)
        return -205;
    ZUG_SetCommEventTables(id & ~0x10000u);
    *sizes = p_getcmmevtSize;
    *values = p_setcmmevtVal;
    *count = 16;
    return 0;
}

int get_extinfo2Param(const char* pos, const char* end, zu_extinfo2* out, int textSize)
{
    if (!pos || !end || end < pos)
        return 8;
    const size_t len = static_cast<size_t>(end - pos);
    std::vector<char> dest(2 * len + 64, '\0');
    void* field = nullptr;
    ZugParamFunc table[1] = {set_zu_extinfo2_Param};
    if (ZUG_RebuildFields(table, 1, pos, len, dest.data(), dest.size(), &field) != 0 || !field)
        return 8;
    copyExt(static_cast<const zu_extinfo2*>(field), out, textSize);
    int slots = 0;
    return 8 + get_zu_extinfo2_Size(field, &slots, 0);
}

int get_FirmList(void* out, uint32_t size, const char* pos, const char* end)
{
    // On the wire: u32 count n, n entries of 16 bytes (two words standing in
    // for the text pointers, two 32-bit values), then the 2 x n texts.
    if (!out || !pos || !end || end < pos || end - pos < 4)
        return -1;
    const size_t len = static_cast<size_t>(end - pos);
    uint32_t n;
    memcpy(&n, pos, 4);
    if (n > (len - 4) / 16)
        return -1;
    const char* texts = pos + 4 + 16 * static_cast<size_t>(n);
    const size_t textBytes = static_cast<size_t>(end - texts);
    const size_t head = offsetof(zu_firmlist, entry) + static_cast<size_t>(n) * sizeof(zu_firmentry);
    if (head > size || textBytes > size - head)
        return -1;
    // Every entry needs its two texts, each ending inside the area.
    std::vector<size_t> starts;
    starts.reserve(2 * static_cast<size_t>(n));
    size_t off = 0;
    for (size_t k = 0; k < 2 * static_cast<size_t>(n); ++k) {
        const void* nul = off < textBytes ? memchr(texts + off, '\0', textBytes - off) : nullptr;
        if (!nul)
            return -1;
        starts.push_back(off);
        off = static_cast<size_t>(static_cast<const char*>(nul) - texts) + 1;
    }
    char* base = static_cast<char*>(out);
    char* area = base + head;
    memcpy(area, texts, textBytes);
    memcpy(base, &n, 4);
    for (size_t k = 0; k < n; ++k) {
        zu_firmentry e {};
        e.first = area + starts[2 * k];
        e.second = area + starts[2 * k + 1];
        memcpy(e.value, pos + 4 + 16 * k + 8, 8);
        memcpy(base + offsetof(zu_firmlist, entry) + k * sizeof(zu_firmentry), &e, sizeof e);
    }
    return 0;
}

int prm_GetStatusSSAgent(const char* block, int length, void* record)
{
    const int result = resultOf(block, length);
    void** f = F(record);
    Rebuilt r = rebuild(block, length, {set_ulong_Param});
    if (f && r.fields[0]) {
        void* to = result == 0 ? f[0] : f[1];
        if (to)
            memcpy(to, r.fields[0], 4);
    }
    return result;
}

int prm_OverSeaRegist2(const char* block, int length, void* record)
{
    const int result = resultOf(block, length);
    void** f = F(record);
    if (result != 0 && f && f[4]) {
        Rebuilt r = rebuild(block, length, {set_zu_extinfo2_Param});
        copyExt(static_cast<zu_extinfo2*>(r.fields[0]), static_cast<zu_extinfo2*>(f[4]), f[5] ? I(f[5]) : 0);
    }
    return result;
}

int prm_Common(uint32_t id, const char* block, int length, void* record)
{
    const int result = resultOf(block, length);
    const uint32_t n = id & ~0x10000u;
    void** f = F(record);
    if (result >= 0 || !f || (n != 20 && n != 21))
        return result;
    Rebuilt r = rebuild(block, length, {set_str_Param, set_zu_extinfo2_Param});
    const zu_extinfo2* ext = static_cast<zu_extinfo2*>(r.fields[1]);
    if (n == 21) {
        if (f[2] && r.fields[0])
            copyText(static_cast<char*>(f[2]), static_cast<const char*>(r.fields[0]), 1024);
        zu_extinfo2* to = static_cast<zu_extinfo2*>(f[3]);
        int32_t* part = static_cast<int32_t*>(f[6]);
        if (to && ext)
            copyExt(ext, to, f[4] ? I(f[4]) : 0, part);
        if (part && *part == 0)
            *part = 3;
    } else if (ext && f[2]) {
        copyExt(ext, static_cast<zu_extinfo2*>(f[2]), f[3] ? I(f[3]) : 0);
    }
    return result;
}

int prm_CommEvent(uint32_t id, const char* block, int length, void* record)
{
    int result = resultOf(block, length);
    void** f = F(record);
    if (!f)
        return result;
    Rebuilt r = rebuild(block, length, {set_str_Param, set_zu_extinfo2_Param, set_str_Param});
    bool copied = false;
    if (f[5] && r.fields[0]) {
        // The event text buffer of the caller holds 2048 bytes.
        copyText(static_cast<char*>(f[5]), static_cast<const char*>(r.fields[0]), ZUG_EVTTEXT_SIZE);
        copied = true;
    }
    if (result < 0) {
        if (f[6] && r.fields[1])
            copyExt(static_cast<zu_extinfo2*>(r.fields[1]), static_cast<zu_extinfo2*>(f[6]), f[7] ? I(f[7]) : 0);
        if (f[8] && r.fields[2])
            copyText(static_cast<char*>(f[8]), static_cast<const char*>(r.fields[2]), ZUG_EVTTEXT_SIZE);
        const uint32_t n = id & ~0x10000u;
        if ((id & 0x10000u) && (n == 0x40201 || n == 0x40209) && copied)
            result = -202;
    }
    if ((id & ~0x10000u) == 0x40302 && result > 0 && f[2] && f[3] && I(f[2]) >= 0)
        readFirmList(block, length, result, static_cast<uint32_t>(I(f[2])), f[3]);
    return result;
}

} // extern "C"
