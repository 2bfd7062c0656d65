/*
 * Loads three files of fixed-size records into ordered maps and answers lookups on them by a
 * 32-bit node key. InitDB parses the files into a private set of tables and publishes the whole
 * set through one atomic pointer; until that has succeeded, the tree, RAS and HAP lookups find
 * nothing. Those lookups read the published set without a lock and do not change it. The quiet,
 * error level and SEL queries bypass the tables and pass the RAS code to the log store. Failures
 * are traced under numeric identifiers and reported as return codes.
 */
#include "ras/hwerrlog/HLogERASTreeDB.h"

#include "log/eventlog/SplogApi.h"
#include "platform/RootPath.h"
#include "ras/hwerrlog/HLogTrace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sp::hardlog {
namespace {

// Takes the most significant byte first, so the result equals erasKey of the stored node in either
// host byte order: bytes 02 1F 03 01 give 0x021F0301, register 2, bit 31, level 3, group 1. The
// casts precede the shifts because a byte of 0x80 or more, shifted by 24 as a plain int, would
// reach the sign bit.
uint32_t beKey(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Text of a fixed field: up to the first NUL or the whole field.
std::string fixedText(const unsigned char* p, size_t size)
{
    size_t n = 0;
    // The bound is tested before the byte, so a field filled to its end without a NUL is not read
    // past size.
    while (n < size && p[n] != 0) {
        ++n;
    }
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Reads a whole data file. 0, or the open (1) or read (2) failure.
int readFile(const char* path, std::vector<unsigned char>& out)
{
    const std::string full = sp::platform::rootPath(path);
    FILE* f = fopen(full.c_str(), "rb");
    if (f == nullptr) {
        return 1;
    }
    unsigned char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // must be asked before fclose ends the stream. Bytes read before an error stay in out, so the
    // caller has to go by the return code.
    const bool bad = ferror(f) != 0;
    fclose(f);
    return bad ? 2 : 0;
}

} // namespace

HLogERASTreeDB* HLogERASTreeDB::getInstance()
{
    static std::mutex creation;
    static std::atomic<HLogERASTreeDB*> instance{nullptr};
    // Fast path without the mutex: the acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the constructed object.
    HLogERASTreeDB* db = instance.load(std::memory_order_acquire);
    if (db != nullptr) {
        return db;
    }
    std::lock_guard<std::mutex> lock(creation);
    // Another thread may have created the object while this one waited. Relaxed order is enough
    // because the mutex already orders the two threads.
    db = instance.load(std::memory_order_relaxed);
    if (db == nullptr) {
        // One per process, never destroyed while the process runs.
        db = new HLogERASTreeDB();
        hlogTrace().info(0x20000000, 0, 0, 0, 0);
        instance.store(db, std::memory_order_release);
    }
    return db;
}

bool HLogERASTreeDB::parseTree(const unsigned char* data, size_t size, Tables& out)
{
    // 36 bytes are three records; 37 are refused before anything is stored. An empty file is zero
    // whole records and is accepted.
    if (size % kTreeRecordSize != 0) {
        return false;
    }
    for (size_t off = 0; off < size; off += kTreeRecordSize) {
        eras_family_t fam;
        // The family fields are single bytes, so the stored bytes fill the struct with no byte
        // order to convert.
        memcpy(&fam, data + off + kTreeFamilyOffset, sizeof fam);
        out.tree.emplace(beKey(data + off), fam); // the first record of a key wins
    }
    return true;
}

bool HLogERASTreeDB::parseRas(const unsigned char* data, size_t size, Tables& out)
{
    if (size % kRasRecordSize != 0) {
        return false;
    }
    for (size_t off = 0; off < size; off += kRasRecordSize) {
        const unsigned char* r = data + off;
        const uint32_t key = beKey(r);
        // The first record of a key wins here too; testing early avoids building the code strings
        // of a duplicate.
        if (out.ras.count(key) != 0) {
            continue;
        }
        ras_matrix_info_t m;
        for (int s = 0; s < kRasCodeSlots; ++s) {
            const unsigned char* slot = r + kRasCodeOffset + s * kRasCodeSize;
            // Empty slots are dropped, so an index into rasCodes is not a slot number: with slots
            // 0 and 2 filled, the codes land at 0 and 1.
            if (slot[0] != 0) {
                m.rasCodes.push_back(fixedText(slot, kRasCodeSize));
            }
        }
        memcpy(m.pos, r + kRasPosOffset, sizeof m.pos);
        memcpy(m.rcb, r + kRasRcbOffset, sizeof m.rcb);
        out.ras.emplace(key, std::move(m));
    }
    return true;
}

bool HLogERASTreeDB::parseHap(const unsigned char* data, size_t size, Tables& out)
{
    if (size % kHapRecordSize != 0) {
        return false;
    }
    for (size_t off = 0; off < size; off += kHapRecordSize) {
        const unsigned char* r = data + off;
        eras_hap_tbl_t t;
        t.unitKind = r[kHapKindOffset];
        memcpy(t.names, r + kHapNamesOffset, sizeof t.names);
        // A duplicate key keeps its first record, as in the other parsers. getHAPName can find a
        // record only if its second key byte is 0xFF.
        out.hap.emplace(beKey(r), t);
    }
    return true;
}

int HLogERASTreeDB::InitDB()
{
    // Loads are serialised; a load that finds the tree published is done.
    std::lock_guard<std::mutex> lock(loadMutex_);
    const Tables* cur = tables();
    // A published set with an empty tree does not count as loaded, so the next call reads all the
    // files again.
    if (cur != nullptr && !cur->tree.empty()) {
        return 0;
    }
    hlogTrace().info(0x20010000, 0, 0, 0, 0);
    struct File {
        const char* path;
        unsigned long openErr;
        unsigned long readErr;
        bool (*parse)(const unsigned char*, size_t, Tables&);
    };
    // The parsers fill separate maps, so the order of the rows decides only which file's failure
    // is met first.
    static const File files[] = {
        {HLOG_ERAS_TREE_FILE, 0x20010001, 0x20010002, &HLogERASTreeDB::parseTree},
        {HLOG_RAS_CODE_FILE, 0x20010003, 0x20010004, &HLogERASTreeDB::parseRas},
        {HLOG_HAP_NAME_FILE, 0x20010005, 0x20010006, &HLogERASTreeDB::parseHap},
    };
    // Readers cannot see this set yet. On the early returns below the unique_ptr discards it and
    // the published pointer is untouched.
    auto fresh = std::make_unique<Tables>();
    for (const File& f : files) {
        std::vector<unsigned char> bytes;
        const int rc = readFile(f.path, bytes);
        if (rc == 1) {
            hlogTrace().error(f.openErr, f.path);
            return -4;
        }
        // A read error or an incomplete last record: the file is damaged
        // and none of it is taken.
        if (rc == 2 || !f.parse(bytes.data(), bytes.size(), *fresh)) {
            hlogTrace().error(f.readErr, f.path);
            return -4;
        }
    }
    // The release store makes the filled maps visible to a reader whose acquire load in tables()
    // sees this pointer. From here on the set must not be modified, since lookups walk it
    // unlocked.
    tables_.store(fresh.get(), std::memory_order_release);
    generations_.push_back(std::move(fresh));
    hlogTrace().info(0x20010007, 0, 0, 0, 0);
    return 0;
}

// The pointers returned here and by rasOf lead into the published maps themselves; they stay
// usable after a later load because a replaced set is kept.
const eras_family_t* HLogERASTreeDB::family(eras_info_t node) const
{
    const Tables* t = tables();
    if (t == nullptr) {
        return nullptr;
    }
    auto it = t->tree.find(erasKey(node));
    return it == t->tree.end() ? nullptr : &it->second;
}

const ras_matrix_info_t* HLogERASTreeDB::rasOf(uint32_t key) const
{
    const Tables* t = tables();
    if (t == nullptr) {
        return nullptr;
    }
    auto it = t->ras.find(key);
    return it == t->ras.end() ? nullptr : &it->second;
}

// Takes the parent's register, bit and group from the node's tree record and derives the level: a
// level 3 node whose record holds parent register 5, bit 4 and group 1 gives {5, 4, 2, 1}. The
// output is written only on success.
int HLogERASTreeDB::getParent(eras_info_t* parent, eras_info_t node)
{
    const uint32_t key = erasKey(node);
    hlogTrace().debug(0x20020000, key, 0, 0, 0);
    if (parent == nullptr) {
        hlogTrace().error(0x20020004, key, 0, 0, 0);
        return -5;
    }
    // Level 0 has no level above it; without this test the subtraction below would wrap to 255 in
    // the byte.
    if (node.level == 0) {
        hlogTrace().error(0x20020005, key, 0, 0, 0);
        return -2;
    }
    const eras_family_t* f = family(node);
    if (f == nullptr) {
        hlogTrace().error(0x20020001, key, 0, 0, 0);
        return -2;
    }
    *parent = {f->parentRegNo, f->parentBitNo, static_cast<uint8_t>(node.level - 1), f->group};
    hlogTrace().debug(0x20020002, key, 0, 0, 0);
    hlogTrace().debug(0x20020003, erasKey(*parent), 0, 0, 0);
    return 0;
}

// Leaves child->bitNo as the caller had it, so the result is a complete key only once that bit is
// set. The lookup uses the node's own bit, so two bits of one register can lead to different child
// registers.
int HLogERASTreeDB::getChildren(eras_info_t* child, eras_info_t node)
{
    const uint32_t key = erasKey(node);
    hlogTrace().debug(0x20030000, key, 0, 0, 0);
    if (child == nullptr) {
        hlogTrace().error(0x20030004, key, 0, 0, 0);
        return -5;
    }
    if (node.level == 3) {
        hlogTrace().error(0x20030005, key, 0, 0, 0);
        return -2;
    }
    const eras_family_t* f = family(node);
    if (f == nullptr) {
        hlogTrace().error(0x20030001, key, 0, 0, 0);
        return -2;
    }
    // The caller chooses the child's bit.
    child->regNo = f->childRegNo;
    child->level = static_cast<uint8_t>(node.level + 1);
    child->group = f->group;
    hlogTrace().debug(0x20030002, key, 0, 0, 0);
    hlogTrace().debug(0x20030003, f->childRegNo, 0, 0, 0);
    return 0;
}

// Reads the same tree record as getParent and getChildren. A failure leaves the output unchanged,
// and getHAPName relies on that for its zero defaults.
int HLogERASTreeDB::getUnitInfo(eras_unit_t* unit, eras_info_t node)
{
    const uint32_t key = erasKey(node);
    hlogTrace().debug2(0x20090000, key, 0, 0, 0);
    if (unit == nullptr) {
        hlogTrace().error(0x20090003, key, 0, 0, 0);
        return -5;
    }
    const eras_family_t* f = family(node);
    if (f == nullptr) {
        hlogTrace().error(0x20090001, key, 0, 0, 0);
        return -2;
    }
    *unit = {f->category, f->location, f->priority};
    hlogTrace().debug(0x20090002, key, 0, 0, 0);
    return 0;
}

int HLogERASTreeDB::getRASCode(std::vector<std::string>& codes, eras_info_t node)
{
    const uint32_t key = erasKey(node);
    hlogTrace().debug(0x20050000, key, 0, 0, 0);
    hlogTrace().debug(0x20050001, key, 0, 0, 0);
    const ras_matrix_info_t* m = rasOf(key);
    if (m == nullptr) {
        hlogTrace().error(0x20050002, key, 0, 0, 0);
        return -2;
    }
    // Replaces what the caller's vector held, whereas getRCBNo appends.
    codes = m->rasCodes;
    hlogTrace().debug(0x20050003, codes.size(), 0, 0, 0);
    return 0;
}

int HLogERASTreeDB::getRCBNo(std::vector<unsigned char>& rcb, eras_info_t node)
{
    const uint32_t key = erasKey(node);
    hlogTrace().debug(0x20070000, key, 0, 0, 0);
    const ras_matrix_info_t* m = rasOf(key);
    if (m == nullptr) {
        hlogTrace().error(0x20070002, key, 0, 0, 0);
        return -2;
    }
    size_t n = 0;
    // Stops at the 0xFF mark, or after 32 bytes when the list fills the field and has no mark.
    // Stored bytes 03 07 FF append 3 and 7 and trace a count of 2.
    while (n < kRasRcbSize && m->rcb[n] != 0xFF) {
        rcb.push_back(m->rcb[n]);
        ++n;
    }
    hlogTrace().debug(0x20070001, n, 0, 0, 0);
    hlogTrace().debug(0x20070003, key, 0, 0, 0);
    return 0;
}

int HLogERASTreeDB::getPos(unsigned char* pos, eras_info_t node)
{
    const uint32_t key = erasKey(node);
    hlogTrace().debug(0x20060000, key, 0, 0, 0);
    if (pos == nullptr) {
        hlogTrace().error(0x20060003, key, 0, 0, 0);
        return -5;
    }
    hlogTrace().debug(0x20060001, key, 0, 0, 0);
    const ras_matrix_info_t* m = rasOf(key);
    if (m == nullptr) {
        hlogTrace().error(0x20060002, key, 0, 0, 0);
        return -2;
    }
    // Copies the whole field, so the caller's buffer needs room for 12 bytes.
    memcpy(pos, m->pos, sizeof m->pos);
    return 0;
}

// Finds the register's HAP record, builds the unit path from its unit kind and the unit number,
// then reads the slot's name. An empty slot still returns 0, with a path and an empty name. On -2
// neither output has been written.
int HLogERASTreeDB::getHAPName(eras_info_t node, int hapSlot, std::string& hapName, char* unitPath, int unitNo)
{
    // A HAP record covers a whole register, so 0xFF takes the place of the bit and node.bitNo is
    // ignored: register 2, level 3, group 1 gives 0x02FF0301.
    const uint32_t key = static_cast<uint32_t>(node.regNo) << 24 | 0xFFu << 16 |
                         static_cast<uint32_t>(node.level) << 8 | node.group;
    hlogTrace().debug(0x20040000, erasKey(node), hapSlot, unitNo, 0);
    hlogTrace().debug(0x20040001, key, 0, 0, 0);
    const Tables* t = tables();
    auto it = t != nullptr ? t->hap.find(key) : std::map<uint32_t, eras_hap_tbl_t>::const_iterator{};
    // The null test must stay first: without tables the iterator is an empty placeholder that
    // cannot be compared.
    if (t == nullptr || it == t->hap.end()) {
        hlogTrace().error(0x20040002, key, 0, 0, 0);
        return -2;
    }
    const eras_hap_tbl_t& e = it->second;
    if (hapSlot < 0 || hapSlot >= kHapSlots || unitPath == nullptr) {
        // Slots past the table and a missing path buffer name nothing.
        hlogTrace().error(0x20040003, key, e.unitKind, 0, 0);
        return -2;
    }
    // Units up to 17 become zero-based, higher numbers are used as they are. Unit 6 gives n = 5,
    // hence NODE#5, and n / 2 = 2, hence CMUC#2, which unit 5 shares.
    const int n = unitNo <= 17 ? unitNo - 1 : unitNo;
    switch (e.unitKind) {
    case 0:
        snprintf(unitPath, 64, "/SYSTEM#0/BOBC#0");
        break;
    case 1:
        snprintf(unitPath, 64, "/SYSTEM#0/NODE#%d", n);
        break;
    case 2:
        snprintf(unitPath, 64, "/SYSTEM#0/CMUC#%d", n / 2);
        break;
    case 4:
        snprintf(unitPath, 64, "/SYSTEM#0/ROUTER#%d,/SYSTEM#0/NODE#%d", n, n);
        break;
    case 3: {
        // The zeros are the default for the location test below. Only a level 3 READ and a level 2
        // RC_READ ask the tree; other combinations get the router path alone.
        eras_unit_t u = {0, 0, 0};
        if (node.level == 3 && hapSlot == HAP_SLOT_READ) {
            eras_info_t parent = {0, 0, 0, 0};
            // Bit 31 stands for the whole register here, whatever bit the node names. If it has no
            // parent, the unit lookup continues with node 0, 0, 0, 0; a miss there too leaves the
            // location at 0, and the call still succeeds.
            if (getParent(&parent, {node.regNo, 31, 3, node.group}) != 0) {
                hlogTrace().error(0x20040005, key, 0, 0, 0);
                parent = {0, 0, 0, 0};
            }
            if (getUnitInfo(&u, parent) != 0) {
                hlogTrace().error(0x20040006, erasKey(parent), 0, 0, 0);
            }
        } else if (node.level == 2 && hapSlot == HAP_SLOT_RC_READ) {
            if (getUnitInfo(&u, node) != 0) {
                hlogTrace().error(0x20040007, erasKey(node), 0, 0, 0);
            }
        }
        if (u.location == 4) {
            snprintf(unitPath, 64, "/SYSTEM#0/ROUTER#%d,/SYSTEM#0/CMUC#%d", n, n / 2);
        } else {
            snprintf(unitPath, 64, "/SYSTEM#0/ROUTER#%d", n);
        }
        break;
    }
    default:
        hlogTrace().error(0x20040003, key, e.unitKind, 0, 0);
        return -2;
    }
    hapName = fixedText(reinterpret_cast<const unsigned char*>(e.names[hapSlot]), kHapNameSize);
    hlogTrace().debug(0x20040004, unitPath);
    return 0;
}

int HLogERASTreeDB::findHAP(eras_info_t node, int hapSlot, int unitNo, unsigned group, unsigned long slotTrace,
                            unsigned long textTrace, std::string& name, char* unitPath)
{
    // Needs a real 64-byte buffer in unitPath.
    memset(unitPath, 0, 64);
    name.clear();
    // The return code is not needed: name was cleared and is set only on success, so an empty name
    // covers both a failed lookup and an empty slot.
    getHAPName(node, hapSlot, name, unitPath, unitNo);
    hlogTrace().debug(slotTrace, unitNo, group, hapSlot, 0);
    char text[32];
    // Cut to 31 characters. A prefix such as "05-1] HAP:" takes 10, so a name over 21 is shortened
    // in the trace but not in the output.
    snprintf(text, sizeof text, "%02d-%u] HAP:%s", unitNo, group, name.c_str());
    hlogTrace().info(textTrace, text);
    return name.empty() ? -2 : 0;
}

int HLogERASTreeDB::getQuietInfo(std::string& rasCode, unsigned int* threshold, unsigned int* periodSec,
                                 std::string& quietCode)
{
    hlogTrace().debug(0x20080000, rasCode.c_str());
    if (threshold == nullptr || periodSec == nullptr || rasCode.empty()) {
        hlogTrace().error(0x20080003, 0, 0, 0, 0);
        return -5;
    }
    // Quiet RAS code (16), count threshold (u32), period in hours (u32);
    // the store writes 25 bytes.
    unsigned char record[28];
    memset(record, 0, sizeof record);
    // One byte longer than a code and zeroed, so the key ends in a NUL even when strncpy fills all
    // 16 bytes; a longer code is cut.
    char ras[kRasCodeSize + 1] = {};
    strncpy(ras, rasCode.c_str(), kRasCodeSize);
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_QUIET, ras, record) != 0) {
        hlogTrace().error(0x20080004, rasCode.c_str());
        return -2;
    }
    uint32_t count, hours;
    // Both numbers are taken in host byte order, unlike the keys of the data files. A stored
    // period of 24 hours comes out as 86400 seconds.
    memcpy(&count, record + 16, 4);
    memcpy(&hours, record + 20, 4);
    *threshold = count;
    *periodSec = hours * 3600u;
    const std::string q = fixedText(record, 16);
    // A lone dash leaves quietCode as the caller had it, while the threshold and period are still
    // set.
    if (q != "-") {
        quietCode = q;
    }
    return 0;
}

