#pragma once
// Records that requests of the remote support agent carry between processes
// (settings, event, file, registration, connection and agent records). They
// keep their defined layouts on the 32-bit target; on a 64-bit host pointer
// members take the native width. Texts are NUL-terminated; a null text means
// "not set".

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- settings records ------------------------------------------------------
typedef struct zu_timezone {
    int32_t tz_level;      // 0 none, 1 standard offset, 2 offsets and rule, 3 zone text
    char* zone_info;       // "ZoneInfo", TZ form
    char* std_gmt_off;     // "StdGmtOff"
    char* dst_gmt_off;     // "DstGmtOff"
    char* dst_rule;        // "DstRule"
} zu_timezone;

typedef struct zu_env_site2 {
    char* machine_id;      // "MachineID"
    char* mnt_id;          // "MntID"
    int32_t character_code;
    int16_t machine_char;
    zu_timezone* timezone;
} zu_env_site2;

typedef struct zu_env_sw {
    char* sw_svr;
    uint16_t sw_port;
    uint16_t sw_timeout;
    uint16_t sw_retry;
    uint16_t sw_retry_term;
    int32_t sw_extra;
    uint16_t sw_ft_port;
    uint16_t sw_ft_timeout;
    uint16_t sw_ft_retry;
    uint16_t sw_ft_retry_term;
    uint16_t sw_ht_port;
} zu_env_sw;

typedef struct zu_env_gssvr {
    char* sw_svr;
    uint16_t sw_port;
    uint16_t sw_timeout;
    uint16_t sw_retry;
    uint16_t sw_retry_term;
    uint16_t sw_ft_port;
    uint16_t sw_ft_timeout;
    uint16_t sw_ft_retry;
    uint16_t sw_ft_retry_term;
    uint16_t sw_ht_port;
} zu_env_gssvr;

typedef struct zu_env_sendfile {
    char* ftp_text1;
    uint16_t ftp_port;
    char* ftp_text2;
    char* ftp_text3;
    char* ftp_text4;
    uint16_t ftp_num1;
    uint16_t ftp_num2;
    uint16_t ftp_num3;
} zu_env_sendfile;

typedef struct zu_env_http {
    char* http_svr;
    uint16_t http_port;
    char* http_pxy;
    uint16_t http_pxy_port;
    char* http_uid;
    char* http_passwd;
    char* http_dir;
    char* http_work_dir;
    uint16_t http_timeout;
    uint16_t http_retry;
    uint16_t http_retry_term;
} zu_env_http;
typedef zu_env_http zu_env_ghttp;

typedef struct zu_env_email2 {
    char* mail_svr;
    char* mail_to;
    char* mail_from;
    uint16_t mail_timeout;
    uint16_t mail_retry;
    uint16_t mail_retry_term;
    uint16_t mail_partial;
    int32_t mail_port;
} zu_env_email2;
typedef zu_env_email2 zu_env_gmail2;

typedef struct zu_schedule {
    int16_t hours;         // -1 in zu_env_operate: keep the current schedule
    int16_t minutes;
    int16_t interval;      // 3 weekly, 4 monthly
    int16_t day;
} zu_schedule;

typedef struct zu_env_operate {
    int32_t model;         // 1, 32, 257, 288, 544, 800
    int32_t ope_function;
    zu_schedule schedule;
} zu_env_operate;

typedef struct zu_env_firm {
    int32_t firm_download;
    int32_t firm_apply;
} zu_env_firm;

typedef struct zu_env_gcmm {
    int32_t model;
} zu_env_gcmm;

typedef struct zu_env_gbsc {
    char* machine_id;
} zu_env_gbsc;

// ---- event and file records ------------------------------------------------
typedef struct zu_siteinfo {
    char* dev_id;
    char* host_name;
    char* connect_text;
    zu_schedule* schedule;
} zu_siteinfo;

// para[0] result text, para[1] int32 partition word, para[2] two int32 result
// words, para[3] zu_firmsche, para[4] agent information text, para[5] event time.
typedef struct zu_extinfo2 {
    int32_t num;
    void* para[6];
} zu_extinfo2;

typedef struct zu_firmsche {
    int32_t mode;
    int32_t hours;
    int32_t minutes;
    int32_t interval;
    int32_t day;
} zu_firmsche;

