#include "ipmi/sensors/zqpdklib_misc.h"

#include "devlayer/DevLayer.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "prochelp/SystemRecords.h"
#include "sbcfd/SbcFd.h"
#include "splogger/SplogTypes.h"
#include "sptrace/sptrace.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sp::sysobj::Component;

constexpr int kMiscRegion = 44;
constexpr unsigned short kMiscModule = 30;

// Emergency Active State Register and its mask, per board controller.
constexpr uint32_t kEmergencyState = 0x400C0;
constexpr uint32_t kEmergencyMask = 0x400C4;
// Bits of the BoB controller's state register that mean an outage; the
// others report conditions that do not stop the chassis.
constexpr uint32_t kBobcOutageBits = 0xD8000000u;

constexpr int kBobcChannel = 24;
constexpr int kCmucChannel0 = 16;

void miscTrace(unsigned level, unsigned fn, unsigned step, const char* format, unsigned long a = 0,
               unsigned long b = 0, unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, kMiscRegion, kMiscModule, 0x5400000u | fn << 8 | step, format, a, b, c, d);
}

unsigned long ul(long v)
{
    return static_cast<unsigned long>(v);
}

Component* unit(int type, int no)
{
    Component* root = Component::getRoot();
    return root ? root->getComponent(type, no) : nullptr;
}

uint32_t regAddress(int channel, uint32_t offset)
{
    return static_cast<uint32_t>(channel) << 21 | offset;
}

int channelOf(Component* c)
{
    switch (c->getType()) {
    case COMPO_BOBC:
        return kBobcChannel;
    case COMPO_CMUC:
        return kCmucChannel0 + c->getNo();
    default:
        return c->getNo();
    }
}

// One plain 4-byte register request on the environment device; the
// driver's result (negative on failure).
int boardRegister(unsigned long request, uint32_t address, uint32_t& value)
{
    mbc_reg_rw r{};
    r.cabinet = 0;
    r.address = address;
    r.size = 4;
    unsigned char bytes[4];
    memcpy(bytes, &value, 4);
    r.data = bytes;
    const int rc = sp_dev_ioctl(global_sbcfd_env, request, &r);
    if (rc >= 0 && request == MBC_IOCTL_SP_BOARD_R) {
        memcpy(&value, bytes, 4);
    }
    return rc;
}

bool validType(int type)
{
    return type == COMPO_NODE || type == COMPO_CMUC || type == COMPO_BOBC;
}

// Number check; `all` admits 255 for the CMU controllers and the nodes.
bool validNumber(int type, int no, bool all)
{
    switch (type) {
    case COMPO_BOBC:
        return no == 0;
    case COMPO_CMUC:
        return (no >= 0 && no <= 7) || (all && no == 255);
    case COMPO_NODE:
        return (no >= 0 && no <= 15) || (all && no == 255);
    default:
        return false;
    }
}

void appendAll(int type, std::vector<Component*>& out)
{
    Component* root = Component::getRoot();
    if (root) {
        std::vector<Component*> found;
        root->findComponent(type, found, false);
        out.insert(out.end(), found.begin(), found.end());
    }
}

// The nodes that hold CMU controller `cmuc` as a child. A tree that links
// the controller to its CMU only gives none: then its CMU's two nodes,
// 2c and 2c + 1.
void appendNodesOf(Component* cmuc, std::vector<Component*>& out)
{
    std::vector<Component*> parents;
    cmuc->getParents(COMPO_NODE, parents);
    if (parents.empty()) {
        for (int n = 2 * cmuc->getNo(); n <= 2 * cmuc->getNo() + 1; ++n) {
            if (Component* node = unit(COMPO_NODE, n)) {
                parents.push_back(node);
            }
        }
    }
    out.insert(out.end(), parents.begin(), parents.end());
}

