// The SEL of each instance: a file under the root, locked across processes
// while it is read and changed.
//
// Layout (little-endian): a 32-byte head {magic "SEL1", version 1, next id
// u16, entries u16, last add time u32, last erase time u32, 12 reserved},
// then the entries, oldest first, 16 bytes each. Ids run 1 to 0xFFFE and wrap;
// an id still held by an entry is skipped. A file that does not hold this
// layout is moved aside (".bad") with a debug log line naming it, and a new
// SEL is started.

#include "ipmistack/Sel.h"

#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "platform/RootPath.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <bitset>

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

// One SEL file, open and locked for the life of the object.
class SelFile {
public:
    explicit SelFile(int BMCInst) : sys_(selPath(BMCInst))
    {
        std::vector<uint8_t> bytes;
        if (!openLocked(bytes))
            return;
        if (!bytes.empty() && !parseSel(bytes.data(), bytes.size(), img_)) {
            const std::string real = sp::platform::rootPath(sys_);
            debugLine(130, __FILE__, __LINE__, real + ": not a SEL file; moved to " + real + ".bad");
            rename(real.c_str(), (real + ".bad").c_str());
            img_ = SelImage();
            if (!openLocked(bytes))
                return;
        }
        ok_ = true;
    }
    ~SelFile() { release(); }
    SelFile(const SelFile&) = delete;
    SelFile& operator=(const SelFile&) = delete;

    bool ok() const { return ok_; }
    SelImage& image() { return img_; }

    bool store()
    {
        const std::vector<uint8_t> bytes = serializeSel(img_);
        return pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
               ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
    }

private:
    // (Re)opens the file, locks it and reads it whole.
    bool openLocked(std::vector<uint8_t>& bytes)
    {
        release();
        fd_ = openOwnerOnly(sys_, O_RDWR | O_CREAT);
        if (fd_ < 0)
            return false;
        lock_ = new FileLock(fd_);
        struct stat st;
        if (!lock_->ok() || fstat(fd_, &st) != 0)
            return false;
        bytes.resize(static_cast<size_t>(st.st_size));
        return bytes.empty() || pread(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    }
    void release()
    {
        delete lock_;
        lock_ = nullptr;
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    std::string sys_;
    int fd_ = -1;
    FileLock* lock_ = nullptr;
    SelImage img_;
    bool ok_ = false;
};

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
    SelFile sel(BMCInst);
    if (!sel.ok()) {
        res->CompletionCode = CC_UNSPECIFIED_ERR;
        return sizeof(AddSELRes_T);
    }
    SelImage& img = sel.image();
    if (img.records.size() >= SEL_MAX_RECORDS) {
        res->CompletionCode = CC_OUT_OF_SPACE;
        return sizeof(AddSELRes_T);
    }
    const std::bitset<0x10000> held = heldIds(img);
    uint16_t id = img.nextId;
    while (held.test(id))
        id = after(id);
    std::array<uint8_t, 16> r;
    memcpy(r.data(), pReq, 16);
    put16(r.data(), id);
    img.records.push_back(r);
    img.nextId = after(id);
    img.lastAdd = static_cast<uint32_t>(time(nullptr));
    if (!sel.store()) {
        res->CompletionCode = CC_UNSPECIFIED_ERR;
        return sizeof(AddSELRes_T);
    }
    res->CompletionCode = CC_NORMAL;
    res->RecID = id;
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
