// Message lookup: what the catalogs say about an error, one item at a time,
// in a fixed layout per item.

#include "log/eventlog/SplogApi.h"
#include "log/eventlog/SplogTrace.h"
#include "sptrace/sptrace.h"

#include <string.h>

#include <string>

using sp::splog::SplogTrace;

namespace {

SplogTrace& msgTrace()
{
    return SplogTrace::getSplogTrace();
}

// A unit name from a catalog name format and the six position bytes. The
// format is installed data: it goes through the trace library's bounded
// formatter, where every conversion takes one of the six numbers and none
// reads or writes memory ("%s" and "%n" included), cut to the field.
void printName(char* field, size_t size, const char* format, size_t formatSize, const uint8_t* pos)
{
    std::string fmt(format, strnlen(format, formatSize));
    uint32_t words[6];
    for (int i = 0; i < 6; ++i)
        words[i] = pos[i];
    const std::string text = sp::trace::formatText(fmt.c_str(), nullptr, words, 6);
    memset(field, 0, size);
    memcpy(field, text.data(), std::min(text.size(), size - 1));
}

errCode recordCode(const void* source)
{
    const auto* rec = static_cast<const splog_error_log*>(source);
    return {rec->error_info.code.detect_module, rec->error_info.code.module_id, rec->error_info.code.fault_code};
}

} // namespace