// The unit and every unit under it, for the marks and the masks.
std::vector<Component*> unitsUnder(int type, int no)
{
    std::vector<Component*> out;
    if (type == COMPO_BOBC) {
        if (Component* b = unit(COMPO_BOBC, 0)) {
            out.push_back(b);
        }
        appendAll(COMPO_CMUC, out);
        appendAll(COMPO_NODE, out);
    } else if (type == COMPO_CMUC) {
        if (no == 255) {
            appendAll(COMPO_CMUC, out);
            appendAll(COMPO_NODE, out);
        } else if (Component* c = unit(COMPO_CMUC, no)) {
            out.push_back(c);
            appendNodesOf(c, out);
        }
    } else if (no == 255) {
        appendAll(COMPO_NODE, out);
    } else if (Component* n = unit(COMPO_NODE, no)) {
        out.push_back(n);
    }
    return out;
}

bool readCommon(Component* c, current_common_info_t& info)
{
    memset(&info, 0, sizeof info);
    return c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info) == sizeof info;
}

// Clears status bits of one component; its caller holds the lock.
void clearStatus(Component* c, uint32_t mask)
{
    current_common_info_t info;
    if (!readCommon(c, info)) {
        return;
    }
    info.status &= ~mask;
    c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
}

// The unit, each of its children (own and added) and their children.
void clearFamily(Component* top, uint32_t mask)
{
    clearStatus(top, mask);
    std::vector<Component*> children;
    top->getComponent(children, false);
    for (Component* child : children) {
        clearStatus(child, mask);
        std::vector<Component*> grandchildren;
        child->getComponent(grandchildren, false);
        for (Component* g : grandchildren) {
            clearStatus(g, mask);
        }
    }
}

int clearUnit(int type, int no, uint32_t mask)
{
    try {
        Component* top = unit(type, no);
        if (top == nullptr) {
            return -1;
        }
        Component::WriteLock lock(top);
        clearFamily(top, mask);
        return 0;
    } catch (...) {
        return -1;
    }
}

void clearOne(int type, int no, uint32_t mask)
{
    if (Component* c = unit(type, no)) {
        Component::WriteLock lock(c);
        clearStatus(c, mask);
    }
}

// One unit of a component path, as the outage check counts it: a router
// stands for its node.
bool pathUnit(const std::string& text, int& type, int& no)
{
    std::string path = text;
    if (!path.empty() && path[0] != '/') {
        path.insert(path.begin(), '/');
    }
    Component* c = nullptr;
    try {
        c = path.empty() ? nullptr : sp::sysobj::TreePath(path).getComponent();
    } catch (...) {
        c = nullptr;
    }
    if (c == nullptr) {
        return false;
    }
    type = c->getType();
    no = c->getNo();
    if (type == COMPO_ROUTER) {
        type = COMPO_NODE;
    }
    return true;
}

