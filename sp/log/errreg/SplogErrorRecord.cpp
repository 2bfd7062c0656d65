// Building the 128-byte error record: the caller's fields, the error code
// and message data of the RAS code, the completed unit positions and the
// units' board identifiers; the link data; and the console log step.

#include "log/errreg/SplogInternal.h"
#include "log/errreg/Splogger.h"

#include "common/SPException.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogApi.h"
#include "log/eventlog/SplogTrace.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "sbcreg/SBCRegAccesser.h"

#include <cstring>
#include <vector>

using sp::splogipmi::detail::tr;
using sp::splogipmi::detail::validInst;
using sp::sysobj::Component;

namespace {

constexpr uint32_t kFruSize = 8192;
// Byte of the board identifier in the 8192-byte FRU layout (first byte of
// the board record behind the 18-byte head of the internal-use area).
constexpr uint32_t kBoardIdAt = 6248 + 18;
// A CMU's FRU data is 65536 bytes with its internal-use area at 63592.
constexpr uint32_t kCmuFruSize = 65536;
constexpr uint32_t kCmuBoardIdAt = 63592 + 18;

enum class Group { None, NoBoardId, Cmu, Giou, Biou, Psu };

Group groupOf(uint8_t kind)
{
    if (kind == UPID_NOT_DEFINE)
        return Group::None;
    if ((kind >= 16 && kind <= 28) || (kind >= 32 && kind <= 38) || kind == 68 || kind == 69)
        return Group::Cmu;
    if (kind >= 48 && kind <= 54)
        return Group::Giou;
    if (kind == 64 || kind == 66 || kind == 67 || (kind >= 70 && kind <= 79) || (kind >= 81 && kind <= 89))
        return Group::Biou;
    if (kind == 160 || kind == 161)
        return Group::Psu;
    return Group::NoBoardId;
}

// Reads the FRU data of a unit under its read lock.
void readFru(Component* c, std::vector<uint8_t>& fru)
{
    Component::ReadLock lock(c);
    c->getProperty(PROP_FRU_INFO, fru.data(), static_cast<unsigned>(fru.size()));
}

struct ConsoleDump {
    splog_type type;
    uint64_t linkBit;
};
constexpr ConsoleDump kConsoleDumps[] = {
    {0x1030000, 0x0080000000000000ull},
    {0x1050000, 0x0040000000000000ull},
};

} // namespace

