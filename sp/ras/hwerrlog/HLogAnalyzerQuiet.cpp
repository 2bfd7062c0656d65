// The analyzer's HAP runner, quiet counting and suppression, and the error
// latch codes of an analysis.

#include "ras/hwerrlog/HLogAnalyzer.h"

#include "ipmi/sensors/zqpdklib_exechap.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "ras/hwerrlog/HLogQuiet.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

namespace sp::hardlog {

using sp::sysobj::Component;

// An engine result of -5 and an exception out of the engine end alike: the -3 thrown inside the
// try lands in the handler below, which logs and throws -3 once more. Other results, negative ones
// included, go back to the caller. A failed lookup gives -2 and nothing is run.
int HLogAnalyzer::execHAP(eras_info_t node, int hapSlot, const char* mode, unsigned int* input, unsigned int* data)
{
    hlogTrace().debug2(0x400e0000, BMCInst_, group_, node.regNo, node.bitNo);
    std::string name;
    char path[64];
    if (erasTreeDB_->findHAP(node, hapSlot, BMCInst_, group_, 0xf00e0003, 0x400e0004, name, path) != 0) {
        return -2;
    }
    // Declared outside the try so that the handler can log it: -5 when the engine refused, still 0
    // when the call itself threw.
    int r = 0;
    try {
        r = zqpdklib_exechap(path, name.c_str(), mode ? mode : "", input, data);
        if (r == -5) {
            throw -3;
        }
    } catch (...) {
        hlogTrace().error(0x400e0002, BMCInst_, group_, hapSlot, r);
        throw -3;
    }
    return r;
}

// Counts one occurrence in the entry that the component's property keeps for this register bit. 1
// means the count has reached the threshold, 0 that it has not. -5 means no table or no row, -1 no
// memory, -2 that the component or its property could not be used; in these cases nothing was
// counted.
int HLogAnalyzer::countQuiet(eras_info_t node, std::string rasCode, std::string& quietCode)
{
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    if (dataManager_ != nullptr) {
        dataManager_->getLinkupInfo(&link);
    }
    // Time is that of the linkup being analysed, not the clock at this moment. Without a data
    // manager it is 0, which the entry also uses for "no window started".
    const uint32_t now = static_cast<uint32_t>(link.time.time.tv_sec);
    unsigned int threshold = 0, window = 0;
    const int q = erasTreeDB_->getQuietInfo(rasCode, &threshold, &window, quietCode);
    // A failed lookup does not stop the counting: with both values 0 the count still goes up, but
    // no window expires and the result stays 0.
    if (q != 0) {
        hlogTrace().error(0x40030003, BMCInst_, group_, q, 0);
        threshold = 0;
        window = 0;
    }
    const QuietTable* t = quietTableOf(group_);
    if (t == nullptr) {
        return -5;
    }
    const long at = quietEntryOffset(*t, node.regNo, node.bitNo);
    if (at < 0) {
        // No row for this register: counting it would write outside the table.
        hlogTrace().error(0x40030005, BMCInst_, group_, node.regNo, node.bitNo);
        return -5;
    }
    // Group 0 has a single component, number 0; group 1 counts on its node and the other groups on
    // their CMU controller.
    const int number = group_ == 0 ? 0 : group_ == 1 ? nodeOfUnit(BMCInst_) : cmucOfUnit(BMCInst_);
    Component* c = nullptr;
    try {
        c = Component::getRoot()->getComponent(t->componentType, number);
    } catch (...) {
        c = nullptr;
    }
    if (c == nullptr) {
        hlogTrace().error(0x40030006, BMCInst_, group_, t->componentType, number);
        return -2;
    }
    quiet_info_t e{0, 0};
    try {
        // Held from the read to the write back, because the whole property is rewritten: an update
        // by another holder of the lock in between would be lost.
        Component::WriteLock lock(c);
        // The nothrow form keeps lack of memory apart as -1; a thrown bad_alloc would end in the
        // handler below as -2.
        unsigned char* buf = new (std::nothrow) unsigned char[t->propertySize];
        if (buf == nullptr) {
            return -1;
        }
        std::unique_ptr<unsigned char[]> owned(buf);
        if (c->getProperty(PROP_CURRENT_HARD_INFO, buf, static_cast<unsigned>(t->propertySize)) != t->propertySize) {
            // Never written back from a buffer that was not read.
            hlogTrace().error(0x40030007, BMCInst_, group_, t->componentType, number);
            return -2;
        }
        // Copied rather than cast, since the offset into the byte buffer need not be aligned for
        // the structure.
        memcpy(&e, buf + at, sizeof e);
        uint32_t elapsed = 0;
        // A start time of 0 marks an entry not yet in use: its window opens now, with nothing
        // elapsed.
        if (e.startTime == 0) {
            e.startTime = now;
        } else {
            elapsed = now - e.startTime;
        }
        // With a window of 3600 and a start of 1000, an occurrence at 4599 adds to the count,
        // while one at 4600 starts a new window with count 1. A window of 0 has no end. The
        // subtraction is unsigned, so a time before the start counts as a very long one and also
        // starts anew.
        if (window != 0 && elapsed >= window) {
            e.count = 1;
            e.startTime = now;
        } else {
            ++e.count;
        }
        memcpy(buf + at, &e, sizeof e);
        if (c->setProperty(PROP_CURRENT_HARD_INFO, buf, static_cast<unsigned>(t->propertySize)) != t->propertySize) {
            hlogTrace().error(0x40030008, BMCInst_, group_, t->componentType, number);
        }
    } catch (...) {
        hlogTrace().error(0x40030009, BMCInst_, group_, t->componentType, number);
        return -2;
    }
    hlogTrace().debug(0x40030004, BMCInst_, group_, e.count, threshold);
    // With a threshold of 3 the third occurrence in a window gives 1, and so do the later ones
    // until the window restarts. A threshold of 0 means the error is not turned quiet.
    return threshold != 0 && e.count >= threshold ? 1 : 0;
}

// Masks one error bit in the hardware. The mask HAP takes the masks of all registers below the
// parent in one call, so the siblings' masks are gathered too and only the node's own bit is
// changed. The HAP's result is not passed on, but the -3 that execHAP throws is.
int HLogAnalyzer::execQuiet(eras_info_t node)
{
    hlogTrace().info(0x40050000, BMCInst_, group_, node.regNo, node.bitNo);
    eras_info_t parent{};
    if (erasTreeDB_->getParent(&parent, node) != 0) {
        return -2;
    }
    // The parent's factor bits tell which children take part; with none set there is nothing to
    // write.
    register_data_t item{0, REG_FACTOR, parent.regNo};
    if (dataManager_ == nullptr || dataManager_->getData(&item) != 0 || item.value == 0) {
        return -2;
    }
    unsigned int status = item.value;
    unsigned int data[32];
    memset(data, 0, sizeof data);
    for (int k = 31; k >= 0; --k) {
        if (!(status & (1u << k))) {
            continue;
        }
        eras_info_t child{0, static_cast<uint8_t>(k), 0, 0};
        eras_info_t bitOfParent = parent;
        bitOfParent.bitNo = static_cast<uint8_t>(k);
        if (erasTreeDB_->getChildren(&child, bitOfParent) != 0) {
            continue;
        }
        register_data_t mask{0, REG_MASK, child.regNo};
        dataManager_->getData(&mask);
        // Only the node's own register loses a bit: mask 0x30 with bit 4 masked becomes 0x20. The
        // data manager gets the new value as well, so that it agrees with what the HAP is given.
        if (child.regNo == node.regNo) {
            mask.value &= ~(1u << node.bitNo);
            dataManager_->setData(&mask);
        }
        data[k] = mask.value;
    }
    execHAP(node, HAP_SLOT_MASK_WRITE, "", &status, data);
    return 0;
}

// Maps a unit category to the data kind its dump records carry, for instance category 1 to kind 7.
// -1 for categories from 8 up, which scanLatchCodes takes as matching no record.
int HLogAnalyzer::latchDataKind(unsigned category)
{
    static const int kKinds[8] = {2, 7, 3, 6, 5, 4, 1, 0};
    return category < 8 ? kKinds[category] : -1;
}

// Walks the dump record by record, each with a header of four words (record size, RCB number, data
// length, data kind) and its data behind it. Records of a wanted RCB and the right kind give one
// code per set bit. `codes` must have room for 8; the entries beyond the returned number are left
// as they were.
int HLogAnalyzer::scanLatchCodes(const unsigned char* dump, size_t size, const std::vector<unsigned char>& rcbs,
                                 int kind, uint32_t* codes)
{
    int found = 0;
    size_t pos = 0;
    auto word = [&](size_t at) {
        uint32_t v;
        memcpy(&v, dump + at, 4);
        return v;
    };
    // The difference cannot wrap, because the position stays below the size: the loop is left as
    // soon as the next record would start at or past the end.
    while (found < 8 && size - pos >= 16) {
        const uint32_t recSize = word(pos), rcb = word(pos + 4), length = word(pos + 8), dataKind = word(pos + 12);
        hlogTrace().debug(0x40060002, recSize, rcb, length, dataKind);
        // A record shorter than its own header would never move on.
        if (recSize < 16) {
            break;
        }
        const size_t dataStart = pos + 16;
        // Sizes are compared by subtraction so that a huge record size cannot overflow the sum; it
        // is cut to the end of the dump. A record of 48 bytes at position 0 has its data at 16 and
        // the next record at 48, and a data length of 100 is then cut to end at 48 too.
        const size_t next = recSize - 16 > size - dataStart ? size : dataStart + (recSize - 16);
        // Latch bits are never read past the record's own data.
        const size_t dataEnd = dataStart + std::min<size_t>(length, next - dataStart);
        hlogTrace().debug2(0x40060004, dataStart, dataEnd, 0, 0);
        for (unsigned char r : rcbs) {
            hlogTrace().debug2(0x4006000c, rcb, dataKind, kind, 0);
            if (kind < 0 || rcb != r || dataKind != static_cast<uint32_t>(kind)) {
                continue;
            }
            size_t at = dataStart, counted = 0;
            while (at < dataEnd && found < 8 && counted < length) {
                // The data may end inside a word; a word that the dump does not hold in full is
                // not read.
                if (size - at < 4) {
                    hlogTrace().debug(0x4006000a, at, 0, 0, 0);
                    break;
                }
                const uint32_t w = word(at);
                const size_t index = at - dataStart;
                at += 4;
                for (int bit = 31; bit >= 0 && found < 8; --bit) {
                    if (w & (1u << bit)) {
                        // The low part is the bit's position in the data, counted from the top bit
                        // of the first word. For RCB 0x12, bit 30 of the second word is 4 * 8 + 1
                        // = 33, which gives 0x9C120021.
                        const uint32_t code = 0x9C000000u | (uint32_t(r) << 16) | uint32_t(index * 8 + (31 - bit));
                        codes[found++] = code;
                        hlogTrace().info(0x40060003, r, index * 8 + (31 - bit), code, 0);
                    }
                    // A byte is done after each eight bits. This stops inside a word when the
                    // length is no multiple of 4: with length 5 only bits 31 to 24 of the second
                    // word are looked at.
                    if (bit % 8 == 0 && ++counted >= length) {
                        hlogTrace().debug(0x4006000b, r, counted, 0, 0);
                        break;
                    }
                }
            }
            if (found == 8) {
                hlogTrace().debug(0x40060007, r, 0, 0, 0);
                break;
            }
        }
        if (next >= size) {
            break;
        }
        hlogTrace().debug2(0x40060005, next, 0, 0, 0);
        pos = next;
    }
    return found;
}

// Finds the scan dump that belongs to this linkup and turns its latch bits into codes. 0 means
// only that the dump was read: the number of codes is not handed on, so the caller should clear
// the array of eight beforehand to tell the unused entries.
int HLogAnalyzer::getErrLatch(uint32_t* latchCodes, eras_info_t node)
{
    hlogTrace().info(0x40060000, BMCInst_, group_, node.regNo, node.bitNo);
    if (latchCodes == nullptr) {
        return -5;
    }
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    if (dataManager_ != nullptr) {
        dataManager_->getLinkupInfo(&link);
    }
    // When the lookup fails the analysis goes on with category 0, which latchDataKind maps to kind
    // 2.
    eras_unit_t unit{0, 0, 0};
    const int u = erasTreeDB_->getUnitInfo(&unit, node);
    if (u != 0) {
        hlogTrace().error(0x4006000d, BMCInst_, group_, u, 0);
        unit.category = 0;
    }
    char path[256];
    const int n = nodeOfUnit(BMCInst_);
    // Node 3 with log id 42 gives /logs/Node3/TMP00042/scan_rc_rt, and with number 2 the directory
    // is TMP00042_2.
    if (link.num != 0) {
        snprintf(path, sizeof path, "/logs/Node%d/TMP%05d_%d/scan_rc_rt", n, link.log_id, link.num);
    } else {
        snprintf(path, sizeof path, "/logs/Node%d/TMP%05d/scan_rc_rt", n, link.log_id);
    }
    std::ifstream in(sp::platform::rootPath(path), std::ios::binary);
    if (!in) {
        hlogTrace().error(0x40060001, BMCInst_, group_, link.log_id, link.num);
        return -4;
    }
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function.
    const std::vector<unsigned char> dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set bad(), so this catches real read errors, after
    // which a partial dump would pass for a whole one.
    if (in.bad()) {
        hlogTrace().error(0x40060001, BMCInst_, group_, link.log_id, link.num);
        return -4;
    }
    std::vector<unsigned char> rcbs;
    erasTreeDB_->getRCBNo(rcbs, node);
    const int kind = latchDataKind(unit.category);
    if (kind < 0) {
        // No dump kind for this category: no record can be its.
        hlogTrace().error(0x4006000e, BMCInst_, group_, unit.category, 0);
    }
    scanLatchCodes(dump.data(), dump.size(), rcbs, kind, latchCodes);
    return 0;
}

} // namespace sp::hardlog
