// The customer definition file of the gateway: the import of a customer
// information file into a device's section, the restore of customer or
// environment settings from a backup, and the customer form of the web
// interface between the request parameters and the page buffers.

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug;
using sp::remote::zu::real;

namespace {

constexpr int kCustomerKeys = 36;
// A backup of settings or customer data is a few dozen short lines.
constexpr off_t kMaxBackup = 1024 * 1024;

int keyIndex(const char* key)
{
    for (int i = 0; i < kCustomerKeys; ++i)
        if (strcmp(ZU_Regist_Key_Table[i].key, key) == 0)
            return i;
    return -1;
}

// The value of one key anywhere in a file (the last line naming it), into
// `out`; false when the file has none or cannot be read.
bool keyAnywhere(const char* path, const char* key, std::string& out)
{
    zu_def_key k[1] = {{key, nullptr}};
    char* buf = nullptr;
    if (ZU_ReadDefaultFile(nullptr, path, 1, k, 1, &buf) != 0)
        return false;
    const bool found = k[0].value != nullptr;
    if (found)
        out = k[0].value;
    free(buf);
    return found;
}

struct Freed {
    char* p = nullptr;
    ~Freed() { free(p); }
};

// One field of the customer form: its parameter, longest decoded value and
// page buffer slot.
struct FormField {
    size_t offset;
    size_t size;
    const char* param;
    int longest;
    int slot;
    bool kana;
};
#define ZUG_FORM(field, param, longest, slot, kana) \
    {offsetof(ZugCustomerForm, field), sizeof(ZugCustomerForm::field), param, longest, slot, kana}
const FormField kForm[16] = {
    ZUG_FORM(company, "Comp=", 60, 4, false),          ZUG_FORM(companyKana, "CompKana=", 80, 5, true),
    ZUG_FORM(division, "Dvsn=", 40, 6, false),         ZUG_FORM(address, "Addres=", 60, 7, false),
    ZUG_FORM(building, "Buil=", 40, 8, false),         ZUG_FORM(admin, "AdminName=", 40, 9, false),
    ZUG_FORM(adminKana, "AdminKana=", 40, 10, true),   ZUG_FORM(email, "Email=", 60, 11, false),
    ZUG_FORM(postNo, "PostNo=", 10, 12, false),        ZUG_FORM(tel, "Tel=", 20, 13, false),
    ZUG_FORM(fax, "Fax=", 20, 14, false),              ZUG_FORM(uniq, "Uniq=", 32, 15, false),
    ZUG_FORM(country, "Country=", 2, 16, false),       ZUG_FORM(place, "Place=", 60, 17, false),
    ZUG_FORM(buildName, "BuilName=", 40, 18, false),   ZUG_FORM(ceEmail, "CEEmail=", 60, 19, false),
};
#undef ZUG_FORM

// The connection kind stored for the connection bits of a settings read.
int connectionKind(int32_t bits)
{
    switch (bits) {
    case 1: return 0;
    case 257: return 1;
    case 32: return 2;
    case 544: return 3;
    case 288: return 4;
    case 800: return 5;
    default: return -1;
    }
}

} // namespace

