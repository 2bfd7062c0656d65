// The collection steps of the register collector: alarm-status groups,
// ERPAS and RCB registers, the driver that runs them in order, and the
// release of what the analysis read.

#include "ras/hwerrlog/HLogCollector.h"

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "jobqueue/JobQueue.h"
#include "ras/hwerrlog/HLogMaskOperator.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <cstring>
#include <memory>

namespace sp::hardlog {

namespace {

constexpr const char* kTaskQueue = "/var/HLogTaskManagerQ";
// Passed both to the job check and to reopenOnceFree in collectASG, so a refused registration and
// the later reopening work with the same flags.
constexpr uint32_t kCheckFlags = 0x17400;
constexpr uint32_t kNodeOnly = 0x01000000; // ERPAS 5: the node's own channel block

// v must not be 0, because __builtin_clz(0) is undefined; releaseRCB returns before the call in
// that case. Example: 0x900 has 20 leading zeros, so the result is 31 - 20 = 11.
int highestBit(uint32_t v) { return 31 - __builtin_clz(v); }

} // namespace

// Reads 32 words, four to a trace line, so the caller's array must hold all 32 even when fewer
// carry data.
void HLogCollector::traceWords(unsigned long id, const unsigned int* words, bool detailed)
{
    for (unsigned i = 0; i < 32; i += 4) {
        if (detailed) {
            hlogTrace().debug2(id, i, words[i], i + 1, words[i + 1], i + 2, words[i + 2], i + 3, words[i + 3]);
        } else {
            hlogTrace().debug(id, i, words[i], i + 1, words[i + 1], i + 2, words[i + 2], i + 3, words[i + 3]);
        }
    }
}

// Handles one alarm-status word in one of two ways. For a CMU controller's node slots it fills a
// packet and may register a job for that node, and queues nothing here. For other items it stores
// the child registers' factor and mask words and pushes factor AND mask on erpasQueue_ when that
// is not zero. It returns 0 even when a read or the registration fails.
int HLogCollector::collectASG(register_data_t item)
{
    uint32_t d = item.value;
    const uint8_t r = item.slot;
    hlogTrace().info(0x30050000, bmcInst_, group_, d, 0);
    int unitNo = bmcInst_;
    bool registerJob = false;
    hlog_pkt_t pkt;
    // Packet words whose register read fails or is never reached stay 0, and so does jobId.
    memset(&pkt, 0, sizeof pkt);
    // A CMU controller's words of one of its nodes: gathered for a node job.
    const bool cmuNode = group_ == 2 && (r == 0 || r == 1);
    int n = 0;
    if (cmuNode) {
        register_data_t a{0, REG_FACTOR, r}, b{0, REG_MASK, r};
        dataManager_->getData(&a);
        dataManager_->getData(&b);
        pkt.word[0] = a.value;
        pkt.word[3] = b.value;
        // Controller 1 is unit 3, so its slot 0 stands for unit 3 and its slot 1 for unit 4.
        unitNo = bmcInst_ + r;
        splog_linkup_info link{};
        dataManager_->getLinkupInfo(&link);
        static_assert(sizeof pkt.time == 8, "the interrupt time is two words");
        // Takes the first 8 bytes of the link, so it depends on splog_linkup_info starting with
        // the interrupt time that initData stored.
        memcpy(&pkt.time, &link, sizeof pkt.time);
        pkt.unit = static_cast<uint32_t>(unitNo);
        n = nodeOfUnit(unitNo);
        // A factor bit counts only if its mask bit is set too: factor 0x5 with mask 0x4 leaves 0x4
        // and registers a job, while factor 0x1 with mask 0x4 leaves 0 and the sensor is asked
        // instead.
        if ((a.value & b.value) != 0) {
            hlogTrace().debug(0x30050005, bmcInst_, group_, n, 0);
            registerJob = true;
        } else {
            uint16_t status = 0;
            zqpdklib_getDiscreteStatusSensorStatus(2, &status, unitNo);
            hlogTrace().debug(0x30050006, bmcInst_, group_, n, status);
            if (status & 0x2) {
                hlogTrace().debug(0x30050004, bmcInst_, group_, n, status);
                // Makes the loop below visit bit 8 alone. The registers are still read, which can
                // set erpas5Bit24_, but registerJob stays false and no job follows.
                d = 0x100;
            }
        }
    }
    for (int bit = 31; bit >= 0; --bit) {
        if (!(d & (1u << bit))) {
            continue;
        }
        eras_info_t child{0, 0, 0, 0};
        if (erasTreeDB_->getChildren(&child, {r, static_cast<uint8_t>(bit), 0, group_}) != 0) {
            continue;
        }
        child.bitNo = 0;
        unsigned int none = 0, first = 0, second = 0;
        const int firstRc = execHAP(child, HAP_SLOT_READ, "", &none, &first, unitNo);
        if (cmuNode) {
            if (firstRc == 0) {
                if (child.regNo == 4) {
                    pkt.word[1] = first;
                } else if (child.regNo == 5) {
                    pkt.word[2] = first;
                    if (first & kNodeOnly) {
                        hlogTrace().info(0x30050002, bmcInst_, group_, first, 0);
                        // The flag is a member and outlives this call, but it only affects items
                        // taken after this one: they lose three bits of register 4, and
                        // collectSteps reads it when no ERPAS work is left.
                        erpas5Bit24_ = true;
                    }
                }
            }
            none = 0;
            if (execHAP(child, HAP_SLOT_MASK_READ, "", &none, &second, unitNo) == 0) {
                if (child.regNo == 4) {
                    pkt.word[4] = second;
                } else if (child.regNo == 5) {
                    pkt.word[5] = second;
                }
            }
            // The node's words go only into the packet. Storing them through dataManager_ would
            // put them into the slots of this controller's own analysis data.
            continue;
        }
        // If the factor read fails, the slot keeps its earlier value, for a node the one initData
        // took from the packet, and that value enters the conjunction below.
        if (firstRc == 0) {
            const register_data_t f{first, REG_FACTOR, child.regNo};
            dataManager_->setData(&f);
        }
        none = 0;
        if (execHAP(child, HAP_SLOT_MASK_READ, "", &none, &second, unitNo) != 0) {
            continue;
        }
        const register_data_t m{second, REG_MASK, child.regNo};
        dataManager_->setData(&m);
        register_data_t v{0, REG_FACTOR_AND_MASK, child.regNo};
        dataManager_->getData(&v);
        if (erpas5Bit24_ && child.regNo == 4) {
            // Drops bits 24 to 26: 0x05000010 becomes 0x10 and is still queued, while 0x05000000
            // becomes 0 and is not.
            v.value &= ~0x07000000u;
        }
        if (v.value != 0) {
            erpasQueue_.push(v);
            hlogTrace().info(0x30050007, bmcInst_, group_, v.value, firstRc == 0 ? first : 0, second, child.regNo, 0,
                             0);
        }
    }
    if (registerJob) {
        // Only a CMU controller's analysis registers it, from inside its own
        // hardware-log job on that CMU controller: checking the CMU
        // controller too would always find that job in the way, and the
        // node's error would be lost with its enables left closed.
        const uint64_t units = JOB_UNIT_NODE(n) | JOB_UNIT_ROUTER(n);
        const int rc = Job_CheckRegist(JOB_UNIT_NODE(n), JOB_CODE_HLOG, 0, &pkt, kTaskQueue, -1, units, kCheckFlags, 0, 0);
        if (rc == 0) {
            hlogTrace().info(0x30050001, bmcInst_, group_, n, 0);
        } else {
            hlogTrace().info(0x30050003, unitNo, 1, static_cast<unsigned>(rc), 0);
            // The node's error stays latched behind its closed enables: they
            // are reopened once no job holds the node's units any more, and
            // the error interrupts again then.
            const int reopen = reopenOnceFree(false, n, pkt.word[3], units, kCheckFlags);
            hlogTrace().info(0x30050008, unitNo, 1, pkt.word[3], static_cast<unsigned>(reopen));
        }
    }
    return 0;
}

// Follows each set bit of one ERPAS word to its child register and queues every non-zero result
// three times: once for collection and twice for the release steps that execRelease runs later. It
// also changes the job's exclusive target according to what the words show.
int HLogCollector::collectERPAS(register_data_t item)
{
    const uint32_t d = item.value;
    const uint8_t r = item.slot;
    unsigned int jobId = 0;
    dataManager_->getJobID(&jobId);
    const int n = nodeOfUnit(bmcInst_);
    // Two nodes share a CMU controller: nodes 6 and 7 both give 3.
    const int c = n / 2;
    if (group_ == 1 && r == 5) {
        // Of the two tests, 0x01000000 passes only this one, 0x10 passes only the next, and
        // 0x01000010 passes neither.
        if ((d & ~kNodeOnly) == 0) {
            Job_ExclusiveTargetChange(jobId, JOB_UNIT_NODE(n));
            hlogTrace().info(0x30060004, bmcInst_, group_, jobId, 0);
        }
        if (!(d & kNodeOnly)) {
            Job_ExclusiveTargetChange(jobId, JOB_UNIT_ROUTER(n) | JOB_UNIT_CMUC(c));
            hlogTrace().info(0x30060005, bmcInst_, group_, jobId, 0);
        }
    }
    bool interconnect = false;
    for (int bit = 31; bit >= 0; --bit) {
        if (!(d & (1u << bit))) {
            continue;
        }
        eras_info_t child{0, 0, 0, 0};
        if (erasTreeDB_->getChildren(&child, {r, static_cast<uint8_t>(bit), 1, group_}) != 0) {
            continue;
        }
        unsigned int input = d, w = 0;
        if (execHAP(child, HAP_SLOT_READ, "", &input, &w) != 0) {
            continue;
        }
        const register_data_t f{w, REG_FACTOR, child.regNo};
        // Stored before the zero test, so the slot holds what was just read, even a 0, and not an
        // older value.
        dataManager_->setData(&f);
        if (w == 0) {
            continue;
        }
        // The queues carry the word as read, without its mask. collectRCB asks getRCBParam for
        // factor and mask together, the release steps for the factor alone.
        erasQueue_.push(f);
        rcbReleaseQueue_.push(f);
        asResetQueue_.push(f);
        hlogTrace().info(0x30060006, bmcInst_, group_, w, child.regNo);
        for (int k = 31; k >= 0; --k) {
            if (!(w & (1u << k))) {
                continue;
            }
            eras_unit_t u{0, 0, 0};
            if (erasTreeDB_->getUnitInfo(&u, {child.regNo, static_cast<uint8_t>(k), 2, child.group}) != 0) {
                continue;
            }
            // One such unit in any of the registers is enough to skip the change to the CMU
            // controller target after the loop.
            if (u.category == 4 && u.location == 4) {
                hlogTrace().debug(0x30060002, bmcInst_, group_, child.regNo, k, 4, 4, 0, 0);
                interconnect = true;
            }
        }
    }
    if (interconnect) {
        hlogTrace().info(0x30060003, bmcInst_, group_, jobId, 0);
    } else {
        Job_ExclusiveTargetChange(jobId, JOB_UNIT_CMUC(c));
        hlogTrace().info(0x30060001, bmcInst_, group_, jobId, 0);
    }
    return 0;
}

// Freezes first and reads afterwards, then hands the dump to registRCBLog. The result is -2 for a
// zero word, -3 when a HAP step fails, and otherwise that of the registration. collectSteps takes
// only 0 as collected and only -3 as an error.
int HLogCollector::collectRCB(register_data_t item)
{
    hlogTrace().debug(0x30080000, bmcInst_, group_, item.value, item.slot);
    if (item.value == 0) {
        return -2;
    }
    const eras_info_t node = erasNode(item);
    // One input word followed by 32 data words. execHAP gets them as one block, so they must stay
    // adjacent.
    unsigned int w[33] = {};
    const int need = getRCBParam(item, &w[0], &w[1], REG_FACTOR_AND_MASK);
    traceWords(0x30080004, &w[1]);
    unsigned int unused = 0;
    int rc = execHAP(node, HAP_SLOT_RC_FREEZE, "", w, &unused);
    if (rc != 0) {
        hlogTrace().error(0x30080001, bmcInst_, group_, w[0], static_cast<unsigned>(rc));
        return -3;
    }
    // Nothing is read in this case, yet the 0 still counts as collected in collectSteps.
    if (need == 4) {
        hlogTrace().info(0x30080005, bmcInst_, group_, 0, 0);
        return 0;
    }
    // Must start zeroed: registRCBLog stops at the first block whose first word is 0, so leftover
    // memory would be logged as blocks.
    std::unique_ptr<unsigned int[]> buffer(new unsigned int[kRcbBytes / 4]());
    traceWords(0x30080003, &w[1]);
    rc = execHAP(node, HAP_SLOT_RC_READ, "", w, buffer.get());
    if (rc != 0) {
        hlogTrace().error(0x30080002, bmcInst_, group_, w[0], static_cast<unsigned>(rc));
        return -3;
    }
    return dataManager_->registRCBLog(buffer.get());
}

// Each stage fills the queue that the next one drains, so their order is fixed. An empty queue
// ends the run with an exception: 2 when the node-only bit accounts for it, otherwise -2.
// errorSeen and rcb are references so that exeCollect still has their values after a throw.
bool HLogCollector::collectSteps(std::queue<register_data_t>& result, bool& errorSeen, int& rcb)
{
    for (; !asgQueue_.empty(); asgQueue_.pop()) {
        collectASG(asgQueue_.front());
    }
    if (erpasQueue_.empty()) {
        if (erpas5Bit24_) {
            throw 2;
        }
        hlogTrace().error(0x3002000b, bmcInst_, group_, 0, 0);
        throw -2;
    }
    for (; !erpasQueue_.empty(); erpasQueue_.pop()) {
        collectERPAS(erpasQueue_.front());
    }
    if (erasQueue_.empty()) {
        hlogTrace().error(0x3002000c, bmcInst_, group_, 0, 0);
        throw -2;
    }
    bool noneCollected = true;
    for (; !erasQueue_.empty(); erasQueue_.pop()) {
        const register_data_t item = erasQueue_.front();
        if (collectERAS(item) == -3) {
            hlogTrace().error(0x30020008, bmcInst_, group_, item.value, item.slot);
            errorSeen = true;
        }
        rcb = collectRCB(item);
        if (rcb == -3) {
            hlogTrace().error(0x30020009, bmcInst_, group_, item.value, item.slot);
            errorSeen = true;
        } else if (rcb == 0) {
            noneCollected = false;
        }
    }
    // Copied before the exits below, so the caller gets the results even when no RCB was
    // collected; a throw further up leaves its queue untouched.
    result = resultQueue_;
    if (noneCollected) {
        return false;
    }
    if (noResult_) {
        hlogTrace().error(0x3002000d, bmcInst_, group_, 0, 0);
        throw -2;
    }
    if (!resultQueue_.empty()) {
        execHistory();
    }
    return true;
}

// Returns the analysis log's result when something was collected, otherwise the last collectRCB
// code, or 2 for the node-only case. Other failures leave as exceptions.
int HLogCollector::exeCollect(std::queue<register_data_t>& result)
{
    hlogTrace().debug2(0x30020000, bmcInst_, group_, 0, 0);
    bool errorSeen = false;
    int rc = 0;
    bool registerLog = false;
    try {
        registerLog = collectSteps(result, errorSeen, rc);
    } catch (int e) {
        if (e == -2) {
            // A general error is registered only if no register has already failed and the job
            // check returns 0; otherwise the exception just passes on.
            if (errorSeen) {
                hlogTrace().error(0x3002000a, bmcInst_, group_, 0, 0);
                // A throw inside this handler is not caught by the catch-all beside it, so the
                // caller receives the original number.
                throw;
            }
            if (checkCurrentJobOnGoing(3, 17) != 0) {
                hlogTrace().error(0x3002000f, bmcInst_, group_, 0, 0);
                throw;
            }
            dataManager_->registAnalyzeLog();
            splog_info info;
            memset(&info, 0, sizeof info);
            strncpy(info.ras_code, bmcInst_ == 17 ? "BFW_HLOGSUI_B" : "BFW_HLOGSUI_N", sizeof info.ras_code);
            unsigned int logId = 0;
            const int reg = dataManager_->registErrorLog(&info, &logId);
            hlogTrace().error(0x30020004, bmcInst_, group_, logId, static_cast<unsigned>(reg));
            throw;
        }
        if (e == 2) {
            hlogTrace().info(0x3002000e, bmcInst_, group_, 0, 0);
            return 2;
        }
        hlogTrace().error(0x30020003, bmcInst_, group_, static_cast<unsigned>(e), 0);
        throw;
    } catch (...) {
        hlogTrace().error(0x30020005, bmcInst_, group_, 0, 0);
        // Whatever is not an int reaches the caller as -1.
        throw -1;
    }
    if (registerLog) {
        rc = dataManager_->registAnalyzeLog();
    }
    hlogTrace().debug2(0x30020001, bmcInst_, group_, static_cast<unsigned>(rc), 0);
    return rc;
}

// Works on the queues collectERPAS filled, so it has to follow exeCollect on the same object. All
// RCBs are released before any status is reset. A failure does not stop the loops, and the last
// non-zero code is returned: -2 followed by 0 still gives -2.
int HLogCollector::execRelease()
{
    hlogTrace().debug2(0x30030000, bmcInst_, group_, 0, 0);
    releasing_ = true;
    outageInRelease_ = false;
    struct Done {
        bool& flag;
        // Runs on every way out, including the throw below, so releasing_ cannot stay set.
        ~Done() { flag = false; }
    } done{releasing_};
    int result = 0;
    for (; !rcbReleaseQueue_.empty(); rcbReleaseQueue_.pop()) {
        const int r = releaseRCB(rcbReleaseQueue_.front());
        if (r != 0) {
            result = r;
        }
    }
    for (; !asResetQueue_.empty(); asResetQueue_.pop()) {
        const int r = resetAS(asResetQueue_.front());
        if (r != 0) {
            result = r;
        }
    }
    // Tested only after both queues are drained, so an outage leaves no item behind in them.
    if (outageInRelease_) {
        throw -7;
    }
    return result;
}

int HLogCollector::resetAS(register_data_t item)
{
    hlogTrace().debug(0x300b0000, bmcInst_, group_, item.value, item.slot);
    unsigned int input = 0, data[32] = {};
    getRCBParam(item, &input, data, REG_FACTOR);
    hlogTrace().debug2(0x300b0001, bmcInst_, group_, input, 0);
    traceWords(0x300b0002, data, true);
    // The bit is fixed at 31 here, whatever the item's value, while releaseRCB addresses the
    // highest bit set.
    return execHAP({item.slot, 31, 2, group_}, HAP_SLOT_RESET, "", &input, data);
}

// Uses the highest set bit of the word to address the register's unit: 0x900 selects bit 11. The
// zero test has to come first because highestBit cannot take 0.
int HLogCollector::releaseRCB(register_data_t item)
{
    hlogTrace().debug(0x300c0000, bmcInst_, group_, item.value, item.slot);
    if (item.value == 0) {
        return -2;
    }
    const uint8_t b = static_cast<uint8_t>(highestBit(item.value));
    unsigned int w[33] = {};
    getRCBParam(item, &w[0], &w[1], REG_FACTOR);
    hlogTrace().debug(0x300c0001, bmcInst_, group_, w[0], 0);
    traceWords(0x300c0002, &w[1]);
    unsigned int unused = 0;
    return execHAP({item.slot, b, 2, group_}, HAP_SLOT_RC_RELEASE, "", w, &unused);
}

} // namespace sp::hardlog
