// Operations on the support agent: the connection test ("Kind=Connect"),
// the configuration ("Kind=Config", "Target=0" or 1) and the agent
// information ("Kind=AgentInfo").
#include <string.h>

#include "GuiPage.h"

using namespace sp::remote::gui;

namespace {

int body(int32_t key)
{
    char id[41] = {0};
    if (GetMachineId(id, -1, "ZUG_CGICall", key, 0) != 0)
        return 0;
    const std::string kind = param("Kind");
    std::string shown;
    if (kind == "Connect") {
        char out[1024] = {0};
        if (exec_Connect(id, "ZUG_CGICall", nullptr, sizeof out, out) == 0) {
            char html[1024];
            CnvDispData(out, sizeof html, html);
            shown = html;
        } else {
            char html[1024] = {0};
            if (Get_SSAgentErrMessage(out, sizeof html, html) != 0)
                CnvDispData(out, sizeof html, html);
            shown = html;
        }
    } else if (kind == "Config") {
        if (SendConfig(id, param("Target") == "1" ? 1 : 0, key, "ZUG_CGICall", "ZUG_0056") != 0)
            return 0;
        shown = "ZUG_0058";
    } else if (kind == "AgentInfo") {
        if (Send_AgentInfo(id, key, 0, "ZUG_CGICall", -1) != 0)
            return 0;
        shown = "ZUG_0058";
    } else {
        char* none[1] = {nullptr};
        DispErrMsg("ZUG_1121", none, 0, -1, "ZUG_CGICall", key, 0);
        return 0;
    }
    slot(0, std::to_string(key));
    slot(1, shown, false);
    return page("ZUG_CGICall.tpl");
}

} // namespace

int main() { return runPage(1, body); }
