#pragma once
// The customer form and the input checks of the web interface's CGI
// programs, the checks of uploaded backup files, and the customer
// information import and restore. Every check answers 0 (accepted) or -200
// (refused); what a refusal was about is kept for the form that shows it
// (PRMCheck_refusal).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- customer form --------------------------------------------------------
// Each field a NUL-terminated text, far larger than its longest decoded
// value so that it can hold the value after HTML escaping.
typedef struct ZugCustomerForm {
    char company[366];
    char companyKana[486];
    char division[246];
    char address[366];
    char building[246];
    char admin[246];
    char adminKana[246];
    char email[3072];
    char postNo[126];
    char tel[126];
    char fax[126];
    char uniq[3072];
    char country[24];
    char place[366];
    char buildName[246];
    char ceEmail[3072];
} ZugCustomerForm;

// Reads the 16 fields from the request parameters (kana fields left empty
// with a mode other than 0), then answers PRMCheck_custdata(form, mode,
// option); -200 when a parameter is missing or too long.
int Get_CGIParamCust(ZugCustomerForm* form, int32_t mode, int32_t option);
// HTML-escapes every non-empty field in place and puts its address in its
// page buffer slot (4 to 19).
int Set_CustData(ZugCustomerForm* form);
// Imports the customer record of `source` into the device's section of
// `dest`. 0, -205 (no source), -231, -1, or a called function's code.
int ZUG_ImportCusInfo(const char* devid, const char* source, const char* dest, uint32_t flags);
// Writes the keys of ZU_Regist_Key_Table whose value is not null into the
// device's section of the customer file `dest` (the language section with
// CustLangFlag 1, else the plain device identifier), the other keys kept
// from the section the service library reads, the sections of the other
// naming scheme removed, the checksum made anew. The caller holds the
// customer file's semaphore. 0, -231, -1 or a called function's code.
int ZUG_StoreCustKeys(const char* devid, const char* dest, const char* const values[36]);
// Restores the customer information (kind 0) or the environment settings
// (kind 1) from a backup file. 0, -205 (no backup), -200 or a request's code.
int EnvRestore(const char* devid, uint32_t kind, const char* backup);
// The agent connection check of a settings backup: 0 when the file's
// NetProtocol is 1 or the scheduler's own NetProtocol is 0, -228 when it
// does not fit, -203 without a NetProtocol line, -205 no or empty file,
// -213, or a read error.
int check_cntStat(const char* path);

// ---- rule engine --------------------------------------------------------------
enum { ZUG_RULE_TEXT = 1, ZUG_RULE_INT = 2, ZUG_RULE_END = -1 };
typedef struct ZugFieldRule {
    union {
        const char* text;
        int32_t number;
    } value;
    int32_t kind;       // ZUG_RULE_TEXT or ZUG_RULE_INT
    int32_t required;   // 1: an empty text fails; 0: an empty text passes the row
    int32_t cls;        // 0 none, 1-9 character class, -1 ends the table
    const char* extra;  // further accepted characters (classes 1-5, 8)
    int32_t range;      // 1: min..max checked
    int32_t min;
    int32_t max;
} ZugFieldRule;

// What the last refusal of a rule table in this thread was about, so that
// a form can name the field and the rule it broke. A table that runs
// clear resets it.
enum {
    ZUG_REFUSED_NONE = 0,
    ZUG_REFUSED_EMPTY = 1,    // a required text is empty
    ZUG_REFUSED_CHARS = 2,    // a character outside the row's class
    ZUG_REFUSED_RANGE = 3,    // a value outside minimum..maximum
    ZUG_REFUSED_LENGTH = 4,   // a form parameter missing or too long
    ZUG_REFUSED_NUMBER = 5,   // a form parameter that is not a whole number
};
typedef struct ZugRefusal {
    int32_t row;          // row of the rule table, -1 when no row refused
    int32_t reason;       // ZUG_REFUSED_*
    int32_t cls;          // the row's character class
    const char* field;    // the form parameter ("Email") where the check knows it, else null
} ZugRefusal;
ZugRefusal PRMCheck_refusal(void);
// PRMCheck_inpdata, and a refusal names the refusing row's field from
// fields (count names, one per row before the end row).
int PRMCheck_named(const ZugFieldRule* table, const char* const* fields, int32_t count);