extern "C" {

int ZUG_ImportCusInfo(const char* devid, const char* source, const char* dest, uint32_t flags)
{
    if (!devid || !dest || !pathExists(source))
        return -205;
    uint32_t custLang = 0;
    int rc = ZU_GetSchDefData(3, &custLang);
    if (rc != 0)
        return rc;
    // The source is read as a format-2 entry; bit 0x10000 converts it.
    zu_customer2 cust {};
    if ((rc = ZU_GetRegistInfo(devid, source, &cust, (flags & 0x10000u) | 2)) != 0)
        return rc;
    std::string cod = "EUC";
    if (!(flags & 0x10000u)) {
        std::string v;
        if (keyAnywhere(source, "Cod", v) && !v.empty())
            cod = v;
        if (cod != "EUC" && cod != "SJIS" && cod != "ASCII")
            return -1;
    }
    // New values of the import.
    std::string fresh[kCustomerKeys];
    bool given[kCustomerKeys] = {false};
    auto set = [&](const char* key, const std::string& value) {
        const int i = keyIndex(key);
        fresh[i] = value;
        given[i] = true;
    };
    set("Cod", cod);
    set("Fmt", (flags & ~0x10000u) == 1 ? "0x0001" : "0x0002");
    set("Uni", devid);
    set("SSv", cust.ssv && cust.ssv[0] == 1 ? "1" : "0");
    set("RSr", cust.rsr && cust.rsr[0] == 1 ? "1" : "0");
    const struct {
        const char* key;
        const char* value;
    } copied[] = {{"Com", cust.com}, {"CoK", cust.cok}, {"Sec", cust.sec}, {"Adr", cust.adr}, {"Bui", cust.bui},
                  {"Adm", cust.adm}, {"AdK", cust.adk}, {"Aml", cust.aml}, {"PCd", cust.pcd}, {"Tel", cust.tel},
                  {"Fax", cust.fax}, {"UAd", cust.uad}, {"UBu", cust.ubu}, {"SCo", cust.sco}, {"SSe", cust.sse},
                  {"SAd", cust.sad}, {"SBu", cust.sbu}, {"SAm", cust.sam}, {"SPC", cust.spc}, {"STe", cust.ste},
                  {"SDt", cust.sdt}, {"OMl", cust.oml}, {"FNo", cust.fno}, {"NoC", cust.noc}, {"MaL", cust.mal}};
    for (const auto& c : copied)
        if (c.value)
            set(c.key, c.value);
    ZU_GuiFree();
    const char* values[kCustomerKeys] = {nullptr};
    for (int i = 0; i < kCustomerKeys; ++i)
        if (given[i])
            values[i] = fresh[i].c_str();
    return ZUG_StoreCustKeys(devid, dest, values);
}

int ZUG_StoreCustKeys(const char* devid, const char* dest, const char* const values[36])
{
    if (!devid || !dest || !values)
        return -1;
    uint32_t custLang = 0;
    int rc = ZU_GetSchDefData(3, &custLang);
    if (rc != 0)
        return rc;
    char langCat[160] = {0};
    if (strlen(devid) > 100 || ZU_GetCategoryFromLang(devid, langCat) != 0)
        return -1;
    const std::string section = custLang == 1 ? langCat : devid;

    zu_def_key pairs[kCustomerKeys];
    memcpy(pairs, ZU_Regist_Key_Table, sizeof pairs);
    Freed stored;
    const bool destExists = pathExists(dest);
    if (destExists) {
        const int lang = CheckLang(ZUG_DEFLINK);
        if (lang < 0)
            return lang;
        if (Check_FileLang(lang, devid) == 10 && (rc = ZU_DelCatDataFromDefFile(dest, devid)) != 0)
            return rc;
        rc = ZU_ReadDefaultFile(langCat, dest, 1, pairs, kCustomerKeys, &stored.p);
        if (rc == 5)
            rc = ZU_ReadDefaultFile(devid, dest, 1, pairs, kCustomerKeys, &stored.p);
        if (rc != 0 && rc != 5)
            return rc;
    }
    for (int i = 0; i < kCustomerKeys; ++i)
        if (values[i])
            pairs[i].value = const_cast<char*>(values[i]);

    sp::remote::zu::SigtermBlock block;
    if (!block.ok())
        return -231;
    if (!destExists) {
        rc = ZU_WriteDefaultFile(section.c_str(), dest, 1, pairs, kCustomerKeys);
    } else {
        uint32_t sum = 0;
        rc = ZU_GetChecksumFromTextFile(dest, &sum);
        if (rc != 0 && rc != 5)
            return rc;
        if (rc == 0 && (rc = ZU_DeleteChecksum(dest, 256)) != 0)
            return rc;
        if (custLang == 1) {
            rc = ZU_DelCatDataFromDefFile(dest, devid);
        } else {
            const std::string jp = std::string(devid) + "_JP", en = std::string(devid) + "_ENG";
            rc = ZU_DelCatDataFromDefFile(dest, jp.c_str());
            if (rc == 0)
                rc = ZU_DelCatDataFromDefFile(dest, en.c_str());
        }
        if (rc == 0)
            rc = ZU_WriteDefaultFile2(section.c_str(), dest, 1, pairs, kCustomerKeys);
    }
    if (rc != 0)
        return rc;
    return ZU_WriteChecksum(dest, 256, 0);
}

int EnvRestore(const char* devid, uint32_t kind, const char* backup)
{
    char cust[512] = {0};
    if (ZUG_GetCustFileName(cust) != 0)
        return -200;
    struct stat st {};
    if (!backup || ::stat(real(backup).c_str(), &st) != 0)
        return -205;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxBackup)
        return -200;
    int rc = chg_lineCode(0, backup);
    if (rc != 0)
        return rc;
    if (kind == 0) {
        std::string cod;
        uint32_t flags = 0x10002;
        if (keyAnywhere(backup, "Cod", cod) && cod != "SJIS" && cod != "EUC") {
            if (cod != "ASCII")
                return -200;
            flags = 2;
        }
        void* record[3] = {const_cast<char*>(backup), cust, &flags};
        return call_APICommunicate(devid, 0x2000d, record) == 0 ? 0 : -200;
    }
    if (kind != 1)
        return 0;
    std::string model;
    if (!keyAnywhere(backup, "OpeModel", model))
        return -200;
    uint32_t flags = 1;
    rc = check_cntStat(backup);
    if (rc == -228)
        flags |= 2;
    else if (rc != 0)
        return -200;
    int32_t zero = 0;
    void* import[5] = {const_cast<char*>(backup), &zero, &flags, nullptr, nullptr};
    if ((rc = call_APICommunicate(devid, 0x2000f, import)) != 0)
        return rc;
    zu_env_gcmm gcmm {};
    zu_env_gbsc gbsc {};
    zu_env_ghttp http {};
    zu_env_gmail2 mail {};
    zu_schedule schedule {};
    zu_env_firm firm {};
    void* settings[8] = {&gcmm, &gbsc, &http, &mail, nullptr, &schedule, &firm, nullptr};
    if ((rc = call_APICommunicate(devid, 0x20003, settings)) != 0)
        return rc;
    // The texts of the settings read live in what the release frees, and the
    // settings-changed event still sends them: released last, on every path.
    struct Release {
        const char* devid;
        ~Release()
        {
            void* none[8] = {nullptr};
            call_APICommunicate(devid, 0x20002, none);
        }
    } release{devid};
    int32_t connection = connectionKind(gcmm.model);
    if (connection < 0)
        return -200;
    void* store[1] = {&connection};
    if (call_APICommunicate(devid, 0x2001c, store) != 0)
        return -200;
    if ((rc = call_APICommunicate(devid, 17, settings)) != 0)
        return rc;
    return 0;
}

