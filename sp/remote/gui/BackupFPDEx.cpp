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

// A backup file refused: the file and what in it broke which rule.
void refuseFile(int32_t loginKey, const std::string& file, const std::string& why)
{
    std::string name = file, words = why;
    char* two[2] = {name.data(), words.data()};
    DispErrMsg("ZUG_0313", two, 2, -1, "ZUG_BackupFPDEx", loginKey, 0);
}

// The words of the last refusal of the backup file checks.
std::string refusalText()
{
    const ZugFileRefusal r = PRMCheck_fileRefusal();
    if (!r.key)
        return "it is empty, too large, not a regular file or not readable";
    if (r.reason == ZUG_REFUSED_LENGTH)
        return std::string(r.key) + " is longer than " + std::to_string(r.maxLength) + " characters";
    return std::string(r.key) + " " + refusalWords(r.reason, r.cls);
}

// True when the checked file holds a value for `key`.
bool holds(const std::string& path, const char* key)
{
    zu_def_key k[1] = {{key, nullptr}};
    char* buf = nullptr;
    const bool found = ZU_ReadDefaultFile(nullptr, path.c_str(), 1, k, 1, &buf) == 0 && k[0].value && k[0].value[0];
    free(buf);
    return found;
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
    // Every refusal leads back to the upload form.
    backToForm("ZUG_BackupFPDEx.cgi", "");
    if (!haveEnv && !haveCust) {
        dropBoth();
        char* none[1] = {nullptr};
        DispErrMsg("ZUG_0312", none, 0, -1, "ZUG_BackupFPDEx", key, 0);
        return 0;
    }
    if (PRMCheck_import(haveEnv ? env.c_str() : "", haveCust ? cust.c_str() : "", importFlag, secondFlag) != 0) {
        dropBoth();
        const ZugFileRefusal r = PRMCheck_fileRefusal();
        if (r.file && r.file[0])
            refuseFile(key, r.file, refusalText());
        else
            refuse("ZUG_0309", key, -200);
        return 0;
    }
    // What passes the key checks must also be a backup of its kind: the
    // restore of settings needs their OpeModel, and a customer backup
    // holds at least the company (a text without any key passes the key
    // checks, every key being optional there).
    const struct {
        bool have;
        const std::string* path;
        const char* key;
        const char* why;
    } kinds[] = {{haveEnv, &env, "OpeModel", "it holds no OpeModel line, so it is no settings backup"},
                 {haveCust, &cust, "Com", "it holds no Com line (the company), so it is no customer backup"}};
    for (const auto& k : kinds) {
        if (k.have && !holds(*k.path, k.key)) {
            dropBoth();
            refuseFile(key, k.path->substr(k.path->rfind('/') + 1), k.why);
            return 0;
        }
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
