#include "hceif/HceIf.h"

#include "hapapi/HAPAPIImpl.h"
#include "hapapibase/HAPAPI.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "sptrace/sptrace.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

constexpr int TRACE_REGION = 44;
constexpr unsigned short TRACE_MODULE = 133;

std::mutex g_initMutex;
HCE* g_hce = nullptr;

void trace(unsigned level, unsigned long id, const char* text, unsigned long a = 0, unsigned long b = 0)
{
    sp_trace1(level, TRACE_REGION, TRACE_MODULE, id, text, a, b, 0, 0);
}

HCE* engine()
{
    std::lock_guard<std::mutex> g(g_initMutex);
    return g_hce;
}

// Splits the path list and resolves each path in order; false when one
// names no unit.
bool resolve(const char* paths, std::vector<Component*>& units)
{
    if (!paths)
        return false;
    std::string cur;
    std::vector<std::string> list;
    for (const char* p = paths;; ++p) {
        if (*p == ',' || *p == '\0') {
            list.push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur += *p;
        }
    }
    for (std::string& path : list) {
        if (!path.empty() && path[0] != '/')
            path.insert(path.begin(), '/');
        Component* c = nullptr;
        try {
            c = path.empty() ? nullptr : sp::sysobj::TreePath(path).getComponent();
        } catch (...) {
            c = nullptr;
        }
        if (!c) {
            trace(SP_TRACE_LEVEL_ERROR, 0x100, "zqlib_hce:unknown unit path");
            return false;
        }
        units.push_back(c);
    }
    return true;
}

// BMC instance of a unit list: node n is instance n + 1, anything else the
// chassis (17).
uint8_t bmcInstanceOf(const std::vector<Component*>& units)
{
    for (Component* c : units) {
        try {
            if (c->getType() == 301)
                return static_cast<uint8_t>(c->getNo() + 1);
        } catch (...) {
        }
    }
    return 17;
}

// HAP error code of a failure the HAP named with its own RAS code.
constexpr unsigned int HAP_HW_SPECIFIC_ERR = 0x4020007;

// True when the failure is the HAP's own RAS-coded error: its code is the
// specific-error code and detail words 0-3 hold the RAS code, printable
// text from its first byte up to a NUL or the 16th byte. (Other codes keep
// numbers in their detail words, which may read as text.)
bool namedFailure(unsigned int code, const unsigned int* detail)
{
    if (code != HAP_HW_SPECIFIC_ERR)
        return false;
    for (int i = 0; i < 16; ++i) {
        const unsigned char ch = static_cast<unsigned char>(detail[i / 4] >> (8 * (i % 4)));
        if (ch == 0)
            return i > 0;
        if (ch < 0x21 || ch > 0x7e)
            return false;
    }
    return true;
}

// Kind name of a unit in the tree's dictionary ("" when it has none).
std::string kindName(Component* c)
{
    try {
        sp::sysobj::NameResolver* r = Component::getNameResolver();
        return r ? r->getComponentName(c->getType()) : std::string();
    } catch (...) {
        return std::string();
    }
}

// True for a RAS code the error record can carry: 1 to 15 printable
// characters without blanks.
bool usableRasCode(const std::string& ras)
{
    if (ras.empty() || ras.size() >= SPLOG_RAS_CODE_SIZE)
        return false;
    for (unsigned char ch : ras)
        if (ch < 0x21 || ch > 0x7e)
            return false;
    return true;
}

// The RAS code of a HAP failure that names none of its own, from the table
// of HAP error codes: the first row whose unit kind (a kind name, or "*"
// for any) is that of the failing unit and whose code is the HAP's error
// code. Rows are "KIND,CODE,RAS_CODE"; '#' starts a comment. A row that
// does not read as one is traced with the table's path and line, and
// skipped. "" when no row matches or the table is not installed.
std::string mappedRasCode(const std::string& kind, uint32_t code)
{
    const std::string path = sp::platform::rootPath(HCEIF_RAS_TABLE);
    std::ifstream in(path);
    std::string line;
    for (unsigned long no = 1; std::getline(in, line); ++no) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        // Fields without the blanks around them.
        std::vector<std::string> f;
        size_t from = 0;
        for (;;) {
            const size_t comma = line.find(',', from);
            std::string field = line.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            const size_t first = field.find_first_not_of(" \t\r");
            const size_t last = field.find_last_not_of(" \t\r");
            f.push_back(first == std::string::npos ? std::string() : field.substr(first, last - first + 1));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        if (f.size() == 1 && f[0].empty())
            continue;
        char* end = nullptr;
        const unsigned long rowCode = f.size() == 3 ? std::strtoul(f[1].c_str(), &end, 0) : 0;
        if (f.size() != 3 || f[0].empty() || f[1].empty() || !end || *end != '\0' || rowCode > 0xFFFFFFFFul ||
            !usableRasCode(f[2])) {
            sp_trace4(SP_TRACE_LEVEL_ERROR, TRACE_REGION, TRACE_MODULE, 0x500, "zqlib_hce:%s: bad row %u skipped",
                      path.c_str(), no);
            fprintf(stderr, "%s: line %lu: not a row of unit kind, HAP error code and RAS code; skipped\n",
                    path.c_str(), no);
            continue;
        }
        if ((f[0] == "*" || f[0] == kind) && rowCode == code)
            return f[2];
    }
    return std::string();
}