typedef struct zu_getfile {
    char* fw_text0;
    char* file_name;
    char* version_level;
    char* fw_text3;
    int32_t fw_number;
} zu_getfile;

typedef struct zu_errfile {
    int32_t error_code;
    zu_getfile* file;
} zu_errfile;

typedef struct zu_ret_notify {
    char dev_id[44];
    int32_t notify;
    uint8_t data[256];
} zu_ret_notify;

// ---- registration, connection and agent records ----------------------------
typedef struct zu_customer2 {
    char *uni, *com, *cok, *sec, *adr, *bui, *adm, *adk, *aml, *pcd, *tel, *fax, *unm, *sdt, *oml;
    char *fno, *sco, *sse, *sad, *sbu, *sam, *spc, *ste, *uad, *ubu, *ssv, *rsr, *noc, *mal;
} zu_customer2;

typedef struct zu_email {
    char* mail_svr;
    char* mail_to;
    char* mail_from;
} zu_email;

typedef struct zu_rc_ext2 {
    char dev_id[44];
    char* mnt_id;
    int16_t char_code;
    int16_t machine_char;
    zu_timezone* timezone;
    int32_t flags;
    char* host_name;
    char* data_dir;
    char* output_file;
    char* regist_file;
    char* ext_text1;
    int32_t ext_number1;
    char* ext_text2;
    int32_t ext_number2;
} zu_rc_ext2;

typedef struct zu_connectinfo {
    int32_t fmt;
    char* sml;
    char* aml;
    int32_t format;
    char* mlang;
} zu_connectinfo;

typedef struct zu_extitem {
    char* key;
    int32_t item_attr;
    char* value;
} zu_extitem;

typedef struct zu_extagentinfo {
    int32_t num;
    zu_extitem* table;
} zu_extagentinfo;

// `connect` and `agentinfo` are arrays of member addresses:
// connect[0] agent_info text, [1] zu_connectinfo*, [2] zu_extagentinfo*;
// agentinfo[0] agent_info text, [1] zu_extagentinfo*.
enum { ZUG_CONNECT_MEMBERS = 3, ZUG_AGENTINFO_MEMBERS = 2 };

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && !defined(__LP64__) && UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit target's defined layouts.
static_assert(sizeof(zu_timezone) == 20, "zu_timezone");
static_assert(sizeof(zu_env_site2) == 20 && offsetof(zu_env_site2, timezone) == 16, "zu_env_site2");
static_assert(sizeof(zu_env_sw) == 28 && offsetof(zu_env_sw, sw_extra) == 12 && offsetof(zu_env_sw, sw_ht_port) == 24, "zu_env_sw");
static_assert(sizeof(zu_env_gssvr) == 24, "zu_env_gssvr");
static_assert(sizeof(zu_env_sendfile) == 28 && offsetof(zu_env_sendfile, ftp_num1) == 20, "zu_env_sendfile");
static_assert(sizeof(zu_env_http) == 40 && offsetof(zu_env_http, http_timeout) == 32, "zu_env_http");
static_assert(sizeof(zu_env_email2) == 24 && offsetof(zu_env_email2, mail_port) == 20, "zu_env_email2");
static_assert(sizeof(zu_schedule) == 8, "zu_schedule");
static_assert(sizeof(zu_env_operate) == 16 && offsetof(zu_env_operate, schedule) == 8, "zu_env_operate");
static_assert(sizeof(zu_siteinfo) == 16, "zu_siteinfo");
static_assert(sizeof(zu_extinfo2) == 28 && offsetof(zu_extinfo2, para) == 4, "zu_extinfo2");
static_assert(sizeof(zu_firmsche) == 20, "zu_firmsche");
static_assert(sizeof(zu_getfile) == 20 && sizeof(zu_errfile) == 8, "zu_getfile");
static_assert(sizeof(zu_ret_notify) == 304 && offsetof(zu_ret_notify, data) == 48, "zu_ret_notify");
static_assert(sizeof(zu_customer2) == 116 && sizeof(zu_email) == 12, "zu_customer2");
static_assert(sizeof(zu_rc_ext2) == 92 && offsetof(zu_rc_ext2, timezone) == 52 && offsetof(zu_rc_ext2, ext_number2) == 88, "zu_rc_ext2");
static_assert(sizeof(zu_connectinfo) == 20 && sizeof(zu_extitem) == 12 && sizeof(zu_extagentinfo) == 8, "connect records");
#endif
