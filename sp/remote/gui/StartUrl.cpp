// First page after the web server's sign-in: checks the session cookie and
// leads on to the login.
#include "GuiPage.h"

using namespace sp::remote::gui;

namespace {

int body(int32_t)
{
    ZUG_DispRedirect("ZUG_LoginMain.cgi");
    return 0;
}

} // namespace

int main(int argc, char** argv) { return runPage(argc, argv, 1, body); }