void fillErrorRecord(HCEInfo& info, const std::vector<Component*>& units, splog_info* rec, splog_linkup_info* link)
{
    if (rec) {
        std::memset(rec, 0, sizeof *rec);
        std::strncpy(rec->ras_code, HCEIF_RAS_CODE, sizeof rec->ras_code);
        rec->BMCInst = bmcInstanceOf(units);
        // A HAP that named its failure (RAS code in detail words 0-3,
        // positions in words 4-5 and 6-7) is recorded with its own code.
        unsigned int detail[12] = {};
        info.error.getHAPErrorDetail(detail, sizeof detail);
        if (namedFailure(info.error.getHAPErrorCode(), detail)) {
            for (int i = 0; i < 16 && i < static_cast<int>(sizeof rec->ras_code) - 1; ++i)
                rec->ras_code[i] = static_cast<char>((detail[i / 4] >> (8 * (i % 4))) & 0xFF);
            rec->ras_code[sizeof rec->ras_code - 1] = '\0';
            for (int i = 0; i < 6; ++i) {
                rec->part1_pos[i] = static_cast<uint8_t>(detail[4 + i / 4] >> (8 * (i % 4)));
                rec->part2_pos[i] = static_cast<uint8_t>(detail[6 + i / 4] >> (8 * (i % 4)));
            }
        } else if (!units.empty()) {
            try {
                rec->part1_pos[0] = static_cast<uint8_t>(units[0]->getType() & 0xff);
                rec->part1_pos[1] = static_cast<uint8_t>(units[0]->getNo());
            } catch (...) {
            }
            // Any other HAP error code: the RAS code the table gives for
            // it on the unit the HAP named (else its first unit).
            std::vector<Component*> errUnits;
            info.error.getErrUnitList(errUnits);
            Component* at = errUnits.empty() ? units[0] : errUnits[0];
            const uint32_t code = info.error.getHAPErrorCode() ? info.error.getHAPErrorCode() : info.error.getErrCode();
            const std::string ras = at ? mappedRasCode(kindName(at), code) : std::string();
            if (!ras.empty()) {
                std::memset(rec->ras_code, 0, sizeof rec->ras_code);
                std::memcpy(rec->ras_code, ras.data(), ras.size());
            }
        }
        rec->latch_code[0] = info.error.getErrCode();
        rec->latch_code[1] = info.error.getHAPErrorCode();
    }
    if (link)
        std::memset(link, 0, sizeof *link);
}

// Registers a failure through the error log library of the host process,
// when it is loaded there.
void registerFailure(HCEInfo& info, const std::vector<Component*>& units)
{
    using SaveFn = int (*)(splog_info*, splog_linkup_info*);
    auto save = reinterpret_cast<SaveFn>(dlsym(RTLD_DEFAULT, "zqpdklib_log_save_sel_error_log"));
    if (!save) {
        trace(SP_TRACE_LEVEL_ERROR, 0x200, "zqlib_hce:no error log library to register the failure");
        return;
    }
    splog_info rec;
    splog_linkup_info link;
    fillErrorRecord(info, units, &rec, &link);
    save(&rec, &link);
}

enum class Register { Yes, No };

int runHap(const char* paths, const char* hap, const char* mode, uint32_t* input, uint32_t* data, Register reg,
           splog_info* rec, splog_linkup_info* link)
{
    try {
        HCE* hce = engine();
        if (!hce)
            return -1;
        std::vector<Component*> units;
        if (!resolve(paths, units) || !hap)
            return -2;
        HCEInfo info;
        try {
            hce->execHAP(&info, units, hap, mode ? mode : "", input, data);
        } catch (...) {
            trace(SP_TRACE_LEVEL_ERROR, 0x300, "zqlib_hce_exechap:failed", info.error.getErrCode());
            if (reg == Register::Yes)
                registerFailure(info, units);
            else
                fillErrorRecord(info, units, rec, link);
            return -5;
        }
        return 0;
    } catch (...) {
        return -5;
    }
}

