#include "snmp/SnmpBer.h"

#include <stdexcept>

namespace sp::snmp {

const Oid kSysUpTimeOid = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const Oid kSnmpTrapOidOid = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const Oid kErrorTrapOid = {1, 3, 6, 1, 4, 1, 32473, 1, 1};
const Oid kErrorTextOid = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 1};

namespace {

void appendLength(Bytes& out, size_t len)
{
    if (len < 0x80) {
        out.push_back(static_cast<uint8_t>(len));
        return;
    }
    uint8_t digits[sizeof(size_t)];
    int n = 0;
    for (size_t v = len; v != 0; v >>= 8) {
        digits[n++] = static_cast<uint8_t>(v & 0xFF);
    }
    out.push_back(static_cast<uint8_t>(0x80 | n));
    while (n > 0) {
        out.push_back(digits[--n]);
    }
}

// Base-128 digits, most significant first, bit 7 set on all but the last.
void appendSubId(Bytes& out, uint64_t v)
{
    uint8_t digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) {
        out.push_back(static_cast<uint8_t>(digits[--n] | 0x80));
    }
    out.push_back(digits[0]);
}

} // namespace

Bytes berTlv(uint8_t tag, const Bytes& content)
{
    Bytes out;
    out.reserve(content.size() + 6);
    out.push_back(tag);
    appendLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes berInteger(int32_t value)
{
    Bytes content;
    const uint32_t u = static_cast<uint32_t>(value);
    int n = 4;
    // Drop leading bytes that only repeat the sign of the next one.
    while (n > 1) {
        const uint8_t top = static_cast<uint8_t>(u >> (8 * (n - 1)));
        const uint8_t next = static_cast<uint8_t>(u >> (8 * (n - 2)));
        if ((top == 0x00 && (next & 0x80) == 0) || (top == 0xFF && (next & 0x80) != 0)) {
            --n;
        } else {
            break;
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        content.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    return berTlv(kTagInteger, content);
}

Bytes berUnsigned(uint8_t tag, uint32_t value)
{
    Bytes content;
    int n = 4;
    while (n > 1 && static_cast<uint8_t>(value >> (8 * (n - 1))) == 0) {
        --n;
    }
    if ((static_cast<uint8_t>(value >> (8 * (n - 1))) & 0x80) != 0) {
        content.push_back(0);
    }
    for (int i = n - 1; i >= 0; --i) {
        content.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return berTlv(tag, content);
}

Bytes berOctetString(const std::string& value)
{
    return berTlv(kTagOctetString, Bytes(value.begin(), value.end()));
}

Bytes berOid(const Oid& arcs)
{
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) {
        throw std::invalid_argument("object identifier needs two valid leading arcs");
    }
    Bytes content;
    // The first two arcs share one sub-identifier (40 * first + second),
    // which can exceed 32 bits under arc 2.
    appendSubId(content, 40ULL * arcs[0] + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i) {
        appendSubId(content, arcs[i]);
    }
    return berTlv(kTagOid, content);
}

Bytes berSequence(const std::vector<Bytes>& items)
{
    Bytes content;
    for (const Bytes& b : items) {
        content.insert(content.end(), b.begin(), b.end());
    }
    return berTlv(kTagSequence, content);
}

Bytes buildV2cTrap(const std::string& community, int32_t requestId, uint32_t upTimeTicks, const Oid& trapOid,
                   const std::vector<Varbind>& extra)
{
    std::vector<Bytes> varbinds;
    varbinds.push_back(berSequence({berOid(kSysUpTimeOid), berUnsigned(kTagTimeTicks, upTimeTicks)}));
    varbinds.push_back(berSequence({berOid(kSnmpTrapOidOid), berOid(trapOid)}));
    for (const Varbind& v : extra) {
        varbinds.push_back(berSequence({berOid(v.name), v.value}));
    }
    Bytes pdu;
    for (const Bytes& b : {berInteger(requestId), berInteger(0), berInteger(0), berSequence(varbinds)}) {
        pdu.insert(pdu.end(), b.begin(), b.end());
    }
    return berSequence({berInteger(kVersion2c), berOctetString(community), berTlv(kTagTrapV2, pdu)});
}

} // namespace sp::snmp
