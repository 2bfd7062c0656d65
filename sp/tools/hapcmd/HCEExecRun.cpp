// Running the request of a command-line tool and reporting its outcome:
// dumps, exception and error reports, diagnostic files under /dvt.

#include "tools/hapcmd/HCEExec.h"

#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "tools/hapcmd/Logger.h"
#include "tools/hapcmd/SignalRecovery.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sp::cmd::hcecmd {

using sp::hce::hce::HCEException;
using sp::hce::hce::HCEInfo;

namespace {
// API error record: 64 bytes of common data, then the I2C access history.
constexpr size_t API_COMMON_BYTES = 64;
// The history file under /dvt gets all of these bytes; stderr shows only the first
// API_HISTORY_SHOWN, six rows of 16.
constexpr size_t API_HISTORY_BYTES = 8368;
constexpr size_t API_HISTORY_SHOWN = 96;

// The codes for which the I2C access history is printed and written to its own file. For others
// only the common part is reported.
bool historyCode(uint32_t code)
{
    return code == 0x4020000 || code == 0x4020001 || code == 0x4040000;
}
} // namespace

const char* HCEExec::exceptionCodeName(uint32_t code)
{
    switch (code) {
    case 0x70001: return "EXP_REQ_CANCEL";
    case 0x70002: return "EXP_PROC_BREAK";
    case 0x70003: return "EXP_TBL_WAIT";
    case 0x70004: return "EXP_E_CONF_FILE";
    case 0x70005: return "EXP_E_HAP_LOAD";
    case 0x70006: return "EXP_E_TBL_LOAD";
    case 0x70007: return "EXP_E_NOLOAD";
    case 0x70008: return "EXP_E_NOHAPAPI";
    case 0x70009: return "EXP_E_HCEINFO";
    case 0x7000a: return "EXP_E_HAP_EXEC";
    case 0x7000b: return "EXP_E_TBL_EXEC";
    default: return "Undefined exception code!!";
    }
}

// An unknown code gives an empty string, unlike exceptionCodeName(), which returns a text saying
// so.
const char* HCEExec::errorCodeName(uint32_t code)
{
    switch (code) {
    case 0: return "HCE_ERR_NONE";
    case 0x1000000: return "HCE_ERR_PROG";
    case 0x1000001: return "HCE_ERR_HAPNAME";
    case 0x1000002: return "HCE_ERR_TBLNAME";
    case 0x2000000: return "HCE_ERR_LIB";
    case 0x1020000: return "HAP_ARG_UNIT_CEI";
    case 0x1020001: return "HAP_ARG_MODE_CEI";
    case 0x1020002: return "HAP_ARG_PARA_CEI";
    case 0x1020003: return "HAP_ARG_DATA_CEI";
    case 0x4020000: return "HAP_HW_ACCESS_UE";
    case 0x4020001: return "HAP_HW_ACCESS_CEI";
    case 0x4020002: return "HAP_HW_DEGRADATION_CER";
    case 0x4020003: return "HAP_HW_DIAG_UE";
    case 0x4020004: return "HAP_HW_DIAG_MCE";
    case 0x4020005: return "HAP_HW_UNEXP_STATE_UE";
    case 0x4020006: return "HAP_HW_UNEXP_DATA_UE";
    case 0x4020007: return "HAP_HW_SPECIFIC_ERR";
    case 0x1040000: return "HAPI_ARG_UNIT_CEI";
    case 0x1040001: return "HAPI_ARG_PARA_CEI";
    case 0x1040002: return "HAPI_ARG_DATA_CEI";
    case 0x1040003: return "HAPI_PGCOND_CEI";
    case 0x2040000: return "HAPI_RSC_DB_UE";
    case 0x2040001: return "HAPI_RSC_FILE_UE";
    case 0x4040000: return "HAPI_HW_ACCESS_UE";
    case 0x4040001: return "HAPI_HW_DIAG_UE";
    default: return "";
    }
}

