// The SEL of each instance: a file under the root, locked across processes
// while it is read and changed. A change replaces the file whole (written
// beside it, synced, renamed into place, the folder synced), so a kill or a
// power loss at any moment leaves every acknowledged entry.
//
// Layout (little-endian): a 32-byte head {magic "SEL1", version 1, next id
// u16, entries u16, last add time u32, last erase time u32, 12 reserved},
// then the entries, oldest first, 16 bytes each. Ids run 1 to 0xFFFE and wrap;
// an id still held by an entry is skipped. A file that does not hold this
// layout is moved aside (".bad") with a debug log line naming it, and a new
// SEL starts with the whole records that could be read from it.

#include "ipmistack/Sel.h"

#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "platform/FdIo.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <condition_variable>
#include <mutex>

namespace ipmistack {

namespace {

constexpr uint32_t SEL_MAGIC = 0x314c4553; // "SEL1"
constexpr size_t HEAD = 32;

uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string selPath(int BMCInst)
{
    char sys[64];
    snprintf(sys, sizeof sys, IPMISTACK_SEL_FILE, BMCInst);
    return sys;
}

// The ids an image holds.
std::bitset<0x10000> heldIds(const SelImage& img)
{
    std::bitset<0x10000> held;
    for (const auto& r : img.records)
        held.set(get16(r.data()));
    return held;
}

uint16_t after(uint16_t id)
{
    return id >= SEL_LAST_RECID ? 1 : static_cast<uint16_t>(id + 1);
}

// Where a damaged file goes: SEL.dat.bad, or SEL.dat.bad.2 to .9 while the
// earlier ones are kept (the last name is reused after that).
std::string asideName(const std::string& real)
{
    std::string aside = real + ".bad";
    struct stat st;
    for (int n = 2; n <= 9 && lstat(aside.c_str(), &st) == 0; ++n)
        aside = real + ".bad." + std::to_string(n);
    return aside;
}

// The SEL of one instance, locked for the life of the object. The lock is
// held on the instance's folder, not on the file, because a store puts a
// new file in the old one's place (written whole, synced and renamed), so a
// kill at any moment leaves the SEL as it was before or after the change.
class SelFile {
public:
    explicit SelFile(int BMCInst) : sys_(selPath(BMCInst)), real_(sp::platform::rootPath(sys_))
    {
        const std::string dir = real_.substr(0, real_.rfind('/'));
        // The folder is there but for the instance's first change: the
        // chain of folders is made only when it is not.
        dirFd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0 && errno == ENOENT && sp::platform::makeDirs(dir, 0700))
            dirFd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0)
            return;
        lock_ = new FileLock(dirFd_);
        if (!lock_->ok())
            return;
        std::vector<uint8_t> bytes;
        if (!readWhole(bytes))
            return;
        if (!bytes.empty() && !parseSel(bytes.data(), bytes.size(), img_)) {
            // Kept aside as it is; its whole records go on in the new file,
            // with the ids going on after them.
            const size_t kept = salvageSel(bytes.data(), bytes.size(), img_);
            const std::string aside = asideName(real_);
            const bool moved = rename(real_.c_str(), aside.c_str()) == 0;
            debugLine(130, __FILE__, __LINE__,
                      real_ + ": not a SEL file; " + (moved ? "moved to " + aside : "could not be moved aside") +
                          ", " + std::to_string(kept) + " whole records of it kept, next id " +
                          std::to_string(img_.nextId));
            if (!moved || !store())
                return;
        }
        ok_ = true;
    }
    ~SelFile()
    {
        delete lock_;
        if (dirFd_ >= 0)
            close(dirFd_);
    }
    SelFile(const SelFile&) = delete;
    SelFile& operator=(const SelFile&) = delete;

    bool ok() const { return ok_; }
    SelImage& image() { return img_; }

    bool store()
    {
        const std::vector<uint8_t> bytes = serializeSel(img_);
        if (sp::platform::replaceDurably(real_, bytes.data(), bytes.size()))
            return true;
        debugLine(130, __FILE__, __LINE__, real_ + ": cannot be written: " + strerror(errno) + " (SEL unchanged)");
        return false;
    }

private:
    // Reads the file whole (a missing one is an empty SEL).
    bool readWhole(std::vector<uint8_t>& bytes)
    {
        std::string data;
        bool openFailed = false;
        std::string error;
        if (sp::platform::readRegularFile(real_, data, HEAD + size_t(SEL_MAX_RECORDS) * 16 + 4096, &error,
                                          &openFailed) != 0) {
            if (openFailed && errno == ENOENT)
                return true;
            debugLine(130, __FILE__, __LINE__, error);
            return false;
        }
        bytes.assign(data.begin(), data.end());
        return true;
    }

