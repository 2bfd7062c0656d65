// Checks of the backup files an operator uploads for an import: every known
// key against its rule and length, then the file rewritten in a clean form
// (known keys only, fixed order) or deleted. An upload is outside input: it
// must be a regular file of bounded size, and nothing of it is logged.

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug;
using sp::remote::zu::real;

namespace {

constexpr int kBackupRefused = -200;

// The last refusal of this thread, for the page that names it.
thread_local std::string g_refusedFile, g_refusedKey;
thread_local ZugFileRefusal g_fileRefusal {};

void fileRefused(const char* path, const char* key, int32_t reason, int32_t cls, int32_t maxLength)
{
    g_refusedFile = path ? path : "";
    g_refusedFile = g_refusedFile.substr(g_refusedFile.rfind('/') + 1);
    g_refusedKey = key ? key : "";
    g_fileRefusal = {g_refusedFile.c_str(), key ? g_refusedKey.c_str() : nullptr, reason, cls, maxLength};
}
// Backups hold a few dozen short lines; anything far larger is not one.
constexpr off_t kMaxUpload = 1024 * 1024;

ZugFileRule row(const char* key, int32_t maxLength, int cls, const char* extra = nullptr, int32_t min = 0,
                int32_t max = -1)
{
    ZugFileRule r {};
    r.key = key;
    r.maxLength = maxLength;
    r.rule = textRule(nullptr, 0, cls, extra);
    if (max >= min) {
        r.rule.range = 1;
        r.rule.min = min;
        r.rule.max = max;
    }
    return r;
}

std::vector<ZugFileRule> envTable(int lang)
{
    return {
        row("Pop3UID", 64, 1),      row("AuthUID", 64, 1),        row("HttpUID", 64, 1),
        row("Pop3Passwd", 64, 1),   row("AuthPasswd", 64, 1),     row("HttpPasswd", 64, 1),
        row("HttpPxy", 128, 1),     row("MailSvr", 128, 9),       row("Pop3Svr", 128, 9),
        row("MailFrom", 128, 5),    row("HttpPxyPort", 5, 2, nullptr, 0, 65535),
        row("MailPort", 5, 2, nullptr, 0, 65535),                 row("Pop3Port", 5, 2, nullptr, 0, 65535),
        row("HttpPort", 5, 2, nullptr, 0, 65535),                 row("HttpTimeout", 4, 2, nullptr, 0, 3600),
        row("HttpRetry", 2, 2, nullptr, 0, 99),                   row("HttpRetryTerm", 4, 2, nullptr, 0, 3600),
        row("MailTimeout", 4, 2, nullptr, 60, 3600),              row("MailRetry", 2, 2, nullptr, 0, 99),
        row("MailRetryTerm", 3, 2, nullptr, 1, 600),              row("Pop3WTime", 5, 2, nullptr, 0, 30000),
        row("MailPartial", 3, 2, nullptr, 10, 100),               row("EventDivision", 3, 2, nullptr, 64, 512),
        row("OpeModel", 1, 2, nullptr, 1, 1),                     row("NetType", 1, 2, nullptr, 0, 2),
        row("NetProtocol", 1, 2, nullptr, 0, 1),                  row("SmtpCert", 1, 2, nullptr, 1, 3),
        row("AuthType", 1, 2, nullptr, 1, 4),                     row("PartialType", 1, 2, nullptr, 0, 1),
        row("EncryptType", 1, 2, nullptr, 0, 1),                  row("PartSet", 1, 2, nullptr, 0, 1),
        lang == 0 ? row("CharacterCode", 2, 2, nullptr, 0, 1) : row("CharacterCode", 2, 2, nullptr, 16, 16),
        row("FirmDownload", 1, 2, nullptr, 0, 1),                 row("FirmApply", 1, 2, nullptr, 0, 1),
        row("SMTPoverSSLMode", 1, 2, nullptr, 0, 2),              row("IPPriority", 1, 2, nullptr, 0, 2),
    };
}

// A customer key whose text is trimmed through its form field.
struct Trimmed {
    const char* key;
    size_t offset;
    size_t room;
};

std::vector<ZugFileRule> custTable(int lang)
{
    const bool jp = lang == 0;
    const int name = jp ? 6 : 1;
    const char* blank = jp ? nullptr : " ";
    std::vector<ZugFileRule> t = {
        row("Cod", 5, 3),          row("Com", 60, name, blank), row("CoK", 80, 7),
        row("Sec", 40, name, blank), row("Adr", 60, name, blank), row("Bui", 40, name, blank),
        row("Adm", 40, name, blank), row("AdK", 40, 7),          row("Aml", 60, 5),
        jp ? row("PCd", 10, 2, "-") : row("PCd", 10, 1, " "),
        row("Tel", 20, 4),         row("Fax", 20, 4),           row("SDt", 7, 2, "/"),
        row("OMl", 60, 5),         row("FNo", 8, 1),            row("SCo", 60, name, blank),
        row("SSe", 40, name, blank), row("SAd", 60, name, blank), row("SBu", 40, name, blank),
        row("SAm", 40, name, blank), jp ? row("SPC", 10, 2, "-") : row("SPC", 10, 1, " "),
        row("STe", 20, 4),         row("UAd", 60, name, blank), row("UBu", 40, name, blank),
        row("SSv", 1, 2, nullptr, 0, 1), row("RSr", 1, 2, nullptr, 0, 1),
        row("NoC", 2, 3, "9"),     row("MaL", 2, 8),
    };
    if (!jp) {
        std::vector<ZugFileRule> en;
        for (const ZugFileRule& r : t)
            if (strcmp(r.key, "CoK") != 0 && strcmp(r.key, "AdK") != 0)
                en.push_back(r);
        return en;
    }
    return t;
}

std::vector<Trimmed> trimmedKeys(int lang)
{
#define ZUG_FIELD(key, field) {key, offsetof(ZugCustomerForm, field), sizeof(ZugCustomerForm::field)}
    if (lang == 0)
        return {ZUG_FIELD("Com", company), ZUG_FIELD("CoK", companyKana), ZUG_FIELD("Sec", division),
                ZUG_FIELD("Adr", address), ZUG_FIELD("Bui", building),    ZUG_FIELD("Adm", admin),
                ZUG_FIELD("AdK", adminKana), ZUG_FIELD("UAd", place),     ZUG_FIELD("UBu", buildName)};
    return {ZUG_FIELD("Com", company), ZUG_FIELD("Sec", division), ZUG_FIELD("Adr", address),
            ZUG_FIELD("Bui", building), ZUG_FIELD("Adm", admin),   ZUG_FIELD("PCd", postNo),
            ZUG_FIELD("UAd", place),   ZUG_FIELD("UBu", buildName)};
#undef ZUG_FIELD
}

const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void removeUpload(const char* path) { ::unlink(real(path).c_str()); }

// The upload must carry the expected name and be a non-empty regular file
// of bounded size (a link or a device is never read through).
bool acceptableUpload(const char* path, const char* name)
{
    if (!path || strcmp(baseName(path), name) != 0)
        return false;
    struct stat st {};
    return ::lstat(real(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
        && st.st_size <= kMaxUpload;
}

// The file's values of the table's keys (ZU_ReadDefaultFile without a
// category); values stay in `block`, which the caller frees.
bool readUpload(const char* path, const std::vector<ZugFileRule>& table, std::vector<zu_def_key>& pairs,
                char*& block)
{
    pairs.clear();
    for (const ZugFileRule& r : table)
        pairs.push_back({r.key, nullptr});
    block = nullptr;
    return ZU_ReadDefaultFile(nullptr, path, 1, pairs.data(), static_cast<int>(pairs.size()), &block) == 0;
}

std::vector<ZugKeyValue> keyValues(const std::vector<zu_def_key>& pairs)
{
    std::vector<ZugKeyValue> list;
    for (const zu_def_key& p : pairs)
        list.push_back({p.key, p.value && p.value[0] ? p.value : nullptr});
    return list;
}

struct Block {
    char* p = nullptr;
    ~Block() { free(p); }
};

// Checks the upload's name and kind, takes the language's table and reads
// the table's keys. 0, or -200 (the upload deleted unless the language
// could not be told).
int openUpload(const char* path, const char* name, std::vector<ZugFileRule> (*tableOf)(int), int& lang,
               std::vector<ZugFileRule>& table, std::vector<zu_def_key>& pairs, Block& block)
{
    fileRefused(name, nullptr, ZUG_REFUSED_NONE, 0, 0);
    if (!acceptableUpload(path, name)) {
        if (path)
            removeUpload(path);
        return kBackupRefused;
    }
    lang = CheckLang(ZUG_DEFLINK);
    if (lang != 0 && lang != 1)
        return kBackupRefused;
    table = tableOf(lang);
    if (!readUpload(path, table, pairs, block.p)) {
        removeUpload(path);
        return kBackupRefused;
    }
    // A value that ends at once (a NUL byte at its start) counts as absent
    // and is not written back.
    for (zu_def_key& p : pairs)
        if (p.value && !p.value[0])
            p.value = nullptr;
    return 0;
}

} // namespace

extern "C" {

int PRMCheck_filedata(const ZugKeyValue* list, const ZugFileRule* table, int rows)
{
    if (!list || !table || rows < 0)
        return kBackupRefused;
    const std::string file = g_refusedFile;
    for (int i = 0; i < rows; ++i) {
        const char* v = list[i].value;
        if (!v || !v[0])
            continue;
        if (strlen(v) > static_cast<size_t>(table[i].maxLength)) {
            fileRefused(file.c_str(), table[i].key, ZUG_REFUSED_LENGTH, 0, table[i].maxLength);
            return kBackupRefused;
        }
        ZugFieldRule one[2] = {table[i].rule, kRuleEnd};
        one[0].value.text = v;
        one[0].kind = ZUG_RULE_TEXT;
        if (PRMCheck_inpdata(one) != 0) {
            const ZugRefusal r = PRMCheck_refusal();
            fileRefused(file.c_str(), table[i].key, r.reason, r.cls, table[i].maxLength);
            return kBackupRefused;
        }
    }
    return 0;
}

ZugFileRefusal PRMCheck_fileRefusal(void) { return g_fileRefusal; }

int PRMCheck_envfile(const char* path)
{
    int lang = 0;
    std::vector<ZugFileRule> table;
    std::vector<zu_def_key> pairs;
    Block block;
    if (openUpload(path, "zu_bkenv.def", envTable, lang, table, pairs, block) != 0)
        return kBackupRefused;
    std::vector<ZugKeyValue> list = keyValues(pairs);
    // A split size of 0 (no splitting) stands outside the size range but is
    // kept: the rule is tested with 64 and the upload keeps its own text.
    for (ZugKeyValue& kv : list)
        if (kv.value && strcmp(kv.key, "MailPartial") == 0 && atoi(kv.value) == 0)
            kv.value = "64";
    if (PRMCheck_filedata(list.data(), table.data(), static_cast<int>(table.size())) != 0) {
        removeUpload(path);
        return kBackupRefused;
    }
    return ZU_WriteDefaultFile(nullptr, path, 1, pairs.data(), static_cast<int>(pairs.size())) == 0 ? 0 : kBackupRefused;
}

int PRMCheck_custfile(const char* path)
{
    int lang = 0;
    std::vector<ZugFileRule> table;
    std::vector<zu_def_key> pairs;
    Block block;
    if (openUpload(path, "zu_bkcus.def", custTable, lang, table, pairs, block) != 0)
        return kBackupRefused;
    // Trim through the customer form, as the web form's own texts are.
    ZugCustomerForm form {};
    char* base = reinterpret_cast<char*>(&form);
    const std::vector<Trimmed> trimmed = trimmedKeys(lang);
    auto valueOf = [&pairs](const char* key) -> char** {
        for (zu_def_key& p : pairs)
            if (strcmp(p.key, key) == 0)
                return &p.value;
        return nullptr;
    };
    for (const Trimmed& t : trimmed) {
        char** v = valueOf(t.key);
        if (!v || !*v)
            continue;
        if (strlen(*v) + 1 > t.room) {
            fileRefused(path, t.key, ZUG_REFUSED_LENGTH, 0, static_cast<int32_t>(t.room - 1));
            removeUpload(path);
            return kBackupRefused;
        }
        memcpy(base + t.offset, *v, strlen(*v) + 1);
    }
    PRMCheck_cust_deletespace(&form, lang);
    // A trimmed text is never longer than its value, so it goes back in place.
    for (const Trimmed& t : trimmed) {
        char** v = valueOf(t.key);
        if (v && *v)
            memcpy(*v, base + t.offset, strlen(base + t.offset) + 1);
    }
    const std::vector<ZugKeyValue> list = keyValues(pairs);
    if (PRMCheck_filedata(list.data(), table.data(), static_cast<int>(table.size())) != 0) {
        removeUpload(path);
        return kBackupRefused;
    }
    // Values trimmed to nothing are not written.
    for (zu_def_key& p : pairs)
        if (p.value && !p.value[0])
            p.value = nullptr;
    return ZU_WriteDefaultFile(nullptr, path, 1, pairs.data(), static_cast<int>(pairs.size())) == 0 ? 0 : kBackupRefused;
}

int PRMCheck_import(const char* envPath, const char* custPath, int32_t importFlag, int32_t secondFlag)
{
    if (importFlag != 0 && importFlag != 1)
        return kBackupRefused;
    if (importFlag == 1 && secondFlag != 0 && secondFlag != 1)
        return kBackupRefused;
    if (envPath && envPath[0] && PRMCheck_envfile(envPath) != 0)
        return kBackupRefused;
    if (custPath && custPath[0])
        return PRMCheck_custfile(custPath) == 0 ? 0 : kBackupRefused;
    return 0;
}

int PRMCheck_autoregist(int32_t kind, const ZugConnectForm* request, const char* envPath, const char* custPath,
                        int32_t flag)
{
    if (PRMCheck_connect(kind, request) != 0 || PRMCheck_custfile(custPath) != 0 || PRMCheck_envfile(envPath) != 0)
        return kBackupRefused;
    return flag == 0 || flag == 1 ? 0 : kBackupRefused;
}

} // extern "C"
