// The trap of a registered error, sent with net-snmp's library: one v2c
// session per configured manager, an SNMPv2-Trap PDU with sysUpTime.0,
// snmpTrapOID.0 and the error text as one OCTET STRING varbind.

#include "snmp/SnmpConf.h"
#include "snmp/SnmpLib.h"

#include "platform/Clock.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

// The standard varbinds every v2c trap starts with.
const oid kSysUpTimeOid[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kSnmpTrapOidOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
// Our own identifiers under the documentation enterprise number: the trap
// of a registered error and the varbind that carries its text.
const oid kErrorTrapOid[] = {1, 3, 6, 1, 4, 1, 32473, 1, 1};
const oid kErrorTextOid[] = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 1};

// The library is set up once per process: no settings files, no MIB files
// and nothing stored on disk (the sender needs none of them).
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        // An empty module list: numeric identifiers need no MIB files.
        char noMibs[] = "mibs :";
        netsnmp_config_remember(noMibs);
        init_snmp("zqlib_snmp");
    });
}

// The transport address of a manager in the library's form.
std::string peerName(const sp::snmp::Destination& d)
{
    const bool v6 = d.host.find(':') != std::string::npos;
    return (v6 ? "udp6:[" + d.host + "]" : "udp:" + d.host) + ":" + std::to_string(d.port);
}

// One trap to one manager. True when the library sent it.
bool sendTo(const sp::snmp::Destination& d, const std::string& community, u_long ticks, const char* text)
{
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    std::string peer = peerName(d);
    s.peername = &peer[0];
    std::string comm = community;
    s.community = reinterpret_cast<u_char*>(&comm[0]);
    s.community_len = comm.size();
    void* session = snmp_sess_open(&s);
    if (session == nullptr) {
        return false;
    }
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
    bool ok = pdu != nullptr;
    ok = ok && snmp_pdu_add_variable(pdu, kSysUpTimeOid, OID_LENGTH(kSysUpTimeOid), ASN_TIMETICKS, &ticks,
                                     sizeof ticks) != nullptr;
    ok = ok && snmp_pdu_add_variable(pdu, kSnmpTrapOidOid, OID_LENGTH(kSnmpTrapOidOid), ASN_OBJECT_ID,
                                     kErrorTrapOid, sizeof kErrorTrapOid) != nullptr;
    ok = ok && snmp_pdu_add_variable(pdu, kErrorTextOid, OID_LENGTH(kErrorTextOid), ASN_OCTET_STR, text,
                                     strlen(text)) != nullptr;
    // The library frees a PDU it sent; one it could not send stays ours.
    if (ok && snmp_sess_send(session, pdu) != 0) {
        pdu = nullptr;
    } else {
        ok = false;
    }
    if (pdu != nullptr) {
        snmp_free_pdu(pdu);
    }
    snmp_sess_close(session);
    return ok;
}

} // namespace

extern "C" int zqlib_send_snmp_trap(int kind, const char* text)
{
    if (kind != 0 || text == nullptr) {
        return -1;
    }
    try {
        sp::snmp::ServiceConf conf;
        if (!sp::snmp::loadServiceConf(conf) || !conf.service || conf.destinations.empty()) {
            return -1;
        }
        initLibrary();
        // sysUpTime in hundredths of a second of the system's clock; wraps
        // as TimeTicks do.
        const u_long ticks = static_cast<uint32_t>(sp::platform::clock::nowMs() / 10);
        bool all = true;
        for (const sp::snmp::Destination& d : conf.destinations) {
            all = sendTo(d, conf.community, ticks, text) && all;
        }
        return all ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