int splog_conv_board_id_get(const unit_position_id_t* upid, char* board_id)
{
    tr().debug(0x20050000, 0, 0, 0, 0);
    if (!upid) {
        tr().error(0x20050001, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (!board_id) {
        tr().error(0x20050002, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const Group g = groupOf(upid->nameID);
    if (g == Group::None) {
        *board_id = 0;
        tr().debug(0x2005001c, upid->nameID, 0, 0, 0);
        return 0;
    }
    // A PSU has no board record: its 256 bytes of FRU data hold no identifier.
    if (g == Group::NoBoardId || g == Group::Psu) {
        *board_id = static_cast<char>(0xFF);
        tr().debug(0x2005001d, upid->nameID, 0, 0, 0);
        return 0;
    }
    try {
        Component* root = Component::getRoot();
        if (!root)
            return -1;
        std::vector<Component*> list;
        Component* unit = nullptr;
        std::vector<uint8_t> fru;
        uint32_t at = kBoardIdAt;
        switch (g) {
        case Group::Cmu:
            if (upid->partLayer[0] >= 8) {
                tr().error(0x20050003, upid->nameID, upid->partLayer[0], 0, 0);
                return -1;
            }
            root->getComponent(COMPO_CMU, list);
            tr().debug(0x20050004, static_cast<unsigned long>(list.size()), upid->partLayer[0], 0, 0);
            if (upid->partLayer[0] < list.size())
                unit = list[upid->partLayer[0]];
            fru.assign(kCmuFruSize, 0);
            at = kCmuBoardIdAt;
            break;
        case Group::Giou:
            root->getComponent(COMPO_GIOU, list);
            tr().debug(0x20050008, static_cast<unsigned long>(list.size()), upid->partLayer[0], 0, 0);
            if (upid->partLayer[0] < list.size())
                unit = list[upid->partLayer[0]];
            fru.assign(kFruSize, 0);
            break;
        default:
            root->getComponent(COMPO_BIOU, list);
            tr().debug(0x2005000c, static_cast<unsigned long>(list.size()), 0, 0, 0);
            if (!list.empty())
                unit = list[0];
            fru.assign(kFruSize, 0);
            break;
        }
        // A unit that the tree does not have: no board identifier.
        if (!unit) {
            tr().debug2(0x2005001b, upid->nameID, upid->partLayer[0], 0, 0);
            *board_id = 0;
            return 0;
        }
        readFru(unit, fru);
        *board_id = static_cast<char>(fru[at]);
        tr().debug(0x20050020, upid->nameID, static_cast<uint8_t>(*board_id), 0, 0);
        return 0;
    } catch (const SPException& e) {
        tr().error(0x2005001e, e.getErrCode(), upid->nameID, 0, 0);
        return -1;
    } catch (...) {
        tr().error(0x2005001f, upid->nameID, 0, 0, 0);
        return -1;
    }
}

int splog_set_errorlog_data(splog_info* info, splog_error_log* record)
{
    tr().debug(0x20010000, 0, 0, 0, 0);
    if (!info || !record) {
        tr().error(0x20010001, 0, 0, 0, 0);
        return SPLOG_ERR_NOT_FOUND;
    }
    if (!validInst(info->BMCInst)) {
        tr().error(0x20010002, info->BMCInst, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    splog_error_info& ei = record->error_info;
    memcpy(ei.position.position1, info->part1_pos, 6);
    memcpy(ei.position.position2, info->part2_pos, 6);
    for (int i = 0; i < 8; ++i)
        record->latch_code[i].latch_code = info->latch_code[i];
    memcpy(record->detail, info->detail, sizeof record->detail);
    if (info->latch_code[0] != 0)
        ei.incident.status1 = 1;
    record->BMCInst = info->BMCInst;

    ErrCodeConvTable& table = ErrCodeConvTable::getInstance();
    const std::string ras(info->ras_code, strnlen(info->ras_code, SPLOG_RAS_CODE_SIZE));
    tr().info(0x20010015, ras.c_str());
    errCode code{};
    int rc = table.convRASCodeToErrCode(ras, &code);
    const char* substitute = info->BMCInst == 17 ? "BFW_LOG_ERR_B" : "BFW_LOG_ERR_N";
    if (rc != 0) {
        tr().error(0x20010007, rc, 0, 0, 0);
        memcpy(record->detail, info->ras_code, SPLOG_RAS_CODE_SIZE);
        code = errCode{};
        table.convRASCodeToErrCode(substitute, &code);
    }
    ei.code.detect_module = code.detect_module;
    ei.code.module_id = code.module_id;
    ei.code.fault_code = code.fault_code;
    tr().info(0x20010006, code.detect_module, code.module_id, code.fault_code, 0);

    // Message data that is not found leaves these fields zero.
    errMsgData msg;
    memset(&msg, 0, sizeof msg);
    rc = table.convErrCodeToErrMsgData(code, &msg);
    if (rc != 0) {
        tr().error(0x20010008, rc, 0, 0, 0);
        memset(&msg, 0, sizeof msg);
    }
    ei.incident.err_level = msg.err_level;
    ei.fru_info.fru1 = msg.fru1;
    ei.fru_info.fru2 = msg.fru2;
    ei.parts.code1 = msg.code1;
    ei.parts.code2 = msg.code2;
    tr().info(0x20010009, msg.err_level, msg.fru1, msg.fru2, msg.code1 << 8 | msg.code2);

    const int p1 = zqlib_set_position(ei.parts.code1, record->BMCInst, ei.position.position1);
    const uint8_t* q = ei.position.position1;
    tr().debug(0x20010013, q[0] << 24 | q[1] << 16 | q[2] << 8 | q[3], q[4] << 8 | q[5], p1, 0);
    const int p2 = zqlib_set_position(ei.parts.code2, record->BMCInst, ei.position.position2);
    q = ei.position.position2;
    tr().debug(0x20010014, q[0] << 24 | q[1] << 16 | q[2] << 8 | q[3], q[4] << 8 | q[5], p2, 0);
    if (p1 != 0 || p2 != 0) {
        tr().error(0x20010007, p2, p1, 0, 0);
        memcpy(record->detail, info->ras_code, SPLOG_RAS_CODE_SIZE);
    }

    unit_position_id_t upid{};
    char id = 0;
    upid.nameID = ei.parts.code1;
    memcpy(upid.partLayer, ei.position.position1, 6);
    rc = splog_conv_board_id_get(&upid, &id);
    if (rc != 0) {
        tr().error(0x2001000c, rc, upid.nameID, 0, 0);
        id = 0;
    }
    ei.parts.spec1 = static_cast<uint8_t>(id);
    tr().debug(0x2001000f, ei.parts.spec1, 0, 0, 0);

    id = 0;
    upid.nameID = ei.parts.code2;
    memcpy(upid.partLayer, ei.position.position2, 6);
    rc = splog_conv_board_id_get(&upid, &id);
    if (rc != 0) {
        tr().error(0x2001000e, rc, upid.nameID, 0, 0);
        id = 0;
    }
    ei.parts.spec2 = static_cast<uint8_t>(id);
    tr().debug(0x20010010, ei.parts.spec2, 0, 0, 0);
    tr().debug(0x20010011, rc, 0, 0, 0);
    return rc;
}

int splog_set_errorlog_data(splog_linkup_info* linkup, splog_error_log* record)
{
    tr().debug(0x20060000, linkup ? linkup->log_id : 0, 0, 0, 0);
    tr().debug(0x20060001, linkup ? static_cast<unsigned long>(linkup->link_type >> 32) : 0,
               linkup ? static_cast<unsigned long>(linkup->link_type & 0xFFFFFFFFu) : 0, 0, 0);
    if (!record || !linkup) {
        tr().error(0x20060003, 0, 0, 0, 0);
        return SPLOG_ERR_SYSTEM;
    }
    record->link_type = linkup->link_type;
    record->log_id = static_cast<uint16_t>(linkup->log_id & 0xFFFF);
    if (linkup->time.time.tv_sec != 0) {
        record->time = linkup->time;
    } else {
        struct timeval now {};
        splog_get_localtime(&now);
        record->time.time.tv_sec = static_cast<int32_t>(now.tv_sec);
        record->time.time.tv_usec = 0;
        tr().info(0x20060004, static_cast<unsigned long>(now.tv_sec), 0, 0, 0);
        linkup->time = record->time;
    }
    tr().debug(0x20060002, static_cast<unsigned long>(record->time.time.tv_sec), 0, 0, 0);
    return 0;
}

int splog_get_console_log(splog_linkup_info* linkup, unsigned long long mask, int BMCInst)
{
    // The chassis (instance 17) is the BoB controller's console, channel 24;
    // channel 16 would be the first CMU controller's.
    const unsigned char channel = static_cast<unsigned char>(BMCInst == 17 ? 24 : BMCInst - 1);
    int result = 0;
    for (const ConsoleDump& d : kConsoleDumps) {
        if (!(mask & d.linkBit))
            continue;
        std::vector<uint8_t> buffer(SBCREG_TXLOG_SIZE, 0);
        int rc;
        {
            SBCRegAccesser acc(channel);
            rc = acc.readTxLogBuffer(buffer.data());
        }
        if (rc != 0) {
            tr().error(0x20080003, rc, channel, 0, 0);
            return rc;
        }
        result = zqpdklib_log_save_link_log(d.type, buffer.data(), linkup, linkup->BMCInst);
        if (result != 0)
            tr().error(0x20080000, result, d.type, 0, 0);
        tr().info(0x20080001, result, d.type, 0, 0);
    }
    tr().debug(0x20080002, result, 0, 0, 0);
    return result;
}
