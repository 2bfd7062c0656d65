#pragma once
// Request records flattened into queue blocks and rebuilt from them.
//
// A block is a sequence of 8-byte-aligned elements: an 8-byte slot (a 32-bit
// length, flag or count in host order, then 4 zero bytes) followed by the
// element's data made up to a multiple of 8. Every field kind and record has
// a size function, a write function and a rebuild function; request tables
// list them per field position. Rebuilt records point into the block.

#include <stddef.h>
#include <stdint.h>

#include "remote/gateway/ZugRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ZugSizeFunc)(const void* value, int* slots, int extra);
typedef int (*ZugSetFunc)(const void* value, char* out, int extra);
typedef int (*ZugParamFunc)(const char* in, char* dest, int* destSize);

int get_strSize(const char* text);

#define ZUG_FIELD_FUNCS(kind)                                   \
    int get_##kind##_Size(const void* value, int* slots, int extra); \
    int set_##kind##_Value(const void* value, char* out, int extra); \
    int set_##kind##_Param(const char* in, char* dest, int* destSize);

ZUG_FIELD_FUNCS(int)
ZUG_FIELD_FUNCS(ulong)
ZUG_FIELD_FUNCS(str)
ZUG_FIELD_FUNCS(pstr)
ZUG_FIELD_FUNCS(zu_env_site2)
ZUG_FIELD_FUNCS(zu_timezone)
ZUG_FIELD_FUNCS(zu_env_sw)
ZUG_FIELD_FUNCS(zu_env_gssvr)
ZUG_FIELD_FUNCS(zu_env_sendfile)
ZUG_FIELD_FUNCS(zu_env_http)
ZUG_FIELD_FUNCS(zu_env_ghttp)
ZUG_FIELD_FUNCS(zu_env_email2)
ZUG_FIELD_FUNCS(zu_env_gmail2)
ZUG_FIELD_FUNCS(zu_env_operate)
ZUG_FIELD_FUNCS(zu_schedule)
ZUG_FIELD_FUNCS(zu_env_firm)
ZUG_FIELD_FUNCS(zu_env_gcmm)
ZUG_FIELD_FUNCS(zu_env_gbsc)
ZUG_FIELD_FUNCS(zu_siteinfo)
ZUG_FIELD_FUNCS(zu_extinfo2)
ZUG_FIELD_FUNCS(zu_firmsche)
ZUG_FIELD_FUNCS(zu_getfile)
ZUG_FIELD_FUNCS(zu_errfile)
ZUG_FIELD_FUNCS(zu_ret_notify)
ZUG_FIELD_FUNCS(zu_customer2)
ZUG_FIELD_FUNCS(zu_email)
ZUG_FIELD_FUNCS(zu_rc_ext2)
ZUG_FIELD_FUNCS(connect)
ZUG_FIELD_FUNCS(zu_connectinfo)
ZUG_FIELD_FUNCS(zu_extagentinfo)
ZUG_FIELD_FUNCS(zu_extitem)
ZUG_FIELD_FUNCS(agentinfo)
#undef ZUG_FIELD_FUNCS

// Table-driven drivers. `fields` holds one address per position.
int get_DataSize(ZugSizeFunc const* table, void* const* fields, int n, uint32_t reqid);
int set_Data(ZugSetFunc const* table, void* const* fields, int n, char* out, uint32_t reqid);

// The receiving side's walk over n positions of a block (the part after its
// 8-byte head) of blockLen bytes, rebuilding into dest (destLen bytes; as
// many as the block is always enough). Every announced length is checked
// against the block's end, the member's size and the destination: a damaged
// block gives -1 and null fields. 0 on success.
int ZUG_RebuildFields(ZugParamFunc const* table, int n, const char* block, size_t blockLen, char* dest,
                      size_t destLen, void** fields);

// Request tables (positions as the request records).
extern ZugSizeFunc p_getssagntSize[2];
extern ZugSetFunc p_setssagntVal[2];
extern ZugParamFunc p_ssagntParam[2];
extern ZugSizeFunc p_getgsenv4Size[8];
extern ZugSetFunc p_setgsenv4Val[8];
extern ZugParamFunc p_gsenv4Param[8];
extern ZugSizeFunc p_getovrrgstSize[6];
extern ZugSetFunc p_setovrrgstVal[6];
extern ZugParamFunc p_ovrrgstParam[6];
extern ZugSizeFunc p_setstatusSize[5];
extern ZugSetFunc p_setstatusVal[5];
extern ZugParamFunc p_setstatusParam[5];
extern ZugSizeFunc p_autoSize[7];
extern ZugSetFunc p_autoVal[7];
extern ZugParamFunc p_autoParam[7];
extern ZugSizeFunc p_chgcenterSize[2];
extern ZugSetFunc p_chgcenterVal[2];
extern ZugParamFunc p_chgcenterParam[2];
extern ZugSizeFunc p_setcenterSize[3];
extern ZugSetFunc p_setcenterVal[3];
extern ZugParamFunc p_setcenterParam[3];
extern ZugSizeFunc p_getcmmevtSize[16];
extern ZugSetFunc p_setcmmevtVal[16];
extern ZugParamFunc p_cmmevtParam[16];

// Sets positions 3 (data) and 5 (event text) of the communication-event
// tables for a request id (the caller mark 0x10000 is ignored).
void ZUG_SetCommEventTables(uint32_t reqid);
// Sets position 4 (partition name) of the set-state tables for a device state.
void ZUG_SetStatusTables(int32_t state);

#ifdef __cplusplus
}
#endif
