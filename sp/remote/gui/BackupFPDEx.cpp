// The upload of settings and customer backups for an import (the request
// without a form shows the upload form): the files
// ("EnvFile", "CustFile" of a multipart form) are stored under their fixed
// names in the temporary directory, whatever the browser called them, and
// checked; what passes stays there in its clean form for the import, a
// refused upload leaves neither file.
#include <stdlib.h>
#include <unistd.h>

#include "GuiPage.h"
#include "platform/RootPath.h"
#include "remote/gateway/ZugWebCheck.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::gui;

namespace {

std::string tempDir()
{
    char dir[512] = {0};
    const int rc = ZU_GetDirectory(2, sizeof dir, dir);
    std::string d = rc == 0 && dir[0] ? dir : "/var/tmp/zumra/";
    if (d.back() != '/')
        d += '/';
    return d;
}

int32_t number(const char* name)
{
    const std::string v = param(name);
    char* end = nullptr;
    const long n = strtol(v.c_str(), &end, 10);
    return v.empty() || *end ? -1 : static_cast<int32_t>(n);
}

void refuse(const char* key, int32_t loginKey, int code)
{
    std::string text = std::to_string(code);
    char* one[1] = {text.data()};
    DispErrMsg(key, one, 1, -1, "ZUG_BackupFPDEx", loginKey, 0);
}

int body(int32_t key)
{
    // Without a form: the upload form itself.
    if (!multipart()) {
        slot(0, std::to_string(key));
        slot(1, "not uploaded yet");
        slot(2, "not uploaded yet");
        return page("ZUG_BackupFPDEx.tpl");
    }
    const std::string dir = tempDir();
    sp::platform::makeDirs(sp::platform::rootPath(dir), 0700);
    const std::string env = dir + "zu_bkenv.def", cust = dir + "zu_bkcus.def";
    const bool haveEnv = upload("EnvFile", env);
    const bool haveCust = upload("CustFile", cust);
    const int32_t importFlag = param("ImportFlag").empty() ? 0 : number("ImportFlag");
    const int32_t secondFlag = param("SecondFlag").empty() ? 0 : number("SecondFlag");
    auto dropBoth = [&] {
        ::unlink(sp::platform::rootPath(env).c_str());
        ::unlink(sp::platform::rootPath(cust).c_str());
    };
    if (!haveEnv && !haveCust) {
        dropBoth();
        refuse("ZUG_0309", key, -203);
        return 0;
    }
    if (PRMCheck_import(haveEnv ? env.c_str() : "", haveCust ? cust.c_str() : "", importFlag, secondFlag) != 0) {
        dropBoth();
        refuse("ZUG_0309", key, -200);
        return 0;
    }
    // The settings must suit this installation's network protocol.
    if (haveEnv) {
        const int rc = check_cntStat(env.c_str());
        if (rc == -228) {
            dropBoth();
            refuse("ZUG_0311", key, rc);
            return 0;
        }
    }
    slot(0, std::to_string(key));
    slot(1, haveEnv ? "accepted" : "none");
    slot(2, haveCust ? "accepted" : "none");
    return page("ZUG_BackupFPDEx.tpl");
}

} // namespace

int main(int argc, char** argv) { return runPage(argc, argv, 1, body); }