    std::string sys_;
    std::string real_;
    int dirFd_ = -1;
    FileLock* lock_ = nullptr;
    SelImage img_;
    bool ok_ = false;
};

// Adds to one instance's SEL from the threads of this process: those that
// come while one is being written are written together by the next write
// (one file replaced for all of them), each answered only once the file
// that holds it is in place. Ids are given in the order the adds came.
struct PendingAdd {
    std::array<uint8_t, 16> record {};
    uint8_t cc = CC_UNSPECIFIED_ERR;
    uint16_t id = 0;
    bool done = false;
};

struct AddQueue {
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<PendingAdd*> waiting;
    bool writing = false;
};

AddQueue& addQueue(int BMCInst)
{
    // Never destroyed: an add may come from a thread still running while
    // the process ends.
    static AddQueue* queues = new AddQueue[IPMI_MAX_BMC_INST + 1];
    return queues[BMCInst];
}

// Gives each add of the batch its id (or out of space) and stores them in
// one change of the file; none is stored when the change fails.
void storeAdds(int BMCInst, const std::vector<PendingAdd*>& batch)
{
    SelFile sel(BMCInst);
    if (!sel.ok())
        return;
    SelImage& img = sel.image();
    std::bitset<0x10000> held = heldIds(img);
    std::vector<PendingAdd*> added;
    for (PendingAdd* a : batch) {
        if (img.records.size() >= SEL_MAX_RECORDS) {
            a->cc = CC_OUT_OF_SPACE;
            continue;
        }
        uint16_t id = img.nextId;
        while (held.test(id))
            id = after(id);
        held.set(id);
        std::array<uint8_t, 16> r = a->record;
        put16(r.data(), id);
        img.records.push_back(r);
        img.nextId = after(id);
        a->id = id;
        added.push_back(a);
    }
    if (added.empty())
        return;
    img.lastAdd = static_cast<uint32_t>(time(nullptr));
    const bool stored = sel.store();
    for (PendingAdd* a : added) {
        a->cc = stored ? CC_NORMAL : CC_UNSPECIFIED_ERR;
        if (!stored)
            a->id = 0;
    }
}

} // namespace

bool parseSel(const uint8_t* p, size_t len, SelImage& out)
{
    if (len < HEAD || get32(p) != SEL_MAGIC || get32(p + 4) != 1)
        return false;
    const uint16_t next = get16(p + 8);
    const uint16_t count = get16(p + 10);
    if (next < 1 || next > SEL_LAST_RECID || count > SEL_MAX_RECORDS || len != HEAD + size_t(count) * 16)
        return false;
    SelImage img;
    std::bitset<0x10000> held;
    img.nextId = next;
    img.lastAdd = get32(p + 12);
    img.lastErase = get32(p + 16);
    for (size_t i = 0; i < count; ++i) {
        std::array<uint8_t, 16> r;
        memcpy(r.data(), p + HEAD + i * 16, 16);
        const uint16_t id = get16(r.data());
        if (id < 1 || id > SEL_LAST_RECID || held.test(id))
            return false;
        held.set(id);
        img.records.push_back(r);
    }
    out = std::move(img);
    return true;
}

size_t salvageSel(const uint8_t* p, size_t len, SelImage& out)
{
    out = SelImage();
    if (len < HEAD || get32(p) != SEL_MAGIC)
        return 0;
    // The head may count a record the file does not hold (a write cut
    // short); records past its count are stale (a clear cut short) and stay
    // out.
    const size_t whole = (len - HEAD) / 16;
    const size_t count = std::min<size_t>({whole, get16(p + 10), SEL_MAX_RECORDS});
    std::bitset<0x10000> held;
    uint16_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        std::array<uint8_t, 16> r;
        memcpy(r.data(), p + HEAD + i * 16, 16);
        const uint16_t id = get16(r.data());
        if (id < 1 || id > SEL_LAST_RECID || held.test(id))
            continue;
        held.set(id);
        last = id;
        out.records.push_back(r);
    }
    const uint16_t next = get16(p + 8);
    out.nextId = next >= 1 && next <= SEL_LAST_RECID ? next : last ? after(last) : 1;
    out.lastAdd = get32(p + 12);
    out.lastErase = get32(p + 16);
    return out.records.size();
}

