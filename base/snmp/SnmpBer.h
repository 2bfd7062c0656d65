#pragma once
// BER encoding of the SNMPv2c trap message: the few universal types a trap
// carries (sequence, integer, octet string, object identifier, TimeTicks)
// and the message frame around the trap PDU.

#include <cstdint>
#include <string>
#include <vector>

namespace sp::snmp {

using Bytes = std::vector<uint8_t>;
using Oid = std::vector<uint32_t>;

// BER tags used here.
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagTimeTicks = 0x43;
constexpr uint8_t kTagTrapV2 = 0xA7;

// SNMP version field of a v2c message.
constexpr int32_t kVersion2c = 1;

// The standard varbinds every v2c trap starts with.
extern const Oid kSysUpTimeOid;    // 1.3.6.1.2.1.1.3.0
extern const Oid kSnmpTrapOidOid;  // 1.3.6.1.6.3.1.1.4.1.0

// Our own identifiers under the documentation enterprise number: the trap
// of a registered error and the varbind that carries its text.
extern const Oid kErrorTrapOid;     // 1.3.6.1.4.1.32473.1.1
extern const Oid kErrorTextOid;     // 1.3.6.1.4.1.32473.1.2.1

// Tag, definite length (short or long form) and content.
Bytes berTlv(uint8_t tag, const Bytes& content);
// Two's complement in the fewest bytes.
Bytes berInteger(int32_t value);
// An unsigned 32-bit application type (TimeTicks, Counter32, Gauge32): a
// leading zero byte when the top bit would read as a sign.
Bytes berUnsigned(uint8_t tag, uint32_t value);
Bytes berOctetString(const std::string& value);
// Throws std::invalid_argument for fewer than two arcs, a first arc above 2
// or a second arc of 40 or more under arcs 0 and 1.
Bytes berOid(const Oid& arcs);
Bytes berSequence(const std::vector<Bytes>& items);

struct Varbind {
    Oid name;
    Bytes value; // an encoded value (berOctetString, berInteger, ...)
};

// The whole v2c message: version, community and the trap PDU with
// sysUpTime.0 and snmpTrapOID.0 in front of `extra`.
Bytes buildV2cTrap(const std::string& community, int32_t requestId, uint32_t upTimeTicks, const Oid& trapOid,
                   const std::vector<Varbind>& extra);

} // namespace sp::snmp
