// Log-out: ends the login of this browser session, then hands over to the
// web server's sign-out.
#include "GuiPage.h"

using namespace sp::remote::gui;

namespace {

int body(int32_t)
{
    char id[41] = {0};
    if (Get_SessionID(nullptr, id, nullptr) == 0) {
        void* record[1] = {id};
        call_APICommunicate(nullptr, 0x20020, record);
    }
    ZUG_DispRedirect("/signout.cgi");
    return 0;
}

} // namespace

int main(int argc, char** argv) { return runPage(argc, argv, 1, body); }
