/*
 * Holds the factor and mask words of one analysis in a slot-indexed area and writes them, together
 * with register dumps, histories and the error entry, to the log store. initData fills the area
 * from the job packet and starts a fresh link with the interrupt time; after that the collector
 * reads and updates single slots. Every save is given the same link_, which is how the logs belong
 * together. The analysis log and the register dumps are written only while the log flag is on, and
 * it starts off; histories and the error entry do not depend on it.
 */
#include "ras/hwerrlog/HLogDataManager.h"

#include "platform/RootPath.h"
#include "ras/hwerrlog/HLogTrace.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace sp::hardlog {
namespace {

// History kinds of the collector and their log types.
constexpr uint32_t kHistoryTypes[] = {
    0x180000, // scan_history_cpu_core
    0x150000, // scan_history_cpu_ioc
    0x170000, // scan_history_cpu_mac
    0x130000, // scan_history_aoc
    0x160000, // scan_history_cpu_rnr
    0x110000, // scan_history_cpu_rni
    0x140000, // scan_history_sbc
};

// Power-monitor and regulator errors whose first position names the second
// node of a CMU by its own board position.
const char kPolPswCodes[7][16] = {"SBC_PMON_AC_UE", "SBC_PMON_AC_CE", "SBC_PMON_AC_CEQ", "SBC_DVS_AC_UE",
                                  "SBC_DVS_AC_CE",  "SBC_DVS_AC_CEQ", "SBC_DVS_AC_DE"};

} // namespace

// The count sets the layout of the analysis log: that many factor words, then as many mask words.
// Slots at or above it can be used in memory but are not logged.
int HLogDataManager::recordSlots(unsigned group)
{
    switch (group) {
    case 0:
        return 16;
    case 1:
        return 44;
    case 2:
        return 20;
    default:
        return 0;
    }
}

// The area's own group and unit stay 0 until initData or a whole-area setData fills them, and
// registAnalyzeLog writes those fields into the record.
HLogDataManager::HLogDataManager(unsigned char group, int unit, unsigned int jobId)
    : group_(group), unit_(unit), jobId_(jobId)
{
    memset(&area_, 0, sizeof area_);
    memset(&link_, 0, sizeof link_);
}

int HLogDataManager::initData(hlog_pkt_t pkt)
{
    hlogTrace().debug2(0x10010000, unit_, group_, 0, 0);
    memset(&area_, 0, sizeof area_);
    memset(&link_, 0, sizeof link_);
    area_.group = group_;
    area_.unit = static_cast<uint32_t>(unit_);
    // The link was just zeroed, so only the time and the unit are carried into it, and its log
    // identifier starts at 0.
    link_.time.time = pkt.time;
    link_.BMCInst = unit_;
    const uint32_t* w = pkt.word;
    switch (group_) {
    case 0:
        area_.factor[0] = w[0];
        area_.mask[0] = w[3];
        hlogTrace().debug(0x10010003, unit_, group_, 144, w[0], w[3], 0, 0, 0);
        break;
    case 1:
        // Each mask sits three words after its factor in the packet. Slots 4 and 5 are register
        // numbers, so a later setData for register 4 or 5 overwrites these values.
        area_.factor[0] = w[0], area_.factor[4] = w[1], area_.factor[5] = w[2];
        area_.mask[0] = w[3], area_.mask[4] = w[4], area_.mask[5] = w[5];
        hlogTrace().debug(0x10010004, unit_, group_, 368, w[0], w[3], 0, 0, 0);
        break;
    case 2:
        // Slot 0 node 2c, slot 1 node 2c+1, slot 2 the controller.
        area_.factor[0] = w[2], area_.factor[1] = w[1], area_.factor[2] = w[0];
        area_.mask[0] = w[5], area_.mask[1] = w[4], area_.mask[2] = w[3];
        hlogTrace().debug(0x10010005, unit_, group_, 176, w[0], w[3], 0, 0, 0);
        break;
    // An unknown group is traced but still returns 0. Its size becomes 0, and registAnalyzeLog
    // answers -2 for it once logging is on.
    default:
        hlogTrace().error(0x10010002, unit_, group_, 0, 0);
        break;
    }
    const int n = recordSlots(group_);
    // 16 header bytes plus two 4-byte words per slot: 16 slots give 144, 44 give 368 and 20 give
    // 176.
    area_.size = n == 0 ? 0 : static_cast<uint32_t>(16 + 8 * n);
    hlogTrace().debug2(0x10010001, unit_, group_, area_.size, 0);
    return 0;
}

int HLogDataManager::getData(analyze_log_t* area)
{
    hlogTrace().debug2(0x10020000, unit_, group_, 0, 0);
    if (area == nullptr) {
        hlogTrace().error(0x10020002, unit_, group_, 0, 0);
        return -5;
    }
    *area = area_;
    hlogTrace().debug2(0x10020001, unit_, group_, 0, 0);
    return 0;
}

