#pragma once
// The least of the web interface's entry check, session end and
// certificate link that the gateway's requests and daemon support call
// (the web interface's own sources replace ZugGuiLeast.cpp).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int ZUG_CheckUrl(int32_t mode, int32_t key, int32_t* newKey);
int ZUG_GuiSessionTO(const char* sessionId);
int Recovery_Cert(const char* link, const char* record);

#ifdef __cplusplus
}
#endif
