#pragma once
// Language variant of the gateway's definition files: the link
// /opt/zumra/zumra_def/deffile names "deffile_JP" or "deffile_ENG".

#ifdef __cplusplus
extern "C" {
#endif

// 0 Japanese, 1 English, -205 neither (or no link), -200 unreadable; read
// under the lock file "deffile.lock" (its failure is returned).
int CheckLang(const char* path);

#ifdef __cplusplus
}
#endif