void HLogDataManager::setData(const analyze_log_t* area)
{
    hlogTrace().debug2(0x10030000, unit_, group_, 0, 0);
    if (area == nullptr) {
        hlogTrace().error(0x10030002, unit_, group_, 0, 0);
        return;
    }
    // Replaces the header fields as well, but not group_ and unit_, which still decide the record
    // length and the unit used for saving.
    area_ = *area;
    hlogTrace().debug2(0x10030001, unit_, group_, 0, 0);
}

int HLogDataManager::getData(register_data_t* item)
{
    hlogTrace().debug2(0x10040000, unit_, group_, 0, 0);
    if (item == nullptr) {
        hlogTrace().error(0x10040002, unit_, group_, 0, 0);
        return -5;
    }
    switch (item->kind) {
    case REG_FACTOR:
        // The slot is an 8-bit number and the arrays have 256 entries, so no slot value can index
        // outside them.
        item->value = area_.factor[item->slot];
        hlogTrace().debug2(0x10040004, unit_, group_, item->slot, item->value);
        break;
    case REG_MASK:
        item->value = area_.mask[item->slot];
        hlogTrace().debug2(0x10040005, unit_, group_, item->slot, item->value);
        break;
    case REG_FACTOR_AND_MASK:
        // Worked out at each read, so it follows later changes to either word: factor 0x6 and mask
        // 0x3 give 0x2.
        item->value = area_.factor[item->slot] & area_.mask[item->slot];
        hlogTrace().debug2(0x10040006, unit_, group_, item->slot, item->value);
        break;
    default:
        return -5;
    }
    hlogTrace().debug2(0x10040001, unit_, group_, 0, 0);
    return 0;
}

void HLogDataManager::setData(const register_data_t* item)
{
    hlogTrace().debug2(0x10050000, unit_, group_, 0, 0);
    if (item == nullptr) {
        hlogTrace().error(0x10050003, unit_, group_, 0, 0);
        return;
    }
    if (item->kind == REG_FACTOR) {
        area_.factor[item->slot] = item->value;
    } else if (item->kind == REG_MASK) {
        area_.mask[item->slot] = item->value;
    } else {
        // The combined kind has no storage of its own, so a write with it is traced and changes
        // nothing.
        hlogTrace().debug(0x10050002, unit_, group_, item->kind, item->slot, item->value, 0, 0, 0);
        return;
    }
    hlogTrace().debug2(0x10050001, unit_, group_, item->slot, item->value);
}

int HLogDataManager::getLinkupInfo(splog_linkup_info* link)
{
    hlogTrace().debug2(0x10060000, unit_, group_, 0, 0);
    if (link == nullptr) {
        hlogTrace().error(0x10060002, unit_, group_, 0, 0);
        return -5;
    }
    *link = link_;
    hlogTrace().debug2(0x10060001, unit_, group_, link_.log_id, link_.num);
    return 0;
}

void HLogDataManager::setLinkupInfo(const splog_linkup_info* link)
{
    hlogTrace().debug2(0x10070000, unit_, group_, 0, 0);
    if (link == nullptr) {
        hlogTrace().error(0x10070002, unit_, group_, 0, 0);
        return;
    }
    link_ = *link;
    hlogTrace().debug2(0x10070001, unit_, group_, link_.log_id, link_.num);
}

void HLogDataManager::clearLinkupInfo(int mode)
{
    if (mode == 0) {
        memset(&link_, 0, sizeof link_);
        hlogTrace().info(0x10100003, unit_, group_, 0, 0);
    } else if (mode == 1) {
        // Unlike mode 0 this keeps the interrupt time, so logs saved afterwards still carry it.
        link_.log_id = 0;
        link_.num = 0;
        hlogTrace().info(0x10100004, unit_, group_, 0, 0);
    } else {
        hlogTrace().error(0x10100002, unit_, group_, mode, 0);
    }
}

int HLogDataManager::getGroup(unsigned char* group)
{
    if (group == nullptr) {
        hlogTrace().error(0x10080002, unit_, group_, 0, 0);
        return -5;
    }
    *group = static_cast<unsigned char>(group_);
    hlogTrace().debug2(0x10080001, unit_, group_, 0, 0);
    return 0;
}

int HLogDataManager::getBMCInst(int* unit)
{
    if (unit == nullptr) {
        hlogTrace().error(0x10090002, unit_, group_, 0, 0);
        return -5;
    }
    *unit = unit_;
    hlogTrace().debug2(0x10090001, unit_, group_, 0, 0);
    return 0;
}

int HLogDataManager::getJobID(unsigned int* jobId)
{
    if (jobId == nullptr) {
        hlogTrace().error(0x100a0002, unit_, group_, 0, 0);
        return -5;
    }
    *jobId = jobId_;
    hlogTrace().debug2(0x100a0001, unit_, group_, jobId_, 0);
    return 0;
}

