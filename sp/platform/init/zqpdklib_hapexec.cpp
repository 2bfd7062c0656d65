// HAP and table wrappers of the start-up: one way to name a unit and one
// error policy for every caller. The engine hands back its error record
// instead of registering it, and the record goes into the start-up error
// buffer, so that errors found before readiness are registered after it.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "hceif/HceIf.h"
#include "modelsysobj/ModelTypes.h"

#include <stdio.h>

#include <cstring>

namespace sp::platinit {

namespace {

constexpr uint32_t DEBUG_IGNORE_HAP_FAILURE = 0x1;

int runHap(int compo, int no, const char* name, const char* mode, uint32_t* para, uint32_t* data)
{
    splog_info error;
    splog_linkup_info link;
    std::memset(&error, 0, sizeof error);
    std::memset(&link, 0, sizeof link);
    const std::string path = unitPath(compo, no);
    const int r = zqlib_hce_exechap_noerrlogregist_withlinklog(path.c_str(), name, mode, para, data, &error, &link);
    if (r == 0 || (bmc_init_debug_flag & DEBUG_IGNORE_HAP_FAILURE))
        return 0;
    zqpdklib_Set_Error_Buffer_Hap(&error, &link);
    return -1;
}

// Table failures that end their caller's step: the stand-by sequence of the
// board stopped by its fan controller, the board controller's I/O access
// not opened.
bool stopsCaller(const char* table, const char* ras)
{
    if (std::strcmp(table, "BOBC_STBYON") == 0)
        return std::strcmp(ras, "HAP_FANC80_0") == 0;
    if (std::strcmp(table, "BOBC_SBCIORW_EN") == 0)
        return std::strcmp(ras, "HAP_SBCRAM_N_0") == 0 || std::strcmp(ras, "HAP_SBCRAM_N_3") == 0 ||
               std::strcmp(ras, "HAP_SBCRAM_B_0") == 0;
    return false;
}

} // namespace

std::string unitPath(int compo, int no)
{
    char path[32];
    switch (compo) {
    case COMPO_BOBC:
        return "/SYSTEM#0/BOBC#0";
    case COMPO_CMUC:
        snprintf(path, sizeof path, "/SYSTEM#0/CMUC#%d", no);
        return path;
    case COMPO_NODE:
        snprintf(path, sizeof path, "/SYSTEM#0/NODE#%d", no);
        return path;
    case COMPO_ROUTER:
        snprintf(path, sizeof path, "/SYSTEM#0/ROUTER#%d", no);
        return path;
    default:
        return "";
    }
}

int Hap_Exec(int compo, int compo_no, const char* name, const char* mode, uint32_t* para, uint32_t* data)
{
    runHap(compo, compo_no, name, mode, para, data);
    return 0;
}

int Hap_Exec_with_Error(int compo, int compo_no, const char* name, const char* mode, uint32_t* para,
                        uint32_t* data)
{
    return runHap(compo, compo_no, name, mode, para, data);
}

int Hap_Tbl_Exec(const int* compos, int compo_no, const char* name)
{
    splog_info error;
    splog_linkup_info link;
    std::memset(&error, 0, sizeof error);
    std::memset(&link, 0, sizeof link);
    std::string paths;
    for (const int* k = compos; k && *k != 0; ++k) {
        const std::string p = unitPath(*k, compo_no);
        if (paths.size() + p.size() + 1 > 127)
            break;
        if (!paths.empty())
            paths += ',';
        paths += p;
    }
    const int r = zqlib_hce_exechaptbl_noerrlogregist_withlinklog(paths.c_str(), name, &error, &link);
    if (r == 0 || (bmc_init_debug_flag & DEBUG_IGNORE_HAP_FAILURE))
        return 0;
    zqpdklib_Set_Error_Buffer_Hap(&error, &link);
    char ras[SPLOG_RAS_CODE_SIZE + 1] = {};
    std::memcpy(ras, error.ras_code, sizeof error.ras_code);
    return stopsCaller(name, ras) ? -1 : 0;
}

} // namespace sp::platinit
