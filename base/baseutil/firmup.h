#pragma once
/*
 * Firmware-update information of the service processor (C linkage): the
 * versions of the installed firmware set, kept in a 160-byte file.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FIRMUP_INFO_FILE "/sp/etc/firmup_info.bin"

typedef struct firmup_ver_control_t {
    char hcpversion[32]; /* version of the firmware set, zero-padded */
    char bmcversion[32];
    char biosversion[32];
    uint8_t rsv[64];
} firmup_ver_control_t;

/* Reads the information file. 0, or -1 when it is missing or shorter than
 * the record (the record is then zeroed). */
int zqlib_read_firmup_info_file(firmup_ver_control_t* info);

#ifdef __cplusplus
}
static_assert(sizeof(firmup_ver_control_t) == 160, "firmup_ver_control_t is 160 bytes");
#endif
