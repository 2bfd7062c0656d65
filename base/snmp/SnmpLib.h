#pragma once
// The SNMP service libraries of the host process (C linkage):
// libsnmp_systemstatus reads the service settings, libsnmpusers sends the
// v2c trap of a registered error to every configured manager.

#ifdef __cplusplus
extern "C" {
#endif

// 0 with *service non-zero when the SNMP service is on (0 when off or not
// configured); -1 when the settings file is damaged (the reason goes to
// standard error, naming the file).
int zqlib_get_snmp_service_conf(int* service);

// Sends one trap carrying `text` as the error text varbind. `kind` selects
// the trap; 0 is the registered-error trap, the only one there is. 0 when
// every configured manager was sent the trap; -1 when the settings cannot
// be read, the service is off, no manager is configured, the text is
// missing or a send fails.
int zqlib_send_snmp_trap(int kind, const char* text);

#ifdef __cplusplus
}
#endif