// Gives each unit a bit: nodes from 0, routers from 16, CMUC from 32, BOBC from 40. The lowest set
// bit decides the result, so nodes 3 and 5 (mask 0x28) give 3. Returns -1 for an empty list, more
// than three units or a type without a bit.
int HCEExec::unitChannel(const std::vector<Component*>& list)
{
    uint64_t mask = 0;
    for (Component* c : list) {
        int type = c->getType();
        int n = c->getNo();
        int bit;
        switch (type) {
        case COMPO_NODE: bit = n; break;
        case COMPO_ROUTER: bit = n + 16; break;
        case COMPO_CMUC: bit = n + 32; break;
        case COMPO_BOBC: bit = n + 40; break;
        default: bit = -1; break;
        }
        // Must come before the shift, which is undefined for a negative count or one above 63.
        if (bit < 0 || bit > 63) {
            sp::ccmd_hce::Logger::getLogger().error(0, 0x2001000, static_cast<unsigned long>(type), 301ul, 300ul,
                                                    302ul, 303ul, 0ul, 0ul, 0ul);
            return -1;
        }
        mask |= 1ull << bit;
    }
    // Must come before __builtin_ctzll, whose result is undefined for a zero mask; an empty list
    // would leave it zero.
    if (list.empty() || list.size() > 3) {
        sp::ccmd_hce::traceError(0x2001001, list.size(), 3);
        return -1;
    }
    int low = __builtin_ctzll(mask);
    // Routers share the numbers of the nodes: router 2 has bit 18 and gives 2. CMUC 0 has bit 32
    // and gives 16.
    return low > 15 ? low - 16 : low;
}

void wordDump(FILE* out, const char* name, const unsigned int* words, uint32_t count)
{
    // Bytes after the last whole word are not shown: a count of 10 dumps 2 words. With no whole
    // word the loop never runs, so n - 1 below cannot wrap.
    uint32_t n = count / 4;
    for (uint32_t i = 0; i < n; i += 4) {
        // Shortens the last row: 5 words print as [0000-0003] and [0004-0004]. The indexes are
        // decimal word numbers.
        uint32_t last = std::min(i + 3, n - 1);
        fprintf(out, "  %s[%04u-%04u]:", name, i, last);
        for (uint32_t k = i; k <= last; ++k)
            fprintf(out, " %08x", words[k]);
        fprintf(out, "\n");
    }
}

void byteDump(FILE* out, const char* name, const unsigned char* b, uint32_t count)
{
    // Prints full rows only, so a rest of fewer than 16 bytes is left out. The callers here pass
    // 64 and 96 bytes, which are 4 and 6 full rows.
    for (uint32_t i = 0; i + 16 <= count; i += 16) {
        fprintf(out,
                "  %s[%04u-%04u]: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n",
                name, i, i + 15, b[i], b[i + 1], b[i + 2], b[i + 3], b[i + 4], b[i + 5], b[i + 6], b[i + 7], b[i + 8],
                b[i + 9], b[i + 10], b[i + 11], b[i + 12], b[i + 13], b[i + 14], b[i + 15]);
    }
}

void HCEExec::reportException(const HCEException& e)
{
    fprintf(stderr, "\n *exception: Exception code : 0x%08x (%s)\n", e.getErrCode(),
            exceptionCodeName(e.getErrCode()));
    // What failed, when the engine says (a file, its key or line).
    if (std::strcmp(e.what(), "SPException") != 0)
        fprintf(stderr, " *exception: %s\n", e.what());
}

namespace {
// exit, not _exit: the process ends as a normal exit does, so the executor's
// destruction gives back the API object, whose end-of-process trace records
// are written, and stdio is flushed.
[[noreturn]] void endAfterDvtFailure()
{
    sp::ccmd_hce::semAutoUnlock(false);
    exit(1);
}
} // namespace

