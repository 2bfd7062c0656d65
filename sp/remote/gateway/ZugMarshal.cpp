// Marshalling of request records: one member description per record drives
// its size, write and rebuild functions.

#include <stdint.h>
#include <string.h>

#include <vector>

#include "remote/gateway/ZugMarshal.h"

namespace {

enum class Kind { Text, Chars, U16, U32, Ptr4, Ptr8, Area, Sub, Embedded, Items };

struct Record;

struct Member {
    Kind kind;
    size_t offset;
    size_t width;              // Chars and Area: the array's size
    const Record* sub;         // Sub, Embedded, Items
    size_t countOffset;        // Items: offset of the int32 item count
};

struct Record {
    size_t size;
    std::vector<Member> members;
    int countPrefix;           // connect 3, agentinfo 2, else 0
    bool paraByNum;            // zu_extinfo2: members after `num` taken as far as num says
};

constexpr size_t pad8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Limits of the block being rebuilt and of its destination (set by the walk;
// null when a rebuild function is called on its own).
thread_local const char* tBlockEnd = nullptr;
thread_local char* tDestEnd = nullptr;

bool fits(const char* p, size_t n, const char* end) { return !end || (p <= end && n <= static_cast<size_t>(end - p)); }

int32_t slotValue(const char* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

void writeSlot(char* out, int32_t v)
{
    memcpy(out, &v, 4);
    memset(out + 4, 0, 4);
}

// A data element: slot with the length, the bytes, zero fill.
size_t writeData(char* out, const void* data, size_t n)
{
    writeSlot(out, static_cast<int32_t>(n));
    if (n) {
        memcpy(out + 8, data, n);
        memset(out + 8 + n, 0, pad8(n) - n);
    }
    return 8 + pad8(n);
}

template <class T> T at(const void* rec, size_t off)
{
    T v;
    memcpy(&v, static_cast<const char*>(rec) + off, sizeof v);
    return v;
}

size_t charsLen(const void* rec, const Member& m)
{
    // Sent with its zero-terminated length, at most the array less one byte.
    return strnlen(static_cast<const char*>(rec) + m.offset, m.width - 1) + 1;
}

int itemCount(const void* rec, const Member& m)
{
    const int32_t n = at<int32_t>(rec, m.countOffset);
    return n > 0 ? n : 0;
}

// The number of para members a zu_extinfo2 carries.
int paraTaken(const void* rec)
{
    const int32_t num = at<int32_t>(rec, offsetof(zu_extinfo2, num));
    return num < 0 ? 0 : (num > 6 ? 6 : num);
}

bool memberPresent(const Record& r, const void* rec, size_t index)
{
    return !r.paraByNum || index == 0 || static_cast<int>(index) - 1 < paraTaken(rec);
}

size_t sizeOf(const Record& r, const void* rec, int* slots);

size_t memberSize(const Record& r, const void* rec, size_t i, int* slots)
{
    const Member& m = r.members[i];
    const bool present = memberPresent(r, rec, i);
    *slots += 1;
    switch (m.kind) {
    case Kind::Text: {
        const char* t = present ? at<const char*>(rec, m.offset) : nullptr;
        return pad8(static_cast<size_t>(get_strSize(t)));
    }
    case Kind::Chars: return pad8(charsLen(rec, m));
    case Kind::U16:
    case Kind::U32: return 8;
    case Kind::Ptr4:
    case Kind::Ptr8: return (present && at<const void*>(rec, m.offset)) ? 8 : 0;
    case Kind::Area: return pad8(m.width);
    case Kind::Sub: {
        const void* sub = present ? at<const void*>(rec, m.offset) : nullptr;
        return sub ? sizeOf(*m.sub, sub, slots) : 0;
    }
    case Kind::Embedded: return sizeOf(*m.sub, static_cast<const char*>(rec) + m.offset, slots);
    case Kind::Items: {
        const char* items = at<const char*>(rec, m.offset);
        size_t bytes = 0;
        for (int k = 0; items && k < itemCount(rec, m); ++k)
            bytes += sizeOf(*m.sub, items + static_cast<size_t>(k) * m.sub->size, slots);
        return bytes;
    }
    }
    return 0;
}

size_t sizeOf(const Record& r, const void* rec, int* slots)
{
    size_t bytes = r.countPrefix ? 8 : 0;
    for (size_t i = 0; i < r.members.size(); ++i)
        bytes += memberSize(r, rec, i, slots);
    return bytes;
}

size_t writeOf(const Record& r, const void* rec, char* out)
{
    size_t off = 0;
    if (r.countPrefix) {
        writeSlot(out, r.countPrefix);
        off += 8;
    }
    for (size_t i = 0; i < r.members.size(); ++i) {
        const Member& m = r.members[i];
        const bool present = memberPresent(r, rec, i);
        const char* base = static_cast<const char*>(rec) + m.offset;
        char* o = out + off;
        switch (m.kind) {
        case Kind::Text: {
            const char* t = present ? at<const char*>(rec, m.offset) : nullptr;
            off += t ? writeData(o, t, strlen(t) + 1) : (writeSlot(o, 0), 8);
            break;
        }
        case Kind::Chars: {
            const size_t n = charsLen(rec, m);
            off += writeData(o, base, n);
            o[8 + n - 1] = '\0';
            break;
        }
        case Kind::U16: off += writeData(o, base, 2); break;
        case Kind::U32:
            if (r.paraByNum && i == 0) {
                const int32_t num = at<int32_t>(rec, m.offset) > 6 ? 6 : at<int32_t>(rec, m.offset);
                off += writeData(o, &num, 4);
            } else {
                off += writeData(o, base, 4);
            }
            break;
        case Kind::Ptr4:
        case Kind::Ptr8: {
            const void* p = present ? at<const void*>(rec, m.offset) : nullptr;
            off += p ? writeData(o, p, m.kind == Kind::Ptr4 ? 4 : 8) : (writeSlot(o, 0), 8);
            break;
        }
        case Kind::Area: off += writeData(o, base, m.width); break;
        case Kind::Sub: {
            const void* sub = present ? at<const void*>(rec, m.offset) : nullptr;
            writeSlot(o, sub ? 1 : 0);
            off += 8;
            if (sub)
                off += writeOf(*m.sub, sub, out + off);
            break;
        }
        case Kind::Embedded:
            writeSlot(o, 1);
            off += 8;
            off += writeOf(*m.sub, base, out + off);
            break;
        case Kind::Items: {
            const char* items = at<const char*>(rec, m.offset);
            writeSlot(o, items ? 1 : 0);
            off += 8;
            for (int k = 0; items && k < itemCount(rec, m); ++k)
                off += writeOf(*m.sub, items + static_cast<size_t>(k) * m.sub->size, out + off);
            break;
        }
        }
    }
    return off;
}

// Rebuilds a record from `in`; returns the block bytes consumed or -1 when
// the block is damaged. *used: destination bytes (a multiple of 8).
long rebuildOf(const Record& r, const char* in, const char* end, char* dest, char* destEnd, size_t* used)
{
    size_t off = 0;
    auto slot = [&](int32_t& v) {
        if (!fits(in + off, 8, end))
            return false;
        v = slotValue(in + off);
        off += 8;
        return true;
    };
    int32_t v = 0;
    if (r.countPrefix) {
        if (!slot(v))
            return -1;
        if (v == 0) {
            *used = 0;
            return 8;
        }
        if (v != static_cast<int32_t>(r.members.size()))
            return -1;
    }
    const size_t own = pad8(r.size);
    if (!fits(dest, own, destEnd))
        return -1;
    size_t dused = own;
    std::vector<char> local(r.size, 0);
    char* rec = local.data();
    for (size_t i = 0; i < r.members.size(); ++i) {
        const Member& m = r.members[i];
        if (!slot(v) || v < 0)
            return -1;
        const size_t len = static_cast<size_t>(v);
        const char* data = in + off;
        switch (m.kind) {
        case Kind::Text:
        case Kind::Chars:
        case Kind::Ptr4:
        case Kind::Ptr8:
        case Kind::Area:
        case Kind::U16:
        case Kind::U32: {
            if (len && !fits(data, pad8(len), end))
                return -1;
            if (m.kind == Kind::Text) {
                if (len && data[len - 1] != '\0')
                    return -1;
                const char* p = len ? data : nullptr;
                memcpy(rec + m.offset, &p, sizeof p);
            } else if (m.kind == Kind::Chars || m.kind == Kind::Area) {
                if (len > m.width || (m.kind == Kind::Chars && len && data[len - 1] != '\0'))
                    return -1;
                memcpy(rec + m.offset, data, len);
            } else if (m.kind == Kind::Ptr4 || m.kind == Kind::Ptr8) {
                if (len != 0 && len != (m.kind == Kind::Ptr4 ? 4u : 8u))
                    return -1;
                const char* p = len ? data : nullptr;
                memcpy(rec + m.offset, &p, sizeof p);
            } else {
                if (len != (m.kind == Kind::U16 ? 2u : 4u))
                    return -1;
                memcpy(rec + m.offset, data, len);
                if (r.paraByNum && i == 0 && at<int32_t>(rec, m.offset) > 6) {
                    const int32_t six = 6;
                    memcpy(rec + m.offset, &six, 4);
                }
            }
            off += pad8(len);
            break;
        }
        case Kind::Sub: {
            if (len > 1)
                return -1;
            char* p = nullptr;
            if (len == 1) {
                size_t sub = 0;
                const long c = rebuildOf(*m.sub, in + off, end, dest + dused, destEnd, &sub);
                if (c < 0)
                    return -1;
                p = dest + dused;
                dused += sub;
                off += static_cast<size_t>(c);
            }
            memcpy(rec + m.offset, &p, sizeof p);
            break;
        }
        case Kind::Embedded: {
            if (len != 1)
                return -1;
            std::vector<char> tmp(pad8(m.sub->size), 0);
            size_t sub = 0;
            const long c = rebuildOf(*m.sub, in + off, end, tmp.data(), tmp.data() + tmp.size(), &sub);
            if (c < 0)
                return -1;
            memcpy(rec + m.offset, tmp.data(), m.sub->size);
            off += static_cast<size_t>(c);
            break;
        }
        case Kind::Items: {
            if (len > 1)
                return -1;
            char* array = nullptr;
            const int n = itemCount(rec, m);
            if (len == 1 && n > 0) {
                array = dest + dused;
                const size_t bytes = pad8(static_cast<size_t>(n) * m.sub->size);
                if (!fits(array, bytes, destEnd))
                    return -1;
                std::vector<char> tmp(pad8(m.sub->size), 0);
                for (int k = 0; k < n; ++k) {
                    size_t sub = 0;
                    const long c = rebuildOf(*m.sub, in + off, end, tmp.data(), tmp.data() + tmp.size(), &sub);
                    if (c < 0)
                        return -1;
                    memcpy(array + static_cast<size_t>(k) * m.sub->size, tmp.data(), m.sub->size);
                    off += static_cast<size_t>(c);
                }
                dused += bytes;
            }
            memcpy(rec + m.offset, &array, sizeof array);
            break;
        }
        }
    }
    memcpy(dest, rec, r.size);
    if (own > r.size)
        memset(dest + r.size, 0, own - r.size);
    *used = dused;
    return static_cast<long>(off);
}

// ---- record descriptions ---------------------------------------------------
#define M(kind, type, member) Member{Kind::kind, offsetof(type, member), 0, nullptr, 0}
#define MS(kind, type, member, sub) Member{Kind::kind, offsetof(type, member), 0, &sub, 0}

const Record kTimezone{sizeof(zu_timezone),
                       {M(U32, zu_timezone, tz_level), M(Text, zu_timezone, zone_info), M(Text, zu_timezone, std_gmt_off),
                        M(Text, zu_timezone, dst_gmt_off), M(Text, zu_timezone, dst_rule)}, 0, false};
const Record kSite{sizeof(zu_env_site2),
                   {M(Text, zu_env_site2, machine_id), M(Text, zu_env_site2, mnt_id), M(U32, zu_env_site2, character_code),
                    M(U16, zu_env_site2, machine_char), MS(Sub, zu_env_site2, timezone, kTimezone)}, 0, false};
const Record kSw{sizeof(zu_env_sw),
                 {M(Text, zu_env_sw, sw_svr), M(U16, zu_env_sw, sw_port), M(U16, zu_env_sw, sw_timeout),
                  M(U16, zu_env_sw, sw_retry), M(U16, zu_env_sw, sw_retry_term), M(U32, zu_env_sw, sw_extra),
                  M(U16, zu_env_sw, sw_ft_port), M(U16, zu_env_sw, sw_ft_timeout), M(U16, zu_env_sw, sw_ft_retry),
                  M(U16, zu_env_sw, sw_ft_retry_term), M(U16, zu_env_sw, sw_ht_port)}, 0, false};
const Record kGssvr{sizeof(zu_env_gssvr),
                    {M(Text, zu_env_gssvr, sw_svr), M(U16, zu_env_gssvr, sw_port), M(U16, zu_env_gssvr, sw_timeout),
                     M(U16, zu_env_gssvr, sw_retry), M(U16, zu_env_gssvr, sw_retry_term), M(U16, zu_env_gssvr, sw_ft_port),
                     M(U16, zu_env_gssvr, sw_ft_timeout), M(U16, zu_env_gssvr, sw_ft_retry),
                     M(U16, zu_env_gssvr, sw_ft_retry_term), M(U16, zu_env_gssvr, sw_ht_port)}, 0, false};
const Record kSendfile{sizeof(zu_env_sendfile),
                       {M(Text, zu_env_sendfile, ftp_text1), M(U16, zu_env_sendfile, ftp_port),
                        M(Text, zu_env_sendfile, ftp_text2), M(Text, zu_env_sendfile, ftp_text3),
                        M(Text, zu_env_sendfile, ftp_text4), M(U16, zu_env_sendfile, ftp_num1),
                        M(U16, zu_env_sendfile, ftp_num2), M(U16, zu_env_sendfile, ftp_num3)}, 0, false};
const Record kHttp{sizeof(zu_env_http),
                   {M(Text, zu_env_http, http_svr), M(U16, zu_env_http, http_port), M(Text, zu_env_http, http_pxy),
                    M(U16, zu_env_http, http_pxy_port), M(Text, zu_env_http, http_uid), M(Text, zu_env_http, http_passwd),
                    M(Text, zu_env_http, http_dir), M(Text, zu_env_http, http_work_dir), M(U16, zu_env_http, http_timeout),
                    M(U16, zu_env_http, http_retry), M(U16, zu_env_http, http_retry_term)}, 0, false};
const Record kEmail{sizeof(zu_env_email2),
                    {M(Text, zu_env_email2, mail_svr), M(Text, zu_env_email2, mail_to), M(Text, zu_env_email2, mail_from),
                     M(U16, zu_env_email2, mail_timeout), M(U16, zu_env_email2, mail_retry),
                     M(U16, zu_env_email2, mail_retry_term), M(U16, zu_env_email2, mail_partial),
                     M(U32, zu_env_email2, mail_port)}, 0, false};
const Record kSchedule{sizeof(zu_schedule),
                       {M(U16, zu_schedule, hours), M(U16, zu_schedule, minutes), M(U16, zu_schedule, interval),
                        M(U16, zu_schedule, day)}, 0, false};
const Record kOperate{sizeof(zu_env_operate),
                      {M(U32, zu_env_operate, model), M(U32, zu_env_operate, ope_function),
                       MS(Embedded, zu_env_operate, schedule, kSchedule)}, 0, false};
const Record kFirm{sizeof(zu_env_firm), {M(U32, zu_env_firm, firm_download), M(U32, zu_env_firm, firm_apply)}, 0, false};
const Record kGcmm{sizeof(zu_env_gcmm), {M(U32, zu_env_gcmm, model)}, 0, false};
const Record kGbsc{sizeof(zu_env_gbsc), {M(Text, zu_env_gbsc, machine_id)}, 0, false};

const Record kSiteinfo{sizeof(zu_siteinfo),
                       {M(Text, zu_siteinfo, dev_id), M(Text, zu_siteinfo, host_name), M(Text, zu_siteinfo, connect_text),
                        MS(Sub, zu_siteinfo, schedule, kSchedule)}, 0, false};
const Record kFirmsche{sizeof(zu_firmsche),
                       {M(U32, zu_firmsche, mode), M(U32, zu_firmsche, hours), M(U32, zu_firmsche, minutes),
                        M(U32, zu_firmsche, interval), M(U32, zu_firmsche, day)}, 0, false};
const Record kExtinfo{sizeof(zu_extinfo2),
                      {M(U32, zu_extinfo2, num), M(Text, zu_extinfo2, para[0]), M(Ptr4, zu_extinfo2, para[1]),
                       M(Ptr8, zu_extinfo2, para[2]), MS(Sub, zu_extinfo2, para[3], kFirmsche), M(Text, zu_extinfo2, para[4]),
                       M(Text, zu_extinfo2, para[5])}, 0, true};
const Record kGetfile{sizeof(zu_getfile),
                      {M(Text, zu_getfile, fw_text0), M(Text, zu_getfile, file_name), M(Text, zu_getfile, version_level),
                       M(Text, zu_getfile, fw_text3), M(U32, zu_getfile, fw_number)}, 0, false};
const Record kErrfile{sizeof(zu_errfile), {M(U32, zu_errfile, error_code), MS(Sub, zu_errfile, file, kGetfile)}, 0, false};
const Record kRetNotify{sizeof(zu_ret_notify),
                        {Member{Kind::Chars, offsetof(zu_ret_notify, dev_id), 44, nullptr, 0}, M(U32, zu_ret_notify, notify),
                         Member{Kind::Area, offsetof(zu_ret_notify, data), 256, nullptr, 0}}, 0, false};

Record customerRecord()
{
    Record r{sizeof(zu_customer2), {}, 0, false};
    for (size_t i = 0; i < 29; ++i)
        r.members.push_back(Member{Kind::Text, i * sizeof(char*), 0, nullptr, 0});
    return r;
}
const Record kCustomer = customerRecord();
const Record kEmailReg{sizeof(zu_email),
                       {M(Text, zu_email, mail_svr), M(Text, zu_email, mail_to), M(Text, zu_email, mail_from)}, 0, false};
const Record kRcExt{sizeof(zu_rc_ext2),
                    {Member{Kind::Chars, offsetof(zu_rc_ext2, dev_id), 44, nullptr, 0}, M(Text, zu_rc_ext2, mnt_id),
                     M(U16, zu_rc_ext2, char_code), M(U16, zu_rc_ext2, machine_char),
                     MS(Sub, zu_rc_ext2, timezone, kTimezone), M(U32, zu_rc_ext2, flags), M(Text, zu_rc_ext2, host_name),
                     M(Text, zu_rc_ext2, data_dir), M(Text, zu_rc_ext2, output_file), M(Text, zu_rc_ext2, regist_file),
                     M(Text, zu_rc_ext2, ext_text1), M(U32, zu_rc_ext2, ext_number1), M(Text, zu_rc_ext2, ext_text2),
                     M(U32, zu_rc_ext2, ext_number2)}, 0, false};
const Record kConnectinfo{sizeof(zu_connectinfo),
                          {M(U32, zu_connectinfo, fmt), M(Text, zu_connectinfo, sml), M(Text, zu_connectinfo, aml),
                           M(U32, zu_connectinfo, format), M(Text, zu_connectinfo, mlang)}, 0, false};
const Record kExtitem{sizeof(zu_extitem),
                      {M(Text, zu_extitem, key), M(U32, zu_extitem, item_attr), M(Text, zu_extitem, value)}, 0, false};
const Record kExtagent{sizeof(zu_extagentinfo),
                       {M(U32, zu_extagentinfo, num),
                        Member{Kind::Items, offsetof(zu_extagentinfo, table), 0, &kExtitem, offsetof(zu_extagentinfo, num)}},
                       0, false};
const Record kConnect{ZUG_CONNECT_MEMBERS * sizeof(void*),
                      {Member{Kind::Text, 0, 0, nullptr, 0}, Member{Kind::Sub, sizeof(void*), 0, &kConnectinfo, 0},
                       Member{Kind::Sub, 2 * sizeof(void*), 0, &kExtagent, 0}}, ZUG_CONNECT_MEMBERS, false};
const Record kAgentinfo{ZUG_AGENTINFO_MEMBERS * sizeof(void*),
                        {Member{Kind::Text, 0, 0, nullptr, 0}, Member{Kind::Sub, sizeof(void*), 0, &kExtagent, 0}},
                        ZUG_AGENTINFO_MEMBERS, false};
#undef M
#undef MS

int recordSize(const Record& r, const void* rec, int* slots)
{
    int s = 0;
    const size_t bytes = rec ? sizeOf(r, rec, &s) : 0;
    if (slots)
        *slots = rec ? s : 0;
    return static_cast<int>(bytes);
}

int recordWrite(const Record& r, const void* rec, char* out)
{
    return rec && out ? static_cast<int>(writeOf(r, rec, out)) : 0;
}

int recordRebuild(const Record& r, const char* in, char* dest, int* destSize)
{
    size_t used = 0;
    const long c = in && dest ? rebuildOf(r, in, tBlockEnd, dest, tDestEnd, &used) : -1;
    if (destSize)
        *destSize = c < 0 ? 0 : static_cast<int>(used);
    return static_cast<int>(c);
}

// Number of entries of a list of texts: the number field before it, one more
// for the communication events that send their extra entry.
int listEntries(void* const* fields, int i, uint32_t reqid)
{
    if (i == 0 || !fields[i - 1])
        return 0;
    int32_t n;
    memcpy(&n, fields[i - 1], 4);
    if (n < 0)
        n = 0;
    switch (reqid & ~0x10000u) {
    case 0x4010f: case 0x40111: case 0x40112: case 0x40113: case 0x40114: case 0x40209:
        ++n;
        break;
    default:
        break;
    }
    return n;
}

} // namespace

extern "C" {

int get_strSize(const char* text) { return text ? static_cast<int>(strlen(text)) + 1 : 0; }

int get_int_Size(const void*, int* slots, int)
{
    if (slots)
        *slots = 1;
    return 8;
}
int get_ulong_Size(const void* v, int* slots, int extra) { return get_int_Size(v, slots, extra); }

int set_int_Value(const void* value, char* out, int)
{
    if (!value || !out)
        return 0;
    return static_cast<int>(writeData(out, value, 4));
}
int set_ulong_Value(const void* value, char* out, int extra) { return set_int_Value(value, out, extra); }

int get_str_Size(const void* text, int* slots, int)
{
    if (slots)
        *slots = 1;
    return static_cast<int>(pad8(static_cast<size_t>(get_strSize(static_cast<const char*>(text)))));
}

int set_str_Value(const void* text, char* out, int)
{
    if (!out)
        return 0;
    const char* t = static_cast<const char*>(text);
    if (!t) {
        writeSlot(out, 0);
        return 8;
    }
    return static_cast<int>(writeData(out, t, strlen(t) + 1));
}

int get_pstr_Size(const void* list, int* slots, int entries)
{
    if (!list || entries < 0) {
        if (slots)
            *slots = 0;
        return 0;
    }
    const char* const* l = static_cast<const char* const*>(list);
    size_t bytes = 8;
    for (int k = 0; k < entries; ++k)
        bytes += pad8(static_cast<size_t>(get_strSize(l[k])));
    if (slots)
        *slots = entries;
    return static_cast<int>(bytes);
}

int set_pstr_Value(const void* list, char* out, int entries)
{
    if (!list || !out || entries < 0)
        return 0;
    const char* const* l = static_cast<const char* const*>(list);
    writeSlot(out, entries);
    size_t off = 8;
    for (int k = 0; k < entries; ++k)
        off += static_cast<size_t>(set_str_Value(l[k], out + off, 0));
    return static_cast<int>(off);
}

// A number or a top-level text: the announced bytes copied to dest.
static int copyParam(const char* in, char* dest, int* destSize, size_t maxLen, bool text)
{
    if (destSize)
        *destSize = 0;
    if (!in || !dest || !fits(in, 8, tBlockEnd))
        return -1;
    const int32_t v = slotValue(in);
    if (v < 0 || static_cast<size_t>(v) > maxLen)
        return -1;
    const size_t len = static_cast<size_t>(v);
    if (!fits(in + 8, pad8(len), tBlockEnd) || !fits(dest, pad8(len), tDestEnd))
        return -1;
    if (text && len && in[8 + len - 1] != '\0')
        return -1;
    memcpy(dest, in + 8, len);
    if (destSize)
        *destSize = static_cast<int>(pad8(len));
    return static_cast<int>(8 + pad8(len));
}

int set_int_Param(const char* in, char* dest, int* destSize) { return copyParam(in, dest, destSize, 4, false); }
int set_ulong_Param(const char* in, char* dest, int* destSize) { return copyParam(in, dest, destSize, 4, false); }
int set_str_Param(const char* in, char* dest, int* destSize)
{
    return copyParam(in, dest, destSize, 0x7FFFFFFF, true);
}

int set_pstr_Param(const char* in, char* dest, int* destSize)
{
    if (destSize)
        *destSize = 0;
    if (!in || !dest || !fits(in, 8, tBlockEnd))
        return -1;
    const int32_t count = slotValue(in);
    if (count < 0)
        return -1;
    const size_t n = static_cast<size_t>(count);
    // Every entry takes at least its slot: a count the block cannot hold is damage.
    if (tBlockEnd && n > static_cast<size_t>(tBlockEnd - in) / 8)
        return -1;
    const size_t arrayBytes = pad8(n * sizeof(char*));
    if (!fits(dest, arrayBytes, tDestEnd))
        return -1;
    size_t off = 8;
    for (size_t k = 0; k < n; ++k) {
        if (!fits(in + off, 8, tBlockEnd))
            return -1;
        const int32_t len = slotValue(in + off);
        if (len < 0 || !fits(in + off + 8, pad8(static_cast<size_t>(len)), tBlockEnd)
            || (len > 0 && in[off + 8 + static_cast<size_t>(len) - 1] != '\0'))
            return -1;
        const char* p = len ? in + off + 8 : nullptr;
        memcpy(dest + k * sizeof(char*), &p, sizeof p);
        off += 8 + pad8(static_cast<size_t>(len));
    }
    if (destSize)
        *destSize = static_cast<int>(arrayBytes);
    return static_cast<int>(off);
}

#define ZUG_RECORD(name, desc)                                                                             \
    int get_##name##_Size(const void* rec, int* slots, int) { return recordSize(desc, rec, slots); }     \
    int set_##name##_Value(const void* rec, char* out, int) { return recordWrite(desc, rec, out); }      \
    int set_##name##_Param(const char* in, char* dest, int* destSize) { return recordRebuild(desc, in, dest, destSize); }

ZUG_RECORD(zu_env_site2, kSite)
ZUG_RECORD(zu_timezone, kTimezone)
ZUG_RECORD(zu_env_sw, kSw)
ZUG_RECORD(zu_env_gssvr, kGssvr)
ZUG_RECORD(zu_env_sendfile, kSendfile)
ZUG_RECORD(zu_env_http, kHttp)
ZUG_RECORD(zu_env_ghttp, kHttp)
ZUG_RECORD(zu_env_email2, kEmail)
ZUG_RECORD(zu_env_gmail2, kEmail)
ZUG_RECORD(zu_env_operate, kOperate)
ZUG_RECORD(zu_schedule, kSchedule)
ZUG_RECORD(zu_env_firm, kFirm)
ZUG_RECORD(zu_env_gcmm, kGcmm)
ZUG_RECORD(zu_env_gbsc, kGbsc)
ZUG_RECORD(zu_siteinfo, kSiteinfo)
ZUG_RECORD(zu_extinfo2, kExtinfo)
ZUG_RECORD(zu_firmsche, kFirmsche)
ZUG_RECORD(zu_getfile, kGetfile)
ZUG_RECORD(zu_errfile, kErrfile)
ZUG_RECORD(zu_ret_notify, kRetNotify)
ZUG_RECORD(zu_customer2, kCustomer)
ZUG_RECORD(zu_email, kEmailReg)
ZUG_RECORD(zu_rc_ext2, kRcExt)
ZUG_RECORD(connect, kConnect)
ZUG_RECORD(zu_connectinfo, kConnectinfo)
ZUG_RECORD(zu_extagentinfo, kExtagent)
ZUG_RECORD(zu_extitem, kExtitem)
ZUG_RECORD(agentinfo, kAgentinfo)
#undef ZUG_RECORD

static int extraFor(const void* fn, void* const* fields, int i, uint32_t reqid)
{
    if (fn == reinterpret_cast<const void*>(&get_pstr_Size) || fn == reinterpret_cast<const void*>(&set_pstr_Value))
        return listEntries(fields, i, reqid);
    if (fn == reinterpret_cast<const void*>(&get_connect_Size) || fn == reinterpret_cast<const void*>(&set_connect_Value))
        return ZUG_CONNECT_MEMBERS;
    if (fn == reinterpret_cast<const void*>(&get_agentinfo_Size)
        || fn == reinterpret_cast<const void*>(&set_agentinfo_Value))
        return ZUG_AGENTINFO_MEMBERS;
    return 0;
}

int get_DataSize(ZugSizeFunc const* table, void* const* fields, int n, uint32_t reqid)
{
    long total = 0;
    for (int i = 0; i < n; ++i) {
        total += 8;
        if (!fields || !fields[i] || !table || !table[i])
            continue;
        int slots = 0;
        total += table[i](fields[i], &slots, extraFor(reinterpret_cast<const void*>(table[i]), fields, i, reqid));
        total += 8L * slots;
    }
    return static_cast<int>(total);
}

int set_Data(ZugSetFunc const* table, void* const* fields, int n, char* out, uint32_t reqid)
{
    long off = 0;
    for (int i = 0; i < n; ++i) {
        const bool present = fields && fields[i] && table && table[i];
        writeSlot(out + off, present ? 1 : 0);
        off += 8;
        if (present)
            off += table[i](fields[i], out + off, extraFor(reinterpret_cast<const void*>(table[i]), fields, i, reqid));
    }
    return static_cast<int>(off);
}

int ZUG_RebuildFields(ZugParamFunc const* table, int n, const char* block, size_t blockLen, char* dest, size_t destLen,
                      void** fields)
{
    for (int i = 0; i < n; ++i)
        fields[i] = nullptr;
    const char* end = block + blockLen;
    tBlockEnd = end;
    tDestEnd = dest + destLen;
    size_t off = 0, doff = 0;
    int rc = 0;
    for (int i = 0; i < n && rc == 0; ++i) {
        if (!fits(block + off, 8, end)) {
            rc = -1;
            break;
        }
        const int32_t presence = slotValue(block + off);
        off += 8;
        if (presence == 0 || !table || !table[i])
            continue;
        if (presence != 1) {
            rc = -1;
            break;
        }
        int used = 0;
        const int c = table[i](block + off, dest + doff, &used);
        if (c < 0 || used < 0) {
            rc = -1;
            break;
        }
        fields[i] = dest + doff;
        off += static_cast<size_t>(c);
        doff += static_cast<size_t>(used);
    }
    tBlockEnd = nullptr;
    tDestEnd = nullptr;
    if (rc != 0)
        for (int i = 0; i < n; ++i)
            fields[i] = nullptr;
    return rc;
}

// ---- request tables ---------------------------------------------------------
ZugSizeFunc p_getssagntSize[2] = {nullptr, nullptr};
ZugSetFunc p_setssagntVal[2] = {nullptr, nullptr};
ZugParamFunc p_ssagntParam[2] = {nullptr, nullptr};

ZugSizeFunc p_getgsenv4Size[8] = {get_zu_env_gcmm_Size, get_zu_env_gbsc_Size, get_zu_env_ghttp_Size,
                                  get_zu_env_gmail2_Size, get_zu_env_gssvr_Size, get_zu_schedule_Size,
                                  get_zu_env_firm_Size, get_str_Size};
ZugSetFunc p_setgsenv4Val[8] = {set_zu_env_gcmm_Value, set_zu_env_gbsc_Value, set_zu_env_ghttp_Value,
                                set_zu_env_gmail2_Value, set_zu_env_gssvr_Value, set_zu_schedule_Value,
                                set_zu_env_firm_Value, set_str_Value};
ZugParamFunc p_gsenv4Param[8] = {set_zu_env_gcmm_Param, set_zu_env_gbsc_Param, set_zu_env_ghttp_Param,
                                 set_zu_env_gmail2_Param, set_zu_env_gssvr_Param, set_zu_schedule_Param,
                                 set_zu_env_firm_Param, set_str_Param};

ZugSizeFunc p_getovrrgstSize[6] = {get_int_Size, get_zu_customer2_Size, get_zu_email_Size, get_zu_rc_ext2_Size,
                                   get_zu_extinfo2_Size, nullptr};
ZugSetFunc p_setovrrgstVal[6] = {set_int_Value, set_zu_customer2_Value, set_zu_email_Value, set_zu_rc_ext2_Value,
                                 set_zu_extinfo2_Value, nullptr};
ZugParamFunc p_ovrrgstParam[6] = {set_int_Param, set_zu_customer2_Param, set_zu_email_Param, set_zu_rc_ext2_Param,
                                  set_zu_extinfo2_Param, nullptr};

ZugSizeFunc p_setstatusSize[5] = {get_int_Size, get_int_Size, get_zu_extinfo2_Size, nullptr, nullptr};
ZugSetFunc p_setstatusVal[5] = {set_int_Value, set_int_Value, set_zu_extinfo2_Value, nullptr, nullptr};
ZugParamFunc p_setstatusParam[5] = {set_int_Param, set_int_Param, set_zu_extinfo2_Param, nullptr, nullptr};

ZugSizeFunc p_autoSize[7] = {get_str_Size, get_str_Size, nullptr, get_zu_extinfo2_Size, nullptr, get_connect_Size, nullptr};
ZugSetFunc p_autoVal[7] = {set_str_Value, set_str_Value, nullptr, set_zu_extinfo2_Value, nullptr, set_connect_Value,
                           nullptr};
ZugParamFunc p_autoParam[7] = {set_str_Param, set_str_Param, nullptr, set_zu_extinfo2_Param, nullptr,
                               set_connect_Param, nullptr};

ZugSizeFunc p_chgcenterSize[2] = {get_str_Size, get_str_Size};
ZugSetFunc p_chgcenterVal[2] = {set_str_Value, set_str_Value};
ZugParamFunc p_chgcenterParam[2] = {set_str_Param, set_str_Param};

ZugSizeFunc p_setcenterSize[3] = {get_str_Size, get_str_Size, get_int_Size};
ZugSetFunc p_setcenterVal[3] = {set_str_Value, set_str_Value, set_int_Value};
ZugParamFunc p_setcenterParam[3] = {set_str_Param, set_str_Param, set_int_Param};

ZugSizeFunc p_getcmmevtSize[16] = {get_ulong_Size, get_int_Size, get_int_Size, nullptr, get_zu_siteinfo_Size, nullptr,
                                   get_zu_extinfo2_Size, nullptr, nullptr, get_zu_env_site2_Size, get_zu_env_sw_Size,
                                   get_zu_env_sendfile_Size, get_zu_env_http_Size, get_zu_env_email2_Size,
                                   get_zu_env_operate_Size, get_str_Size};
ZugSetFunc p_setcmmevtVal[16] = {set_ulong_Value, set_int_Value, set_int_Value, nullptr, set_zu_siteinfo_Value, nullptr,
                                 set_zu_extinfo2_Value, nullptr, nullptr, set_zu_env_site2_Value, set_zu_env_sw_Value,
                                 set_zu_env_sendfile_Value, set_zu_env_http_Value, set_zu_env_email2_Value,
                                 set_zu_env_operate_Value, set_str_Value};
ZugParamFunc p_cmmevtParam[16] = {set_ulong_Param, set_int_Param, set_int_Param, nullptr, set_zu_siteinfo_Param,
                                  nullptr, set_zu_extinfo2_Param, nullptr, nullptr, set_zu_env_site2_Param,
                                  set_zu_env_sw_Param, set_zu_env_sendfile_Param, set_zu_env_http_Param,
                                  set_zu_env_email2_Param, set_zu_env_operate_Param, set_str_Param};

void ZUG_SetCommEventTables(uint32_t reqid)
{
    enum class Data { None, Connect, Errfile, Int, Str, Pstr, Agent, Getfile };
    const uint32_t id = reqid & ~0x10000u;
    Data data = Data::None;
    bool text = false;
    switch (id) {
    case 0x40001: data = Data::Connect; break;
    case 0x4000b: case 0x40010: data = Data::Errfile; break;
    case 0x4000c: case 0x4000d: data = Data::Int; break;
    case 0x40017: case 0x40025: data = Data::Str; break;
    case 0x40101: case 0x40102: case 0x40103: case 0x40105: case 0x40106: case 0x4010a: case 0x4010b: case 0x4010c:
    case 0x4010d: case 0x40117: case 0x40119: case 0x4011a:
        data = Data::Pstr;
        text = true;
        break;
    case 0x40109: data = Data::Agent; text = true; break;
    case 0x4010e: case 0x4010f: case 0x40110: case 0x40111: case 0x40112: case 0x40113: case 0x40114: case 0x40115:
    case 0x40209:
        data = Data::Pstr;
        break;
    case 0x40301: data = Data::Getfile; break;
    default:
        if (id >= 0x40201 && id <= 0x40208)
            data = Data::Str;
        break;
    }
    struct Funcs { ZugSizeFunc s; ZugSetFunc v; ZugParamFunc p; };
    Funcs f{nullptr, nullptr, nullptr};
    switch (data) {
    case Data::None: break;
    case Data::Connect: f = {get_connect_Size, set_connect_Value, set_connect_Param}; break;
    case Data::Errfile: f = {get_zu_errfile_Size, set_zu_errfile_Value, set_zu_errfile_Param}; break;
    case Data::Int: f = {get_int_Size, set_int_Value, set_int_Param}; break;
    case Data::Str: f = {get_str_Size, set_str_Value, set_str_Param}; break;
    case Data::Pstr: f = {get_pstr_Size, set_pstr_Value, set_pstr_Param}; break;
    case Data::Agent: f = {get_agentinfo_Size, set_agentinfo_Value, set_agentinfo_Param}; break;
    case Data::Getfile: f = {get_zu_getfile_Size, set_zu_getfile_Value, set_zu_getfile_Param}; break;
    }
    p_getcmmevtSize[3] = f.s;
    p_setcmmevtVal[3] = f.v;
    p_cmmevtParam[3] = f.p;
    p_getcmmevtSize[5] = text ? get_str_Size : nullptr;
    p_setcmmevtVal[5] = text ? set_str_Value : nullptr;
    p_cmmevtParam[5] = text ? set_str_Param : nullptr;
}

void ZUG_SetStatusTables(int32_t state)
{
    const bool named = state == 128 || state == 256;
    p_setstatusSize[4] = named ? get_str_Size : nullptr;
    p_setstatusVal[4] = named ? set_str_Value : nullptr;
    p_setstatusParam[4] = named ? set_str_Param : nullptr;
}

} // extern "C"
