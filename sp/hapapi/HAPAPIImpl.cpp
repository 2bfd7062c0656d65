// The frame of the hardware access API: process-wide state, unit and data
// checks, the API error record and its setters, debug flags, argument
// trace, print, stopwatch, error-detail packers and the counter report.

#include "hapapi/HAPAPIImpl.h"

#include "hapapi/Internal.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "modelsysobj/ModelTypes.h"
#include "sbcfd/SbcFd.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace sp::mlib_hapapi {

// Provides the common base for hardware access calls: process-wide counters and tables, the checks
// a call makes before it touches hardware, and the one path by which errors reach the caller. A
// failing check logs an event and calls a named setter, and the setters all end in
// lhapi_set_error_all, which rebuilds the error held by the HCEInfo and returns -1. Constructing
// the API object fills the I2C device table; destroying it logs blocks left open and, if debug
// bits ask for it, the counters. Packing helpers at the end turn text and bytes into the words of
// an error detail.
Logger::Logger() : RegionTraceLogger(102, 130) {}
Logger::~Logger() = default;

Logger& Logger::getLogger()
{
    // Built on first use, and C++ makes that initialisation happen once even when several threads
    // arrive together.
    static Logger logger;
    return logger;
}

} // namespace sp::mlib_hapapi

namespace sp::hce::hapapi {
namespace detail {

// Indexed by API identifier, in step with kApiNames and lhapi_unitTable. Static storage starts it
// at zero.
uint32_t lhapi_api_counter[HAPAPIImpl::API_COUNT];
// Each slot is labelled by the kAccessNames entry of the same index. The size 17 is also written
// out in accessCounter and in the destructor's loop, so they have to change together.
uint32_t lhapi_pa[17];
debug_flags_t lhapi_debug_flags;
bool lhapi_arg_unit_error;
uint32_t lhapi_pa_current_single_i2c_wr_cont;
// Indexed by device type and slot; the three bytes are kind, bus and address, copied in by the
// constructor.
uint8_t lhapi_i2cdev_info[kDevKinds][kDevSlots][3];
BlkQueues lhapi_blkaccess_info;

// Creates the queue of a channel on first use without a lock. The index is not checked, so callers
// must pass a valid channel.
BlkQueue& BlkQueues::operator[](int ch)
{
    std::atomic<BlkQueue*>& slot = queues_[ch];
    BlkQueue* q = slot.load(std::memory_order_acquire);
    if (q != nullptr)
        return *q;
    auto* made = new BlkQueue{};
    // Set before the queue is published, so another thread can never see it with lastHeader still
    // zero.
    made->lastHeader = 0xFFFF;
    // If two threads both found the slot empty, one exchange succeeds. The other fails and loads
    // the winner's pointer into q, which is why q can be returned after the spare queue is
    // deleted.
    if (slot.compare_exchange_strong(q, made, std::memory_order_acq_rel))
        return *made;
    delete made;   // another thread made it first
    return *q;
}

std::string where(const char* file, int line)
{
    // A longer path is cut off by snprintf, and the line number at its end is lost with it.
    char b[512];
    snprintf(b, sizeof b, "%s:%d", file ? file : "(null)", line);
    return b;
}

Component* treeRoot()
{
    // Turns an exception from the tree into a null pointer, so callers test the result instead of
    // catching.
    try {
        return Component::getRoot();
    } catch (...) {
        return nullptr;
    }
}

int sbcIoFd() { return global_sbcfd_io; }

// Finds the lock state attached to the info. With create false nothing is changed and the result
// may be null; lhapi_check_locked uses it that way.
LockState* lockStateOf(HCEInfo* info, bool create)
{
    if (info == nullptr)
        return nullptr;
    // The cast gives null both when nothing is attached and when the attached object has another
    // type.
    auto* s = dynamic_cast<LockState*>(info->getHAPAPIExpandData());
    if (s == nullptr && create) {
        s = new LockState;
        // An attached object of another type is destroyed here, so no pointer to it may be kept
        // across a creating call.
        delete info->getHAPAPIExpandData();
        info->setHAPAPIExpandData(s);
    }
    return s;
}

} // namespace detail

using namespace detail;
using sp::hce::hce::HCEError;
using sp::sysobj::TreePath;

namespace {

// Keeps the print and flush in hapi_print together, so messages of different threads do not mix.
std::recursive_mutex lhapi_mutex;

// Names of the API identifiers (16 characters, blank-padded).
const char* const kApiNames[HAPAPIImpl::API_COUNT] = {
    "I2C_READ        ", "I2C_READ_LOOP   ", "I2C_WRITE       ", "WAIT            ", "I2C_BLOCK_START ",
    "I2C_BLOCK_END   ", "I2CHIS_DUMP_RLS ", "JTAG_SCAN_OUT   ", "JTAG_SCAN_IN    ", "JTAG_SBUS_BUF_RD",
    "JTAG_SBUS_BUF_WR", "JTAG_SBUS_SCANIN", "SBCRAM_READ     ", "SBCRAM_WRITE    ", "SBC_IO_READ     ",
    "SBC_IO_WRITE    ", "SBC_INTNL_RD    ", "SBC_INTNL_WR    ", "SBC_INTNL_ANDWR ", "SBC_INTNL_ORWR  ",
    "GPIO_DATAO_READ ", "GPIO_DATAO_WRITE", "GPIO_DATAI_READ ", "GET_TARGET      ", "GET_UNITS       ",
    "GET_TARGET_RCSV ", "GET_UNITS_RCSV  ", "GET_TARGET_ARG  ", "GET_STATUS      ", "GET_SETUP_DATA  ",
    "GET_CRHARD_DATA ", "GET_CRHAP_DATA  ", "SET_FRUHAP_DATA ", "SET_HAP_DATA    ", "GET_DEBUG_FLAGS ",
    "TRACE_HAP_ARG   ", "TRACE_UNIT_LIST ", "PRINT           ", "GET_UNIT_BITMAP ", "READ_FILE       ",
    "STOPWATCH       "};

// The order must follow the slots of lhapi_pa, as the report pairs name and count by index alone.
const char* const kAccessNames[17] = {
    "SBCIO_SNGL I2C RD CNT", "SBCIO_SNGL I2C WR CNT", "SBCIO_SNGL ALL RD CNT", "SBCIO_SNGL ALL WR CNT",
    "SBCIO_BLK I2C RD CNT ", "SBCIO_BLK I2C WR CNT ", "SBCIO_BLK LOOP CNT   ", "SBCIO_BLK WAIT CNT   ",
    "SBCIO_BLK WAIT MSEC  ", "SBCIO_BLK BUFFULL CNT", "SBCIO_BLK EXEC CNT   ", "BMC SNGL I2C RD CNT  ",
    "BMC SNGL I2C WR CNT  ", "WAIT CNT             ", "WAIT MSEC            ", "SBCIO_SNGL I2CWRCONT ",
    "SBCIO_SNGL I2CRDLOOP "};

// Accepted unit kinds per API identifier. kAny: no kind test; kNoList: no
// unit check at all (STOPWATCH).
constexpr int kAny[] = {COMPO_MODEL_DEPENDENT_START};
// Each list of real kinds has to end with COMPO_MODEL_DEPENDENT_END, since kindAccepted has no
// other way to stop.
constexpr int kI2c[] = {COMPO_CPU, COMPO_MEM, COMPO_RNI, COMPO_RNR, COMPO_IOC, COMPO_PCIESW, COMPO_GBE,
                        COMPO_AOC, COMPO_FRUROM, COMPO_PSUC, COMPO_PSU, COMPO_POL, COMPO_PSW, COMPO_FANC,
                        COMPO_GPIO, COMPO_THRM, COMPO_ADC, COMPO_SBCC, COMPO_MODEL_DEPENDENT_END};
constexpr int kCpu[] = {COMPO_CPU, COMPO_MODEL_DEPENDENT_END};
constexpr int kSbcB[] = {COMPO_SBC_B, COMPO_MODEL_DEPENDENT_END};
constexpr int kSbcRam[] = {COMPO_SBCRAM_N, COMPO_SBCRAM_B, COMPO_MODEL_DEPENDENT_END};
constexpr int kSbc[] = {COMPO_SBC_N, COMPO_SBC_C, COMPO_SBC_B, COMPO_MODEL_DEPENDENT_END};
constexpr int kBmc[] = {COMPO_BMC, COMPO_MODEL_DEPENDENT_END};
constexpr int kSetup[] = {COMPO_NODE, COMPO_SYSTEM, COMPO_MODEL_DEPENDENT_END};
constexpr int kCrHard[] = {COMPO_NODE, COMPO_ROUTER, COMPO_CPU, COMPO_RNI, COMPO_RNR, COMPO_AOC, COMPO_IOC,
                           COMPO_CMU, COMPO_GIOU, COMPO_BIOU, COMPO_SYSTEM, COMPO_MODEL_DEPENDENT_END};
constexpr int kCrHap[] = {COMPO_CPU, COMPO_RNR, COMPO_AOC, COMPO_MODEL_DEPENDENT_END};
constexpr int kFruHap[] = {COMPO_CPU, COMPO_RNR, COMPO_MODEL_DEPENDENT_END};
constexpr int kAoc[] = {COMPO_AOC, COMPO_MODEL_DEPENDENT_END};

// One rule per API: the accepted kinds, where null means no kind test, and whether a list may hold
// more than one unit.
struct UnitRow {
    const int* kinds;
    bool several;
};
// Rows are matched to identifiers by position only. Row 20, for example, is GPIO_DATAO_READ and
// accepts kBmc. A row inserted at the wrong place shifts the rules of all later calls, and one
// left out at the end becomes null and false without a compile error.
const UnitRow lhapi_unitTable[HAPAPIImpl::API_COUNT] = {
    {kI2c, false}, {kI2c, false}, {kI2c, false}, {kAny, false}, {kAny, false}, {kAny, false}, {kAny, false},
    {kCpu, false}, {kCpu, false}, {kSbcB, false}, {kSbcB, false}, {kCpu, false}, {kSbcRam, false},
    {kSbcRam, false}, {kSbc, false}, {kSbc, false}, {kSbc, false}, {kSbc, false}, {kSbc, false}, {kSbc, false},
    {kBmc, false}, {kBmc, false}, {kBmc, false}, {kAny, true}, {kAny, true}, {kAny, true}, {kAny, true},
    {kAny, true}, {kAny, false}, {kSetup, false}, {kCrHard, false}, {kCrHap, false}, {kFruHap, false},
    {kAoc, false}, {kAny, false}, {kAny, false}, {kAny, false}, {kAny, false}, {kAny, false}, {kAny, false},
    {nullptr, false}};

// Must not be given kAny, which has no end marker; callers rule that out with anyKind first.
bool kindAccepted(const int* kinds, int type)
{
    for (const int* k = kinds; *k != COMPO_MODEL_DEPENDENT_END; ++k) {
        if (*k == type)
            return true;
    }
    return false;
}

// Null gives false here, so callers test for a null list separately.
bool anyKind(const int* kinds) { return kinds != nullptr && kinds[0] == COMPO_MODEL_DEPENDENT_START; }

// A null unit or a throwing getType yields 0, which the caller then looks up like any other type.
int safeType(Component* u)
{
    try {
        return u ? u->getType() : 0;
    } catch (...) {
        return 0;
    }
}

// Time of the last stopwatch call per channel. It starts at zero, so a first call reports the time
// since the epoch.
struct timeval g_stopwatch[kChannels];

} // namespace

// ---- construction and the counter report --------------------------------------

HAPAPIImpl::HAPAPIImpl()
{
    lg().debug(-1, 0, 0ul, 0ul, 0ul, 0ul);
    int slot = 0;
    int prev = -1;
    // Rows of one type must be adjacent, because the slot number counts equal neighbours: types 5,
    // 5, 7 get slots 0, 1, 0. If type 5 came back later it would start at slot 0 again and
    // overwrite the earlier entry.
    for (const I2cDevBase* r = lhapi_i2cdev_base_info; r->type != 0xFFFF; ++r) {
        slot = (r->type == prev) ? slot + 1 : 0;
        prev = r->type;
        // Rows that do not fit the table are skipped, yet they still advance the slot count.
        if (r->type < kDevKinds && slot < kDevSlots) {
            lhapi_i2cdev_info[r->type][slot][0] = r->kind;
            lhapi_i2cdev_info[r->type][slot][1] = r->bus;
            lhapi_i2cdev_info[r->type][slot][2] = r->addr;
        }
    }
}

HAPAPIImpl::~HAPAPIImpl()
{
    // An exception leaving a destructor would end the process, so the whole report is wrapped and
    // a failure just cuts it short.
    try {
        bool any = false;
        for (int ch = 0; ch < kChannels; ++ch) {
            // A block still open at this point is logged as an error with its channel number; it
            // is not closed here.
            if (lhapi_blkaccess_info.open(ch)) {
                lg().error(-1, 0x1000, static_cast<unsigned long>(ch), 0ul, 0ul, 0ul);
                any = true;
            }
        }
        if (!any)
            lg().debug(-1, 0x1001, 0ul, 0ul, 0ul, 0ul);
        if (lhapi_arg_unit_error)
            lg().error(-1, 0x1002, 0ul, 0ul, 0ul, 0ul);
        // Lists the base rows with the constructor's slot numbering, including rows that were too
        // large for the table.
        if (debugWord2() & 0x2) {
            int slot = 0, prev = -1;
            for (const I2cDevBase* r = lhapi_i2cdev_base_info; r->type != 0xFFFF; ++r) {
                slot = (r->type == prev) ? slot + 1 : 0;
                prev = r->type;
                lg().info(-1, 0x1003, r->type, static_cast<unsigned long>(slot), r->kind, r->bus, r->addr, 0ul, 0ul,
                          0ul);
            }
        }
        // Prints both counter sets, calls per API first and then the access counts.
        if (debugWord2() & 0x4) {
            lg().info(-1, 0x1005, 0ul, 0ul, 0ul, 0ul);
            for (int id = 0; id < API_COUNT; ++id) {
                char b[64];
                snprintf(b, sizeof b, "%-16s(%2d)= %d", kApiNames[id], id, static_cast<int>(lhapi_api_counter[id]));
                lg().info(-1, 0x1006, b);
            }
            lg().info(-1, 0x1007, 0ul, 0ul, 0ul, 0ul);
            for (int i = 0; i < 17; ++i) {
                char b[64];
                snprintf(b, sizeof b, "%-22s= %d", kAccessNames[i], static_cast<int>(lhapi_pa[i]));
                lg().info(-1, 0x1008, b);
            }
            lg().info(-1, 0x1009, 0ul, 0ul, 0ul, 0ul);
        }
    } catch (...) {
    }
}

// An index outside the table gives 0, which looks the same as a counter that was never raised.
unsigned int HAPAPIImpl::apiCounter(int id) { return id >= 0 && id < API_COUNT ? lhapi_api_counter[id] : 0; }
unsigned int HAPAPIImpl::accessCounter(int index) { return index >= 0 && index < 17 ? lhapi_pa[index] : 0; }

// ---- checks -----------------------------------------------------------------------

int HAPAPIImpl::lhapi_check_unit(HCEInfo* info, int channel, int apiId, UnitList& units)
{
    // The identifier is used as an index unchecked, so it must lie below API_COUNT.
    const UnitRow& row = lhapi_unitTable[apiId];
    size_t n = units.size();
    bool ok = true;
    // The count rules apply to every row, even one without kinds: an empty list always fails, and
    // two units fail where several is false.
    if (n < 1) {
        lg().error(channel, 0x27001, static_cast<unsigned long>(apiId), n, 0ul, 0ul);
        ok = false;
    } else if (!row.several && n > 1) {
        lg().error(channel, 0x27002, static_cast<unsigned long>(apiId), n, 0ul, 0ul);
        ok = false;
    } else {
        for (Component* u : units) {
            // A null entry is refused even where any kind is accepted. The single-unit overload
            // differs: it lets null through for such rows.
            if (u == nullptr) {
                lg().error(channel, 0x27003, static_cast<unsigned long>(apiId), n, 0ul, 0ul);
                ok = false;
                break;
            }
            if (row.kinds && !anyKind(row.kinds)) {
                int t = safeType(u);
                if (!kindAccepted(row.kinds, t)) {
                    lg().error(channel, 0x27005, static_cast<unsigned long>(apiId), n, static_cast<unsigned long>(t),
                               0ul);
                    ok = false;
                    break;
                }
            }
        }
    }
    if (ok)
        return 0;
    // The record names the first unit of the list, even when a later one was refused; an empty
    // list gives no unit.
    lhapi_set_error_arg_unit_cei(info, n ? units[0] : nullptr, chByte(channel));
    return -1;
}

int HAPAPIImpl::lhapi_check_unit(HCEInfo* info, int channel, int apiId, Component* unit)
{
    const UnitRow& row = lhapi_unitTable[apiId];
    // Returns before looking at the unit, so a null pointer passes for these APIs and the caller
    // has to cope with it.
    if (row.kinds == nullptr || anyKind(row.kinds))
        return 0;
    int t = 0;
    try {
        int number = 0;
        if (unit != nullptr)
            unitKindNumber(info, unit, t, number);
    } catch (...) {
        // The lookup may have written a type before it threw; resetting it keeps a half-finished
        // answer from being accepted.
        t = 0;
    }
    if (unit != nullptr && kindAccepted(row.kinds, t))
        return 0;
    lg().error(channel, 0x28002, static_cast<unsigned long>(apiId), static_cast<unsigned long>(t), 0ul, 0ul);
    lhapi_set_error_arg_unit_cei(info, unit, chByte(channel));
    return -1;
}

int HAPAPIImpl::lhapi_check_data(HCEInfo* info, int channel, UnitList& units, unsigned char* data)
{
    if (data)
        return 0;
    lg().error(channel, 0x29000, 0ul, 0ul, 0ul, 0ul);
    // units[0] exists only if the list has an entry, hence the test; an error without a unit is
    // allowed.
    lhapi_set_error_arg_data_cei(info, units.empty() ? nullptr : units[0], chByte(channel));
    return -1;
}

int HAPAPIImpl::lhapi_check_data(HCEInfo* info, int channel, Component* unit, unsigned char* data)
{
    // Only null is refused. The length of the buffer is unknown here and remains the caller's
    // duty.
    if (data)
        return 0;
    lg().error(channel, 0x2a000, 0ul, 0ul, 0ul, 0ul);
    lhapi_set_error_arg_data_cei(info, unit, chByte(channel));
    return -1;
}

int HAPAPIImpl::lhapi_check_data32(HCEInfo* info, int channel, UnitList& units, unsigned int* data)
{
    if (data)
        return 0;
    lg().error(channel, 0x2b000, 0ul, 0ul, 0ul, 0ul);
    lhapi_set_error_arg_data_cei(info, units.empty() ? nullptr : units[0], chByte(channel));
    return -1;
}

int HAPAPIImpl::lhapi_check_locked(HCEInfo* info, int channel, Component* unit, bool needChannel)
{
    // Looks without creating: a missing state counts as not locked.
    LockState* s = lockStateOf(info, false);
    if (s == nullptr || !s->locked) {
        // The execution holds no channel lock (its units gave no channel, or
        // no engine lock was taken): no hardware access without the lock.
        lg().error(channel, 0x3c000, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_pgcond_cei(info, unit, chByte(channel));
    }
    // Asked for only by calls that need a real channel; others may run with the lock held and a
    // channel of -1.
    if (needChannel && (channel < 0 || channel >= kChannels)) {
        lg().error(channel, 0x3c001, static_cast<unsigned long>(channel), 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_unit_cei(info, unit, chByte(channel));
    }
    return 0;
}

// ---- the API error record ------------------------------------------------------------

int HAPAPIImpl::lhapi_set_error_all(HCEInfo* info, Component* unit, unsigned int code, unsigned char channel,
                                    unsigned char kind, unsigned short index, unsigned int d1, unsigned int d2,
                                    unsigned int d3, unsigned int d4, unsigned int d5, unsigned short half,
                                    unsigned char direction, unsigned char status1, unsigned char status2,
                                    unsigned int extra, unsigned short s1, unsigned short s2, unsigned short s3,
                                    unsigned short s4, unsigned long long wide)
{
    // Taken first, because the logging and tree calls below may change errno. Its low byte goes
    // into the record, and the full value is put back at the end.
    int savedErrno = errno;
    int region = channel == 0xff ? -1 : channel;
    if (unit) {
        try {
            TreePath tp;
            unit->getTreePath(tp);
            lg().info(region, 0x2f000, tp.toString().c_str());
        } catch (...) {
        }
    }
    // Without an info there is nowhere to keep a record; the unit path has been traced by then and
    // the caller still gets -1.
    if (info == nullptr)
        return -1;
    HCEError& e = info->error;
    const void* old = e.getAPIError();
    unsigned int oldSize = old ? e.getAPIErrorSize() : 0;
    // Channels 16 to 23 are logged as their low three bits under another event, so 18 appears as
    // 2. Larger values, such as 0xff for no channel, are logged as 0.
    if (channel <= 15)
        lg().info(region, 0x2f002, channel, oldSize, static_cast<unsigned long>(savedErrno), 0ul);
    else if (channel <= 23)
        lg().info(region, 0x2f003, channel & 7u, oldSize, static_cast<unsigned long>(savedErrno), 0ul);
    else
        lg().info(region, 0x2f004, 0ul, oldSize, static_cast<unsigned long>(savedErrno), 0ul);
    HAPI_API_ERR_T rec;
    memset(&rec, 0, sizeof rec);
    // The old record is copied before clear() below, after which its pointer may no longer be
    // valid. Copying at most the record size keeps a longer one from overrunning rec, and a
    // shorter one leaves the rest zero.
    if (oldSize > 0)
        memcpy(&rec, old, oldSize < sizeof rec ? oldSize : sizeof rec);
    // Clearing has to come before the unit and code are added, or it would wipe them again.
    e.clear();
    if (unit)
        e.addErrUnit(unit);
    e.setErrCode(code);
    rec.code = code;
    rec.channel = channel;
    rec.kind = kind;
    rec.index = index;
    rec.detail[0] = d1;
    rec.detail[1] = d2;
    rec.detail[2] = d3;
    rec.detail[3] = d4;
    rec.detail[4] = d5;
    rec.detailHalf = half;
    rec.errnoByte = static_cast<uint8_t>(savedErrno);
    rec.direction = direction;
    rec.status1 = status1;
    rec.status2 = status2;
    rec.reserved1 = 0xffff;
    rec.extra = extra;
    rec.status[0] = s1;
    rec.status[1] = s2;
    rec.status[2] = s3;
    rec.status[3] = s4;
    rec.wide = wide;
    memset(rec.reserved2, 0xff, sizeof rec.reserved2);
    e.setAPIError(&rec, static_cast<int>(sizeof rec));
    // The info and the return value both say -1, so callers can simply return the setter's result.
    info->setAPIRtnValue(-1);
    errno = savedErrno;
    return -1;
}

int HAPAPIImpl::lhapi_set_error_rough(HCEInfo* info, Component* unit, unsigned int code, unsigned char channel)
{
    // All-ones values mark the fields that this error has no information for. The errno byte is
    // still filled in by the callee.
    return lhapi_set_error_all(info, unit, code, channel, 0xff, 0xffff, ~0u, ~0u, ~0u, ~0u, ~0u, 0xffff, 0xff, 0xff,
                               0xff, ~0u, 0xffff, 0xffff, 0xffff, 0xffff, ~0ull);
}

// Defines setters that differ only in event and code. Channel 0xff is logged as region -1 but
// stored unchanged in the record.
#define HAPI_NAMED_SETTER(name, event, code)                                                                  \
    int HAPAPIImpl::name(HCEInfo* info, Component* unit, unsigned char channel)                               \
    {                                                                                                         \
        lg().info(channel == 0xff ? -1 : channel, event, 0ul, 0ul, 0ul, 0ul);                                  \
        return lhapi_set_error_rough(info, unit, code, channel);                                              \
    }
HAPI_NAMED_SETTER(lhapi_set_error_arg_unit_cei, 0x36000, HAPI_ARG_UNIT_CEI)
HAPI_NAMED_SETTER(lhapi_set_error_arg_para_cei, 0x37000, HAPI_ARG_PARA_CEI)
HAPI_NAMED_SETTER(lhapi_set_error_arg_data_cei, 0x38000, HAPI_ARG_DATA_CEI)
HAPI_NAMED_SETTER(lhapi_set_error_pgcond_cei, 0x39000, HAPI_PGCOND_CEI)
HAPI_NAMED_SETTER(lhapi_set_error_rsc_db_ue, 0x3a000, HAPI_RSC_DB_UE)
HAPI_NAMED_SETTER(lhapi_set_error_rsc_file_ue, 0x3b000, HAPI_RSC_FILE_UE)
#undef HAPI_NAMED_SETTER

int HAPAPIImpl::lhapi_set_error_rough_eio_ctrl(HCEInfo* info, Component* unit, unsigned int code,
                                               unsigned char channel, unsigned char kind, unsigned char direction)
{
    // Like the rough setter, except that kind and direction carry real values.
    return lhapi_set_error_all(info, unit, code, channel, kind, 0xffff, ~0u, ~0u, ~0u, ~0u, ~0u, 0xffff, direction,
                               0xff, 0xff, ~0u, 0xffff, 0xffff, 0xffff, 0xffff, ~0ull);
}

// The direction comes from the GPIO routine, so the record shows whether a read or a write failed.
int HAPAPIImpl::lhapi_set_error_hw_access_ue_bmcgpio(HCEInfo* info, Component* unit, unsigned char channel,
                                                     unsigned char direction)
{
    lg().info(channel == 0xff ? -1 : channel, 0x35000, 0ul, 0ul, 0ul, 0ul);
    return lhapi_set_error_rough_eio_ctrl(info, unit, HAPI_HW_ACCESS_UE, channel, 5, direction);
}

// ---- debug flags, argument trace, print, stopwatch ------------------------------------

int HAPAPIImpl::hapi_get_debug_flags(debug_flags_t* out)
{
    countApi(GET_DEBUG_FLAGS);
    // A null pointer is tolerated and the call still returns 0. The copy does not follow later
    // flag changes.
    if (out)
        memcpy(out, &lhapi_debug_flags, sizeof *out);
    return 0;
}

// Hands out the live flags, so a write through this pointer takes effect for the whole process.
// Unlike the copying form it is not counted.
debug_flags_t* HAPAPIImpl::hapi_get_debug_flags_s() { return &lhapi_debug_flags; }

void HAPAPIImpl::hapi_trace_hap_arg(HCEInfo* info, const char*, int, const unsigned int* para, unsigned int paraSize,
                                    const unsigned int* data, unsigned int dataSize, const char* text)
{
    // Tested before counting, so the counter shows only calls that really traced.
    if (!(debugWord2() & 0x8))
        return;
    countApi(TRACE_HAP_ARG);
    int ch = get_sbc_ch_value(info);
    lg().info(ch, 0x13000, paraSize, dataSize, 0ul, 0ul);
    auto dump = [&](const unsigned int* w, unsigned int size, unsigned long id) {
        if (size == 0 || w == nullptr)
            return;
        // Sizes are in bytes and round up to words: 10 bytes make 3 words. The last word is read
        // in full, so the buffer must be readable up to the next multiple of four.
        unsigned int words = (size + 3) / 4;
        // Eight words per log entry: 10 words give two entries, the second with two values and six
        // zeros.
        for (unsigned int i = 0; i < words; i += 8) {
            unsigned long v[8] = {};
            for (unsigned int k = 0; k < 8 && i + k < words; ++k)
                v[k] = w[i + k];
            lg().info(ch, id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        }
    };
    dump(para, paraSize, 0x13001);
    dump(data, dataSize, 0x13002);
    if (text == nullptr)
        lg().info(ch, 0x13003, 0ul, 0ul, 0ul, 0ul);
    else
        lg().info(ch, 0x13004, text);
}

void HAPAPIImpl::hapi_print(HCEInfo* info, const char* file, int line, const char* format, ...)
{
    if (!(debugWord2() & 0x1) || format == nullptr)
        return;
    countApi(PRINT);
    int ch = get_sbc_ch_value(info);
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    // The measuring pass uses up the first argument list, so the second pass needs its own copy.
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string msg;
    // An empty or failed formatting leaves msg empty, and the line is printed with its prefix
    // alone.
    if (n > 0) {
        // The extra byte is for the terminator, which is trimmed again: "x=%d" with 7 measures 3,
        // writes into 4 and ends at 3.
        msg.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&msg[0], msg.size(), format, ap2);
        msg.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    // Taken after formatting, so the lock is held only for the output.
    std::lock_guard<std::recursive_mutex> lk(lhapi_mutex);
    printf("HAPI_PRINT[ch=%d][%s:%d]: %s\n", ch, file ? file : "(null)", line, msg.c_str());
    fflush(stdout);
}

HAPI_STOPWATCH_T HAPAPIImpl::hapi_stopwatch(HCEInfo* info, const char*, int)
{
    countApi(STOPWATCH);
    int ch = get_sbc_ch_value(info);
    struct timeval now;
    gettimeofday(&now, nullptr);
    // A HAP without a channel keeps its time in no slot: its elapsed time is
    // the time since the epoch, like a first call.
    struct timeval last{0, 0};
    if (ch >= 0 && ch < kChannels)
        last = g_stopwatch[ch];
    HAPI_STOPWATCH_T r;
    long sec = now.tv_sec - last.tv_sec;
    long usec = now.tv_usec - last.tv_usec;
    // Borrows a second when the microseconds go negative: from 10.900000 to 12.100000 gives 2 and
    // -800000, which becomes 1 and 200000.
    if (usec < 0) {
        --sec;
        usec += 1000000;
    }
    r.sec = static_cast<int32_t>(sec);
    r.usec = static_cast<int32_t>(usec);
    // Restarts the measurement, so each call reports the time since the previous one on the same
    // channel.
    if (ch >= 0 && ch < kChannels)
        g_stopwatch[ch] = now;
    lg().info(ch, 0x16000, static_cast<unsigned long>(r.sec), static_cast<unsigned long>(r.usec),
              static_cast<unsigned long>(now.tv_sec), static_cast<unsigned long>(now.tv_usec),
              static_cast<unsigned long>(now.tv_sec), static_cast<unsigned long>(now.tv_usec), 0ul, 0ul);
    return r;
}

// ---- HAP error detail -----------------------------------------------------------------

void HAPAPIImpl::hapi_set_errdetail(unsigned int* detail, const char* rasCode, unsigned char* pos1,
                                    unsigned char* pos2, unsigned char* bytes)
{
    if (detail == nullptr)
        return;
    // The caller's array must have 12 words: 0 to 3 hold the code, 4 and 5 the first position, 6
    // and 7 the second, 8 to 11 the detail bytes.
    memset(detail, 0, 12 * sizeof(unsigned int));
    conv_rno(detail, rasCode);
    conv_pos(detail + 4, pos1);
    conv_pos(detail + 6, pos2);
    conv_dtl(detail + 8, bytes);
}

int HAPAPIImpl::hapi_check_errdetail_rasno(HCEInfo* info, unsigned int* detail, const char* rasCode)
{
    // One byte more than the 16 that rconv_rno writes, so the text is always terminated.
    char text[17] = {};
    if (detail)
        rconv_rno(text, detail);
    int ch = get_sbc_ch_value(info);
    lg().info(ch, 0x14000, text);
    lg().info(ch, 0x14001, rasCode ? rasCode : "");
    // Returns 0 for a match, as strcmp does. Null arguments count as empty text, and a code longer
    // than 16 characters can never match.
    return strcmp(text, rasCode ? rasCode : "");
}

// ---- trace dumps ------------------------------------------------------------------------

void HAPAPIImpl::lhapi_printData(int channel, unsigned char* data, unsigned int size)
{
    lg().info(channel, 0x2e000, 0ul, 0ul, 0ul, 0ul);
    if (data == nullptr) {
        lg().info(channel, 0x2e001, 0ul, 0ul, 0ul, 0ul);
        return;
    }
    // Cuts the dump to 64 bytes, four rows, after logging the real size.
    if (size > 64) {
        lg().info(channel, 0x2e002, size, 64ul, 0ul, 0ul);
        size = 64;
    }
    for (unsigned int off = 0; off < size; off += 16) {
        unsigned int n = size - off < 16 ? size - off : 16;
        // The first value is the row's offset, which leaves seven for data.
        unsigned long w[8] = {off, 0, 0, 0, 0, 0, 0, 0};
        unsigned int k = 1;
        unsigned int i = 0;
        for (; i + 4 <= n; i += 4) {
            uint32_t v;
            // Copying avoids a misaligned read, as data may start at any address. The value shown
            // follows the host's byte order.
            memcpy(&v, data + off + i, 4);
            w[k++] = v;
        }
        // The tail of a short row is logged byte by byte: 6 bytes give one word and two single
        // values. The worst case, 15 bytes, needs six values and still fits.
        for (; i < n && k < 8; ++i)
            w[k++] = data[off + i];
        // The event number tells the row length: 0x2e003 is a full row, 15 bytes use 0x2e004 and 6
        // bytes use 0x2e00d.
        lg().info(channel, n == 16 ? 0x2e003ul : 0x2e004ul + (15 - n), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    }
    lg().info(channel, 0x2e013, 0ul, 0ul, 0ul, 0ul);
}

void HAPAPIImpl::lhapi_traceUnit(int channel, Component* unit)
{
    // Tracing is optional help, so a null unit or a failing path lookup is passed over silently.
    if (unit == nullptr)
        return;
    try {
        TreePath tp;
        unit->getTreePath(tp);
        lg().info(channel, 0x2d000, tp.toString().c_str());
    } catch (...) {
    }
}

void HAPAPIImpl::lhapi_traceUnitList(int channel, UnitList& units)
{
    for (Component* u : units) {
        if (u == nullptr)
            continue;
        // The try block sits inside the loop so that one unit without a readable path does not
        // hide the rest.
        try {
            TreePath tp;
            u->getTreePath(tp);
            lg().info(channel, 0x2c001, tp.toString().c_str());
        } catch (...) {
        }
    }
}

} // namespace sp::hce::hapapi

// ---- detail packers -------------------------------------------------------------------------

extern "C" void conv_rno(unsigned int* out, const char* text)
{
    if (out == nullptr)
        return;
    out[0] = out[1] = out[2] = out[3] = 0;
    if (text == nullptr)
        return;
    // Packs up to 16 characters, the first in the lowest byte: "AB" becomes 0x4241 in the first
    // word. Going through unsigned char stops characters above 0x7F from spreading sign bits over
    // their neighbours.
    for (int i = 0; i < 16 && text[i]; ++i)
        out[i / 4] |= static_cast<unsigned int>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
}

// Reverses conv_rno. It writes exactly 16 characters and no terminator, so the caller supplies
// that; null input gives 16 zeros.
extern "C" void rconv_rno(char* out, unsigned int* in)
{
    if (out == nullptr)
        return;
    for (int i = 0; i < 16; ++i)
        out[i] = in ? static_cast<char>((in[i / 4] >> (8 * (i % 4))) & 0xFF) : 0;
}

// Packs six bytes, lowest first: 1 to 6 become 0x04030201 and 0x0605. The upper half of the second
// word stays zero, and a null source clears both words.
extern "C" void conv_pos(unsigned int* out, unsigned char* p)
{
    if (out == nullptr)
        return;
    if (p == nullptr) {
        out[0] = out[1] = 0;
        return;
    }
    out[0] = p[0] | (static_cast<unsigned int>(p[1]) << 8) | (static_cast<unsigned int>(p[2]) << 16) |
             (static_cast<unsigned int>(p[3]) << 24);
    out[1] = p[4] | (static_cast<unsigned int>(p[5]) << 8);
}

// Packs 16 bytes into four words in the same byte order. A null source still clears all four, so
// the output never keeps old values.
extern "C" void conv_dtl(unsigned int* out, unsigned char* b)
{
    if (out == nullptr)
        return;
    for (int i = 0; i < 4; ++i) {
        out[i] = 0;
        if (b == nullptr)
            continue;
        for (int k = 0; k < 4; ++k)
            out[i] |= static_cast<unsigned int>(b[i * 4 + k]) << (8 * k);
    }
}
