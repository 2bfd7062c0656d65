#pragma once
// Internal interfaces of libzumc: the engine records, the module state shared
// by the session, composition, authentication, TLS and POP code, and the
// system-call wrappers. Everything here is process-wide and unguarded: one
// send per process at a time.

#include "remote/mail/ZumMail.h"

#include <netdb.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <openssl/ssl.h>

#include <string>

// ---------------------------------------------------------------------------
// Engine records.

struct MailHeader {
    char* name;     // display name of the sender
    char* from;
    char* to;       // comma-separated address lists
    char* cc;
    char* bcc;
    char* date;
    char* subject;
    char* extra;    // one further header line
};

struct MailAppend {
    const char* type;   // content type; null ends a list
    const char* name;   // file name shown to the receiver
    const char* data;
    int32_t size;
};

enum {
    MAILCERT_NONE = 0,
    MAILCERT_POP = 2,
    MAILCERT_AUTH = 3,
};

// Internal AUTH record: type 1 any, 2 CRAM-MD5, 3 PLAIN, 4 LOGIN.
struct MailAuth {
    int32_t type;
    char user[65];
    char passwd[65];
    char reserved2[2];
};
static_assert(sizeof(MailAuth) == sizeof(AuthCertInfo), "AUTH records share one layout");

struct MailCert {
    int32_t type;
    int32_t reserved;
    void* CertInfo;
};

enum { TYPE_TO = 0, TYPE_CC = 1, TYPE_BCC = 2 };
enum { MAIL_MAX_RCPT = 8, MAIL_MAX_SERVER = 8 };

struct MailRecipient {
    int kind;
    int status;    // 0 not tried, else last RCPT reply code, 999 delivered
    int group;
    char address[264];
};

struct MailSession {
    int reserved0;
    int socket;
    char domain[257];
    char from[257];
    int reserved1;
    int serverCount;
    const struct addrinfo* servers[MAIL_MAX_SERVER];
    struct addrinfo* resolved;          // list resolved by POP before SMTP
    const struct addrinfo** addrs;      // ordered usable addresses
    int addrCount;
    int rcptCount;
    MailRecipient rcpt[MAIL_MAX_RCPT];
    int curGroup;
    int groupCount;
    const char* groupDomain[MAIL_MAX_RCPT];
    int bodyParts;
    int fragSize;
    int fragCount;
    int curFrag;
    const char* attData;
    int attSize;
    uint32_t random;
    uint32_t boundary;
    int lastReply;
    int lastError;
    char partialId[128];
    SSL* ssl;
    SSL_CTX* ctx;
    // Beside the wire dialogue: whether the connection runs over TLS now
    // (passwords in clear are refused otherwise), the SSL mode of the send,
    // and whether the next byte of the DATA phase starts a line.
    int tlsActive;
    int sslMode;
};

// Time budget of one line or buffer: system milliseconds left.
struct ZumWait {
    int64_t remainMs;
};

// I/O table (one per process), filled for the SSL mode.
struct ZumFuncBuf {
    int (*func_connect)(MailSession*);
    int (*func_read)(MailSession*, void* buf, size_t len, int* err);
    int (*func_write)(MailSession*, const void* buf, size_t len, int level, int* err);
    int (*func_starttls)(MailSession*, char* starttlsLine, char* authLine);
    int (*func_read_select)(MailSession*, ZumWait*);
    int (*func_write_select)(MailSession*, ZumWait*);
    int (*func_is_write_retry)(int count);
    int (*func_is_read_retry)(int count);
};
extern ZumFuncBuf g_FuncBuf;

// ---------------------------------------------------------------------------
// Module state (engine).
extern int g_MailTimeout[6];
extern int ZU_MailParam[4];
extern int g_TimeOut;
extern int g_errcode;
extern int g_compati_errcode;
extern int g_err_no;
extern char g_err_response[528];
extern unsigned long partial_cnt;
extern const int ZUM_ERRCODE_TABLE[19][2];
extern int mail_nonblk_write_size;
extern int mail_nonblk_wrote_size;
extern int smtp_sock_opt_flag;
extern int pop_sock_opt_flag;

// Name of the SMTP server as the caller gave it (host name verification).
void ZUM_set_peer_name(const char* name);
const char* ZUM_get_peer_name();
const ZumSecurity& ZUM_security();

// Engine (22.111)
int mail_init(const struct addrinfo* servers, int count, const char* from, const char* domain);
void ZUM_mail_setparam(const int* timeouts, int partial);
void mail_setparam(int connection, int other, int reserved, int partial);
int ZUM_mail_send(MailHeader* header, const char* text, int length, MailAppend* appends, MailCert* cert,
                  int ssl_mode, const Ipv6Info* ipv6);
int mail_send(MailHeader* header, const char* text, int length, MailAppend* appends, MailCert* cert);
int ZUM_get_error(char* buffer);
int getdomain(char* buffer);
void ZUM_set_timeout(int seconds);
int ZUM_check_param(MailSession* s, MailHeader* header, const char* text, int length, MailAppend* appends,
                    MailCert* cert, int ssl_mode, const Ipv6Info* ipv6);
