// Process readiness: the long-running processes of the firmware report
// ready by name on one System V queue; start-up waits for all ten. The IPMI
// message handlers mark their own readiness with flag files.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "baseutil/basefile.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "prochelp/zqlib_util.h"

#include <stdio.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstring>
#include <string>

using namespace sp::platinit;

extern "C" {
const char* const BMC_INIT_NODE_MSGHNDLR_READY_MSGS[18] = {
    "",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready0",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready1",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready2",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready3",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready4",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready5",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready6",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready7",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready8",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready9",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready10",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready11",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready12",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready13",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready14",
    "/tmp/.boot/.bmcinit_nodebmc_msghndlr_ready15",
    "/tmp/.boot/.bmcinit_chassisbmc_msghndlr_ready",
};
}

namespace {

constexpr int EMPTY_POLLS = 60; // one second apart
constexpr int OPEN_TRIES = 10;

void both(const char* text)
{
    printf("%s\n", text);
    fflush(stdout);
    fprintf(stderr, "%s\n", text);
}

} // namespace

extern "C" int wait_other_process(void)
{
    trace(INFO, 0x1151000, "[WAIT_OTHER_PROCESS]:Waiting other process start.");
    // Identifier 0 is a valid queue: only a negative one is a failure.
    int q = zqlib_open_process_ready_queue();
    for (int budget = OPEN_TRIES; q < 0;) {
        if (--budget <= 0) {
            printf("wait_other_process:msgid got retry over\n");
            fflush(stdout);
            trace(ERR, 0x1151001, "[WAIT_OTHER_PROCESS]:Waiting other process msgget failed.");
            static const char kDetail[16] = "msgkey get fail";
            zqpdklib_Set_Error_Buffer_nopos("BFW_INTERNAL", BMC_INIT_CHASSIS_INST, kDetail, nullptr);
            return -1;
        }
        q = zqlib_open_process_ready_queue();
    }
    bool got[READY_MSG_LAST] = {};
    if (zqlib_brand_check(0x8000) == 0)
        got[READY_MSG_ZUMRA] = true; // this brand runs no remote support process
    for (int empty = 0; empty < EMPTY_POLLS;) {
        bmc_init_msgbuf m;
        std::memset(&m, 0, sizeof m);
        // One byte short of the text, so the received name stays terminated.
        const ssize_t r = msgrcv(q, &m, PROCESS_READY_TEXT_SIZE - 1, 0, IPC_NOWAIT);
        if (r >= 0) {
            for (int i = 0; i < READY_MSG_LAST; ++i) {
                if (std::strncmp(m.mtext, BMC_INIT_PROCESS_READY_MSGS[i], PROCESS_READY_TEXT_SIZE) == 0) {
                    got[i] = true;
                    trace(INFO, 0x1151002, "[WAIT_OTHER_PROCESS]:Waiting other process message got (%d).",
                          static_cast<unsigned long>(i));
                    traceStr(INFO, 0x1151003, "[WAIT_OTHER_PROCESS]:%s", m.mtext);
                }
            }
            continue;
        }
        bool all = true;
        for (bool g : got)
            all = all && g;
        if (all) {
            trace(INFO, 0x11510ff, "[WAIT_OTHER_PROCESS]:All Process is ready.");
            touch(PROCESS_READY_FILE);
            both("[WAIT_OTHER_PROCESS]:All Process is ready.");
            return 0;
        }
        ++empty;
        sp::platform::clock::sleepMs(1000);
    }
    trace(ERR, 0x1151005, "[WAIT_OTHER_PROCESS]:Waiting other process is timeout.");
    both("[WAIT_OTHER_PROCESS]:Waiting other process is timeout.");
    zqpdklib_Set_Error_Buffer_nopos("BFW_WAIT_01", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
    return -1;
}

extern "C" int zqpdklib_set_init_comp_Msghndlr(int BMCInst)
{
    if (BMCInst < 1 || BMCInst > 17)
        return -1;
    return touch(BMC_INIT_NODE_MSGHNDLR_READY_MSGS[BMCInst]);
}

extern "C" int zqpdklib_wait_node_bmcs_Msghndlr(int BMCInst)
{
    const unsigned long who = static_cast<unsigned long>(BMCInst);
    trace(INFO, 0x2800000, "[WAIT_NODE_MSGHNDLR]:BMCInst%d Waiting Msgdndlr start.", who);
    bool ready[18] = {};
    for (int waited = 0; waited < 300; waited += 5) {
        bool all = true;
        for (int inst = 1; inst <= 17; ++inst) {
            if (!ready[inst] && exists(BMC_INIT_NODE_MSGHNDLR_READY_MSGS[inst])) {
                ready[inst] = true;
                trace(DBG, 0x2800001, "[WAIT_NODE_MSGHNDLR]:BMCInst%d Msgdndlr[BMCInst=%d] is ready.", who,
                      static_cast<unsigned long>(inst));
            }
            all = all && ready[inst];
        }
        if (all) {
            trace(INFO, 0x28000ff, "[WAIT_NODE_MSGHNDLR]:BMCInst%d All Msgdndlr is ready.", who);
            return 0;
        }
        sp::platform::clock::sleepMs(5000);
    }
    trace(ERR, 0x2800003, "[WAIT_NODE_MSGHNDLR]:BMCInst%d Waiting Msgdndlr is timeout.", who);
    return 0;
}
