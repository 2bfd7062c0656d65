// The login: takes the single login for this browser session and leads to
// the main window; another user holding it gets the forced-logout page.
// Built a second time as the forced logout (ZUG_FORCE_LOGOUT), which first
// ends the login of whoever holds it.
#include "GuiPage.h"

using namespace sp::remote::gui;

namespace {

int body(int32_t)
{
    ZugLoginRecord rec {};
    int rc = 0;
#ifdef ZUG_FORCE_LOGOUT
    rc = ZUG_ForceLogout();
#endif
    if (rc == 0)
        rc = Check_LoginInfo(param("Mode") == "CE" ? 1 : 0, "ZUG_LoginMain", &rec);
    if (rc == 0)
        DispMainWin(rec.windowKey, 0);
    else if (rc != -210)
        ZUG_DispLoginErr("ZUG_1123");
    return 0;
}

} // namespace

int main(int argc, char** argv) { return runPage(argc, argv, 1, body); }