int mail_getaddr(int kind, const char* list, MailSession* s);
const char* mail_getword(const char* list, char* word, size_t size);
int mail_getdomain(const char* list, char* buffer);
// True when a text may stand in a header field or an SMTP command: no
// control characters and none of the characters that end an address.
bool ZUM_is_safe_address(const char* text);
bool ZUM_is_safe_header_text(const char* text);

// Request layer (22.101)
int ZUM_get_iplist(MailSession* s, const Ipv6Info* ipv6, int level);
int ZUM_reject_invalid_ipv6(const struct addrinfo* ai, const Ipv6Info* ipv6, int* linklocal, int* mapped);

// SMTP session (22.102)
int mail_send_(MailSession* s, MailHeader* header, const char* text, int length, MailAppend* appends,
               MailCert* cert, int ssl_mode, const Ipv6Info* ipv6);
int mail_connect(MailSession* s, const struct addrinfo* ai);
int mail_ready(MailSession* s, MailCert* cert);
int mail_data(MailSession* s, MailHeader* header, const char* text, int length, MailAppend* appends);
int mail_end(MailSession* s);
int mail_mkcmd(int kind, const char* arg, char* buffer, size_t size);
int mail_sndrcv(MailSession* s, const char* command, int length, int expected, int secret, char* reply);
int mail_sndCmd(MailSession* s, const char* command, int length, int secret);
int mail_rcv1Line(MailSession* s, char* buffer, int limit);
int mail_rcvCmd(MailSession* s, char* buffer, int size);
int ZUM_mail_comm_write(MailSession* s, const char* buffer, int length, int level);
int ZUM_sendEHLO(MailSession* s, char* authLine, char* starttlsLine);
int mail_checkEHLO(MailSession* s, const char* command, int length, char* authLine, char* starttlsLine);
int ZUM_finalize(MailSession* s);
int mail_comm_write(int fd, const char* buffer, int length, int level);

// Authentication (22.103)
int mail_getauthinfo(const char* authLine);
int mail_checkAuth(const MailAuth* record, int serverMask, int* allowed);
int mail_initauth(MailSession* s, const MailAuth* record, int serverMask);
int mail_authcram(MailSession* s, const MailAuth* record);
int mail_authplain(MailSession* s, const MailAuth* record);
int mail_authlogin(MailSession* s, const MailAuth* record);
int mail_getauthcramStr(const char* user, const char* passwd, const char* challenge, char* out, int size);
int mail_getauthplainStr(const char* user, const char* passwd, char* out, int size);
int mail_getauthloginStr(const char* user, const char* passwd, char* outUser, int sizeUser, char* outPasswd,
                         int sizePasswd);
void mail_mkmd5(const unsigned char* text, int textLen, const unsigned char* key, int keyLen,
                unsigned char digest[16]);
struct ZUMAIL_MD5_CTX {
    void* evp;   // EVP_MD_CTX*, released by ZUMAIL_MD5Final
};
void ZUMAIL_MD5Init(ZUMAIL_MD5_CTX* ctx);
void ZUMAIL_MD5Update(ZUMAIL_MD5_CTX* ctx, const unsigned char* data, unsigned int len);
void ZUMAIL_MD5Final(unsigned char digest[16], ZUMAIL_MD5_CTX* ctx);
int mail_base64Decode(const char* text, int length, unsigned char* out, int size);

// TLS (22.104)
void ZUM_set_func_buf(int mode);
int ZUM_ssl_connect_nop(MailSession*);
int ZUM_ssl_connect(MailSession*);
int ZUM_starttls_nop(MailSession*, char*, char*);
int ZUM_starttls(MailSession*, char* starttlsLine, char* authLine);

// Composition (22.105)
int mail_head(MailSession* s, MailHeader* header, MailAppend* appends);
int mail_text(MailSession* s, const char* text, int length);
int mail_file(MailSession* s, MailAppend* append);
int mail_sendto(MailSession* s, int kind);
int mail_boundary(MailSession* s, int kind);
int lineput(MailSession* s, const char* format, const char* argument);
int mail_setfile(MailSession* s, MailAppend* append);
void mail_setpartialid(MailSession* s);
int mail_kanji(int mode, MailSession* s, const char* text, int length, char* out, int size);
int mail_base64(const unsigned char* input, int length, char* out, int size);
int mail_textchk(const char* text, int length);