// ---- records of the web forms ---------------------------------------------------
typedef struct ZugMailForm {
    char server[129];
    int32_t port;
    char from[129];
    char popServer[257];
    int32_t popPort;
    char user[65];
    char passwd[65];
    int32_t certKind;       // 1 none, 2 POP before SMTP, 3 SMTP authentication
    int32_t authKind;
    int32_t netProtocol;
    int32_t sslMode;
    int32_t ipPriority;
    int32_t splitMode;      // 0, 1 or 2
    int32_t splitSize;
} ZugMailForm;

typedef struct ZugInternetForm {
    char proxy[129];
    int32_t proxyPort;
    char proxyUser[65];
    char proxyPasswd[65];
    ZugMailForm mail;
} ZugInternetForm;

typedef struct ZugCntDetailForm {
    uint8_t reserved[6];
    uint16_t mailTimeout;
    uint16_t mailRetry;
    uint16_t mailRetryTerm;
    uint16_t popTimeout;
    int32_t popWait;
    ZugMailForm mail;
} ZugCntDetailForm;

typedef struct ZugConnectForm {
    int32_t flagA;
    int32_t flagB;
    char code[4];
    char addrA[129];
    char addrB[129];
} ZugConnectForm;

typedef struct ZugStopNoticeForm {
    int32_t kind;           // 1 or 2
    char year[8];
    char month[4];
    char day[4];
    char hour[4];
} ZugStopNoticeForm;

// ---- input checks --------------------------------------------------------------
int PRMCheck_inpdata(const ZugFieldRule* table);
int PRMCheck_ipdata(const char* text);
int PRMCheck_maildata(int32_t formKind, const ZugMailForm* mail);
int PRMCheck_smtpcert(const ZugMailForm* mail);
int PRMCheck_internetdata(const ZugInternetForm* inet);
int PRMCheck_envdata(int32_t family, const void* record, int32_t splitMode, int32_t splitSize);
int PRMCheck_cntDetail(const ZugCntDetailForm* detail, uint32_t formMode, uint32_t state);
int PRMCheck_connect(int32_t kind, const ZugConnectForm* request);
int PRMCheck_custdata(ZugCustomerForm* form, int32_t lang, int32_t mode);
void PRMCheck_cust_deletespace(ZugCustomerForm* form, int32_t lang);
void PRMCheck_DeleteSpaceFullwidth(char* text);
int PRMCheck_schedule(int32_t hour1, int32_t minute1, int32_t hour2, int32_t minute2);
int PRMCheck_notifyStop(const ZugStopNoticeForm* notice);
int PRMCheck_chgDevName(int32_t flag);
int PRMCheck_chgLang(int32_t flag, int32_t lang);
int PRMCheck_center(const char* name);

// ---- checks of uploaded backup files -------------------------------------------
typedef struct ZugFileRule {
    const char* key;        // null ends the table
    int32_t maxLength;      // characters
    ZugFieldRule rule;      // its value filled from the file
} ZugFileRule;
typedef struct ZugKeyValue {
    const char* key;
    const char* value;      // null: absent or empty
} ZugKeyValue;

int PRMCheck_filedata(const ZugKeyValue* list, const ZugFileRule* table, int rows);
int PRMCheck_envfile(const char* path);
int PRMCheck_custfile(const char* path);
int PRMCheck_import(const char* envPath, const char* custPath, int32_t importFlag, int32_t secondFlag);
int PRMCheck_autoregist(int32_t kind, const ZugConnectForm* request, const char* envPath, const char* custPath,
                        int32_t flag);
// Why the last backup file check of this thread refused: the file (its
// name), the key whose value broke its row (null when the file itself was
// refused: missing, empty, too large, not a regular file or not readable),
// the rule engine's reason and class, and the row's longest value.
typedef struct ZugFileRefusal {
    const char* file;
    const char* key;
    int32_t reason;       // ZUG_REFUSED_*; ZUG_REFUSED_NONE for the file itself
    int32_t cls;
    int32_t maxLength;
} ZugFileRefusal;
ZugFileRefusal PRMCheck_fileRefusal(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ZugCustomerForm) == 12432, "customer form");
static_assert(offsetof(ZugCustomerForm, ceEmail) == 12432 - 3072, "customer form fields");
#endif