int Get_CGIParamCust(ZugCustomerForm* form, int32_t mode, int32_t option)
{
    if (!form)
        return -200;
    char* base = reinterpret_cast<char*>(form);
    for (const FormField& f : kForm) {
        char* field = base + f.offset;
        if (f.kana && mode != 0) {
            field[0] = '\0';
            continue;
        }
        char raw[1024];
        if (CGIPrmSrch(cgi_prm, f.param, sizeof raw, raw) != 0 || CnvCGIParamToText(raw, f.longest + 1, field) != 0) {
            // The parameter's name without its "=", for the page that names it.
            static thread_local std::string name;
            name.assign(f.param, strlen(f.param) - 1);
            noteRefusal({-1, ZUG_REFUSED_LENGTH, 0, name.c_str()});
            return -200;
        }
    }
    return PRMCheck_custdata(form, mode, option);
}

int Set_CustData(ZugCustomerForm* form)
{
    if (!form)
        return -200;
    char* base = reinterpret_cast<char*>(form);
    for (const FormField& f : kForm) {
        char* field = base + f.offset;
        if (!field[0])
            continue;
        char escaped[1024];
        CnvDispData(field, sizeof escaped, escaped);
        memset(field, 0, f.size);
        snprintf(field, f.size, "%s", escaped);
        CGI_Buf[f.slot] = field;
    }
    return 0;
}

} // extern "C"
