// The registration entry: one error named by its RAS code becomes an error
// record, a sensor state with its SEL record, the error's folder and error
// log entry, the linked archives and the escalation.

#include "log/errreg/ErrEscalation.h"
#include "log/errreg/SplogInternal.h"
#include "log/errreg/Splogger.h"

#include "log/eventlog/SplogApi.h"
#include "log/eventlog/SplogTrace.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using sp::splogipmi::detail::tr;
using sp::splogipmi::detail::validInst;

namespace {

constexpr unsigned long long kConsoleBits = 0x00C0000000000000ull;

// A failure of the record, SEL or link step (steps 4 to 6).
struct StepFailure {
    int result;
};

std::string rasText(const splog_info* info)
{
    return std::string(info->ras_code, strnlen(info->ras_code, SPLOG_RAS_CODE_SIZE));
}

// Steps 7 to 10, after the SEL record exists (or the failure came after it).
int finishRegistration(splog_info* info, splog_linkup_info* linkup, splog_error_log& record, uint32_t tmpNumber,
                       unsigned long long mask, const std::string& pendingSel)
{
    int rc = splog_make_IDfolder(linkup, tmpNumber);
    if (rc != 0) {
        // The note of the pending SEL record stays: the next start makes
        // the folder the SEL record names (marked incomplete).
        tr().error(0x2000000d, rc, linkup->log_id, tmpNumber, 0);
        return rc;
    }
    sp::splogipmi::clearPendingSel(pendingSel);
    // Until its own steps are done the folder says it is being made (the
    // check waits, a start after a kill finishes it or marks it incomplete).
    sp::splogipmi::markFolderInProgress(*linkup, mask);
    rc = splog_save_error_log(&record, linkup);
    if (rc != 0)
        tr().error(0x20000005, rc, linkup->log_id, 0, 0);
    splog_check_link_exception_log(&record, linkup, mask);
    sp::splogipmi::markFolderDone(*linkup);
    ErrEscalation escalation(record, linkup, info->ras_code);
    rc = escalation.setEscalation();
    if (rc != 0) {
        tr().error(0x20000009, rc, linkup->log_id, 0, 0);
        return rc;
    }
    tr().info(0x2000000a, linkup->log_id, 0, 0, 0);
    return 0;
}

} // namespace

extern "C" int zqpdklib_log_save_sel_error_log(splog_info* info, splog_linkup_info* linkup)
{
    // Nothing leaves through this C entry: the host process would end.
    try {
        if (!info || !linkup) {
            tr().error(0x2000000b, info ? 1 : 0, linkup ? 1 : 0, 0, 0);
            return SPLOG_ERR_SYSTEM;
        }
        splog_error_log record;
        memset(&record, 0, sizeof record);
        unsigned short selId = 0;
        unsigned long long mask = 0;
        tr().info(0x20000000, info->BMCInst, linkup->BMCInst, linkup->log_id, linkup->num);

        uint32_t tmpNumber = 0;
        std::string pendingSel;
        try {
            if (zqlib_logmsg_get_data(LOGMSG_ITEM_LOG_MASK, info, &mask) != 0) {
                tr().error(0x20000007, rasText(info).c_str());
                mask = 0;
            }
            linkup->BMCInst = info->BMCInst;
            // The error's time is stamped before its console dumps are
            // saved: their head entries carry it, and the log id rewrite of
            // the folder step finds them by it.
            if (linkup->time.time.tv_sec == 0 && (mask & kConsoleBits)) {
                struct timeval now {};
                splog_get_localtime(&now);
                linkup->time.time.tv_sec = static_cast<int32_t>(now.tv_sec);
                linkup->time.time.tv_usec = 0;
            }
            int rc = splog_get_console_log(linkup, mask, info->BMCInst);
            if (rc != 0)
                tr().error(0x20000008, rc, 0, 0, 0);
            tmpNumber = linkup->log_id;
            rc = splog_set_errorlog_data(info, &record);
            if (rc != 0) {
                tr().error(0x20000001, rc, 0, 0, 0);
                throw StepFailure{rc};
            }
            // Until the error's folder exists, a note says its SEL record
            // may be there without it (a kill, a folder that cannot be made).
            pendingSel = sp::splogipmi::notePendingSel(info->BMCInst);
            rc = splog_save_sel(&record, &selId, info->direction);
            if (rc != 0) {
                tr().error(0x20000002, rc, selId, 0, 0);
                throw StepFailure{rc};
            }
            linkup->log_id = selId;
            rc = splog_set_errorlog_data(linkup, &record);
            if (rc != 0) {
                tr().error(0x20000004, rc, 0, 0, 0);
                throw StepFailure{rc};
            }
        } catch (const StepFailure&) {
            if (selId == 0) {
                sp::splogipmi::clearPendingSel(pendingSel);
                const int removed = splog_remove_TNPFolder(linkup);
                tr().error(0x2000000c, removed, linkup->log_id, linkup->num, 0);
                return SPLOG_ERR_SYSTEM;
            }
            // The SEL record exists: the error is still filed, under the
            // SEL record's id (its folder and log entry name it).
            if (linkup->log_id != selId) {
                linkup->log_id = selId;
                splog_set_errorlog_data(linkup, &record);
            }
        } catch (...) {
            if (selId == 0)
                sp::splogipmi::clearPendingSel(pendingSel);
            tr().error(0x2000000b, 0, 0, 0, 0);
            return SPLOG_ERR_SYSTEM;
        }
        return finishRegistration(info, linkup, record, tmpNumber, mask, pendingSel);
    } catch (const std::exception& e) {
        // Steps 7 to 10: what was done stays.
        tr().error(0x2000000b, e.what());
        return SPLOG_ERR_SYSTEM;
    } catch (...) {
        tr().error(0x2000000b, 1, 0, 0, 0);
        return SPLOG_ERR_SYSTEM;
    }
}
