// The error window of the web interface: the failure logged, its message
// made display text, the page the window's button leads back to, and the
// page written through the template engine.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugSupport.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace sp::remote::zug {

int readMachineId(char* out)
{
    out[0] = '\0';
    char dir[512];
    const int d = ZU_GetDirectory(1, sizeof dir, dir);
    if (d == 5)
        snprintf(dir, sizeof dir, "/opt/zumra/gui/file/");
    else if (d != 0)
        return d < 0 ? d : -200;
    const std::string file = std::string(dir) + "ZUG_MachineID.def";
    const int rc = GetDefFileData(file.c_str(), "DevEnv", "MachineID", 41, out);
    if (rc == -201 || rc == -203) {
        out[0] = '\0';
        return 0;
    }
    return rc;
}

// "\n" (backslash and n) made "<BR>"; false when it does not fit `size`.
bool lineBreaks(const char* in, int size, char* out)
{
    return ReplaceStr(in, "\\n", "<BR>", size, out) == 0;
}

} // namespace sp::remote::zug

extern "C" {

int DispErrMsg(const char* key, char** params, int32_t count, int32_t kind, const char* function, int32_t loginKey,
               int32_t addrFlag)
{
    char devid[41];
    if (readMachineId(devid) != 0)
        return -200;
    const char* fn = function ? function : "DispErrMsg";
    {
        ZugLogRecord r {};
        r.key = key;
        r.level = 'E';
        snprintf(r.component, sizeof r.component, "ZUSGUI");
        snprintf(r.function, sizeof r.function, "%s", fn);
        std::vector<char*> p(static_cast<size_t>(count > 0 ? count : 0) + 1, nullptr);
        for (int i = 0; i < count; ++i)
            p[static_cast<size_t>(i)] = params[i];
        ZUG_WriteLog(&r, p.data());
    }
    char text[1024];
    if (SetMessage(key, params, count, sizeof text, text) != 0)
        return -200;
    if (create_CGI_Buf(4) != 0) {
        free_CGI_Buf(4);
        return -200;
    }
    struct Slots {
        ~Slots() { free_CGI_Buf(4); }
    } slots;
    char escaped[1024];
    CnvDispData(text, sizeof escaped, escaped);
    if (!lineBreaks(escaped, 1024, CGI_Buf[1]))
        snprintf(CGI_Buf[1], 1024, "%s", escaped);
    int loginFlag = 0, winFlag = 0;
    if (!loginFlags(loginFlag, winFlag))
        return -200;
    if (kind == 99 && winFlag == 1)
        kind = 98;
    std::string link;
    static ZugCustomerForm form;   // its fields stay in slots 4-19 for the page
    static char rgstBuf[16], chgBuf[2];
    if (loginFlag == 0 && loginKey == 0) {
        link = fmt("%s?", "ZUG_LoginMain.cgi");
    } else {
        if (kind == 6) {
            link = fmt("%s?%s%s", "ZUG_Frame.cgi", "WinName=", "Restore");
        } else if (kind == 5) {
            const int c = call_APICommunicate(devid[0] ? devid : nullptr, 0x2000c, nullptr);
            if (c < 0 || c > 5)
                return -200;
            link = fmt("%s?%s%s", "ZUG_Frame.cgi", "WinName=", c == 0 ? "EnvInt" : (c == 1 ? "EnvMail" : "EnvPtoP"));
            char back[9] = {0};
            const int rc = CGIPrmSrch(cgi_prm, "BackFlag=", sizeof back, back);
            if (rc == 0 && back[0] && strcmp(back, "Menu_Ope") != 0 && strcmp(back, "Menu_Stp") != 0)
                return -200;
            if (rc != 0)
                back[0] = '\0';
            link += fmt("&%s%s", "BackFlag=", back);
        } else if (kind == 2) {
            link = "ZUG_Frame.cgi";
        } else if (kind == -1) {
            link = fmt("%s?", "ZUG_Main.cgi");
        } else if (kind == -2) {
            link = fmt("%s?%s%s&%s1&%s%s", "ZUG_Frame.cgi", "WinName=", "CEInit", "CEFlag=", "InitFlag=", "CE");
        }
        if (kind < 0 || kind == 5 || kind == 6)
            link += fmt("&%s%d", "LoginKey=", loginKey);
    }
    if (kind == 2) {
        const int lang = CheckLang(ZUG_DEFLINK);
        if (lang < 0)
            return -200;
        memset(&form, 0, sizeof form);
        // A refused form is shown as it was typed, so that it can be mended.
        Get_CGIParamCust(&form, lang, 0);
        Set_CustData(&form);
        snprintf(CGI_Buf[3], 1024, "%d", loginKey);
        char flag[4] = {0};
        const int rc = CGIPrmSrch(cgi_prm, "RgstFlag=", sizeof flag, flag);
        if (rc == 0 && flag[0] && strcmp(flag, "New") != 0 && strcmp(flag, "Up") != 0) {
            for (int i = 4; i <= 19; ++i)
                CGI_Buf[i] = nullptr;
            return -200;
        }
        snprintf(rgstBuf, sizeof rgstBuf, "%s", rc == 0 ? flag : "");
        snprintf(chgBuf, sizeof chgBuf, "%d", addrFlag ? 1 : 0);
        CGI_Buf[20] = rgstBuf;
        CGI_Buf[21] = chgBuf;
    } else {
        for (int i = 4; i <= 19; ++i)
            CGI_Buf[i] = nullptr;
        if (!link.empty() && link.back() != '?')
            link += "&";
        link += fmt("%s%d", "ChgAddrFlag=", addrFlag ? 1 : 0);
    }
    snprintf(CGI_Buf[0], 1024, "%s", link.c_str());
    snprintf(CGI_Buf[2], 1024, "%d", kind);
    TplMain(ZUG_TPLDIR "ZUG_ErrWin.tpl");
    for (int i = 4; i <= 21; ++i)
        CGI_Buf[i] = nullptr;
    // The customer's personal data goes after every window but the
    // customer form's own and the main window's, when the connection file
    // asks for it.
    if (kind != 2 && kind != -1)
        Delete_PersonalInfo(devid, 0);
    return 0;
}

} // extern "C"
