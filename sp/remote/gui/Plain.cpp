// A page that needs no login (the login-error, URL-error and not-logged-in
// pages): its template, ZUG_PAGE_TPL, shows what the request hands over.
// The login-error page's message ("LoginErr=") is slot 1; a request
// without one (a bookmark, a page typed by hand) shows the message of a
// missing login.
#include "GuiPage.h"

using namespace sp::remote::gui;

namespace {

int body(int32_t)
{
    std::string message = param("LoginErr");
    if (message.empty()) {
        char* none[1] = {nullptr};
        char text[1024] = {0};
        if (SetMessage("ZUG_1123", none, 0, sizeof text, text) == 0)
            message = text;
    }
    slot(1, message);
    return page(ZUG_PAGE_TPL);
}

} // namespace

int main(int argc, char** argv) { return runPage(argc, argv, 0, body); }