// The outage mark of a unit and the units under it, for the emergency and
// the reboot outage (their traces differ only by the function's name).
// `keep` is the mark that stays as it is; -1 for a bad argument.
int markOutage(const char* fn, unsigned id, unsigned level1, int type, int no, int val, bool valOk, int keep)
{
    const std::string name(fn);
    if (!validType(type)) {
        miscTrace(SP_TRACE_LEVEL_ERROR, id, 1, (name + "():invalid type. type=%d").c_str(), ul(type));
        return -1;
    }
    if (!validNumber(type, no, true)) {
        miscTrace(SP_TRACE_LEVEL_ERROR, id, 2, (name + "():invalid type and no combination. type=%d no=%d").c_str(),
                  ul(type), ul(no));
        return -1;
    }
    if (!valOk) {
        miscTrace(SP_TRACE_LEVEL_ERROR, id, 3, (name + "():invalid val. val=0x%02x").c_str(), ul(val));
        return -1;
    }
    const std::string skip = name + "():[oid:%d] skip emergency_outage setting. already 0x%02x";
    const std::string set = name + "():[oid:%d] set emergency_outage 0x%02x => 0x%02x";
    try {
        for (Component* c : unitsUnder(type, no)) {
            Component::WriteLock lock(c);
            current_common_info_t info;
            if (!readCommon(c, info)) {
                continue;
            }
            if (info.emergency_outage == val || info.emergency_outage == keep) {
                miscTrace(level1, id, 4, skip.c_str(), ul(c->getComponentId()), info.emergency_outage);
                continue;
            }
            miscTrace(SP_TRACE_LEVEL_INFO, id, 5, set.c_str(), ul(c->getComponentId()), info.emergency_outage, ul(val));
            info.emergency_outage = static_cast<uint8_t>(val);
            c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

} // namespace

extern "C" int zqpdklib_setEmergencyOutage(int type, int no, int val)
{
    return markOutage("zqpdklib_setEmergencyOutage", 1, SP_TRACE_LEVEL_DEBUG, type, no, val, val >= 0 && val <= 2, -1);
}

extern "C" int zqpdklib_clearEmergencyOutage(int type, int no)
{
    return zqpdklib_setEmergencyOutage(type, no, 0);
}

extern "C" int zqpdklib_checkEmergencyOutage(int type, int no)
{
    if (!validType(type) || !validNumber(type, no, false)) {
        miscTrace(SP_TRACE_LEVEL_ERROR, 2, 1, "zqpdklib_checkEmergencyOutage():invalid argument. type=%d no=%d",
                  ul(type), ul(no));
        return -1;
    }
    try {
        // The unit's own controller first, then the ones above it.
        std::vector<Component*> order;
        if (type == COMPO_NODE) {
            order.push_back(unit(COMPO_NODE, no));
            order.push_back(unit(COMPO_CMUC, no / 2));
        } else if (type == COMPO_CMUC) {
            order.push_back(unit(COMPO_CMUC, no));
        }
        order.push_back(unit(COMPO_BOBC, 0));
        for (Component* c : order) {
            if (c == nullptr) {
                continue;
            }
            const uint32_t address = regAddress(channelOf(c), kEmergencyState);
            uint32_t value = 0;
            const int rc = boardRegister(MBC_IOCTL_SP_BOARD_R, address, value);
            if (rc < 0) {
                miscTrace(SP_TRACE_LEVEL_ERROR, 2, 2,
                          "zqpdklib_checkEmergencyOutage():read error. ret=%d errno=%d addr=0x%08x", ul(rc), ul(errno),
                          address);
                break;
            }
            const bool outage = c->getType() == COMPO_BOBC ? (value & kBobcOutageBits) != 0 : value != 0;
            if (outage) {
                miscTrace(SP_TRACE_LEVEL_INFO, 2, 3,
                          "zqpdklib_checkEmergencyOutage():[oid:%d] Emergency Active State Register=0x%08x",
                          ul(c->getComponentId()), value);
                return 1;
            }
        }
        Component* own = unit(type, no);
        current_common_info_t info;
        if (own == nullptr || !readCommon(own, info) || info.emergency_outage == 0) {
            miscTrace(SP_TRACE_LEVEL_DEBUG, 2, 4, "zqpdklib_checkEmergencyOutage():type=%d no=%d not set", ul(type),
                      ul(no));
            return 0;
        }
        miscTrace(SP_TRACE_LEVEL_INFO, 2, 5, "zqpdklib_checkEmergencyOutage():[oid:%d] emergency_outage already 0x%02x",
                  ul(own->getComponentId()), info.emergency_outage);
        return 1;
    } catch (...) {
        return -1;
    }
}

extern "C" int zqpdklib_checkEmergencyOutageByPath(const char* path)
{
    if (path == nullptr) {
        return -1;
    }
    int chosenType = 0;
    int chosenNo = 0;
    const std::string list(path);
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int type = 0;
        int no = 0;
        if (!pathUnit(one, type, no)) {
            sp_trace4(SP_TRACE_LEVEL_ERROR, kMiscRegion, kMiscModule, 0x5400301u,
                      "zqpdklib_checkEmergencyOutageByPath():invalid component. path=%s", one.c_str(), 0, 0, 0, 0);
            return -1;
        }
        if (type != COMPO_NODE && type != COMPO_CMUC && type != COMPO_BOBC) {
            miscTrace(SP_TRACE_LEVEL_ERROR, 3, 2,
                      "zqpdklib_checkEmergencyOutageByPath():invalid component. type=%d no=%d", ul(type), ul(no));
            return -1;
        }
        // The first node wins; otherwise the last controller named.
        if (chosenType != COMPO_NODE) {
            chosenType = type;
            chosenNo = no;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return zqpdklib_checkEmergencyOutage(chosenType, chosenNo);
}

extern "C" int zqpdklib_setEmergencyMaskReg(int type, int no)
{
    if (!validType(type) || !validNumber(type, no, false)) {
        miscTrace(SP_TRACE_LEVEL_ERROR, 4, 1, "zqpdklib_setEmergencyMaskReg():invalid argument. type=%d no=%d",
                  ul(type), ul(no));
        return -1;
    }
    try {
        for (Component* c : unitsUnder(type, no)) {
            const uint32_t address = regAddress(channelOf(c), kEmergencyMask);
            if (c->getType() == COMPO_BOBC) {
                miscTrace(SP_TRACE_LEVEL_INFO, 4, 2,
                          "zqpdklib_setEmergencyMaskReg():BoBC Emergency Active State Mask Register close. addr=0x%08x",
                          address);
            } else if (c->getType() == COMPO_CMUC) {
                miscTrace(SP_TRACE_LEVEL_INFO, 4, 3,
                          "zqpdklib_setEmergencyMaskReg():CMUC#%d Emergency Active State Mask Register close. "
                          "addr=0x%08x",
                          ul(c->getNo()), address);
            } else {
                miscTrace(SP_TRACE_LEVEL_INFO, 4, 4,
                          "zqpdklib_setEmergencyMaskReg():Node#%d Emergency Active State Mask Register close. "
                          "addr=0x%08x",
                          ul(c->getNo()), address);
            }
            uint32_t zero = 0;
            const int rc = boardRegister(MBC_IOCTL_SP_BOARD_W, address, zero);
            if (rc < 0) {
                miscTrace(SP_TRACE_LEVEL_ERROR, 4, 5,
                          "zqpdklib_setEmergencyMaskReg():write error. ret=%d errno=%d addr=0x%08x", ul(rc), ul(errno),
                          address);
                return rc;
            }
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

extern "C" int zqpdklib_exechap(const char* path, const char* hapName, const char* mode, const uint32_t* para,
                                uint32_t* data)
{
    using Exec = int (*)(const char*, const char*, const char*, uint32_t*, uint32_t*, splog_info*, splog_linkup_info*);
    // The engine interface and the registration are the host process's.
    auto exec = reinterpret_cast<Exec>(dlsym(RTLD_DEFAULT, "zqlib_hce_exechap_noerrlogregist_withlinklog"));
    if (exec == nullptr) {
        miscTrace(SP_TRACE_LEVEL_ERROR, 5, 1, "zqpdklib_exechap():no engine interface");
        return -1;
    }
    splog_info info;
    splog_linkup_info link;
    memset(&info, 0, sizeof info);
    memset(&link, 0, sizeof link);
    const int rc = exec(path, hapName, mode, const_cast<uint32_t*>(para), data, &info, &link);
    if (rc >= 0) {
        return rc;
    }
    if (zqpdklib_checkEmergencyOutageByPath(path) == 1) {
        miscTrace(SP_TRACE_LEVEL_INFO, 5, 2, "zqpdklib_exechap():failed in emergency outage ret=%d", ul(rc));
        return 0;
    }
    using Save = int (*)(splog_info*, splog_linkup_info*);
    if (auto save = reinterpret_cast<Save>(dlsym(RTLD_DEFAULT, "zqpdklib_log_save_sel_error_log"))) {
        save(&info, &link);
    }
    miscTrace(SP_TRACE_LEVEL_ERROR, 5, 3, "zqpdklib_exechap():failed ret=%d", ul(rc));
    return rc;
}

extern "C" int zqpdklib_wait_BMCReady(void)
{
    for (;;) {
        current_common_info_t info{};
        try {
            Component* biou = unit(COMPO_BIOU, 0);
            if (biou != nullptr && readCommon(biou, info) && info.isInitializeComplete()) {
                return 0;
            }
        } catch (...) {
        }
        sp::platform::clock::sleepMs(1000);
    }
}

extern "C" int zqpdklib_cleardb_system(int, uint32_t mask)
{
    try {
        Component* root = Component::getRoot();
        if (root == nullptr) {
            return -1;
        }
        Component::WriteLock lock(root);
        clearStatus(root, mask);
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" int zqpdklib_cleardb_biou(int, uint32_t mask)
{
    const int rc = clearUnit(COMPO_BIOU, 0, mask);
    try {
        clearOne(COMPO_BOBC, 0, mask);
    } catch (...) {
        return -1;
    }
    return rc;
}

extern "C" int zqpdklib_cleardb_giou(int no, uint32_t mask)
{
    return clearUnit(COMPO_GIOU, no, mask);
}

extern "C" int zqpdklib_cleardb_psu(int no, uint32_t mask)
{
    return clearUnit(COMPO_PSU, no, mask);
}

extern "C" int zqpdklib_cleardb_iorc(int no, uint32_t mask)
{
    return clearUnit(COMPO_IORC, no, mask);
}

extern "C" int zqpdklib_cleardb_fanu(int no, uint32_t mask)
{
    return clearUnit(COMPO_FANU, no, mask);
}

extern "C" int zqpdklib_cleardb_cmu(int no, uint32_t mask)
{
    const int rc = clearUnit(COMPO_CMU, no, mask);
    try {
        clearOne(COMPO_CMUC, no, mask);
        clearOne(COMPO_NODE, 2 * no, mask);
        clearOne(COMPO_NODE, 2 * no + 1, mask);
    } catch (...) {
        return -1;
    }
    return rc;
}

// ---- BMC reboot outage ---------------------------------------------------

extern "C" int zqpdklib_setBMCRebootOutage(int type, int no, uint8_t val)
{
    miscTrace(SP_TRACE_LEVEL_DEBUG2, 0x112, 0x00, "zqpdklib_setBMCRebootOutage():type=%d no=%d", ul(type), ul(no));
    // An emergency outage (1) outlives the reboot's mark.
    return markOutage("zqpdklib_setBMCRebootOutage", 0x112, SP_TRACE_LEVEL_INFO, type, no, val, val == 0 || val == 2, 1);
}

extern "C" int zqpdklib_clearBMCRebootOutage(int type, int no)
{
    return zqpdklib_setBMCRebootOutage(type, no, 0);
}

// ---- job sequence flags and monitoring enables ---------------------------

namespace {

// Serialises the read-modify-write of the shared block within the process;
// the block has no lock between processes.
pthread_mutex_t v_mutex = PTHREAD_MUTEX_INITIALIZER;

class VMutex {
public:
    VMutex() { pthread_mutex_lock(&v_mutex); }
    ~VMutex() { pthread_mutex_unlock(&v_mutex); }
    VMutex(const VMutex&) = delete;
    VMutex& operator=(const VMutex&) = delete;
};

void flagTrace(unsigned level, unsigned fn, unsigned step, const char* format, unsigned long a = 0,
               unsigned long b = 0, unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, 40, kMiscModule, 0x5400000u | fn << 8 | step, format, a, b, c, d);
}

constexpr uint64_t kChassisSequenceMask = 0x0BFFFF0000000000ull;
constexpr int kChassisInst = 17;

} // namespace

extern "C" uint64_t zqpdklib_shmem_sequence_flags(int mode, uint64_t target)
{
    if (mode != 1 && mode != 2) {
        Various_sharemem_t block;
        zqpdklib_Various_sharemem_read(&block);
        return block.job_in_sequence & target;
    }
    flagTrace(SP_TRACE_LEVEL_INFO, 0x110, 0x0F, "zqpdklib_shmem_sequence_flags():mode=%d target = %8.8x %8.8x", ul(mode),
              static_cast<unsigned long>(target >> 32), static_cast<unsigned long>(target & 0xFFFFFFFFu));
    VMutex lock;
    Various_sharemem_t block;
    zqpdklib_Various_sharemem_read(&block);
    if (mode == 1) {
        block.job_in_sequence |= target;
    } else {
        block.job_in_sequence &= ~target;
    }
    zqpdklib_Various_sharemem_write(&block);
    return 0;
}

extern "C" int zqpdklib_shmem_morvel_job_regist_flags(int mode, int BMCInst, uint8_t regist_mode, uint8_t regist_method,
                                                      void* datap)
{
    // The table has a column for instances 0 to 17 only.
    if (BMCInst < 0 || BMCInst > 17) {
        return -1;
    }
    VMutex lock;
    Various_sharemem_t block;
    zqpdklib_Various_sharemem_read(&block);
    const int row = regist_method == 3 ? 1 : 0;
    if (mode == 1) {
        Morvel_Job_regist_flag_t& e = block.hjob_regist_flag[row][BMCInst];
        e.BMCInst = static_cast<uint8_t>(BMCInst);
        e.regist_method = regist_method;
        e.regist_mode = regist_mode;
        e.rsv = 0;
    } else if (mode == 2) {
        memset(&block.hjob_regist_flag[row][BMCInst], 0, sizeof block.hjob_regist_flag[row][BMCInst]);
    } else if (mode == 4) {
        if (datap != nullptr) {
            memcpy(datap, block.hjob_regist_flag, sizeof block.hjob_regist_flag);
        }
        memset(block.hjob_regist_flag, 0, sizeof block.hjob_regist_flag);
    }
    zqpdklib_Various_sharemem_write(&block);
    return 0;
}

extern "C" int zqpdklib_monitor_enable_check(int BMCInst)
{
    if (BMCInst != kChassisInst) {
        current_common_info_t info;
        Component* root = Component::getRoot();
        if (root != nullptr && readCommon(root, info) && (info.status & 0x40) != 0) {
            flagTrace(SP_TRACE_LEVEL_INFO, 0x110, 0x00, "zqpdklib_monitor_enable_check():Inst=%d PSW power killed",
                      ul(BMCInst));
            return -1;
        }
    }
    uint64_t mask = kChassisSequenceMask;
    if (BMCInst != kChassisInst) {
        const int n = BMCInst - 1;
        if (n < 0 || n > 15) {
            return 0;
        }
        mask = (1ull << n) | (1ull << (16 + n)) | (1ull << (32 + n / 2));
    }
    const uint64_t going = zqpdklib_shmem_sequence_flags(3, mask);
    if (going == 0) {
        return 0;
    }
    flagTrace(SP_TRACE_LEVEL_DEBUG, 0x110, 0x01, "zqpdklib_monitor_enable_check():Inst=%d now sequence go on. check = %8.8x %8.8x",
              ul(BMCInst), static_cast<unsigned long>(mask >> 32), static_cast<unsigned long>(mask & 0xFFFFFFFFu));
    flagTrace(SP_TRACE_LEVEL_DEBUG, 0x110, 0x02, "zqpdklib_monitor_enable_check():Inst=%d now sequence go on. going = %8.8x %8.8x",
              ul(BMCInst), static_cast<unsigned long>(going >> 32), static_cast<unsigned long>(going & 0xFFFFFFFFu));
    return 1;
}

extern "C" int zqpdklib_monitor_enable_check_gio(int BMCInst)
{
    if (BMCInst < 1 || BMCInst > 16) {
        return 0;
    }
    uint8_t request = 0;
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    GetSensorReading(&request, 1, reinterpret_cast<uint8_t*>(&res), BMCInst);
    const unsigned status = res.ComparisonStatus | (res.OptionalStatus & 0x7Fu) << 8;
    flagTrace(SP_TRACE_LEVEL_INFO, 0x111, 0x00, "zqpdklib_monitor_enable_check_gio():Inst=%d node status = %4.4x",
              ul(BMCInst), status);
    if ((status & 0x01F8) == 0) {
        return 1;
    }
    current_common_info_t info;
    Component* node = unit(COMPO_NODE, BMCInst - 1);
    if (node != nullptr && readCommon(node, info) && (info.sequence & 0x400000) != 0) {
        flagTrace(SP_TRACE_LEVEL_INFO, 0x111, 0x01,
                  "zqpdklib_monitor_enable_check_gio():Inst=%d node status = %4.4x but off seq running(%8.8x)", ul(BMCInst),
                  status, info.sequence);
        return 1;
    }
    return 0;
}