// A 0 does not prove that a record was written: it is also returned when logging is off and when
// the save fails, which is only traced. The one error code is -2, for a group without slots.
int HLogDataManager::registAnalyzeLog()
{
    if (!logFlag_) {
        return 0;
    }
    const int n = recordSlots(group_);
    if (n == 0) {
        return -2;
    }
    if (area_.size % 16 != 0) {
        hlogTrace().error(0x100b0003, unit_, group_, area_.size, 0);
    }
    // The record is always the group's own length: a whole area set with
    // another size cannot make it shorter than what is written into it.
    std::vector<uint32_t> rec(4 + 2 * n, 0);
    // With 44 slots the record has 92 words: the header in 0 to 3, factors in 4 to 47 and masks in
    // 48 to 91. Word 3 stays 0.
    rec[0] = static_cast<uint32_t>(16 + 8 * n);
    rec[1] = area_.group;
    rec[2] = area_.unit;
    memcpy(&rec[4], area_.factor, 4 * n);
    memcpy(&rec[4 + n], area_.mask, 4 * n);
    const int rc = zqpdklib_log_save_link_log(kLogScanAnalyze, rec.data(), &link_, unit_);
    if (rc == 0) {
        hlogTrace().info(0x100b0002, unit_, group_, link_.log_id, link_.num);
    } else {
        hlogTrace().error(0x100b0001, unit_, group_, rc, 0);
    }
    return 0;
}

// Saves the dump block by block and stops with -6 at the first save that fails; blocks saved
// before it are not taken back. The buffer stays the caller's.
int HLogDataManager::registRCBLog(unsigned int* blocks)
{
    if (!logFlag_) {
        return 0;
    }
    if (blocks == nullptr) {
        hlogTrace().error(0x100c0005, unit_, group_, 0, 0);
        return -5;
    }
    constexpr size_t kWords = kRcbBlockBytes / 4;
    for (int i = 0; i < kRcbBlocks; ++i) {
        unsigned int* block = blocks + kWords * i;
        // Also covers an empty dump: if the very first word is 0, nothing is saved and the result
        // is still 0.
        if (block[0] == 0) {
            break;
        }
        hlogTrace().debug(0x100c0003, unit_, group_, block[0], 0);
        const int rc = zqpdklib_log_save_link_log(kLogScanRcRt, block, &link_, unit_);
        if (rc != 0) {
            hlogTrace().error(0x100c0001, unit_, group_, rc, 0);
            return -6;
        }
        hlogTrace().debug(0x100c0004, unit_, group_, kWords * (i + 1), 0);
    }
    hlogTrace().info(0x100c0002, unit_, group_, link_.log_id, link_.num);
    return 0;
}

// Writes the analysis log and then every record of a stored scan_rc_rt file under a renewed link.
// It returns 0 when all are saved or logging is off, 1 when the file ends in a malformed record,
// and -6 for other failures.
int HLogDataManager::registAccesoryLog(unsigned int id)
{
    if (!logFlag_) {
        return 0;
    }
    // Has to come before the first save, so that none of these logs is stored under the identifier
    // left from earlier ones.
    clearLinkupInfo(1);
    int rc = registAnalyzeLog();
    if (rc != 0) {
        hlogTrace().error(0x100d0000, unit_, group_, rc, 0);
        return -6;
    }
    hlogTrace().info(0x100d0002, unit_, group_, link_.log_id, link_.num);
    char path[64];
    // Units up to 17 are numbered from 1 and directories from 0, while higher units keep their
    // number. Unit 3 with id 0x2a reads /logs/Node2/ID002a/scan_rc_rt.
    snprintf(path, sizeof path, "/logs/Node%d/ID%04x/scan_rc_rt", unit_ <= 17 ? unit_ - 1 : unit_, id);
    const std::string full = sp::platform::rootPath(path);
    FILE* f = fopen(full.c_str(), "rb");
    if (f == nullptr) {
        hlogTrace().error(0x100d0005, unit_, group_, 0, 0);
        hlogTrace().error(0x100d0006, path);
        return -6;
    }
    std::vector<unsigned char> bytes;
    // Stays -1 if the seek fails. That, an empty file and a short read all leave bytes empty,
    // which gives -6 once the file is closed.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) {
        size = ftell(f);
    }
    hlogTrace().info(0x100d0003, unit_, group_, size, 0);
    if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<size_t>(size));
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            bytes.clear();
        }
    }
    fclose(f);
    if (bytes.empty()) {
        return -6;
    }
    size_t stop = 0;
    uint32_t badLength = 0;
    const auto save = [&](const unsigned char* rec, uint32_t len, size_t end) {
        hlogTrace().debug(0x100d0007, unit_, group_, len, end);
        // Records follow each other at whatever offset their lengths produce, so one may start at
        // an unaligned address; the copy gives the save a buffer of its own.
        std::vector<unsigned char> copy(rec, rec + len);
        return zqpdklib_log_save_link_log(kLogScanRcRt, copy.data(), &link_, unit_) == 0;
    };
    const int walked = walkScanRecords(bytes.data(), bytes.size(), save, &stop, &badLength);
    // Records ahead of the malformed one are already saved at this point and stay so.
    if (walked == 1) {
        hlogTrace().error(0x100d0008, unit_, group_, badLength, stop, bytes.size(), 0, 0, 0);
        return 1;
    }
    if (walked != 0) {
        return -6;
    }
    hlogTrace().info(0x100d0004, unit_, group_, link_.log_id, link_.num);
    return 0;
}