extern "C" {

int logmsg_notarget_err(void)
{
    msgTrace().error(0xa000000, 0, 0, 0, 0);
    return SPLOG_ERR_NOT_FOUND;
}

int logmsg_param_err(void)
{
    msgTrace().error(0xa000001, 0, 0, 0, 0);
    return SPLOG_ERR_BAD_ARG;
}

int logmsg_internal_err(void)
{
    msgTrace().error(0xa000002, 0, 0, 0, 0);
    return SPLOG_ERR_SYSTEM;
}

int zqlib_logmsg_get_data(uint32_t item, const void* source, void* out)
{
    try {
        if (!source || !out)
            return logmsg_param_err();
        ErrCodeConvTable& t = ErrCodeConvTable::getInstance();
        if (t.init_table() != 0) {
            msgTrace().error(0xa000003, item, 0, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        if (item == LOGMSG_ITEM_HOSTNAME) {
            msgTrace().debug2(0xa000004, 0, 0, 0, 0);
            char names[512] = {};
            splog_error_log rec;
            memcpy(&rec, source, sizeof rec);
            t.getHostName(&rec, names); // an unknown host leaves its name empty
            memcpy(out, names, sizeof names);
            msgTrace().debug(0xa000005, names);
            msgTrace().debug(0xa000006, names + 256);
            return 0;
        }
        if (item == LOGMSG_ITEM_SELREC_MSG) {
            msgTrace().debug2(0xa000008, 0, 0, 0, 0);
            selRec s;
            memcpy(&s, source, sizeof s);
            splogMsg m;
            const int rc = t.convSelRecToMsg(s, &m);
            if (rc != 0) {
                msgTrace().error(0xa000007, rc, 0, 0, 0);
                return logmsg_internal_err();
            }
            m.msg[sizeof m.msg - 1] = '\0';
            memcpy(out, m.msg, sizeof m.msg);
            msgTrace().debug(0xa000009, m.msg);
            return 0;
        }
        switch (item) {
        case LOGMSG_ITEM_MESSAGE: case LOGMSG_ITEM_SEVERITY: case LOGMSG_ITEM_ERR_LEVEL: case LOGMSG_ITEM_NODE_ESC:
        case LOGMSG_ITEM_BOB_ESC: case LOGMSG_ITEM_PORT1_ESC: case LOGMSG_ITEM_PORT2_ESC: case LOGMSG_ITEM_FRU_ESC:
        case LOGMSG_ITEM_FRU_LED: case LOGMSG_ITEM_BOB_LED: case LOGMSG_ITEM_TROUBLE: case LOGMSG_ITEM_REPORT:
        case LOGMSG_ITEM_LOG_MASK: case LOGMSG_ITEM_QUIET: case LOGMSG_ITEM_FRU_NAME: case LOGMSG_ITEM_PART_NAME:
            break;
        default:
            return logmsg_param_err();
        }
        errCode code;
        if (item == LOGMSG_ITEM_LOG_MASK || item == LOGMSG_ITEM_QUIET) {
            char ras[SPLOG_RAS_CODE_SIZE + 1] = {};
            strncpy(ras, static_cast<const char*>(source), SPLOG_RAS_CODE_SIZE);
            msgTrace().debug(0xa000027, ras);
            if (t.convRASCodeToErrCode(ras, &code) != 0)
                return logmsg_internal_err();
        } else {
            code = recordCode(source);
        }
        errMsgData d;
        if (t.convErrCodeToErrMsgData(code, &d) != 0)
            return logmsg_internal_err();

        if (item == LOGMSG_ITEM_FRU_NAME) {
            msgTrace().debug2(0xa00000a, 0, 0, 0, 0);
            const auto* rec = static_cast<const splog_error_log*>(source);
            char names[64] = {};
            char fmt[32];
            const uint8_t kinds[2] = {d.fru1, d.fru2};
            const uint8_t* pos[2] = {rec->error_info.position.position1, rec->error_info.position.position2};
            for (int i = 0; i < 2; ++i) {
                if (t.convUPIDToNPR(kinds[i], fmt, 0) != 0)
                    return logmsg_internal_err();
                printName(names + 32 * i, 32, fmt, sizeof fmt, pos[i]);
                msgTrace().debug(i == 0 ? 0xa00000b : 0xa00000c, names + 32 * i);
            }
            memcpy(out, names, sizeof names);
            return 0;
        }
        if (item == LOGMSG_ITEM_PART_NAME) {
            msgTrace().debug2(0xa00000d, 0, 0, 0, 0);
            const auto* rec = static_cast<const splog_error_log*>(source);
            char names[128] = {};
            char fmt[64];
            const uint8_t parts[2] = {d.code1, d.code2};
            const uint8_t frus[2] = {d.fru1, d.fru2};
            const unsigned long kindIds[2] = {0xa000012, 0xa000013};
            const unsigned long moveIds[2] = {0xa000011, 0xa000010};
            const unsigned long zeroIds[2] = {0xa000025, 0xa000026};
            const unsigned long nameIds[2] = {0xa00000e, 0xa00000f};
            for (int i = 0; i < 2; ++i) {
                uint8_t pos[6];
                memcpy(pos, i == 0 ? rec->error_info.position.position1 : rec->error_info.position.position2, 6);
                msgTrace().debug(kindIds[i], parts[i], frus[i], 0, 0);
                // A part inside a FRU: its name leaves out the FRU's layers.
                const int k = splog_get_upid_count(frus[i]);
                if (parts[i] != frus[i] && k < 6) {
                    for (int j = 0; j <= 5 - k; ++j) {
                        pos[j] = pos[j + k];
                        msgTrace().debug(moveIds[i], j, pos[j], 0, 0);
                    }
                    for (int j = 6 - k; j < 6; ++j) {
                        pos[j] = 0;
                        msgTrace().debug(zeroIds[i], j, 0, 0, 0);
                    }
                }
                if (t.convUPIDToNPR(parts[i], fmt, 1) != 0)
                    return logmsg_internal_err();
                printName(names + 64 * i, 64, fmt, sizeof fmt, pos);
                msgTrace().debug(nameIds[i], names + 64 * i);
            }
            memcpy(out, names, sizeof names);
            return 0;
        }

        auto* o = static_cast<uint8_t*>(out);
        switch (item) {
        case LOGMSG_ITEM_MESSAGE:
            d.message[sizeof d.message - 1] = '\0';
            memcpy(o, d.message, sizeof d.message);
            msgTrace().debug(0xa000014, d.message);
            break;
        case LOGMSG_ITEM_SEVERITY:
            *o = d.severity;
            msgTrace().debug(0xa000015, d.severity, 0, 0, 0);
            break;
        case LOGMSG_ITEM_ERR_LEVEL:
            memcpy(o, &d.err_level, 2);
            msgTrace().debug(0xa000016, d.err_level, 0, 0, 0);
            break;
        case LOGMSG_ITEM_REPORT:
            *o = d.report_flag;
            msgTrace().debug(0xa000017, d.report_flag, 0, 0, 0);
            break;
        case LOGMSG_ITEM_NODE_ESC:
            memcpy(o, &d.node_esc, 2);
            msgTrace().debug(0xa000018, d.node_esc, 0, 0, 0);
            break;
        case LOGMSG_ITEM_BOB_ESC:
            memcpy(o, &d.bob_esc, 2);
            msgTrace().debug(0xa000019, d.bob_esc, 0, 0, 0);
            break;
        case LOGMSG_ITEM_PORT1_ESC:
            memcpy(o, &d.port1_esc, 2);
            msgTrace().debug(0xa00001a, d.port1_esc, 0, 0, 0);
            break;
        case LOGMSG_ITEM_PORT2_ESC:
            memcpy(o, &d.port2_esc, 2);
            msgTrace().debug(0xa00001b, d.port2_esc, 0, 0, 0);
            break;
        case LOGMSG_ITEM_FRU_ESC:
            memcpy(o, &d.fru_esc, 2);
            msgTrace().debug(0xa00001c, d.fru_esc, 0, 0, 0);
            break;
        case LOGMSG_ITEM_FRU_LED:
            *o = d.fru_led;
            msgTrace().debug(0xa00001d, d.fru_led, 0, 0, 0);
            break;
        case LOGMSG_ITEM_BOB_LED:
            *o = d.bob_led;
            msgTrace().debug(0xa00001e, d.bob_led, 0, 0, 0);
            break;
        case LOGMSG_ITEM_TROUBLE:
            *o = d.trouble_flag;
            msgTrace().debug(0xa00001f, d.trouble_flag, 0, 0, 0);
            break;
        case LOGMSG_ITEM_LOG_MASK:
            memcpy(o, &d.log_mask, 8);
            msgTrace().debug(0xa000020, (d.log_mask >> 32) != 0, static_cast<uint32_t>(d.log_mask), 0, 0);
            break;
        case LOGMSG_ITEM_QUIET: {
            d.quiet_ras_code[sizeof d.quiet_ras_code - 1] = '\0';
            memcpy(o, d.quiet_ras_code, 16);
            memcpy(o + 16, &d.quiet_count, 4);
            memcpy(o + 20, &d.quiet_period, 4);
            o[24] = d.quiet_flag;
            msgTrace().debug(0xa000021, d.quiet_ras_code);
            msgTrace().debug(0xa000022, d.quiet_count, 0, 0, 0);
            msgTrace().debug(0xa000023, d.quiet_period, 0, 0, 0);
            msgTrace().debug(0xa000024, d.quiet_flag, 0, 0, 0);
            break;
        }
        default:
            break;
        }
        return 0;
    } catch (...) {
        return logmsg_internal_err();
    }
}

} // extern "C"
