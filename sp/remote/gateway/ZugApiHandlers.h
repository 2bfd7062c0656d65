#pragma once
// The handlers of the API requests (0x20001-0x20034) that ZUG_APICommunicate
// runs in the calling process: each takes the caller's request record and
// the device identifier and returns the request's result.

#include <stdint.h>

namespace sp::remote::zug {

int exec_GetVersion(void* record, const char* devid);
int exec_GuiFree(void* record, const char* devid);
int exec_GuiGetEnv4(void* record, const char* devid);
int exec_OverSeaRegist2_Cus(void* record, const char* devid);
int exec_GetRegistInfo(void* record, const char* devid);
int exec_GetSMTPCert(void* record, const char* devid);
int exec_ExportEnv(void* record, const char* devid);
int exec_GetStatus(void* record, const char* devid);
int exec_SetSchedule(void* record, const char* devid);
int exec_SetFirmSchedule(void* record, const char* devid);
int exec_CheckUrl(void* record, const char* devid);
int exec_GetConnect(void* record, const char* devid);
int exec_ImportCusInfo(void* record, const char* devid);
int exec_SetSMTPCert(void* record, const char* devid);
int exec_ImportEnv(void* record, const char* devid);
int exec_SetStatusZuslib(void* record, const char* devid);
int exec_GetStatusZuslib(void* record, const char* devid);
int exec_GetIDList(void* record, const char* devid);
int exec_SendOrder(void* record, const char* devid);
int exec_SendSOrder(void* record, const char* devid);
int exec_SetConnect(void* record, const char* devid);
int exec_GetStatusPart(void* record, const char* devid);
int exec_ZUMRAOrder(void* record, const char* devid);
int exec_GetDestination(void* record, const char* devid);
int exec_GuiSessionTO(void* record, const char* devid);
int exec_GetDmnStatus(void* record, const char* devid);
int exec_ChgDualInfo(void* record, const char* devid);
int exec_GetDualInfo(void* record, const char* devid);
int exec_SendGuiSession(void* record, const char* devid);
int exec_ChkDmnDown(void* record, const char* devid);
int exec_SendOffSession(void* record, const char* devid);
int exec_SendForceSession(void* record, const char* devid);
int exec_AccessRegistInfo(void* record, const char* devid);
int exec_SetZCMLang(void* record, const char* devid);
int exec_GetZCMLang(void* record, const char* devid);
int exec_SetUniq(void* record, const char* devid);
int exec_GetCustLang(void* record, const char* devid);
int exec_SendGuiSessionExt(void* record, const char* devid);
int exec_GetHReport(void* record, const char* devid);
int exec_GetCustFileName(void* record, const char* devid);

// The plug-in section of an order (server: the server management file's);
// null when the order has none.
const char* orderSection(int32_t order, bool server);

} // namespace sp::remote::zug
