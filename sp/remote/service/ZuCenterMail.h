#pragma once
// Centre mail (part of libZCM): one report file mailed to the support
// centre through the mail transport in the calling process, optionally as
// S/MIME made by the command zusmscmd; the mail number per machine; the
// zone of an IPv6 server name completed by the hardware agent plug-in; the
// transport's security settings file.

#include <stdint.h>

#include "remote/mail/ZumMail.h"
#include "remote/service/ZuProgress.h"
#include "remote/service/ZuService.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZU_SMIME_NAME_MAX = 4096,   // paths handed to zusmscmd
    ZU_CNVNETIF_EXTRA = 24,     // characters a converted name may add
    ZU_POP_SERVER_FIELD = 257,  // the POP record's server field
    ZU_SIGNER_PATH = 1025,
};

// Sends `files[0]` (count 1) to the centre. files[0] is replaced during an
// S/MIME send and restored before returning. Returns 0 or a library code.
int ZU_SendEmail(int kind, const zu_env_email2* mail, const char* dev_id, const char* subject_tag, int count,
                 char** files, zu_comm_log* log, const zu_extinfo2* ext, const zu_env_extend* partition);
int ZU_GetMailNumber(const char* dev_id, int partition);
// Runs "/opt/QZKPrlib/bin/zusmscmd IN OUT" (argument vector, no shell):
// its exit status, -1 (not run, signalled), or -19 (a null or too long path).
int ZU_MakeSmimeMailCmd(const char* in_file, const char* out_file);
// output holds at least strlen(input) + ZU_CNVNETIF_EXTRA + 1 bytes.
int ZU_CnvNetworkIF(const char* input, char* output);

// The transport's security settings from "zusmail.dft" of the settings
// directory (keys VerifyPeer, AllowClearAuth, CAFile, PlainFallback; absent file or key:
// the safe default). 0, or -19 naming the file in the debug log when a
// value is not valid.
int ZU_GetMailSecurity(ZumSecurity* settings, const char* directory);
// The S/MIME signer of the same file (keys SignerCert and SignerKey, system
// paths; both empty when the mails are not signed). 0, or -19 naming the
// file in the debug log when only one is set or a path is not absolute or
// too long.
int ZU_GetSmimeSigner(char cert[ZU_SIGNER_PATH], char key[ZU_SIGNER_PATH], const char* directory);

#ifdef __cplusplus
}
#endif
