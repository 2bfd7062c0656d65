/*
 * Clears the occurrence counters kept inside the stored hardware properties of nodes and CMUs, and
 * computes where an entry lies in them. The entry points check their arguments, then pass a
 * callback to rewrite, which reads a property, lets the callback edit the buffer and writes it
 * back under one write lock. For a mode-driven clear that callback is hlog_checkQuietClear, which
 * asks the ERAS tree database about each counted bit. A link-up clears one whole row without
 * asking the database. All geometry comes from one table indexed by analysis group.
 */
#include "ras/hwerrlog/HLogQuiet.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"
#include "ras/hwerrlog/HLogTrace.h"

#include <cstring>
#include <string>
#include <vector>

namespace sp::hardlog {
namespace {

// The position is the group number, which quietTableOf, nodeTable and cmuTable rely on, so rows
// must not be reordered. Each table must end within its property: for group 0, 8224 + 6 rows * 32
// bits * 8 bytes = 9760, exactly the property size.
const QuietTable kTables[] = {
    {COMPO_BIOU, 9760, 8224, 12, 6},
    {COMPO_NODE, 16384, 48, 16, 32},
    {COMPO_CMU, 11264, 8360, 12, 8},
};

const QuietTable& nodeTable() { return kTables[1]; }
const QuietTable& cmuTable() { return kTables[2]; }

// Error levels whose counters only a router link set-up clears.
bool linkLevel(unsigned short lv) { return lv == 0x10 || lv == 0x80; }

using sp::sysobj::Component;

// Reads the whole property of `c` under its write lock, lets `change` work
// on it and writes it back. A unit or property that cannot be read is
// never written. 0, or -2 with a trace.
template <class F>
int rewrite(int type, int no, int key, size_t size, F change)
{
    Component* c = nullptr;
    try {
        // A throwing lookup is treated like a missing component, so both end in the same trace and
        // -2.
        c = Component::getRoot()->getComponent(type, no);
    } catch (...) {
        c = nullptr;
    }
    if (c == nullptr) {
        hlogTrace().error(0xffff0006, type, no, key, 0);
        return -2;
    }
    try {
        // Held from the read to the write, so that a change made in between by another holder of
        // the lock is not overwritten with old bytes.
        Component::WriteLock lock(c);
        std::vector<unsigned char> buf(size);
        if (c->getProperty(key, buf.data(), static_cast<unsigned>(size)) != size) {
            hlogTrace().error(0xffff0007, type, no, key, size);
            return -2;
        }
        change(buf.data());
        if (c->setProperty(key, buf.data(), static_cast<unsigned>(size)) != size) {
            hlogTrace().error(0xffff0008, type, no, key, size);
            return -2;
        }
    } catch (...) {
        // An exception thrown by the change itself also lands here, before setProperty, so the
        // half-edited buffer is dropped.
        hlogTrace().error(0xffff0009, type, no, key, 0);
        return -2;
    }
    return 0;
}

} // namespace

const QuietTable* quietTableOf(int group)
{
    return group >= 0 && group <= 2 ? &kTables[group] : nullptr;
}

long quietEntryOffset(const QuietTable& t, int reg, int bit)
{
    if (reg < t.firstRegister || reg >= t.firstRegister + t.rows || bit < 0 || bit >= kQuietBits) {
        return -1;
    }
    // For group 2, register 13 and bit 5 give 8360 + (1 * 32 + 5) * 8 = 8656.
    return static_cast<long>(t.tableOffset + ((reg - t.firstRegister) * kQuietBits + bit) * sizeof(quiet_info_t));
}

} // namespace sp::hardlog

using namespace sp::hardlog;