std::vector<uint8_t> serializeSel(const SelImage& img)
{
    std::vector<uint8_t> b(HEAD + img.records.size() * 16, 0);
    put32(&b[0], SEL_MAGIC);
    put32(&b[4], 1);
    put16(&b[8], img.nextId);
    put16(&b[10], static_cast<uint16_t>(img.records.size()));
    put32(&b[12], img.lastAdd);
    put32(&b[16], img.lastErase);
    for (size_t i = 0; i < img.records.size(); ++i)
        memcpy(&b[HEAD + i * 16], img.records[i].data(), 16);
    return b;
}

} // namespace ipmistack

using namespace ipmistack;

extern "C" {

int AddSELEntry(uint8_t* pReq, uint8_t ReqLen, uint8_t* pRes, int BMCInst)
{
    auto* res = reinterpret_cast<AddSELRes_T*>(pRes);
    res->RecID = 0;
    if (!pReq || ReqLen != sizeof(SELEventRecord_T)) {
        res->CompletionCode = CC_REQ_INV_LEN;
        return sizeof(AddSELRes_T);
    }
    if (!validInst(BMCInst)) {
        res->CompletionCode = CC_PARAM_OUT_OF_RANGE;
        return sizeof(AddSELRes_T);
    }
    PendingAdd mine;
    memcpy(mine.record.data(), pReq, 16);
    AddQueue& q = addQueue(BMCInst);
    std::unique_lock<std::mutex> g(q.mutex);
    q.waiting.push_back(&mine);
    q.moved.wait(g, [&] { return mine.done || !q.writing; });
    if (!mine.done) {
        // This thread writes for every add waiting now, its own first among
        // them; adds that come meanwhile wait for the next write.
        std::vector<PendingAdd*> batch;
        batch.swap(q.waiting);
        q.writing = true;
        g.unlock();
        storeAdds(BMCInst, batch);
        g.lock();
        q.writing = false;
        for (PendingAdd* a : batch)
            a->done = true;
        q.moved.notify_all();
    }
    res->CompletionCode = mine.cc;
    res->RecID = mine.id;
    return sizeof(AddSELRes_T);
}

int ipmistack_sel_info(int BMCInst, SELInfo_T* info)
{
    if (!validInst(BMCInst) || !info)
        return CC_PARAM_OUT_OF_RANGE;
    SelFile sel(BMCInst);
    if (!sel.ok())
        return CC_UNSPECIFIED_ERR;
    info->Entries = static_cast<uint16_t>(sel.image().records.size());
    info->NextID = sel.image().nextId;
    info->LastAddTime = sel.image().lastAdd;
    info->LastEraseTime = sel.image().lastErase;
    return CC_NORMAL;
}

int ipmistack_sel_get(int BMCInst, uint16_t recId, SELEventRecord_T* rec, uint16_t* next)
{
    if (!validInst(BMCInst) || !rec || !next)
        return CC_PARAM_OUT_OF_RANGE;
    SelFile sel(BMCInst);
    if (!sel.ok())
        return CC_UNSPECIFIED_ERR;
    const auto& recs = sel.image().records;
    if (recs.empty())
        return CC_SENSOR_NOT_PRESENT; // "requested data not present"
    size_t i = 0;
    if (recId == 0xFFFF) {
        i = recs.size() - 1;
    } else if (recId != 0) {
        while (i < recs.size() && get16(recs[i].data()) != recId)
            ++i;
        if (i == recs.size())
            return CC_SENSOR_NOT_PRESENT;
    }
    memcpy(rec, recs[i].data(), 16);
    *next = i + 1 < recs.size() ? get16(recs[i + 1].data()) : 0xFFFF;
    return CC_NORMAL;
}

int ipmistack_sel_clear(int BMCInst)
{
    if (!validInst(BMCInst))
        return CC_PARAM_OUT_OF_RANGE;
    SelFile sel(BMCInst);
    if (!sel.ok())
        return CC_UNSPECIFIED_ERR;
    sel.image().records.clear();
    sel.image().lastErase = static_cast<uint32_t>(time(nullptr));
    return sel.store() ? CC_NORMAL : CC_UNSPECIFIED_ERR;
}

int ipmistack_sel_set_next_id(int BMCInst, uint16_t id)
{
    if (!validInst(BMCInst) || id < 1 || id > SEL_LAST_RECID)
        return CC_PARAM_OUT_OF_RANGE;
    SelFile sel(BMCInst);
    if (!sel.ok())
        return CC_UNSPECIFIED_ERR;
    sel.image().nextId = id;
    return sel.store() ? CC_NORMAL : CC_UNSPECIFIED_ERR;
}

} // extern "C"
