// How far a long operation has come: the progress record of the process
// that asked for it ("Id=", its process id), in percent. The page is
// polled, not asked for by the user: it neither renews the page key nor
// counts as activity for the idle time-out.
#include <stdlib.h>

#include "GuiPage.h"
#include "remote/service/ZuProgress.h"

using namespace sp::remote::gui;

namespace {

int body(int32_t key)
{
    char num[16] = {0};
    const long id = cgi_prm && CGIPrmSrchNum(cgi_prm, "Id=", 10, num) == 0 ? strtol(num, nullptr, 10) : 0;
    if (id <= 0) {
        char what[] = "Id";
        char* one[1] = {what};
        DispErrMsg("ZUG_1121", one, 1, -1, "ZUG_Progress", key, 0);
        return 0;
    }
    const int percent = ZU_GetProgress(static_cast<int>(id));
    slot(0, std::to_string(key));
    slot(1, std::to_string(id));
    slot(2, percent < 0 ? "" : std::to_string(percent > 100 ? 100 : percent));
    slot(3, percent < 0 ? "unknown" : (percent >= 100 ? "done" : "running"));
    // Polled again while it runs.
    slot(4, percent >= 0 && percent < 100 ? "2" : "", false);
    return page("ZUG_Progress.tpl");
}

} // namespace

int main(int argc, char** argv) { return runPage(argc, argv, 0, body); }
