// The notices every command shares: errors of the service processor or of
// a node registered with their SEL record, the core-dump messages that say
// why a command failed, the actions after a watch time-out and the node's
// interrupt factor record.

#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmistack/IpmiStack.h"

#include <stdio.h>
#include <string.h>

using nodecmd::trace;

uint8_t intFactors[NODECMD_NODES][32];

namespace {

constexpr int kHardErrorInst = 17; // the chassis

void registerError(unsigned node, splog_info* info, splog_linkup_info* link, uint32_t endId)
{
    const int rc = zqpdklib_log_save_sel_error_log(info, link);
    if (rc != 0) {
        trace(node, NODECMD_TL_ERROR, 0x9000008C, static_cast<uint32_t>(rc), node);
        cmdCoreDump(6, static_cast<int>(node));
        return;
    }
    trace(node, NODECMD_TL_DEBUG, endId, node);
}

} // namespace

void CMDError::noticeHardError(unsigned char node, unsigned char)
{
    trace(node, NODECMD_TL_DEBUG, 0x6E);
    splog_info info;
    memset(&info, 0, sizeof info);
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    if (node >= NODECMD_NODES) {
        trace(node, NODECMD_TL_ERROR, 0x2000008C, node);
        cmdCoreDump(4, node);
        return;
    }
    strcpy(info.ras_code, "BFW_INTERNAL");
    info.BMCInst = kHardErrorInst;
    snprintf(reinterpret_cast<char*>(info.detail), sizeof info.detail, "N#%d SBCREG Err", node);
    registerError(node, &info, &link, 0xFF00006E);
}

void CMDError::noticeWatchTimeout(unsigned char node, const char* rascode)
{
    trace(node, NODECMD_TL_DEBUG, 0x6F, node);
    splog_info info;
    memset(&info, 0, sizeof info);
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    const int inst = node <= 16 ? node + 1 : node;
    info.BMCInst = static_cast<uint8_t>(inst);
    info.part1_pos[0] = node;
    // Copied as it stands: the callers' codes carry no conversion, and a
    // code is never used as a format.
    if (rascode)
        memcpy(info.ras_code, rascode, strnlen(rascode, SPLOG_RAS_CODE_MAX));
    registerError(node, &info, &link, 0xFF00006F);
}

void CMDError::noticeNodeError(unsigned char node, splog_info* info, splog_linkup_info* linkup)
{
    trace(node, NODECMD_TL_DEBUG, 0x70, node);
    registerError(node, info, linkup, 0xFF000070);
}

extern "C" void cmdCoreDump(int code, int node)
{
    static const char* const texts[] = {
        "SP initialize error.",
        "Device file access error. (file=cmd)",
        "scflog_start error.",
        "Drive lock access error.",
        "Command process inside error.",
        "Timer create error.",
        "Save error log error.",
        "Get linkup log error.",
        "Save link log error.",
        "Save event log error.",
        "Scflog read error.",
        "Device access error.",
        "HWD action error.",
        "NodeId is out of range.",
        "Internal error.",
        "Internal error.",
        "SPDB access error.",
        "Reset notice error.",
        "Reset release error.",
    };
    char text[1024];
    snprintf(text, sizeof text, "%s",
             code >= 0 && code < static_cast<int>(sizeof texts / sizeof texts[0]) ? texts[code] : "Internal error.");
    // Node 16 (the chassis) writes under its own handle, 64.
    const int handle = (node >= 0 && node <= NODECMD_NODES ? node : 0) + 48;
    outputTraceChar(handle, static_cast<int>(NODECMD_TL_ERROR), 0xFFFFFF00u,
                    reinterpret_cast<unsigned char*>(const_cast<char*>("panic error.")));
    outputTraceChar(handle, static_cast<int>(NODECMD_TL_ERROR), 0xFFFFFF00u, reinterpret_cast<unsigned char*>(text));
}

ExecActionManager::~ExecActionManager() {}

void ExecActionManager::execute(unsigned char node, int action, unsigned char kind)
{
    trace(node, NODECMD_TL_INFO, 0x45, nodecmd::threadId());
    const int inst = node <= 16 ? node + 1 : node;
    if (action == 0)
        API_ChassisPowerReset(inst);
    else if (action == 1)
        API_ChassisPowerOff(inst);
    if (kind == 2 || kind == 8) {
        trace(node, NODECMD_TL_INFO, 0x02000045);
    } else if (kind == 1) {
        trace(node, NODECMD_TL_INFO, 0x01000045, node);
    } else {
        trace(node, NODECMD_TL_ERROR, 0x40000045, node);
        cmdCoreDump(4, node);
    }
}

extern "C" void setIntrFactor(unsigned char node, unsigned char flags)
{
    if (node >= NODECMD_NODES || !(flags & 0x01))
        return;
    uint8_t* r = intFactors[node];
    memset(r, 0, 4);
    r[4] = 0x81;
    r[5] = 4;
    r[6] = 0;
    memset(r + 8, 0, 4);
}
