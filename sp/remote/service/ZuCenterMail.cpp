// Mail authentication of the centre mail as this build carries it: no
// authentication step (kind 1) and nothing to check.

#include <string.h>

#include "remote/service/ZuService.h"

extern "C" {

int ZU_SetEnvSMTPCert(const char* machine_id, const char* directory, int model)
{
    (void)machine_id;
    (void)directory;
    (void)model;
    memset(&ZU_SMTPCertInfo, 0, sizeof ZU_SMTPCertInfo);
    ZU_SMTPCertInfo.kind = 1;
    return 0;
}

int ZU_CheckSMTPCert(void)
{
    return 0;
}

} // extern "C"