extern "C" int hlog_checkQuietClear(int mode, int rows, quiet_info_t* table)
{
    // The row count alone tells the tables apart, and it also fixes the first register, which must
    // agree with kTables.
    const bool cmu = rows == 8;
    const unsigned char group = cmu ? 2 : 1;
    const int first = cmu ? 12 : 16;
    // Bit n selects unit category n: 0x27 takes categories 0, 1, 2 and 5. In mode 2 the node table
    // gets an empty mask, so nothing in it is cleared.
    unsigned mask;
    if (mode == 1) {
        mask = 0x27;
    } else if (mode == 3) {
        mask = 0x10;
    } else if (cmu) {
        mask = 0x08;
    } else {
        mask = mode == 0 ? 0x10 : 0;
    }
    hlogTrace().debug(0xfffffffd, mode, rows, first, group);
    if (table == nullptr || rows < 0) {
        return 0;
    }
    int result = 0;
    for (int i = 0; i < rows; ++i) {
        for (int b = 0; b < kQuietBits; ++b) {
            quiet_info_t& e = table[i * kQuietBits + b];
            if (e.count == 0) {
                continue;
            }
            HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
            db->InitDB();
            const int reg = first + i;
            const eras_info_t node{static_cast<uint8_t>(reg), static_cast<uint8_t>(b), 3, group};
            eras_unit_t unit{0, 0, 0};
            int rc = db->getUnitInfo(&unit, node);
            if (rc != 0) {
                hlogTrace().error(0xffffffff, i, b, rc, 0);
                // The scan goes on after a failed lookup; the entry keeps its count and a later
                // failure replaces this code.
                result = rc;
                continue;
            }
            std::vector<std::string> codes;
            rc = db->getRASCode(codes, node);
            // A node without codes has no level to decide by: the entry stays.
            if (rc != 0 || codes.empty()) {
                hlogTrace().error(0xfff10004, i, b, rc, 0);
                continue;
            }
            unsigned short lv = 0;
            if (db->getErrLv(&lv, codes[0]) != 0) {
                hlogTrace().error(0xfff10005, codes[0].c_str());
                continue;
            }
            // The range test comes first because shifting a 32-bit value by 32 or more is
            // undefined.
            const unsigned inMask = unit.category < 32 && (mask >> unit.category & 1) ? 1 : 0;
            // Link levels bypass the category mask: mode 0 clears them whatever their category,
            // and the other modes leave them alone.
            if (linkLevel(lv)) {
                if (mode == 0) {
                    hlogTrace().debug(0xfff10006, unit.category, reg, b, e.count);
                    e = {0, 0};
                }
                continue;
            }
            hlogTrace().debug(0xfff10003, unit.category, reg, b, e.count, inMask, lv, 0, 0);
            if (inMask) {
                hlogTrace().debug(0xfff10002, unit.category, reg, b, e.count);
                e = {0, 0};
            }
        }
    }
    return result;
}

extern "C" int zqpdklib_clearQuietCounter(int node, unsigned mode)
{
    if (node < 0 || node > 16 || mode > 3) {
        return -1;
    }
    hlogTrace().info(0xffff0000, node + 1, mode, 0, 0);
    hlogTrace().info(0xffff0003, node, 0, 0, 0);
    int r = 0;
    const QuietTable& nt = nodeTable();
    int rc = rewrite(COMPO_NODE, node, PROP_CURRENT_HARD_INFO, nt.propertySize, [&](unsigned char* p) {
        r = hlog_checkQuietClear(static_cast<int>(mode), nt.rows, reinterpret_cast<quiet_info_t*>(p + nt.tableOffset));
    });
    if (rc != 0) {
        return rc;
    }
    hlogTrace().info(0xffff0001, node + 1, mode, 0, 0);
    if (mode == 1) {
        // The node's counter table has already been written at this point, and a failure here does
        // not undo that.
        rc = rewrite(COMPO_NODE, node, PROP_CURRENT_INFO, kNodeCurrentInfoSize,
                     [](unsigned char* p) { memset(p + kRetrainCounterOffset, 0, 2 * sizeof(uint32_t)); });
        if (rc != 0) {
            return rc;
        }
        hlogTrace().info(0xffff0005, node + 1, mode, 0, 0);
        return r;
    }
    // A CMU is shared by two nodes and is handled only through the even one: node 6 clears CMU 3,
    // node 7 stops here.
    if (mode == 3 || node % 2 != 0) {
        return r;
    }
    const int cmu = node / 2;
    hlogTrace().info(0xffff0004, cmu, 0, 0, 0);
    const QuietTable& ct = cmuTable();
    rc = rewrite(COMPO_CMU, cmu, PROP_CURRENT_HARD_INFO, ct.propertySize, [&](unsigned char* p) {
        r = hlog_checkQuietClear(static_cast<int>(mode), ct.rows, reinterpret_cast<quiet_info_t*>(p + ct.tableOffset));
    });
    if (rc != 0) {
        return rc;
    }
    hlogTrace().info(0xffff0002, node + 1, mode, 0, 0);
    return r;
}

extern "C" int zqpdklib_clearQuietCounter_linkup(unsigned node, unsigned port)
{
    if (node > 16 || port > 9) {
        return -1;
    }
    hlogTrace().info(0xfffe0000, node + 1, port, 0, 0);
    const QuietTable& nt = nodeTable();
    // Ports run downwards through the registers: port 0 is register 40 and port 9 is register 31.
    // Both lie within the node rows 16 to 47, so the port check above keeps the offset from being
    // -1.
    const long row = quietEntryOffset(nt, 40 - static_cast<int>(port), 0);
    return rewrite(COMPO_NODE, static_cast<int>(node), PROP_CURRENT_HARD_INFO, nt.propertySize,
                   [&](unsigned char* p) { memset(p + row, 0, kQuietBits * sizeof(quiet_info_t)); });
}
