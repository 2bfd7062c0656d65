// Operations on the support agent: the connection test ("Kind=Connect":
// first a page that says it is under way and asks for "Run=1"),
// the configuration ("Kind=Config", "Target=0" or 1) and the agent
// information ("Kind=AgentInfo"). Each page says the operation's own
// outcome and leads back to the main window.
#include <stdlib.h>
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
    if (kind == "Connect" && param("Run") != "1") {
        // The test takes as long as the agent's connection: show that it is
        // under way, then run it (the page stays until the answer is in).
        slot(0, std::to_string(key));
        slot(1, "Connection test under way ...");
        slot(2, "ZUG_CGICall.cgi?Kind=Connect&Run=1&LoginKey=" + std::to_string(key));
        return page("ZUG_CGICallRun.tpl");
    }
    if (kind == "Connect") {
        char out[1024] = {0};
        char html[1024] = {0};
        // A daemon that does not run is said at once, not after the wait
        // for its answer; a wait that runs out without any answer of the
        // agent is the daemon's silence, not a time-out of the connection
        // (which the agent reports with its own message).
        char* none[1] = {nullptr};
        char text[1024] = {0};
        if (GetProcID("ZUG_APIDaemon", nullptr) < 0) {
            SetMessage("ZUG_0059", none, 0, sizeof text, text);
            CnvDispData(text, sizeof html, html);
        } else if (exec_Connect(id, "ZUG_CGICall", nullptr, sizeof out, out) == 0) {
            CnvDispData(out, sizeof html, html);
        } else if (strncmp(out, "ZUG_0056;1;", 11) == 0 && atoi(out + 11) == -216) {
            char code[] = "-216";
            char* one[1] = {code};
            SetMessage("ZUG_0060", one, 1, sizeof text, text);
            CnvDispData(text, sizeof html, html);
        } else if (Get_SSAgentErrMessage(out, sizeof html, html) != 0) {
            CnvDispData(out, sizeof html, html);
        }
        shown = html;
    } else if (kind == "Config" || kind == "AgentInfo") {
        // Both go through the API daemon: one that does not run is said at
        // once, for this operation, as the connection test says it. A
        // failure of the agent shows the error window of the operation.
        const bool config = kind == "Config";
        char* none[1] = {nullptr};
        char text[1024] = {0};
        const int32_t target = param("Target") == "1" ? 1 : 0;
        char section[64] = {0}, plg[256] = {0};
        if (GetProcID("ZUG_APIDaemon", nullptr) < 0) {
            SetMessage(config ? "ZUG_0061" : "ZUG_0064", none, 0, sizeof text, text);
        } else if (config && Check_ConfigToSend(target, section, plg) == -203) {
            // The daemon answers the configuration items of an agent without
            // a plug-in as done, having sent nothing: say so instead.
            char* two[2] = {section, plg};
            SetMessage("ZUG_0066", two, 2, sizeof text, text);
        } else {
            const int rc = config ? SendConfig(id, target, key, "ZUG_CGICall", "ZUG_0062")
                                  : Send_AgentInfo(id, key, 0, "ZUG_CGICall", -1);
            if (rc != 0)
                return 0;
            SetMessage(config ? "ZUG_0063" : "ZUG_0065", none, 0, sizeof text, text);
        }
        char html[1024] = {0};
        CnvDispData(text, sizeof html, html);
        shown = html;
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

int main(int argc, char** argv) { return runPage(argc, argv, 1, body); }