int HLogERASTreeDB::getErrLv(unsigned short* errLv, std::string rasCode)
{
    hlogTrace().debug2(0x200a0000, 0, 0, 0, 0);
    if (errLv == nullptr) {
        hlogTrace().error(0x200a0001, 0, 0, 0, 0);
        return -5;
    }
    errCode fault;
    // Two steps: the store converts the code to a fault code, then finds the level from a record
    // holding it. A non-zero answer of either step is returned unchanged, so callers can see
    // values other than -2 and -5.
    int rc = zqlib_log_conv_ras_code_to_fault_code(rasCode.c_str(), &fault);
    if (rc != 0) {
        hlogTrace().error(0x200a0002, rc, 0, 0, 0);
        return rc;
    }
    // An error record with only its error code (bytes 36 to 39) filled.
    unsigned char record[128];
    memset(record, 0, sizeof record);
    memcpy(record + 36, &fault, sizeof fault);
    rc = zqlib_logmsg_get_data(LOGMSG_ITEM_ERR_LEVEL, record, errLv);
    if (rc != 0) {
        hlogTrace().error(0x200a0003, rc, 0, 0, 0);
    }
    return rc;
}

int HLogERASTreeDB::getSELInfo(sel_info_t* sel, unsigned char* sensorType, unsigned char* position,
                               std::string rasCode, int unitNo)
{
    hlogTrace().debug2(0x200b0000, unitNo, 0, 0, 0);
    if (sel == nullptr) {
        hlogTrace().error(0x200b0001, 0, 0, 0, 0);
        return -5;
    }
    const int rc =
        zqlib_log_get_sel_info(reinterpret_cast<uint8_t*>(sel), sensorType, position, rasCode.c_str(), unitNo);
    if (rc != 0) {
        hlogTrace().error(0x200b0002, rc, 0, 0, 0);
    }
    return rc;
}

} // namespace sp::hardlog
