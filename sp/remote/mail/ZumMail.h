#pragma once
// Mail transport of the remote support agent (libzumc): one mail with a text
// and one attached file, sent over SMTP with optional AUTH, STARTTLS or
// implicit TLS, optionally after a POP3 login. The service library calls
// ZUM_SendEMail in its own process; one send per process at a time.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Entry types of the request lists.
enum {
    TYPE_ADDRESS = 1,
    TYPE_LMEMORY = 2,
    TYPE_FILE = 3,
    TYPE_TEMPFILE = 4,
    TYPE_SMIMEFILE = 5,
};

typedef struct AddressList {
    int32_t type;      // TYPE_ADDRESS
    int32_t reserved;
    char* address;     // 1 to 256 characters
} AddressList;

typedef struct MailDataList {
    int32_t type;      // entry 0: TYPE_LMEMORY; entry 1: TYPE_FILE/TEMPFILE/SMIMEFILE
    int32_t reserved;
    void* data;        // entry 0: text (or null); entry 1: path of the attached file
} MailDataList;

typedef struct MailEnv {
    int32_t Partial_size;  // KB per partial mail: 0 (64) or 10..100
    int32_t port;          // 0: 465 with SSLMode 2, else 25
    int32_t reserved[6];
} MailEnv;

// Seconds, each 60..3600.
typedef struct MailTimeOut {
    int32_t connection_timeout;
    int32_t fromsend_timeout;
    int32_t tosend_timeout;
    int32_t datasend_timeout;
    int32_t message_timeout;
    int32_t quitsend_timeout;
} MailTimeOut;

// POP-before-SMTP record (400 bytes, the layout the service library fills).
typedef struct PopCertInfo {
    int32_t port;        // 0: 110
    int32_t WaitTime;    // ms to wait after the POP login, 0..3600000
    char user[65];
    char passwd[65];
    char server[257];
    int16_t PopTimeOut;  // seconds; outside 60..3600 means 60
    char reserved2[2];
} PopCertInfo;

// SMTP AUTH record (136 bytes). type: 1 LOGIN, 2 PLAIN, 4 CRAM-MD5, 255 any.
typedef struct AuthCertInfo {
    int32_t type;
    char user[65];
    char passwd[65];
    char reserved2[2];
} AuthCertInfo;

enum {
    CERT_TYPE_POP = 1,
    CERT_TYPE_AUTH = 2,
};

typedef struct CertInfo {
    int32_t type;      // CERT_TYPE_POP or CERT_TYPE_AUTH
    int32_t reserved;
    void* info;        // PopCertInfo* or AuthCertInfo*
} CertInfo;

typedef struct Ipv6Info {
    int32_t IPv4mapped;       // 0: IPv4-mapped IPv6 addresses are not used; 1: used
    int32_t IPpriority;       // 0 resolver order, 1 IPv4 first, 2 IPv6 first
    int32_t IPconnectTarget;  // 0 every usable address, 1 only the first chosen
} Ipv6Info;

// Return codes of ZUM_SendEMail: 0 sent, 2 sent without authentication,
// negative codes as listed in the library's documentation of the table.
int ZUM_SendEMail(AddressList* AddressList, int nAddressList, MailDataList* MailDataList, int nMailData,
                  const char* FromAddress, const char* MailTitle, const char* SMTPServer, int fPart,
                  MailEnv* MailEnv, MailTimeOut* MailTimeOut, CertInfo* CertInfo, Ipv6Info* Ipv6Info,
                  int SSLMode, char* ErrInfo);

int MpZu_SendEMail(AddressList* AddressList, int nAddressList, MailDataList* MailDataList, int nMailData,
                   const char* FromAddress, const char* MailTitle, const char* SMTPServer, int fPart,
                   MailEnv* MailEnv, MailTimeOut* MailTimeOut, CertInfo* CertInfo, char* ErrInfo);

int MpZu_GetStatusSSAgent(int* status, int* detail);
int MpZu_GetStatusSSManager(int* a, int* b, int* c);
int MpZu_GetOPHostName(char* buffer, int* out);
int MpZu_GetOpasendsys(char* buffer, int* out);
int MpZu_SetOpasendsys(int value, int* out);

// {engine result, compatible code, return code}, 31 rows.
extern const int ZUM_RETCODE_TABLE[31][3];

// Security settings of the transport (process-wide). The defaults are the
// safe ones: the server certificate is verified against the system's trust
// store and the server name, passwords are never sent by PLAIN or LOGIN
// over a connection without TLS, and a send that asked for STARTTLS never
// goes on in clear text after a refused EHLO.
typedef struct ZumSecurity {
    int32_t verifyPeer;          // 1 (default): verify certificate and host name; 0: accept any peer
    int32_t allowCleartextAuth;  // 0 (default): no AUTH PLAIN/LOGIN without TLS; 1: allowed
    char caFile[1025];           // PEM file of trusted CAs (system path, under the root); empty: system store
    int32_t allowPlainFallback;  // 0 (default): STARTTLS mode ends at a refused EHLO; 1: HELO in clear text
} ZumSecurity;

void ZUM_SetSecurity(const ZumSecurity* settings);   // null restores the defaults
void ZUM_GetSecurity(ZumSecurity* settings);

// Progress records of the send in this process (read by other processes).
int ZUM_start_progress(int pid, int mode);
#ifdef __cplusplus
void ZUM_end_progress(int ignored = 0);   // the caller's result is passed but not used
#else
void ZUM_end_progress(int ignored);
#endif
int ZUM_get_progress(int pid);
int ZUM_delete_progress(int pid);

#ifdef __cplusplus
}
#endif