int runTable(const char* paths, const char* table, Register reg, splog_info* rec, splog_linkup_info* link)
{
    try {
        HCE* hce = engine();
        if (!hce)
            return -1;
        std::vector<Component*> units;
        if (!resolve(paths, units) || !table)
            return -2;
        if (!*table)
            return 0; // a unit kind without a table of its own: nothing to run
        HCEInfo info;
        info.setTableUnitList(units);
        info.setTableName(table);
        for (;;) {
            try {
                hce->execTable(&info);
                return 0;
            } catch (const sp::hce::hce::HCEException& e) {
                if (e.getErrCode() == sp::hce::hce::EXP_TBL_WAIT) {
                    // The requester honours the wait and calls again with
                    // the same context.
                    sp_clock_sleep_ms(e.waitTime);
                    continue;
                }
                trace(SP_TRACE_LEVEL_ERROR, 0x400, "zqlib_hce_exechaptbl:failed", e.getErrCode());
            } catch (...) {
                trace(SP_TRACE_LEVEL_ERROR, 0x401, "zqlib_hce_exechaptbl:failed");
            }
            if (reg == Register::Yes)
                registerFailure(info, units);
            else
                fillErrorRecord(info, units, rec, link);
            return -5;
        }
    } catch (...) {
        return -5;
    }
}

Component* unitAt(const char* path)
{
    std::vector<Component*> units;
    if (!resolve(path, units) || units.size() != 1)
        return nullptr;
    return units[0];
}

} // namespace

extern "C" {

int zqlib_hce_init(void)
{
    try {
        std::lock_guard<std::mutex> g(g_initMutex);
        if (g_hce)
            return 0;
        HCE* hce = HCE::getInstance();
        hce->start();
        hce->load(true);
        hce->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl());
        g_hce = hce;
        trace(SP_TRACE_LEVEL_INFO, 0x10, "zqlib_hce_init:initialized");
        return 0;
    } catch (const sp::hce::hce::HCEException& e) {
        trace(SP_TRACE_LEVEL_ERROR, 0x11, "zqlib_hce_init:failed", e.getErrCode());
        // The text names the file or key that failed.
        std::fprintf(stderr, "zqlib_hce_init: %s\n", e.what());
        return e.getErrCode() == sp::hce::hce::EXP_E_CONF_FILE ? -6 : -5;
    } catch (const std::exception& e) {
        trace(SP_TRACE_LEVEL_ERROR, 0x11, "zqlib_hce_init:failed");
        std::fprintf(stderr, "zqlib_hce_init: %s\n", e.what());
        return -5;
    } catch (...) {
        trace(SP_TRACE_LEVEL_ERROR, 0x11, "zqlib_hce_init:failed");
        return -5;
    }
}

int zqlib_hce_exechap(const char* paths, const char* hap, const char* mode, uint32_t* input, uint32_t* data)
{
    return runHap(paths, hap, mode, input, data, Register::Yes, nullptr, nullptr);
}

int zqlib_hce_exechaptbl(const char* paths, const char* table)
{
    return runTable(paths, table, Register::Yes, nullptr, nullptr);
}

int zqlib_hce_exechap_noerrlogregist(const char* paths, const char* hap, const char* mode, uint32_t* input,
                                     uint32_t* data, void*)
{
    return runHap(paths, hap, mode, input, data, Register::No, nullptr, nullptr);
}

int zqlib_hce_exechap_noerrlogregist_withlinklog(const char* paths, const char* hap, const char* mode,
                                                 uint32_t* input, uint32_t* data, splog_info* info,
                                                 splog_linkup_info* link)
{
    return runHap(paths, hap, mode, input, data, Register::No, info, link);
}

int zqlib_hce_exechaptbl_noerrlogregist_withlinklog(const char* paths, const char* table, splog_info* info,
                                                    splog_linkup_info* link)
{
    return runTable(paths, table, Register::No, info, link);
}

int zqlib_DBGetProperty(const char* path, int key, uint32_t size, void* buffer)
{
    try {
        Component* c = unitAt(path);
        if (!c || !buffer)
            return -2;
        return c->getProperty(key, buffer, size) > 0 ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int zqlib_DBSetProperty(const char* path, int key, uint32_t size, const void* buffer)
{
    try {
        Component* c = unitAt(path);
        if (!c || !buffer)
            return -2;
        return c->setProperty(key, buffer, size) == size ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int zqlib_DBwriteLock(const char* path)
{
    try {
        Component* c = unitAt(path);
        if (!c)
            return -2;
        c->writeLock();
        return 0;
    } catch (...) {
        return -1;
    }
}

int zqlib_DBwriteUnlock(const char* path)
{
    try {
        Component* c = unitAt(path);
        if (!c)
            return -2;
        c->writeUnlock();
        return 0;
    } catch (...) {
        return -1;
    }
}

} // extern "C"
