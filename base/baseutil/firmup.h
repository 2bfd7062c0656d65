#pragma once
/*
 * Firmware-update library of the service processor (C linkage): the state of
 * the installed firmware set, kept in a 160-byte file, and the packed
 * firmware images that start-up loads into the hardware.
 *
 * Images are kept packed (gzip) as "/sp/firm/<name>.gz" under the root;
 * unpacking writes "/tmp/firm/<name>". Image names are plain: letters,
 * digits, '-' and '_' only.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FIRMUP_INFO_FILE "/sp/etc/firmup_info.bin"
#define FIRMUP_IMAGE_DIR "/sp/firm"
#define FIRMUP_UNPACK_DIR "/tmp/firm"
#define FIRMUP_PATH_SIZE 128

typedef struct firmup_ver_control_t {
    char hcpversion[16];       /* version of the firmware set, zero-padded */
    char bmcfw_version[16];    /* the running service processor firmware */
    char fpgaconf_version[16];
    char cpufw_version[16];
    char spico_version[16];
    char veskar_version[16];
    uint8_t rsv1[32];
    uint32_t firmup_status;    /* low 28 bits: update state; 3 asks for the FPGA diagnosis */
    uint32_t firmup_target;
    uint32_t target_bank;
    uint8_t rsv2[20];
} firmup_ver_control_t;

/* Reads the information file. 0, or -1 when it is missing or not a regular
 * file of the record's size (the record is then zeroed; any file there that
 * is refused is named on the error output). */
int zqlib_read_firmup_info_file(firmup_ver_control_t* info);

/* Unpacks image `name` into the unpack folder (an earlier copy is
 * replaced). 0, or -1: a bad name, no packed image, a damaged one, or the
 * unpacked file could not be written. */
int zqlib_gunzip_firm_image(const char* name);

/* 0 and the unpacked image's path (FIRMUP_PATH_SIZE bytes, terminated)
 * when image `name` has been unpacked; -1 otherwise. */
int zqlib_firmup_check_firm_exist(const char* name, char* path);

#ifdef __cplusplus
}
static_assert(sizeof(firmup_ver_control_t) == 160, "firmup_ver_control_t is 160 bytes");
static_assert(__builtin_offsetof(firmup_ver_control_t, bmcfw_version) == 16, "running version at 16");
static_assert(__builtin_offsetof(firmup_ver_control_t, firmup_status) == 128, "update state at 128");
#endif
