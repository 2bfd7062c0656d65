// The customer definition file store: the 36 registration keys and the
// reader of a device's entry as a customer record. The texts of the record
// live in a buffer the library holds until the next read or ZU_GuiFree.

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugDefLang.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

extern "C" {

zu_def_key ZU_Regist_Key_Table[36] = {
    {"Cod", nullptr}, {"Fmt", nullptr}, {"DtR", nullptr}, {"IUp", nullptr}, {"Uni", nullptr}, {"SSv", nullptr},
    {"Com", nullptr}, {"CoK", nullptr}, {"Sec", nullptr}, {"Adr", nullptr}, {"Bui", nullptr}, {"Adm", nullptr},
    {"AdK", nullptr}, {"Aml", nullptr}, {"PCd", nullptr}, {"Tel", nullptr}, {"Fax", nullptr}, {"UNm", nullptr},
    {"RSr", nullptr}, {"Mod", nullptr}, {"SNo", nullptr}, {"Ine", nullptr}, {"UAd", nullptr}, {"UBu", nullptr},
    {"SCo", nullptr}, {"SSe", nullptr}, {"SAd", nullptr}, {"SBu", nullptr}, {"SAm", nullptr}, {"SPC", nullptr},
    {"STe", nullptr}, {"SDt", nullptr}, {"OMl", nullptr}, {"FNo", nullptr}, {"NoC", nullptr}, {"MaL", nullptr}};

} // extern "C"

namespace sp::remote::zu {

const int kRegistKeyField[36] = {-1, -1, -1, -1, 0,  25, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                 26, -1, -1, -1, 23, 24, 16, 17, 18, 19, 20, 21, 22, 13, 14, 15, 27, 28};

} // namespace sp::remote::zu

namespace {

char* g_registHeld = nullptr;

// Reads keys from the first of the categories that the file holds (none:
// the whole file). 0, 5 or the reader's failure.
int readFirst(const std::string* cats, int ncats, const char* path, zu_def_key* table, int count, char** buf)
{
    int rc = 5;
    for (int i = 0; i < ncats && rc == 5; ++i)
        rc = ZU_ReadDefaultFile(cats[i].empty() ? nullptr : cats[i].c_str(), path, 1, table, count, buf);
    return rc;
}

} // namespace

namespace sp::remote::zu {
void releaseRegistInfo()
{
    free(g_registHeld);
    g_registHeld = nullptr;
}
} // namespace sp::remote::zu

extern "C" {

int ZU_GetRegistInfo(const char* devid, const char* path, zu_customer2* out, uint32_t mode)
{
    if ((mode & ~0x10000u) != 2 || !path || !out) {
        debug_print("error:ZU_GetRegistInfo %d\n", -19);
        return -19;
    }
    std::string cats[2];
    int ncats = 1;
    if (!strstr(path, "zu_bkcus.def")) {
        if (!devid)
            return -19;
        char suffixed[128] = {0};
        if (strlen(devid) > 100)
            return -19;
        const int rc = ZU_GetCategoryFromLang(devid, suffixed);
        if (rc != 0)
            return rc;
        cats[0] = suffixed;
        cats[1] = devid;
        ncats = 2;
    }
    zu_def_key cod[1] = {{"Cod", nullptr}};
    char* codBuf = nullptr;
    int rc = readFirst(cats, ncats, path, cod, 1, &codBuf);
    if (rc != 0) {
        if (rc != 5)
            debug_print("error:ZU_ReadDefaultFile %d\n", rc);
        return rc;
    }
    std::string readPath = path;
    std::string converted;
    if ((mode & 0x10000u) && cod[0].value) {
        const std::string c = cod[0].value;
        if (c == "ASCII") {
            debug_print("error:ZU_GetRegistInfo Format Err(ASCII | CHECKCODE)\n");
            free(codBuf);
            return -19;
        }
        if (c == "SJIS") {
            int wrc = 0;
            const int fd = newWorkFile("cnvcust.XXXXXX", 0, converted, wrc, 0x320203);
            if (fd < 0) {
                free(codBuf);
                return wrc;
            }
            ::close(fd);
            if ((wrc = ZU_CnvSJtoEUC(path, converted.c_str())) != 0) {
                debug_print("error:ZU_GetRegistInfo Code Convert err\n");
                ::unlink(real(converted).c_str());
                free(codBuf);
                return wrc;
            }
            readPath = converted;
        } else if (c != "EUC") {
            debug_print("error:ZU_GetRegistInfo Cod err\n");
            free(codBuf);
            return -19;
        }
    }
    free(codBuf);
    zu_def_key table[36];
    memcpy(table, ZU_Regist_Key_Table, sizeof table);
    char* buf = nullptr;
    rc = readFirst(cats, ncats, readPath.c_str(), table, 36, &buf);
    if (!converted.empty())
        ::unlink(real(converted).c_str());
    if (rc != 0) {
        if (rc != 5)
            debug_print("error:ZU_ReadDefaultFile %d\n", rc);
        return rc;
    }
    char** fields = reinterpret_cast<char**>(out);
    memset(out, 0, sizeof *out);
    for (int i = 0; i < 36; ++i) {
        if (kRegistKeyField[i] < 0)
            continue;
        char* v = table[i].value;
        // The two flags become one byte in place: 1 set, 0 clear.
        if (v && (kRegistKeyField[i] == 25 || kRegistKeyField[i] == 26))
            v[0] = strcmp(v, "1") == 0 ? 1 : 0;
        fields[kRegistKeyField[i]] = v;
    }
    sp::remote::zu::releaseRegistInfo();
    g_registHeld = buf;
    return 0;
}

} // extern "C"
