// Optical module refresh: reads each module's generation id and
// identification from its CMU controller, rewrites the module's hardware
// and setup records, fills its generation data and logs a replacement when
// the serial number changed.

#include "prochelp/zqlib_util.h"

#include "dataload/GenDataLoader.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/ProcHelpInternal.h"
#include "splogger/SplogTypes.h"

#include <dlfcn.h>
#include <endian.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

using namespace sp::prochelp;
using sp::sysobj::Component;

namespace {

constexpr const char* SPLOGGER_LIBRARY = "/usr/local/lib/libipmi_splogger.so";
constexpr splog_type REPLACEMENT_LOG_TYPE = 0x70000;
constexpr int AOC_PER_CMU = 3;
constexpr int INFO_WORDS = 17;

using LinkLogFn = int (*)(splog_type, void*, splog_linkup_info*, int);
using SelLogFn = int (*)(splog_info*, splog_linkup_info*);

// Guards the library handle and both entry pointers. The handle is never closed, so resolved
// entries stay valid for the life of the process.
std::mutex g_loggerMutex;
void* g_loggerHandle = nullptr;
LinkLogFn g_linkLog = nullptr;
SelLogFn g_selLog = nullptr;

// Opens the error log library once; false when it or an entry is missing.
bool openLogger()
{
    std::lock_guard<std::mutex> g(g_loggerMutex);
    // Both entries must be present. After a failure the next call tries again, reusing the handle
    // if the library itself was opened.
    if (g_linkLog && g_selLog)
        return true;
    if (!g_loggerHandle)
        g_loggerHandle = dlopen(sp::platform::rootPath(SPLOGGER_LIBRARY).c_str(), RTLD_LAZY);
    if (!g_loggerHandle) {
        trace1(SP_TRACE_LEVEL_ERROR, 0x50001, "zqlib_DBinitializeAOC:libipmi_splogger cannot be opened");
        return false;
    }
    g_linkLog = reinterpret_cast<LinkLogFn>(dlsym(g_loggerHandle, "zqpdklib_log_save_link_log"));
    g_selLog = reinterpret_cast<SelLogFn>(dlsym(g_loggerHandle, "zqpdklib_log_save_sel_error_log"));
    if (!g_linkLog || !g_selLog) {
        trace1(SP_TRACE_LEVEL_ERROR, 0x50002, "zqlib_DBinitializeAOC:libipmi_splogger entry not found");
        return false;
    }
    return true;
}

// Reports an exchanged module in two steps that share one link record: the link log call gets it
// first, then the error log call. A failure of the first is only traced, and the second still
// runs.
void logReplacement(int cmuno, int aocNo, const uint8_t* oldSerial, const uint8_t* newSerial)
{
    if (!openLogger())
        return;
    splog_info info;
    std::memset(&info, 0, sizeof info);
    std::strncpy(info.ras_code, "BFW_FRU_CHG_05", sizeof info.ras_code);
    // CMU 0 to 8 give odd instance numbers and higher ones even: 3 becomes 7, 8 becomes 17, but 9
    // becomes 18.
    info.BMCInst = static_cast<uint8_t>(2 * cmuno <= 16 ? 2 * cmuno + 1 : 2 * cmuno);
    info.part1_pos[1] = static_cast<uint8_t>(aocNo);
    splog_linkup_info link;
    std::memset(&link, 0, sizeof link);
    unit_replace_serial_t rep;
    std::memset(&rep, 0, sizeof rep);
    std::memcpy(rep.serial_bmc, oldSerial, 16);
    std::memcpy(rep.serial_aoc, newSerial, 16);
    int r = g_linkLog(REPLACEMENT_LOG_TYPE, &rep, &link, info.BMCInst);
    if (r != 0)
        trace2(SP_TRACE_LEVEL_ERROR, 0x50003, "zqlib_DBinitializeAOC:link log failed ret=%d", static_cast<unsigned long>(r));
    r = g_selLog(&info, &link);
    if (r != 0)
        trace2(SP_TRACE_LEVEL_ERROR, 0x50004, "zqlib_DBinitializeAOC:sel error log failed ret=%d", static_cast<unsigned long>(r));
}

// Updates the selected modules of one CMU. Both HAPs read the whole CMU once, and the loop then
// spreads the answers over the module components. The two reads count separately, so one may fail
// while the records fed by the other are still updated.
void refresh(int cmuno, uint32_t aoc_target)
{
    Component* root = Component::getRoot();
    Component* cmu = root ? root->getComponent(COMPO_CMU, cmuno) : nullptr;
    if (!cmu)
        return;
    std::vector<Component*> aocs;
    cmu->getComponent(COMPO_AOC, aocs);

    char path[32];
    snprintf(path, sizeof path, "/SYSTEM#0/CMUC#%d", cmuno);
    unsigned int para[1] = {aoc_target};
    unsigned int genid[AOC_PER_CMU] = {};
    // Three modules of 17 words each, 51 in all; module 2 starts at word 34.
    unsigned int words[AOC_PER_CMU * INFO_WORDS] = {};
    // Only data that was read may change the records: a failed read leaves
    // them as they are (zeros would look like an exchanged module).
    const bool genidRead = zqlib_notipmi_exechap(path, "AOC_R_CMUC_GENID", "READ", para, genid) == 0;
    const bool infoRead = zqlib_notipmi_exechap(path, "AOC_R_CMUC_GET_INFO", "READ", para, words) == 0;
    if (!genidRead)
        trace2(SP_TRACE_LEVEL_ERROR, 0x50005, "zqlib_DBinitializeAOC:generation id of CMU%d not read", static_cast<unsigned long>(cmuno));
    if (!infoRead)
        trace2(SP_TRACE_LEVEL_ERROR, 0x50006, "zqlib_DBinitializeAOC:module information of CMU%d not read", static_cast<unsigned long>(cmuno));

    GenDataLoader loader;
    for (Component* aoc : aocs) {
        const int n = aoc->getNo();
        // The range check comes before the shift and protects the array indexes below. A target of
        // 5 selects modules 0 and 2.
        if (n < 0 || n >= AOC_PER_CMU || !(aoc_target & (1u << n)))
            continue;
        if (genidRead) {
            {
                Component::WriteLock lock(aoc);
                std::vector<unsigned char> hard(AOC_HARD_INFO_SIZE, 0);
                aoc->getProperty(PROP_CURRENT_HARD_INFO, hard.data(), AOC_HARD_INFO_SIZE);
                // Only the head of the record is replaced; the bytes behind it go back as they
                // were read.
                aoc_info_t head;
                std::memcpy(&head, hard.data(), sizeof head);
                head.aoc_type = 0;
                head.aoc_rsv1 = 0;
                head.aoc_gen_id = static_cast<uint16_t>(genid[n] & 0xffffu);
                head.gen_version = 0;
                std::memcpy(hard.data(), &head, sizeof head);
                aoc->setProperty(PROP_CURRENT_HARD_INFO, hard.data(), AOC_HARD_INFO_SIZE);
            }
            // The loader is handed only the component, not the id, so it runs after the record is
            // written and its lock released. An exception costs just this module's generation
            // data: the loop goes on with the setup record and the next module.
            try {
                loader.setAOCHardInfo(aoc);
            } catch (...) {
                trace2(SP_TRACE_LEVEL_ERROR, 0x50007, "zqlib_DBinitializeAOC:generation data of AOC%d not set", static_cast<unsigned long>(n));
            }
        }
        if (!infoRead)
            continue;
        uint32_t block[INFO_WORDS];
        for (int w = 0; w < INFO_WORDS; ++w) {
            uint32_t v = words[n * INFO_WORDS + w];
            // Words 0 to 11 and 15 to 16 are converted from big endian, words 12 to 14 are kept as
            // read. On a little-endian host 0x41424344 ends up in memory as the bytes "ABCD",
            // which lets the block be used as text.
            block[w] = (w <= 11 || w >= 15) ? be32toh(v) : v;
        }
        // The serial number is the first 16 bytes, words 0 to 3. The comparison below relies on
        // serial being the leading field of the setup record too.
        const uint8_t* newSerial = reinterpret_cast<const uint8_t*>(block);
        uint8_t oldSerial[16];
        {
            Component::WriteLock lock(aoc);
            setup_aoc_info_t setup;
            std::memset(&setup, 0, sizeof setup);
            aoc->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
            // The old serial has to be saved before the copy below overwrites it.
            std::memcpy(oldSerial, setup.serial, sizeof oldSerial);
            // Copies just the fields ahead of reserve1, so what follows keeps its stored value.
            // That part must not grow beyond the 68 bytes of the block.
            std::memcpy(&setup, block, offsetof(setup_aoc_info_t, reserve1));
            aoc->setProperty(PROP_SETUP_INFO, &setup, sizeof setup);
        }
        // An empty old serial means that none was recorded yet, so a first fill is not logged as a
        // replacement. Logging happens after the component lock is released.
        if (oldSerial[0] != 0 && std::memcmp(oldSerial, newSerial, 16) != 0)
            logReplacement(cmuno, n, oldSerial, newSerial);
    }
}

} // namespace

extern "C" {

void zqlib_DBinitializeAOC(int cmuno, uint32_t aoc_target)
{
    // The function returns nothing, so failures show up only in the trace.
    try {
        refresh(cmuno, aoc_target);
    } catch (...) {
        trace1(SP_TRACE_LEVEL_ERROR, 0x50008, "zqlib_DBinitializeAOC:refresh failed");
    }
}

} // extern "C"