// Keeps three generations of each dump, with _0 the newest. A file that cannot be opened or
// written completely ends the whole process with status 1, so the caller's remaining report is not
// printed.
void HCEExec::writeDvtFile(int channel, const char* kind, const void* bytes, size_t length, bool append)
{
    char names[3][128];
    std::string paths[3];
    // The messages show the names without the root directory; the file calls use the paths with
    // it.
    for (int g = 0; g < 3; ++g) {
        snprintf(names[g], sizeof names[g], "/dvt/%s_ch0x%02x_%d.dat", kind, static_cast<unsigned>(channel), g);
        paths[g] = sp::platform::rootPath(names[g]);
    }
    // Rotates from the oldest on: _2 is removed, _1 becomes _2, _0 becomes _1. The reverse order
    // would overwrite a generation before it had moved. Failures are ignored, since on the first
    // runs the older files do not exist yet.
    if (!append) {
        std::remove(paths[2].c_str());
        std::rename(paths[1].c_str(), paths[2].c_str());
        std::rename(paths[0].c_str(), paths[1].c_str());
        printf(" dump binary file : %s\n", names[0]);
    }
    FILE* fp = fopen(paths[0].c_str(), "ab");
    if (!fp) {
        printf(" error! %s fp=NULL\n", names[0]);
        endAfterDvtFailure();
    }
    size_t w = fwrite(bytes, 1, length, fp);
    // Buffered bytes may reach the disk only here, so a full disk can show up in fclose although
    // fwrite reported the full length.
    int closed = fclose(fp);
    if (w != length || closed != 0) {
        printf(" error! %s write_result=%zd(expected %zd)\n", names[0], static_cast<ssize_t>(w),
               static_cast<ssize_t>(length));
        endAfterDvtFailure();
    }
}

void HCEExec::reportTableError(HCEInfo& info, int channel)
{
    fprintf(stderr, " *error:HAP-Table(%s)\n", tableName.c_str());
    fprintf(stderr, "  [Error Information]\n");
    fprintf(stderr, "    TABLE : %s\n", info.error.errTableName.c_str());
    fprintf(stderr, "    SEQ   : 0x%08x\n", info.error.errTableNumber);
    fprintf(stderr, "    HAP   : %s\n", info.error.getErrHAPName().c_str());
    uint32_t code = info.error.getErrCode();
    // The detailed report follows only when a HAP or the API raised the error; other codes carry
    // no such record.
    if (code & (sp::hce::hce::HCE_ERR_HAP_BIT | sp::hce::hce::HCE_ERR_API_BIT))
        reportErrorInfo(info, channel);
    // The fields above stay empty when the engine knows no table of that
    // name: say so, and where the installed tables are listed.
    if (code == sp::hce::hce::HCE_ERR_TBLNAME)
        fprintf(stderr, " *error:No HAP table \"%s\" is installed (the haptable.file entries of the engine "
                        "configuration, /sp/etc/hce.conf, list those that are)\n",
                tableName.c_str());
}

