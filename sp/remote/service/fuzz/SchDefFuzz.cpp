// The scheduler definition file's reader (its service folders and
// switches) on arbitrary files. Beyond the sanitizers: every folder handed
// out ends in "/" and fits its field and the caller's buffer, or is refused;
// a working folder made under TempDir lies in that folder, is the caller's
// own, and is gone once deleted.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "FuzzRoot.h"

using namespace sp::remote::zu::fuzz;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "zcm_schdef_fuzz: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = fuzzRoot();
    writeInput("/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def", data, size);
    G_schdef.loaded = 0;
    if (ZU_ReadSchDefFile() != 0)
        return 0;
    check(G_schdef.loaded == 1, "read but not marked as read");
    for (int kind = 1; kind <= 4; ++kind) {
        const char* d = G_schdef.dir[kind - 1];
        const size_t len = strnlen(d, sizeof G_schdef.dir[0]);
        check(len < sizeof G_schdef.dir[0], "a folder without its end");
        char buf[256];
        const int rc = ZU_GetDirectory(kind, sizeof buf, buf);
        if (len == 0) {
            check(rc == 5, "an unset folder is not answered as unset");
            continue;
        }
        check(rc == 0 && strcmp(buf, d) == 0, "a folder not handed out as read");
        check(d[len - 1] == '/', "a folder without its closing slash");
        char small[4];
        if (len >= sizeof small)
            check(ZU_GetDirectory(kind, sizeof small, small) == -19, "a folder longer than the buffer is handed out");
    }
    for (int kind = 1; kind <= 9; ++kind) {
        uint32_t v = 0;
        check(ZU_GetSchDefData(kind, &v) == 0, "a switch of a read file is refused");
    }
    // A working folder under TempDir, when TempDir stays inside the root.
    char temp[256];
    const int trc = ZU_GetDirectory(2, sizeof temp, temp);
    const std::string tempDir = trc == 5 ? "/var/tmp/" : trc == 0 ? temp : "";
    if (tempDir.empty() || tempDir[0] != '/' || tempDir.find("..") != std::string::npos)
        return 0;
    char work[512];
    if (ZU_MakeTempDirectory(sizeof work, work, "fz%d", 7) == 0) {
        check(std::string(work) == tempDir + "fz7", "the working folder is not in TempDir");
        struct stat st {};
        check(lstat((root + work).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                  (st.st_mode & 0777) == 0700,
              "the working folder is not the caller's own");
        check(ZU_DeleteTempDirectory(0, work) == 0, "the working folder cannot be deleted");
        check(lstat((root + work).c_str(), &st) != 0, "the working folder stays");
    }
    return 0;
}