int HLogDataManager::walkScanRecords(const unsigned char* data, size_t size,
                                     const std::function<bool(const unsigned char*, uint32_t, size_t)>& each,
                                     size_t* stop, uint32_t* badLength)
{
    // The offset moves by each record's own length. In 20 bytes holding a record of 12 and then a
    // length word of 16, the second has only 8 bytes left, so the walk stops at 12 with a bad
    // length of 16. An empty input returns 0 without a call.
    size_t off = 0;
    while (off < size) {
        // A record that runs past the end, or whose length cannot even hold
        // its own length word (it would never advance), ends the file.
        uint32_t len = 0;
        // With fewer than 4 bytes left the length stays 0 and is rejected below. memcpy is used
        // because the offset need not be aligned for a 32-bit read.
        if (size - off >= 4) {
            memcpy(&len, data + off, 4);
        }
        // Compared with the bytes that remain, not as off + len, so a huge length cannot wrap
        // around and pass.
        if (len < 4 || len > size - off) {
            if (stop != nullptr) {
                *stop = off;
            }
            if (badLength != nullptr) {
                *badLength = len;
            }
            return 1;
        }
        if (!each(data + off, len, off + len)) {
            return -6;
        }
        off += len;
    }
    return 0;
}

// kind is an index into kHistoryTypes, so the order of that table is part of the interface: kind 3
// is stored as 0x130000. Values from 7 up return -5.
int HLogDataManager::registHistory(unsigned char kind, unsigned int* data)
{
    if (data == nullptr) {
        hlogTrace().error(0x100f0004, unit_, group_, kind, 0);
        return -5;
    }
    if (kind >= sizeof kHistoryTypes / sizeof kHistoryTypes[0]) {
        hlogTrace().error(0x100f0003, unit_, group_, kind, 0);
        return -5;
    }
    const int rc = zqpdklib_log_save_link_log(kHistoryTypes[kind], data, &link_, unit_);
    if (rc != 0) {
        hlogTrace().error(0x100f0001, unit_, group_, rc, 0);
        return -6;
    }
    hlogTrace().info(0x100f0002, unit_, group_, link_.log_id, link_.num);
    return 0;
}

// Reads info->BMCInst, so that field must be set before the call. Entries that do not match are
// left as they are.
int HLogDataManager::setPOLPSWRASCode(splog_info* info)
{
    if (info == nullptr) {
        return -5;
    }
    // One byte longer than the code field and zeroed, so strstr finds an end even when the code
    // fills the whole field.
    char ras[SPLOG_RAS_CODE_SIZE + 1] = {};
    memcpy(ras, info->ras_code, SPLOG_RAS_CODE_SIZE);
    for (const char* code : kPolPswCodes) {
        // Units are node + 1, so an even unit is the second node of its pair: node 3 is unit 4.
        // The search is by substring, so a code ending in CEQ also matches its CE entry, with the
        // same effect.
        if (strstr(ras, code) != nullptr && info->BMCInst % 2 == 0) {
            info->part1_pos[1] = 10;
        }
    }
    return 0;
}

// Changes the caller's info before saving it. On a failed save the code is returned, and logId
// still receives whatever identifier the link holds.
int HLogDataManager::registErrorLog(splog_info* info, unsigned int* logId)
{
    if (info == nullptr || logId == nullptr) {
        hlogTrace().error(0x100e0002, unit_, group_, 0, 0);
        return -5;
    }
    info->BMCInst = static_cast<uint8_t>(unit_);
    // Has to follow the assignment above, because the choice of position depends on the unit just
    // written.
    setPOLPSWRASCode(info);
    const int rc = zqpdklib_log_save_sel_error_log(info, &link_);
    if (rc != 0) {
        hlogTrace().error(0x100e0000, unit_, group_, rc, 0);
    }
    hlogTrace().info(0x100e0001, unit_, group_, link_.log_id, 0);
    *logId = link_.log_id;
    return rc;
}

} // namespace sp::hardlog