// Prints the error of a HAP and stores its records under /dvt. The HAP part and the API part can
// both be present; they then go into one detail file, HAP record first.
void HCEExec::reportErrorInfo(HCEInfo& info, int channel)
{
    sp::hce::hce::HCEError& err = info.error;
    const uint32_t code = err.getErrCode();
    fprintf(stderr, "[error-info]\n");
    fprintf(stderr, " *error:HAP(%s) Error code : 0x%08x (%s)\n", hapName.c_str(), code, errorCodeName(code));

    std::vector<Component*> errUnits;
    err.getErrUnitList(errUnits);
    if (errUnits.empty()) {
        fprintf(stderr, " Error Unit    : (not set)\n");
    } else {
        for (Component* c : errUnits) {
            sp::sysobj::TreePath p;
            std::string text;
            try {
                c->getTreePath(p);
                text = p.toString();
            } catch (...) {
                text.clear();
            }
            // The first nine characters of the path are left out; a path no longer than that
            // prints as empty, as does one that could not be obtained.
            fprintf(stderr, " Error Unit    : %s\n", text.size() > 9 ? text.c_str() + 9 : "");
        }
    }

    bool hapPart = false;
    HAP_ERR_T hapErr;
    // Cleared first because the complete structure goes into the detail file, also the fields
    // getHAPError() may not fill.
    std::memset(&hapErr, 0, sizeof hapErr);
    if (code & sp::hce::hce::HCE_ERR_HAP_BIT) {
        uint32_t size = err.getHAPErrorDetailSize();
        err.getHAPError(&hapErr);
        fprintf(stderr, " Error Detection Source : HAP ( ==> Err detail size=%d)\n", static_cast<int>(size));
        // The reported size may exceed the detail array, so the dump is limited to what the
        // structure holds.
        wordDump(stderr, "HAP-ERR-DTL", hapErr.detail, std::min<uint32_t>(size, sizeof hapErr.detail));
        hapPart = true;
    }

    bool apiPart = false;
    // These two HAP hardware access codes bring in the API record whatever the API bit says.
    if ((code & sp::hce::hce::HCE_ERR_API_BIT) || code == 0x4020000 || code == 0x4020001) {
        uint32_t size = err.getAPIErrorSize();
        fprintf(stderr, " Error Detection Source : HAP-API ( ==> Err common & i2chistory size=%d)\n",
                static_cast<int>(size));
        if (size != 0) {
            // The record may be shorter than its full layout: the parts it
            // lacks read as zeros.
            std::vector<unsigned char> rec(API_COMMON_BYTES + API_HISTORY_BYTES, 0);
            // A null record leaves the zeros. A longer one is cut at 64 + 8368 = 8432 bytes, so
            // the fixed offsets below always stay inside rec.
            const void* src = err.getAPIError();
            if (src)
                std::memcpy(rec.data(), src, std::min<size_t>(size, rec.size()));
            byteDump(stderr, "HAPI-ERR-COM", rec.data(), API_COMMON_BYTES);
            if (historyCode(code))
                byteDump(stderr, "HAPI-ERR-HIS", rec.data() + API_COMMON_BYTES, API_HISTORY_SHOWN);
            // writeDvtFile() prints to stdout, so the stderr text is pushed out first to keep the
            // order.
            fflush(stderr);
            std::vector<unsigned char> detail;
            if (hapPart)
                detail.insert(detail.end(), reinterpret_cast<unsigned char*>(&hapErr),
                              reinterpret_cast<unsigned char*>(&hapErr) + sizeof hapErr);
            detail.insert(detail.end(), rec.begin(), rec.begin() + API_COMMON_BYTES);
            writeDvtFile(channel, "detail", detail.data(), detail.size(), false);
            if (historyCode(code))
                writeDvtFile(channel, "i2chistorydump", rec.data() + API_COMMON_BYTES, API_HISTORY_BYTES, false);
            // Keeps the block below from writing "detail" again, which would rotate the file just
            // written into generation 1.
            apiPart = true;
        }
    }
    // Also reached when the API part was announced with size 0: the HAP record is then stored
    // alone.
    if (!apiPart && hapPart) {
        fflush(stderr);
        writeDvtFile(channel, "detail", &hapErr, sizeof hapErr, false);
    }
}

void HCEExec::printExecTime()
{
    long sec = 0;
    long usec = 0;
    stopWatch.elapsed(sec, usec);
    // Seconds and six-digit microseconds are joined into one number: 1 s and 500 us print as
    // 1000500[usec]. (00:01.000.500).
    fprintf(stderr, "Execute time = %d%06d[usec]. (%.2d:%.2d.%.3d.%.3d)\n", static_cast<int>(sec),
            static_cast<int>(usec), static_cast<int>(sec / 60), static_cast<int>(sec % 60),
            static_cast<int>(usec / 1000), static_cast<int>(usec % 1000));
}

void HCEExec::runTable()
{
    HCEInfo info;
    int channel = unitChannel(units);
    info.setTableUnitList(units);
    info.setTableName(tableName);
    // Started once, outside the loop, so the printed time includes the waits between attempts.
    stopWatch.start();
    for (;;) {
        try {
            hce->execTable(&info);
            break;
        } catch (const HCEException& e) {
            // Not a failure: the engine asks to be called again after waitTime milliseconds. The
            // same info is passed again, and the number of attempts has no limit here.
            if (e.getErrCode() == sp::hce::hce::EXP_TBL_WAIT) {
                sp::platform::clock::sleepMs(e.waitTime);
                continue;
            }
            reportException(e);
            reportTableError(info, channel);
            fprintf(stderr, "Command failed.\n");
            throw;
        } catch (...) {
            fprintf(stderr, "\n *error:Program error.\n");
            fprintf(stderr, "Command failed.\n");
            throw;
        }
    }
    stopWatch.stop();
    printExecTime();
    fprintf(stderr, "Command completed.\n");
}

