// The settings window: the customer data shown, checked and stored.
#include <string.h>

#include "GuiPage.h"
#include "remote/gateway/ZugDefLang.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::gui;

namespace {

// Form fields, their keys in the customer file and their page slots.
struct Field {
    const char* param;
    const char* key;
};
const Field kFields[16] = {{"Comp", "Com"},     {"CompKana", "CoK"}, {"Dvsn", "Sec"},    {"Addres", "Adr"},
                           {"Buil", "Bui"},     {"AdminName", "Adm"}, {"AdminKana", "AdK"}, {"Email", "Aml"},
                           {"PostNo", "PCd"},   {"Tel", "Tel"},       {"Fax", "Fax"},      {"Uniq", "Uni"},
                           {"Country", nullptr},  {"Place", "UAd"},     {"BuilName", "UBu"}, {"CEEmail", "OMl"}};

std::string customerFile()
{
    char path[512] = {0};
    return ZUG_GetCustFileName(path) == 0 ? path : "";
}

// The customer's section: the machine identifier and the customer language.
std::string section(const std::string& id)
{
    uint32_t lang = 0;
    ZU_GetSchDefData(3, &lang);
    return id + (lang == 1 ? "_ENG" : "_JP");
}

// Stores the checked form under the settings semaphore. 0 or a code.
int store(const std::string& id, int lang)
{
    const std::string file = customerFile();
    if (file.empty() || id.empty())
        return -200;
    int semid = -1;
    if (set_SemLock(&semid, 108, ZUG_KEYFILE) != 0)
        return -200;
    int rc = 0;
    for (const Field& f : kFields) {
        // The country is not kept; kana fields only with Japanese forms.
        if (!f.key || (lang != 0 && (strcmp(f.param, "CompKana") == 0 || strcmp(f.param, "AdminKana") == 0)))
            continue;
        if ((rc = SetDefFileData(file.c_str(), section(id).c_str(), f.key, param(f.param).c_str())) != 0)
            break;
    }
    if (rc == 0)
        rc = ZU_WriteChecksum(file.c_str(), 256, 0);
    Unlock_Sem(semid);
    return rc;
}

int body(int32_t key)
{
    const std::string id = machineId();
    int lang = CheckLang(ZUG_DEFLINK);
    if (lang < 0)
        lang = 1;
    if (param("WinName") == "CustSave") {
        ZugCustomerForm form {};
        if (Get_CGIParamCust(&form, lang, 0) != 0) {
            char* none[1] = {nullptr};
            DispErrMsg("ZUG_0196", none, 0, 2, "ZUG_Frame", key, 0);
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
    const std::string file = customerFile();
    for (int i = 0; i < 16; ++i) {
        char value[1024] = {0};
        if (kFields[i].key)
            GetDefFileData(file.c_str(), section(id).c_str(), kFields[i].key, sizeof value, value);
        else
            snprintf(value, sizeof value, "%s", param(kFields[i].param).empty() ? "JP" : param(kFields[i].param).c_str());
        fieldSlot(4 + i, value);
    }
    slot(0, std::to_string(key));
    slot(1, lang == 1 ? "1" : "0");
    return page("ZUG_Frame.tpl");
}

} // namespace

int main() { return runPage(1, body); }