// Character conversion (22.106)
struct KanjiState {
    int mode;                    // 0 header, 1 body
    const unsigned char* in;
    size_t inLeft;
    unsigned char* out;
    size_t outRoom;
    size_t reserve;              // room kept back in body mode so no byte is lost
    int lineCount;
    int lastChar;
    unsigned char hold[64];
    int holdCount;
    int established;             // 0 open, 1 established
    int sjis;                    // pair converter: 1 Shift_JIS, 0 EUC-JP
    int dropEol;
    char kanjiFinal;
    char asciiFinal;
    int outMode;                 // 0 ASCII, 1 JIS X 0208, 2 JIS X 0201 katakana
    int inMode;
    int shiftMode;               // 0 none, 1 after SO, 2 after ESC ( I
};
void kanji_init(KanjiState* st, int folding, int body);
void kanji_set_current(KanjiState* st);
int kanji_convert();
// Converts a whole text into out (size bytes, NUL kept); returns the length.
size_t kanji_convert_text(int body, const unsigned char* in, size_t len, unsigned char* out, size_t size);

// POP before SMTP (22.107)
int ZUM_cert_pop(MailSession* s, const PopCertInfo* pop, const Ipv6Info* ipv6);

// Communication log (22.108)
int ZUM_log_init();
int ZUM_log_finalize();
int ZUM_comlog(int level, const char* text);
int ZUM_comlog_r(int level, const char* text);
int ZUM_comlog_eno(int level, const char* text);
int ZUM_comlog_auth(int level, const char* text);
int ZUM_comlog_printf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int ZUM_comlog_printf_nolimit(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int ZUM_comlog_nodate(int level, const char* text);
int ZUM_comlog_sslerror(int level);
long ZUM_FileSize_Name(const char* path);
int ZUM_renamefiles(const char* path, int generations);
int ZUM_RenameFile(const char* oldPath, const char* newPath);
int ZUM_DeleteOldFiles_DIR(const char* directory, const char* prefix, const char* extension, int keep, int level);
std::string ZUM_log_path(int pid);
void maillog_init(int);
void maillog(int, const char*);
void ZUM_LogMsg(const char*, long, long, long);

// Progress (22.109)
struct ZumProgressRecord {
    uint32_t fragments;
    uint32_t current;
    uint32_t total;
    uint32_t sent;
    char step[24];
};
static_assert(sizeof(ZumProgressRecord) == 40, "progress record is 40 bytes");
static_assert(offsetof(ZumProgressRecord, current) == 4, "");
static_assert(offsetof(ZumProgressRecord, total) == 8, "");
static_assert(offsetof(ZumProgressRecord, sent) == 12, "");
static_assert(offsetof(ZumProgressRecord, step) == 16, "");
ZumProgressRecord& ZUM_progress_record();
void ZUM_progress_step(const char* step);   // sets the step name and writes the record
int ZUM_write_progress();
// The DATA phase: writes the record only when the share sent moved on by a
// visible step (see ZumProgress.cpp), and always at the end of the data.
int ZUM_write_progress_data();
int ZUM_read_progress(int pid, ZumProgressRecord* rec);
unsigned long ZUM_progress_sync_count();

// System wrappers (22.110)
int ZUM_socket(int domain, int type, int protocol, int level);
int ZUM_connect(int fd, const struct sockaddr* address, socklen_t length, int level, int* err);
int ZUM_read(int fd, void* buffer, size_t length, int level, int* err);
int ZUM_write(int fd, const void* buffer, size_t length, int level, int* err);
// Waits for `events` on fd for at most *wait (system ms); reduces *wait by
// the time waited. Returns 1 ready, 0 time-out, -1 failure.
int ZUM_poll(int fd, short events, ZumWait* wait, int level);
int ZUM_close(int fd, int level);
int ZUM_open(const char* path, int flags, mode_t mode, int level);
int ZUM_stat(const char* path, struct stat* st, int level);
int ZUM_chmod(const char* path, mode_t mode);
long ZUM_time(time_t* where, int level);
void* ZUM_malloc(size_t size, int level);
int ZUM_gethostname(char* buffer, size_t length, int level);
int ZUM_get_sockerror(int fd, int* value, socklen_t* length, int level);
int ZUM_set_nonblocking(int fd, int on, int level);
int ZUM_getaddrinfo(const char* host, int port, const struct addrinfo* hints, int kind, struct addrinfo** result);
void ZUM_free(void* p);
void ZUM_freeaddrinfo(struct addrinfo* list);
int ZUM_sleep(int seconds, int level);
long ZUM_createUniqueCode();
int ZUM_FileDelete(const char* path);
int ZUM_SSL_library_init();
void ZUM_EVP_cleanup();
void ZUM_ERR_free_strings();
void ZUM_CRYPTO_cleanup_all_ex_data();
void ZUM_ERR_remove_state(unsigned long id);
int ZUM_taskDelay(int a, int b = 0);
int ZUM_get_sockbuf_size(int fd, int* size, int* len);
int ZUM_set_sockbuf_size(int fd, int size);
int ZUM_routeAdd(const void* x);
void ZUM_gethostbyname_zu_target_set_errno(int a, int b);
void ZUM_set_errno(int n);
int ZUM_get_errno();
int ZUM_get_errcode();
void ZUM_get_sock_errno(char* buffer);
int ZUM_connectWithTimeout(int fd, const struct sockaddr* address, socklen_t length, int* seconds, int level);
int ZUM_write_certfile(SSL* ssl);