void HCEExec::writeBackDataFile()
{
    // The file is not truncated. dataLength is never below the size that was read, so writing from
    // the start covers all of those contents.
    int fd = ::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0664);
    if (fd < 0) {
        // Saved at once, because the output calls before perror() may change errno.
        int e = errno;
        fprintf(stderr, " *error:Cannot open file [%s] :", dataFile.c_str());
        fflush(stderr);
        errno = e;
        perror("");
        throw ArgumentError();
    }
    printf("write [%s] size=%d\n", dataFile.c_str(), static_cast<int>(dataLength));
    size_t done = 0;
    const char* p = reinterpret_cast<const char*>(data);
    int e = 0;
    // write() may take fewer bytes than asked, so each round goes on from done; an interrupted
    // call is simply repeated.
    while (done < dataLength) {
        ssize_t w = ::write(fd, p + done, dataLength - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            e = errno;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // close() can report a delayed write error. It counts only when nothing failed before, so the
    // first cause is the one printed.
    if (::close(fd) != 0 && e == 0 && done == dataLength)
        e = errno;
    if (done < dataLength || e != 0) {
        fflush(stdout);
        fprintf(stderr, " *error:Cannot write file [%s] : ", dataFile.c_str());
        fflush(stderr);
        errno = e;
        perror("");
        throw ArgumentError();
    }
}

// Runs after success and after a HAP exception alike. DATA from a file is written back or left
// alone; DATA from a list is dumped to stderr.
void HCEExec::printOutput()
{
    if (dataLength == 0)
        return;
    if (!dataFile.empty()) {
        // runHAP() sets this flag only after execHAP() has returned normally, which is what keeps
        // a failed run's DATA out of the file.
        if (dataChanged) {
            puts("datafile: update");
            writeBackDataFile();
        } else {
            puts("datafile: no update");
        }
        return;
    }
    fprintf(stderr, "[out]\n");
    if (!g_dataFromFile)
        wordDump(stderr, "DATA", data, dataBytes);
}

void HCEExec::runHAP()
{
    HCEInfo info;
    // Used only to name the files under /dvt; a result of -1 does not stop the run.
    int channel = unitChannel(units);
    if (errDisable)
        info.errDisables = true;
    fprintf(stderr, "Compo Size : %zd\n", static_cast<ssize_t>(units.size()));
    for (Component* c : units)
        fprintf(stderr, "Compo : %s\n", c->toString().c_str());
    fprintf(stderr, "[in]\n");
    if (!g_paraFromFile)
        wordDump(stderr, "PARA", para, paraBytes);
    if (!g_dataFromFile)
        wordDump(stderr, "DATA", data, dataBytes);

    // execHAP() works on the buffer in place, so a copy is needed to tell afterwards whether DATA
    // changed.
    std::vector<unsigned char> before;
    if (dataLength != 0)
        before.assign(reinterpret_cast<unsigned char*>(data), reinterpret_cast<unsigned char*>(data) + dataLength);

    try {
        stopWatch.start();
        hce->execHAP(&info, units, hapName, mode, para, data);
        stopWatch.stop();
    } catch (const HCEException& e) {
        stopWatch.stop();
        // A failed HAP's DATA is shown but never written back to a file.
        fflush(stdout);
        // Both streams are flushed around each part of the report so that they stay in order when
        // they go to the same place.
        fflush(stderr);
        reportException(e);
        fflush(stderr);
        reportErrorInfo(info, channel);
        fflush(stdout);
        fflush(stderr);
        printOutput();
        fprintf(stderr, "Command failed.\n");
        throw;
    } catch (...) {
        fprintf(stderr, " *exception: unknown exception!!\n");
        fprintf(stderr, "Command failed.\n");
        throw;
    }
    // Compares contents, not writes: a HAP that stores the values already there leaves the file
    // untouched.
    if (dataLength != 0 && std::memcmp(before.data(), data, dataLength) != 0)
        dataChanged = true;
    fflush(stdout);
    fflush(stderr);
    // Must follow the comparison, since dataChanged decides whether the file is written.
    printOutput();
    printExecTime();
    fprintf(stderr, "Command completed.\n");
}

} // namespace sp::cmd::hcecmd
