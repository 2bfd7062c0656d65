// What the web interface's CGI programs share.

#include "GuiPage.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/RootPath.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugWebGui.h"

namespace sp::remote::gui {

namespace {
bool g_multipart = false;
} // namespace

bool multipart() { return g_multipart; }

bool readParams()
{
    const char* type = getenv("CONTENT_TYPE");
    const char* method = getenv("REQUEST_METHOD");
    g_multipart = type && method && strcmp(method, "POST") == 0 && strncmp(type, "multipart/form-data", 19) == 0;
    if (g_multipart) {
        const char* length = getenv("CONTENT_LENGTH");
        char* end = nullptr;
        const long n = length ? strtol(length, &end, 10) : -1;
        if (n > 0 && n <= kUploadMax && *end == '\0' && CGIGetPrmLarge() == 0)
            return true;
        g_multipart = false;
        cgi_prm_buf[0] = '\0';
        cgi_prm = cgi_prm_buf;
        return false;
    }
    if (CGIGetPrm(0, 0) != 0) {
        cgi_prm_buf[0] = '\0';
        cgi_prm = cgi_prm_buf;
    }
    return true;
}

bool upload(const char* name, const std::string& path)
{
    const std::string part = std::string(name) + "=";
    struct stat st {};
    const std::string file = sp::platform::rootPath(path);
    if (!g_multipart || GetCGIMultiFile(part.c_str(), path.c_str()) != 0 || ::stat(file.c_str(), &st) != 0 ||
        st.st_size == 0) {
        ::unlink(file.c_str());
        return false;
    }
    return true;
}

std::string param(const char* name)
{
    std::vector<char> raw(ZUG_CGI_PRM_SIZE), text(ZUG_CGI_PRM_SIZE);
    const std::string key = std::string(name) + "=";
    if (g_multipart) {
        if (GetCGIMultiData(key.c_str(), static_cast<int>(raw.size()), raw.data()) != 0)
            return "";
        return raw.data();
    }
    if (!cgi_prm || CGIPrmSrch(cgi_prm, key.c_str(), static_cast<int>(raw.size()), raw.data()) != 0)
        return "";
    if (CnvCGIParamToText(raw.data(), static_cast<int>(text.size()), text.data()) != 0)
        return "";
    return text.data();
}

bool checkPage(int32_t mode, int32_t& key)
{
    char num[16] = {0};
    key = 0;
    if (g_multipart ? GetCGIMultiDataNum("LoginKey=", sizeof num, num) == 0
                    : cgi_prm && CGIPrmSrchNum(cgi_prm, "LoginKey=", sizeof num, num) == 0)
        key = static_cast<int32_t>(strtol(num, nullptr, 10));
    int32_t newKey = key;
    void* record[3] = {&mode, &key, &newKey};
    // A form's parts are not parameters whose page key the check renews:
    // the check does not see them.
    char* const held = cgi_prm;
    if (g_multipart)
        cgi_prm = nullptr;
    const int rc = call_APICommunicate(nullptr, 0x2000b, record);
    cgi_prm = held;
    if (rc != 0) {
        // -205 and the like: the check itself could not run.
        if (rc != -1 && rc != -209 && rc != -210)
            ZUG_DispLoginErr("ZUG_1123");
        return false;
    }
    key = newKey;
    return true;
}

int runPage(int argc, char** argv, int32_t mode, int (*body)(int32_t key))
{
    // The web server always sets GATEWAY_INTERFACE; a person at a shell
    // does not. (A query without "=" may reach a CGI program as arguments:
    // those are not options of a shell and are left to the page.)
    if (argc >= 2 && !getenv("GATEWAY_INTERFACE")) {
        const char* slash = strrchr(argv[0], '/');
        const char* name = slash ? slash + 1 : argv[0];
        if (strcmp(argv[1], "--help") == 0) {
            printf("Usage: %s\n"
                   "A page of the remote support web interface: the web server runs it as a CGI program\n"
                   "(GATEWAY_INTERFACE, QUERY_STRING, the session cookie); it takes no options.\n",
                   name);
            return 0;
        }
        fprintf(stderr, "%s: unknown option %s (a CGI program of the web interface; see --help)\n", name, argv[1]);
        return 2;
    }
    // A form too large to read carries no page key: the check refuses it.
    readParams();
    int32_t key = 0;
    if (!checkPage(mode, key))
        return 0;
    slot(kMainKeySlot, std::to_string(key));
    body(key);
    return 0;
}

std::string machineId()
{
    char id[41] = {0};
    return sp::remote::zug::readMachineId(id) == 0 ? id : "";
}

void slot(int n, const std::string& text, bool escape)
{
    if (n < 0 || n >= 32)
        return;
    if (!CGI_Buf[n])
        CGI_Buf[n] = static_cast<char*>(calloc(1024, 1));
    if (!CGI_Buf[n])
        return;
    if (escape)
        CnvDispData(text.c_str(), 1024, CGI_Buf[n]);
    else
        snprintf(CGI_Buf[n], 1024, "%s", text.c_str());
}

void fieldSlot(int n, const std::string& value)
{
    slot(n, value);
    if (n < 0 || n >= 32 || !CGI_Buf[n])
        return;
    char kept[1024];
    if (ReplaceStr(CGI_Buf[n], "&nbsp;", " ", sizeof kept, kept) == 0)
        snprintf(CGI_Buf[n], 1024, "%s", kept);
}

std::string refusalWords(int32_t reason, int32_t cls)
{
    const char* why = "is not accepted";
    switch (reason) {
    case ZUG_REFUSED_EMPTY: why = "is required"; break;
    case ZUG_REFUSED_LENGTH: why = "is missing or too long"; break;
    case ZUG_REFUSED_RANGE: why = "is out of range"; break;
    case ZUG_REFUSED_NUMBER: why = "takes a whole number only"; break;
    case ZUG_REFUSED_CHARS:
        switch (cls) {
        case 1: why = "takes letters, digits, signs and blanks only"; break;
        case 2: why = "takes digits and hyphens only"; break;
        case 3: why = "takes a country code of capital letters only"; break;
        case 4: why = "takes digits and signs only, no letters or blanks"; break;
        case 5: why = "takes one mail address (name@domain, no blanks or ( ) : ; < > [ ] \\)"; break;
        case 6: why = "takes full-width characters only"; break;
        case 7: why = "takes full-width kana only"; break;
        case 8: why = "takes letters and digits only"; break;
        case 9: why = "takes a host name or address only"; break;
        default: break;
        }
        break;
    default: break;
    }
    return why;
}

void backToForm(const std::string& program, const std::string& winName, const std::vector<std::string>& typed)
{
    slot(kBackFormSlot, program);
    slot(kBackFormSlot + 1, winName);
    for (size_t i = 0; i < typed.size() && kBackFormSlot + 2 + i < 32; ++i)
        fieldSlot(kBackFormSlot + 2 + static_cast<int>(i), typed[i]);
}

int page(const char* name)
{
    const std::string path = std::string(ZUG_TPLDIR) + name;
    const int rc = TplMain(path.c_str());
    free_CGI_Buf(32);
    if (rc != 0) {
        const char* body = "<html><body><p id=\"pagefail\">The page could not be made.</p></body></html>\n";
        printf("Status: 500 Internal Server Error\nContent-type: text/html\nCache-Control: no-store\n"
               "Content-length: %zu\n\n%s", strlen(body), body);
        fflush(stdout);
    }
    return 0;
}

} // namespace sp::remote::gui
