// A page that needs no login (the login-error, URL-error and not-logged-in
// pages): its template, ZUG_PAGE_TPL, shows what the request hands over.
#include "GuiPage.h"

using namespace sp::remote::gui;

namespace {

int body(int32_t)
{
    return page(ZUG_PAGE_TPL);
}

} // namespace

int main() { return runPage(0, body); }
