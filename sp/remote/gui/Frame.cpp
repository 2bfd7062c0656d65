// The settings window: the customer data, the mail settings and the
// S/MIME certificate, each shown, checked and stored.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <utility>
#include <vector>

#include "GuiPage.h"
#include "platform/RootPath.h"
#include "remote/gateway/ZugDefLang.h"
#include "remote/gateway/ZugWebCheck.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::gui;

namespace {

// Form fields, their keys in the customer file and their labels on the page.
struct Field {
    const char* param;
    const char* key;
    const char* label;
};
const Field kFields[16] = {
    {"Comp", "Com", "Company"},          {"CompKana", "CoK", "Company reading"},
    {"Dvsn", "Sec", "Division"},         {"Addres", "Adr", "Address"},
    {"Buil", "Bui", "Building"},         {"AdminName", "Adm", "Administrator"},
    {"AdminKana", "AdK", "Administrator reading"}, {"Email", "Aml", "Mail address"},
    {"PostNo", "PCd", "Post code"},      {"Tel", "Tel", "Telephone"},
    {"Fax", "Fax", "Fax"},               {"Uniq", "Uni", "Unique name"},
    {"Country", nullptr, "Country"},     {"Place", "UAd", "Place"},
    {"BuilName", "UBu", "Building name"}, {"CEEmail", "OMl", "Engineer mail"}};

// The mail settings form's fields (and the kept settings its check reads)
// with their labels on the page.
struct MailField {
    const char* param;
    const char* label;
};
const MailField kMailFields[] = {{"MailSvr", "Mail server"},
                                 {"MailTo", "Destination address"},
                                 {"MailFrom", "Sender address"},
                                 {"MailTimeout", "Time-out"},
                                 {"MailRetry", "Retries"},
                                 {"MailRetryTerm", "Retry interval"},
                                 {"NetProtocol", "Network protocol setting"}};

// Which field of a refused form broke which rule, as the error window says
// it: "Mail address takes one mail address (...)". fields gives the labels
// of the form's parameters.
template <typename F, size_t N>
std::string refusedField(const ZugRefusal& r, const F (&fields)[N])
{
    std::string label = "a field";
    for (const F& f : fields)
        if (r.field && strcmp(r.field, f.param) == 0)
            label = f.label;
    const std::string why = refusalWords(r.reason, r.cls);
    return label + " " + why;
}

std::string customerFile()
{
    char path[512] = {0};
    return ZUG_GetCustFileName(path) == 0 ? path : "";
}

// The customer's sections as the service library reads them: the one of
// the current language ("<id>_JP" or "<id>_ENG"), else the plain device
// identifier. Empty when the language is not known.
std::vector<std::string> sections(const std::string& id)
{
    char langCat[160] = {0};
    if (id.size() > 100 || ZU_GetCategoryFromLang(id.c_str(), langCat) != 0)
        return {};
    return {langCat, id};
}

// The customer's entry as the service library reads it: the first of
// its sections that the file holds; key -> value.
std::map<std::string, std::string> storedEntry(const std::string& file, const std::string& id)
{
    std::map<std::string, std::string> entry;
    zu_def_key table[36];
    memcpy(table, ZU_Regist_Key_Table, sizeof table);
    char* buf = nullptr;
    int rc = 5;
    for (const std::string& s : sections(id))
        if (rc == 5)
            rc = ZU_ReadDefaultFile(s.c_str(), file.c_str(), 1, table, 36, &buf);
    if (rc == 0)
        for (const zu_def_key& k : table)
            if (k.value)
                entry[k.key] = k.value;
    free(buf);
    return entry;
}

// Stores the checked form under the settings semaphore, in the section
// the service library's setting CustLangFlag names (the language section
// with 1, else the plain identifier), the entry's other keys kept. 0 or a
// code.
int store(const std::string& id, int lang)
{
    const std::string file = customerFile();
    if (file.empty() || id.empty())
        return -200;
    std::vector<std::string> typed(16);
    const char* values[36] = {nullptr};
    for (size_t i = 0; i < 16; ++i) {
        const Field& f = kFields[i];
        // The country is not kept; kana fields only with Japanese forms.
        if (!f.key || (lang != 0 && (strcmp(f.param, "CompKana") == 0 || strcmp(f.param, "AdminKana") == 0)))
            continue;
        typed[i] = param(f.param);
        for (int k = 0; k < 36; ++k)
            if (strcmp(ZU_Regist_Key_Table[k].key, f.key) == 0)
                values[k] = typed[i].c_str();
    }
    int semid = -1;
    if (set_SemLock(&semid, 108, ZUG_KEYFILE) != 0)
        return -200;
    const int rc = ZUG_StoreCustKeys(id.c_str(), file.c_str(), values);
    Unlock_Sem(semid);
    return rc;
}

void showError(const char* msgKey, int32_t kind, int32_t key, const std::string& param = "")
{
    std::string p = param;
    char* one[1] = {p.data()};
    // A window whose return link cannot be made (kind 5 without a known
    // connection kind) leads back to the main window instead.
    if (DispErrMsg(msgKey, one, param.empty() ? 0 : 1, kind, "ZUG_Frame", key, 0) != 0 && kind != -1)
        DispErrMsg(msgKey, one, param.empty() ? 0 : 1, -1, "ZUG_Frame", key, 0);
}

// A form's whole number; false when it is not one.
bool number(const char* name, int32_t& out)
{
    const std::string v = param(name);
    char* end = nullptr;
    errno = 0;
    const long n = strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || errno != 0 || n < -2147483647L || n > 2147483647L)
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

ZugFieldRule textRule(const char* text, int cls)
{
    ZugFieldRule r {};
    r.value.text = text;
    r.kind = ZUG_RULE_TEXT;
    r.required = 1;
    r.cls = cls;
    return r;
}

ZugFieldRule intRule(int32_t v, int32_t min, int32_t max)
{
    ZugFieldRule r {};
    r.value.number = v;
    r.kind = ZUG_RULE_INT;
    r.required = 1;
    r.range = 1;
    r.min = min;
    r.max = max;
    return r;
}

// The mail settings: server, destination and sender addresses, time-out,
// retries and retry interval. Read in this process, stored by the API
// daemon's settings event; a refused form shows the error window, whose
// return leads back here.
int mailWindow(int32_t key, const std::string& id)
{
    zu_env_gmail2 mail {};
    void* get[8] = {nullptr, nullptr, nullptr, &mail, nullptr, nullptr, nullptr, nullptr};
    int rc = call_APICommunicate(id.empty() ? nullptr : id.c_str(), 0x20003, get);
    if (rc != 0) {
        showError("ZUG_0307", -1, key, std::to_string(rc));
        return 0;
    }
    std::string server = mail.mail_svr ? mail.mail_svr : "", to = mail.mail_to ? mail.mail_to : "",
                from = mail.mail_from ? mail.mail_from : "";
    int32_t timeout = mail.mail_timeout, retry = mail.mail_retry, term = mail.mail_retry_term;
    // The numbers as the form shows them: what was typed when the form
    // comes back from its error window ("Typed=1"), else the stored ones.
    std::string shown[3] = {std::to_string(timeout), std::to_string(retry), std::to_string(term)};
    const bool saving = param("WinName") == "EnvMailSave";
    if (saving || param("Typed") == "1") {
        server = param("MailSvr");
        to = param("MailTo");
        from = param("MailFrom");
        shown[0] = param("MailTimeout");
        shown[1] = param("MailRetry");
        shown[2] = param("MailRetryTerm");
    }
    if (saving) {
        // Whatever refuses or fails below leads back to the form as typed.
        backToForm("ZUG_Frame.cgi", "EnvMail", {server, to, from, shown[0], shown[1], shown[2]});
        uint32_t protocol = 0;
        ZU_GetSchDefData(1, &protocol);
        ZugMailForm form {};
        snprintf(form.server, sizeof form.server, "%s", server.c_str());
        snprintf(form.from, sizeof form.from, "%s", from.c_str());
        form.netProtocol = static_cast<int32_t>(protocol);
        // The first refusal: an over-long text, a number that is none, then
        // the rules of the fields.
        ZugRefusal refused = {-1, ZUG_REFUSED_NONE, 0, nullptr};
        const std::pair<const char*, const std::string*> texts[] = {
            {"MailSvr", &server}, {"MailTo", &to}, {"MailFrom", &from}};
        for (const auto& t : texts)
            if (!refused.field && t.second->size() > 128)
                refused = {-1, ZUG_REFUSED_LENGTH, 0, t.first};
        // The numbers and their ranges, one table for the check and for the
        // refusal's words.
        const struct {
            const char* field;
            int32_t* value;
            int32_t min, max;
        } numbers[] = {{"MailTimeout", &timeout, 60, 3600}, {"MailRetry", &retry, 0, 99}, {"MailRetryTerm", &term, 1, 600}};
        for (const auto& n : numbers)
            if (!refused.field && !number(n.field, *n.value))
                refused = {-1, param(n.field).empty() ? ZUG_REFUSED_EMPTY : ZUG_REFUSED_NUMBER, 0, n.field};
        const ZugFieldRule rows[] = {textRule(to.c_str(), 5),
                                     intRule(timeout, numbers[0].min, numbers[0].max),
                                     intRule(retry, numbers[1].min, numbers[1].max),
                                     intRule(term, numbers[2].min, numbers[2].max),
                                     {{nullptr}, 0, 0, ZUG_RULE_END, nullptr, 0, 0, 0}};
        static const char* const kRowFields[] = {"MailTo", "MailTimeout", "MailRetry", "MailRetryTerm"};
        bool bad = refused.field != nullptr;
        if (!bad && (PRMCheck_maildata(2, &form) != 0 || PRMCheck_named(rows, kRowFields, 4) != 0)) {
            bad = true;
            refused = PRMCheck_refusal();
        }
        if (bad) {
            std::string why = refusedField(refused, kMailFields);
            for (const auto& n : numbers)
                if (refused.reason == ZUG_REFUSED_RANGE && refused.field && strcmp(refused.field, n.field) == 0)
                    why += " (" + std::to_string(n.min) + " to " + std::to_string(n.max) + ")";
            showError("ZUG_0306", 5, key, why);
            return 0;
        }
        // The settings are stored by the API daemon's settings event: one
        // that does not run is said at once, not after the event's wait.
        if (GetProcID("ZUG_APIDaemon", nullptr) < 0) {
            showError("ZUG_0308", 5, key);
            return 0;
        }
        mail.mail_svr = server.data();
        mail.mail_to = to.data();
        mail.mail_from = from.data();
        mail.mail_timeout = static_cast<uint16_t>(timeout);
        mail.mail_retry = static_cast<uint16_t>(retry);
        mail.mail_retry_term = static_cast<uint16_t>(term);
        void* set[8] = {nullptr, nullptr, nullptr, &mail, nullptr, nullptr, nullptr, nullptr};
        rc = call_APICommunicate(id.empty() ? nullptr : id.c_str(), 0x11, set);
        if (rc != 0) {
            showError("ZUG_0307", 5, key, std::to_string(rc));
            return 0;
        }
        slot(2, "stored");
        shown[0] = std::to_string(timeout);
        shown[1] = std::to_string(retry);
        shown[2] = std::to_string(term);
    }
    slot(0, std::to_string(key));
    fieldSlot(4, server);
    fieldSlot(5, to);
    fieldSlot(6, from);
    for (int i = 0; i < 3; ++i)
        fieldSlot(7 + i, shown[i]);
    return page("ZUG_FrameMail.tpl");
}

// The S/MIME certificate: an uploaded file ("CertFile") is verified
// against the authorities and, when it differs from the one in use,
// installed as the other generation. The upload lives in the certificate
// work file only while it is checked.
int certWindow(int32_t key)
{
    if (param("WinName") == "CertSave") {
        char dir[512] = {0};
        if (ZU_GetDirectory(2, sizeof dir, dir) != 0 || !dir[0])
            snprintf(dir, sizeof dir, "/var/tmp/zumra/");
        std::string work = dir;
        if (work.back() != '/')
            work += '/';
        sp::platform::makeDirs(sp::platform::rootPath(work), 0700);
        const std::string workDir = work;
        work += "CertFile.wk";
        // A refusal leads back to the certificate form.
        backToForm("ZUG_Frame.cgi", "Cert");
        if (!upload("CertFile", work)) {
            showError("ZUG_0314", -1, key);
            return 0;
        }
        // Without the authority file nothing can verify (the store's
        // locations do not load): say so rather than a general failure.
        struct stat cac {};
        const bool noAuthorities = ::stat(sp::platform::rootPath(ZUG_CAC_DEF).c_str(), &cac) != 0;
        int rc = Verify_Cert(work.c_str());
        const bool verified = rc >= 0;
        if (rc == 0)
            rc = ZUG_InstallCert(work.c_str()) == 0 ? 0 : -200;
        Remove_CertWKFile(workDir.c_str());
        if (rc < 0) {
            if (!verified && rc == -200 && noAuthorities) {
                std::string code = std::to_string(rc), file = ZUG_CAC_DEF;
                char* two[2] = {code.data(), file.data()};
                DispErrMsg("ZUG_0310", two, 2, -1, "ZUG_Frame", key, 0);
                return 0;
            }
            showError(rc == -233 ? "ZUG_0303" : (rc == -234 ? "ZUG_0304" : "ZUG_0305"), -1, key, std::to_string(rc));
            return 0;
        }
        slot(2, rc == 11 ? "in use" : "installed", false);
    }
    slot(0, std::to_string(key));
    return page("ZUG_FrameCert.tpl");
}

int body(int32_t key)
{
    const std::string id = machineId();
    const std::string win = param("WinName");
    if (win == "EnvMail" || win == "EnvMailSave")
        return mailWindow(key, id);
    if (win == "Cert" || win == "CertSave")
        return certWindow(key);
    int lang = CheckLang(ZUG_DEFLINK);
    if (lang < 0)
        lang = 1;
    if (param("WinName") == "CustSave") {
        ZugCustomerForm form {};
        if (Get_CGIParamCust(&form, lang, 0) != 0) {
            std::string why = refusedField(PRMCheck_refusal(), kFields);
            char* one[1] = {why.data()};
            DispErrMsg("ZUG_0196", one, 1, 2, "ZUG_Frame", key, 0);
            return 0;
        }
        const int rc = store(id, lang);
        if (rc != 0) {
            std::string code = std::to_string(rc);
            char* one[1] = {code.data()};
            DispErrMsg("ZUG_0150", one, 1, -1, "ZUG_Frame", key, 0);
            return 0;
        }
        slot(2, "stored");
    }
    // Back from the refused form's error window ("Typed=1"): the form shows
    // what was typed, not what is stored. The window carried each value as
    // it displayed it, its blanks as non-breaking ones: they are blanks again.
    const bool typed = param("WinName") == "Cust" && param("Typed") == "1";
    const std::map<std::string, std::string> stored = typed ? std::map<std::string, std::string>()
                                                            : storedEntry(customerFile(), id);
    for (int i = 0; i < 16; ++i) {
        char value[1024] = {0};
        if (typed) {
            std::string v = param(kFields[i].param);
            for (size_t at; (at = v.find("\xc2\xa0")) != std::string::npos;)
                v.replace(at, 2, " ");
            snprintf(value, sizeof value, "%s", v.c_str());
        } else if (kFields[i].key)
            snprintf(value, sizeof value, "%s", stored.count(kFields[i].key) ? stored.at(kFields[i].key).c_str() : "");
        else
            snprintf(value, sizeof value, "%s", param(kFields[i].param).empty() ? "JP" : param(kFields[i].param).c_str());
        fieldSlot(4 + i, value);
    }
    slot(0, std::to_string(key));
    slot(1, lang == 1 ? "1" : "0");
    return page("ZUG_Frame.tpl");
}

} // namespace

int main(int argc, char** argv) { return runPage(argc, argv, 1, body); }
