#pragma once
// Support of the web interface's CGI programs: the page templates, the
// entry check of every page request with the single login and its rolling
// page keys, the session keeper questions, the error window, the agent
// operations (connection test, configuration, agent information) and the
// S/MIME certificate check and link recovery.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- fixed paths ------------------------------------------------------------
#define ZUG_TPLDIR "/opt/zumra/zumra_def/deffile/template/"
#define ZUG_LOGIN_DEF "/opt/zumra/zumra_def/deffile/def/ZUG_Login.def"
#define ZUG_SESSION_CMD "/opt/zumra/gui/command/MMB_GuiSessionNotice"
#define ZUG_JSDIR "/opt/zumra/gui/cgi_bin/"

// ---- page templates -----------------------------------------------------------
// The page text being built: capacity and length in bytes, the text.
typedef struct ZugPageText {
    int32_t capacity;
    int32_t length;
    char* text;
} ZugPageText;

// Expands a template and writes the page with its header to standard
// output. 0; nothing written and -200, -204 (loop body over 1024 lines) or -213.
int TplMain(const char* path);
// The page category ("NrmlSmtp" ...) into out (10 bytes). 0 or -200.
int GetCtgryName(char* out);
int TplOutPut(char** lines, int count, int round, const char* category, ZugPageText* page);
void TplOutputToBrowser(const ZugPageText* page);
// Expands every tag of one kind ("%CGI:", "%PRM:", "%FILE:") in text into
// out (6144 bytes); values put in are not scanned again. 0 or -200.
int ChgFormatData(const char* text, const char* opening, const char* category, char* out);
int CnvCGIFmt(const char* tag, char* out);
int CnvPRMFmt(const char* tag, int size, char* out);
int CnvFILEFmt(const char* tag, const char* category, int size, char* out);
int CnvLOOPFmt(const char* line, const char* category);
int Set_JSFileDate_TO_CGIBuf(void);

// ---- login record, entry check, sessions --------------------------------------------
#define ZUG_MYIP_MAX 24
typedef struct ZugLoginRecord {
    char sessionId[44];
    int32_t loginKey;
    int32_t loggedIn;
    int32_t loginTime;
    int32_t lastAccess;
    int32_t windowKey;
    int32_t ipCount;
    char ip[ZUG_MYIP_MAX][47];
} ZugLoginRecord;

int ZUG_CheckUrl(int32_t mode, int32_t key, int32_t* newKey);
int LoginInfoAccess(ZugLoginRecord* record, int32_t mode);
int Check_LoginInfo(int32_t mode, const char* function, ZugLoginRecord* record);
int DispLogoutForce(const ZugLoginRecord* record, int32_t mode);
int DispMainWin(int32_t key, int32_t mode);
int ZUG_GuiSessionTO(const char* sessionId);
// Ends the login of whoever holds it (the forced logout). 0 or -200.
int ZUG_ForceLogout(void);
int Check_Referer(const char* referer, const ZugLoginRecord* record, int count, char (*list)[47]);
// The host part of a referring address (bracketed IPv6 literal without its
// brackets). 0 or -200.
int ZUG_RefererHost(const char* referer, char* out, int size);
void Set_LoginKey(int32_t previous, int32_t* key);
int Send_GuiSession(char* sessionId, char** cookie);
int Check_SessionKey(const char* cookie, int* count, char names[5][26]);
int Get_SessionID(const char* position, char* out, const char** next);
int Get_KeyDataFromCookie(const char* position, const char* name, int size, char* out);
int Send_Session_CMD(const char* cookie, char* out);
int Send_Session_Plugin(const char* cookie, int count, char names[5][26], char* out);
int ExecPlugin_SendGuiSession(int32_t count, char values[5][41]);
// The redirect page to `target`; the login-error page with a message key.
void ZUG_DispRedirect(const char* target);
void ZUG_DispLoginErr(const char* key);
// The login record file's name. 0 or -200.
int ZUG_LoginFileName(char* out, int size);

// ---- error window ----------------------------------------------------------------------
int DispErrMsg(const char* key, char** params, int32_t count, int32_t kind, const char* function, int32_t loginKey,
               int32_t addrFlag);

// ---- agent operations ----------------------------------------------------------------
int exec_Connect(const char* devid, const char* function, char** params, int size, char* out);
int SendConfig(const char* devid, int32_t target, int32_t loginKey, const char* function, const char* defaultKey);
// Whether a plug-in of the target's agent (0 hardware, 1 server
// management) makes a configuration to send: 0 yes, -203 none (the API
// daemon would answer the configuration items without sending anything),
// -200 the plug-in file not read. `section` and `file` (64 and 256 bytes,
// may be null) name the section that was looked for.
int Check_ConfigToSend(int32_t target, char* section, char* file);
int Send_AgentInfo(const char* devid, int32_t loginKey, int32_t addrFlag, const char* function, int32_t kind);
int GetMachineId(char* out, int32_t kind, const char* function, int32_t loginKey, int32_t addrFlag);
int Get_MyIPAdress(char (*table)[47]);
// The same, stopping at `capacity` entries.
int Get_MyIPAdressN(char (*table)[47], int capacity);
void create_ssagent_msg(int result, const void* ext, const char* defaultKey, char* out, int size);
int Get_SSAgentErrMessage(char* text, int size, char* out);

// ---- certificates ------------------------------------------------------------------------
#define ZUG_CAC_DEF "/opt/zumra/zumra_def/deffile/def/ZUG_CAC.def"
int Verify_Cert(const char* path);
int Recovery_Cert(const char* link, const char* record);
int Remove_CertWKFile(const char* directory);
// Installs a verified certificate file as the generation not in force (an
// owner-only copy), names it in the record and moves the link to it, under
// the settings semaphore. 0 or -200.
int ZUG_InstallCert(const char* path);
int GetSMIMEError(int size, char* out);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ZugLoginRecord) == 1196, "login record");
#endif

#ifdef __cplusplus
namespace sp::remote::zug {
// The machine identifier of ZUG_MachineID.def in the data directory into
// out (41 bytes; empty when the file or key is missing). 0, or the failing
// code of the directory or the read.
int readMachineId(char* out);
// LoginFlag and WinFlag of the login settings; false when unreadable.
bool loginFlags(int& loginFlag, int& winFlag);
} // namespace sp::remote::zug
#endif
