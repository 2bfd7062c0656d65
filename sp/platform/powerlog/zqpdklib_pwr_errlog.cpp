// Power history linked to a power failure: the detail record with the
// power hardware's snapshot, the gzip'ed tar archive of the environment and
// electrical ring logs, and the PMBus status words of the failing PSU,
// power switch or POL regulator in the component tree; the parts-change
// notice to the remote support service.

#include "platform/powerlog/PowerLog.h"

#include "ipmi/sensors/zqpdklib_upid.h"
#include "ipmistack/IpmiStack.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"
#include "sbcfd/SbcFd.h"
#include "sptrace/sptrace.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace powerlog;
using sp::sysobj::Component;

namespace {

// One supported RAS code and the kind of linked log it gets. The array holds 15 characters and the
// terminating zero; the longest code used, such as BOB_PSW0401-0, has 13.
struct pwr_link_log_t {
    char ras_code[16];
    uint8_t logspec;
};

// Looked up by zqpdklib_pwr_log_save_link_log. Kinds 2, 3 and 4 go on as the logspec unchanged.
// Kinds 5 and 8 merely choose the component type, 258 or 310, under which get_pol_logspec finds
// the final value.
const pwr_link_log_t pwr_link_log[17] = {
    {"BOB_PSU0109", 2},   {"BOB_PSU0105", 2},   {"BOB_PSW0110", 3},   {"BOB_PSW0401-0", 3}, {"BOB_PSW0401-1", 3},
    {"BOB_PSW0111", 3},   {"BOB_PSW0402-0", 4}, {"BOB_PSW0402-1", 4}, {"BOB_PSW0403", 4},   {"BOB_POL0300-0", 5},
    {"BOB_POL0300-1", 5}, {"BOB_POL0112-0", 5}, {"BOB_POL0112-1", 5}, {"BOB_POL0113", 5},   {"BOB_POL0114-0", 8},
    {"BOB_POL0114-1", 8}, {"BOB_POL0115", 8},
};

// Maps a POL regulator, named by the type of its parent unit and its position, to a logspec.
struct pol_logspec_t {
    int compo_type;
    uint8_t pos;
    uint8_t logspec;
};

// Positions need not be contiguous: type 258 has no row for 8, 9, 18 to 20 or 22, and
// get_pol_logspec answers those with its fallback.
const pol_logspec_t pol_logspec[22] = {
    {258, 0, 5},  {258, 1, 6},  {258, 2, 6},  {258, 3, 6},  {258, 4, 6},  {258, 5, 6},  {258, 6, 6},  {258, 7, 7},
    {258, 10, 5}, {258, 11, 6}, {258, 12, 6}, {258, 13, 6}, {258, 14, 6}, {258, 15, 6}, {258, 16, 6}, {258, 17, 7},
    {258, 21, 6}, {258, 23, 7}, {258, 24, 7}, {310, 30, 9}, {310, 31, 10}, {310, 32, 10},
};

// Size of the zeroed buffer behind a detail record. pwr_log_detail_t is laid over it by detailOf,
// so the structure must not grow beyond 1024 bytes.
constexpr size_t kRecord = 1024;

// Finds a direct child of the root, or null while there is no tree. Power switches and POLs hang
// below a CMU, so their callers take the CMU from here and then ask it for the child.
Component* unit(int type, int no)
{
    Component* root = Component::getRoot();
    return root ? root->getComponent(type, no) : nullptr;
}

// A null component, a short read and a thrown exception all count as not installed. Callers can
// therefore pass the result of unit() straight in, and a tree problem skips the log instead of
// escaping into the task.
bool installed(Component* c)
{
    if (!c)
        return false;
    current_common_info_t common{};
    try {
        if (c->getProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common) != sizeof common)
            return false;
    } catch (...) {
        return false;
    }
    return common.isInstalled();
}

// Builds the tree path that exechap_pwrlog takes, for instance "/SYSTEM#0/CMUC#3" for kind CMUC
// and number 3.
std::string path(const char* kind, int no)
{
    char p[128];
    std::snprintf(p, sizeof p, "/SYSTEM#0/%s#%d", kind, no);
    return p;
}

// Rewrites the first bytes of a unit's current information under its
// write lock.
template <typename Edit>
void editCurrent(Component* c, unsigned size, Edit edit)
{
    // A missing unit is skipped without a trace, which lets callers pass a failed lookup directly.
    if (!c)
        return;
    try {
        // The lock spans both the read and the write back. Taken later, it would let another
        // writer's change between the two be overwritten with old bytes.
        Component::WriteLock lock(c);
        // Zero filled, so bytes that the read does not supply are written back as zero. The edit
        // callback must stay within size bytes.
        std::vector<uint8_t> buf(size, 0);
        c->getProperty(PROP_CURRENT_INFO, buf.data(), size);
        edit(buf.data());
        c->setProperty(PROP_CURRENT_INFO, buf.data(), size);
    } catch (...) {
        trace(kError, 0x1002901, "[PowerLogTask] current info of compo %d#%d not written", c->getType(), c->getNo());
    }
}

void saveDetail(std::vector<uint8_t>& record, splog_linkup_info* linkp, int BMCInst)
{
    zqpdklib_log_save_link_log(PWRLOG_TYPE_DETAIL, record.data(), linkp, BMCInst);
}

// A view into the vector's storage, not a copy: what is written through it is what saveDetail
// stores. It holds as long as the vector lives and is not resized.
pwr_log_detail_t* detailOf(std::vector<uint8_t>& record)
{
    return reinterpret_cast<pwr_log_detail_t*>(record.data());
}

// Two consecutive instances share a CMU: 1 and 2 give 0, 3 and 4 give 1, 15 and 16 give 7. The
// chassis instance 17 gives 8, and 0 also gives 0 because the division truncates, so callers check
// the range where it matters.
int cmuOf(int BMCInst)
{
    return (BMCInst - 1) / 2;
}

// The 16 status words of one device from a block of 16 words per device.
void setStatus(pmbus_status_t& st, const uint32_t* words)
{
    // Writes 16 consecutive 16-bit values starting at status_word, so the order of the members in
    // pmbus_status_t must match the order of the words read. The upper half of a source word is
    // dropped: 0x00012345 is stored as 0x2345.
    uint16_t* f = &st.status_word;
    for (int i = 0; i < 16; ++i)
        f[i] = static_cast<uint16_t>(words[i] & 0xFFFFu);
}

void saveHistory(const std::vector<std::string>& files, splog_linkup_info* linkp, int BMCInst)
{
    const std::string archive = historyArchive(files);
    // With no log file present, or an archive that failed, no history record is written at all;
    // the caller still goes on to its detail record.
    if (archive.empty())
        return;
    // The record starts with a 4-byte length in host byte order that counts itself: a 1000-byte
    // archive gives a 1004-byte buffer whose first word is 1004.
    std::vector<uint8_t> buffer(archive.size() + 4);
    const uint32_t length = static_cast<uint32_t>(buffer.size());
    std::memcpy(buffer.data(), &length, 4);
    std::memcpy(buffer.data() + 4, archive.data(), archive.size());
    zqpdklib_log_save_link_log(PWRLOG_TYPE_SCAN_HISTORY, buffer.data(), linkp, BMCInst);
}

// The BoB's energy register and each node's 64-bit energy element (high
// and low word registers in the node's window).
void readEnergy(uint32_t bobReg, uint32_t& bob, uint64_t* nodes, uint32_t hiOff, uint32_t loOff)
{
    sbc_regr(global_sbcfd_env, bobReg, 4, &bob);
    // A node's registers lie in a window of 2 MiB, so node 3 with offset 0xa0224 is read at
    // 0x6a0224. A high word of 1 and a low word of 2 combine to 0x100000002.
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t hi = 0, lo = 0;
        sbc_regr(global_sbcfd_env, (n << 21) + hiOff, 4, &hi);
        sbc_regr(global_sbcfd_env, (n << 21) + loOff, 4, &lo);
        nodes[n] = (static_cast<uint64_t>(hi) << 32) | lo;
    }
}

} // namespace

namespace powerlog {

std::string historyArchive(const std::vector<std::string>& paths)
{
    // Stays empty until libarchive calls the write callback; an empty result is also how this
    // function reports failure.
    std::string out;
    std::vector<std::pair<std::string, std::string>> present; // real path, entry name
    for (const std::string& p : paths) {
        const std::string real = sp::platform::rootPath(p);
        struct stat st;
        // lstat does not follow a symbolic link, so a link in place of a log fails the
        // regular-file test and is left out, like a missing file.
        if (lstat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // The entry name starts at the node directory: "/logs/Node3/cmu_electrical" becomes
            // "Node3/cmu_electrical". Keeping that directory stops the equally named files of two
            // nodes from colliding in the archive.
            const size_t node = p.find("Node");
            present.emplace_back(real, node == std::string::npos ? p : p.substr(node));
        }
    }
    // Checked before the archive is created, because closing an archive without entries would
    // still produce a non-empty file.
    if (present.empty())
        return out;
    // The unique_ptr frees the archive on every return below, including the failure paths.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    if (!a || archive_write_set_format_ustar(a.get()) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK)
        return out;
    // The archive grows in memory: the log files are ring logs of a few
    // hundred kilobytes at most.
    struct Sink {
        std::string* out;
    } sink{&out};
    auto write = [](archive*, void* s, const void* buf, size_t n) -> la_ssize_t {
        // Reporting all n bytes as taken tells libarchive that nothing is left to write again.
        static_cast<Sink*>(s)->out->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
    };
    // The value 1 turns off padding of the last block, so the linked record carries no filler
    // behind the compressed data.
    if (archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open(a.get(), &sink, nullptr, write, nullptr) != ARCHIVE_OK)
        return std::string();
    for (const auto& [real, name] : present) {
        // The file may have been replaced since the lstat above. O_NOFOLLOW refuses a link put
        // there meanwhile, and a file that has gone is skipped while the rest are still archived.
        const int fd = open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        std::string data;
        if (fstat(fd, &st) == 0) {
            char buf[65536];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                data.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(e.get(), name.c_str());
        // What was read, at its true length: a file that shrank or grew
        // while it was read is stored as it was read.
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0600);
        archive_entry_set_mtime(e.get(), st.st_mtime, 0);
        // An entry that cannot be written gives up the whole archive, since a partly written one
        // would be unreadable from that point on.
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
            archive_write_data(a.get(), data.data(), data.size()) < 0)
            return std::string();
    }
    // The close flushes the tar end marks and the gzip trailer through the callback into out, so
    // out is complete only after it succeeds.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return std::string();
    return out;
}

} // namespace powerlog

extern "C" {

uint8_t get_pol_logspec(int compo_type, uint8_t pos)
{
    // First match on type and position: (258, 10) gives 5, (258, 12) gives 6 and (310, 31) gives
    // 10.
    for (const auto& r : pol_logspec)
        if (r.compo_type == compo_type && r.pos == pos)
            return r.logspec;
    trace(kError, 0x1002301, "get_pol_logspec():invalid parameter. compo_type=%d pos=%d", compo_type, pos);
    // An unknown position still yields a usable logspec, so the failure is logged with a general
    // kind instead of being lost.
    return compo_type == 258 ? 6 : 9;
}

// Takes an already filled error record, picks the matching collector by its RAS code and lets it
// add linked logs to link_info. Returns 0 when a collector was called, even if that one skipped an
// absent unit, and -1 for a null argument or an unsupported code.
int zqpdklib_pwr_log_save_link_log(splog_info* log_info, splog_linkup_info* link_info)
{
    if (!log_info || !link_info)
        return -1;
    // One byte longer than the field, so the text passed to the trace is terminated even when all
    // 16 bytes of ras_code are used.
    char code[17] = {};
    std::memcpy(code, log_info->ras_code, 16);
    traceText(kInfo, 0x1002400, "zqpdklib_pwr_log_save_link_log():start. ras_code=%s", code);
    const pwr_link_log_t* row = nullptr;
    // With the terminator compared, "BOB_PSU0105-2" does not match the row "BOB_PSU0105" and is
    // reported as unsupported.
    for (const auto& r : pwr_link_log) {
        // The comparison covers the row's terminating zero: a code that
        // only begins with a row's code is not that row.
        if (std::strncmp(r.ras_code, log_info->ras_code, 16) == 0) {
            row = &r;
            break;
        }
    }
    if (!row) {
        traceText(kInfo, 0x1002401, "zqpdklib_pwr_log_save_link_log():unsupport ras_code=%s", code);
        return -1;
    }
    unit_info_t u{};
    // The position bytes are read differently by kind: a PSU number is in pos[0], a switch or POL
    // number in pos[1].
    std::memcpy(u.pos, log_info->part1_pos, 3);
    const int inst = log_info->BMCInst;
    switch (row->logspec) {
    case 2:
        trace(kInfo, 0x1002402, "zqpdklib_pwr_log_save_link_log():save psu fail log. PSU#%d BMCInst=%d logspec=%d",
              u.pos[0], inst, 2);
        pwr_addlog_psu_fail(link_info, 2, &u, inst);
        break;
    case 3:
        trace(kInfo, 0x1002403, "zqpdklib_pwr_log_save_link_log():save pswc fail log. PSW#%d BMCInst=%d logspec=%d",
              u.pos[1], inst, 3);
        pwr_addlog_pswc_fail(link_info, 3, &u, inst);
        break;
    case 4:
        trace(kInfo, 0x1002404, "zqpdklib_pwr_log_save_link_log():save pswg fail log. PSW#%d BMCInst=%d logspec=%d",
              u.pos[1], inst, 4);
        pwr_addlog_pswg_fail(link_info, 4, &u, inst);
        break;
    // Kind 5 is refined by position before the call: POL 10 stays 5, POL 12 becomes 6 and POL 17
    // becomes 7.
    case 5: {
        const uint8_t spec = get_pol_logspec(258, u.pos[1]);
        trace(kInfo, 0x1002405, "zqpdklib_pwr_log_save_link_log():save cpol fail log. POL#%d BMCInst=%d logspec=%d",
              u.pos[1], inst, spec);
        pwr_addlog_pol_fail(link_info, spec, &u, inst);
        break;
    }
    // The kind 8 of the table is not passed on: type 310 resolves to 9 or 10, 9 also being the
    // fallback.
    case 8: {
        const uint8_t spec = get_pol_logspec(310, u.pos[1]);
        trace(kInfo, 0x1002406, "zqpdklib_pwr_log_save_link_log():save gpol fail log. POL#%d BMCInst=%d logspec=%d",
              u.pos[1], inst, spec);
        pwr_addlog_pol_fail(link_info, spec, &u, inst);
        break;
    }
    default:
        trace(kError, 0x1002407, "zqpdklib_pwr_log_save_link_log():invalid logspec=%d", row->logspec);
        return -1;
    }
    trace(kInfo, 0x10024ff, "zqpdklib_pwr_log_save_link_log():end");
    return 0;
}

// The PSU controller's block and the PSU's own status go into the component tree; the detail
// record gets the 12 V readings from pwr_sublog_adc_info. An absent PSU leaves no linked log.
void pwr_addlog_psu_fail(splog_linkup_info* linkp, uint8_t logspec, unit_info_t* unitp, int BMCInst)
{
    trace(kDetail, 0x1001400, "[PowerLogTask] pwr_addlog_psu_fail():start");
    if (installed(unit(COMPO_PSU, unitp->pos[0]))) {
        std::vector<uint8_t> record(kRecord, 0);
        psuc_all_t all{};
        // Four selection words, one for each group of values that the controller read returns. The
        // results land directly in psuc_all_t as consecutive 32-bit words, so its layout must
        // follow the read.
        uint32_t input[4] = {0x1fff, 0x1fff, 0x1fff, 0xff};
        exechap_pwrlog("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", input, reinterpret_cast<uint32_t*>(&all));
        Component* psuc = unit(COMPO_PSUC, 0);
        // Replaces the first part of the stored information and keeps the rest of the 256 bytes.
        // psuc_all_t must fit in those 256 bytes.
        editCurrent(psuc, 256, [&](uint8_t* b) { std::memcpy(b, &all, sizeof all); });
        pwr_sublog_psu_error(logspec, unitp, BMCInst);
        pwr_sublog_pwr_history_psu(linkp, BMCInst);
        pwr_sublog_adc_info(logspec, unitp, detailOf(record), BMCInst);
        // Comes last because the record is stored as it stands at this moment; anything written
        // into it later would not be saved.
        saveDetail(record, linkp, BMCInst);
    }
    trace(kDetail, 0x10014ff, "[PowerLogTask] pwr_addlog_psu_fail():end");
}

// Collects for a switch of a CMU: two register snapshots in the detail record, status and
// electrical values of the switch in the component tree, and the ring logs of both nodes of the
// CMU.
void pwr_addlog_pswc_fail(splog_linkup_info* linkp, uint8_t logspec, unit_info_t* unitp, int BMCInst)
{
    trace(kDetail, 0x1001500, "[PowerLogTask] pwr_addlog_pswc_fail():start");
    const int cmu = cmuOf(BMCInst);
    // The instance range keeps BMCInst - 1 within 0 to 15 for node_psw_en and the router number,
    // and so cmu within 0 to 7 for cmuc_pg.
    if (installed(unit(COMPO_CMU, cmu)) && BMCInst >= 1 && BMCInst <= 16) {
        std::vector<uint8_t> record(kRecord, 0);
        pwr_log_detail_t* d = detailOf(record);
        uint32_t input[1] = {1};
        uint32_t data[64] = {};
        exechap_pwrlog(path("ROUTER", BMCInst - 1).c_str(), "BOB_R_ROUTER_GPIO", "READ_OUTPUT", input, data);
        d->node_psw_en[BMCInst - 1] = data[0];
        // Cleared between the two reads, so a second read that delivers nothing stores 0 and not
        // the router's value again.
        std::memset(data, 0, sizeof data);
        exechap_pwrlog(path("CMUC", cmu).c_str(), "BOB_R_CMUC_SBC", "READ_EMGSIGSTS", input, data);
        d->cmuc_pg[cmu] = data[0];
        pwr_sublog_pswc_error(logspec, unitp, BMCInst);
        pwr_sublog_pwr_history_cmu(linkp, BMCInst);
        pwr_sublog_pswc_inout(logspec, unitp, BMCInst);
        pwr_sublog_adc_info(logspec, unitp, d, BMCInst);
        saveDetail(record, linkp, BMCInst);
    }
    trace(kDetail, 0x10015ff, "[PowerLogTask] pwr_addlog_pswc_fail():end");
}

// Unlike the other switch log, this one saves no ring-log history and leaves the component tree
// alone: the detail record is its whole output. Both the CMU and the node must be installed.
void pwr_addlog_pswg_fail(splog_linkup_info* linkp, uint8_t logspec, unit_info_t* unitp, int BMCInst)
{
    trace(kDetail, 0x1001600, "[PowerLogTask] pwr_addlog_pswg_fail():start");
    const int cmu = cmuOf(BMCInst);
    const int node = BMCInst > 17 ? BMCInst : BMCInst - 1;
    if (node >= 0 && node < 16 && installed(unit(COMPO_CMU, cmu)) && installed(unit(COMPO_NODE, node))) {
        std::vector<uint8_t> record(kRecord, 0);
        pwr_log_detail_t* d = detailOf(record);
        uint32_t input[1] = {1};
        uint32_t data[64] = {};
        exechap_pwrlog(path("CMUC", cmu).c_str(), "BOB_R_CMUC_GPIO", "READ_OUTPUT", input, data);
        // The controller's output goes into the upper half of the word: a reading of 0x5 is stored
        // as 0x50000.
        d->node_psw_en[node] = data[0] << 16;
        pwr_sublog_adc_info(logspec, unitp, d, BMCInst);
        saveDetail(record, linkp, BMCInst);
    }
    trace(kDetail, 0x10016ff, "[PowerLogTask] pwr_addlog_pswg_fail():end");
}

// Records the output enables of the CMU controller and of its two routers, then adds history and
// POL status. The CMU comes from BMCInst alone; pos[1] of the unit matters later, in
// pwr_sublog_pol_error.
void pwr_addlog_pol_fail(splog_linkup_info* linkp, uint8_t logspec, unit_info_t* unitp, int BMCInst)
{
    trace(kDetail, 0x1001700, "[PowerLogTask] pwr_addlog_pol_fail():start");
    const int cmu = cmuOf(BMCInst);
    if (cmu >= 0 && cmu < 8 && installed(unit(COMPO_CMU, cmu))) {
        std::vector<uint8_t> record(kRecord, 0);
        pwr_log_detail_t* d = detailOf(record);
        uint32_t input[1] = {0x3fe};
        uint32_t data[160] = {};
        exechap_pwrlog(path("CMUC", cmu).c_str(), "BOB_R_CMUC_POL", "READ_OE", input, data);
        // Bit 0 of result word i becomes bit i of the mask: enables in words 1 and 3 give 0x000a.
        for (int i = 0; i < 10; ++i)
            d->cmuc_oe[cmu] |= static_cast<uint16_t>((data[i] & 1u) << i);
        // CMU n owns routers 2n and 2n + 1, so CMU 3 fills node_oe[6] and node_oe[7]. data and
        // input are set anew in each pass because the CMU controller's read used them before.
        for (int r = 2 * cmu; r <= 2 * cmu + 1; ++r) {
            std::memset(data, 0, sizeof data);
            input[0] = 0xff;
            exechap_pwrlog(path("ROUTER", r).c_str(), "BOB_R_ROUTER_POL", "READ_OE", input, data);
            for (int i = 0; i < 8; ++i)
                d->node_oe[r] |= static_cast<uint16_t>((data[i] & 1u) << i);
        }
        pwr_sublog_pwr_history_cmu(linkp, BMCInst);
        pwr_sublog_pol_error(logspec, unitp, BMCInst);
        saveDetail(record, linkp, BMCInst);
    }
    trace(kDetail, 0x10017ff, "[PowerLogTask] pwr_addlog_pol_fail():end");
}

// Stores the running energy counters and nothing else. No unit is involved, so there is no
// presence check.
void pwr_addlog_power_event(splog_linkup_info* linkp, int BMCInst)
{
    trace(kDetail, 0x1002500, "[PowerLogTask] pwr_addlog_power_event():start");
    std::vector<uint8_t> record(kRecord, 0);
    pwr_sublog_energy_rt(detailOf(record));
    saveDetail(record, linkp, BMCInst);
    trace(kDetail, 0x10025ff, "[PowerLogTask] pwr_addlog_power_event():end");
}

// The same shape as the power event log, but reading the separate set of shutdown energy
// registers.
void pwr_addlog_power_emergency(splog_linkup_info* linkp, int BMCInst)
{
    trace(kDetail, 0x1002600, "[PowerLogTask] pwr_addlog_power_emergency():start");
    std::vector<uint8_t> record(kRecord, 0);
    pwr_sublog_shutdown_energy_rt(detailOf(record));
    saveDetail(record, linkp, BMCInst);
    trace(kDetail, 0x10026ff, "[PowerLogTask] pwr_addlog_power_emergency():end");
}

void pwr_sublog_pwr_history_cmu(splog_linkup_info* linkp, int BMCInst)
{
    trace(kDetail, 0x1001800, "[PowerLogTask] pwr_sublog_pwr_history_cmu():start");
    const int cmu = cmuOf(BMCInst);
    std::vector<std::string> files;
    // Four files, node by node: CMU 2 takes the electrical and the environment log of Node4 and
    // then of Node5.
    for (int n = 2 * cmu; n <= 2 * cmu + 1; ++n)
        for (const char* f : {"cmu_electrical", "cmu_environment"})
            files.push_back("/logs/Node" + std::to_string(n) + "/" + f);
    saveHistory(files, linkp, BMCInst);
    trace(kDetail, 0x10018ff, "[PowerLogTask] pwr_sublog_pwr_history_cmu():end");
}

void pwr_sublog_pwr_history_psu(splog_linkup_info* linkp, int BMCInst)
{
    trace(kDetail, 0x1001900, "[PowerLogTask] pwr_sublog_pwr_history_psu():start");
    // The PSU logs are kept under Node16, whatever instance reports the failure.
    saveHistory({"/logs/Node16/psu_electrical", "/logs/Node16/psu_environment"}, linkp, BMCInst);
    trace(kDetail, 0x10019ff, "[PowerLogTask] pwr_sublog_pwr_history_psu():end");
}

// Reads the status words and output voltage of one PSU and merges them into its stored
// information, leaving the other fields as they were.
void pwr_sublog_psu_error(uint8_t, unit_info_t* unitp, int)
{
    trace(kDetail, 0x1001a00, "[PowerLogTask] pwr_sublog_psu_error():start");
    const int psu = unitp->pos[0];
    if (psu < 18) {
        std::vector<uint32_t> status(512, 0), vout(18, 0);
        // The first word selects the PSU by bit, so PSU 5 is 0x20. The same input serves both
        // reads.
        uint32_t input[2] = {1u << psu, 0x9f};
        exechap_pwrlog("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSU", "READ_ERRORSTATUS", input, status.data());
        exechap_pwrlog("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSU", "READ_VOUT", input, vout.data());
        // The result has 16 words for each PSU at its own number, selected or not: PSU 5 starts at
        // word 80.
        const size_t first = 16u * static_cast<size_t>(psu);
        editCurrent(unit(COMPO_PSU, psu), 64, [&](uint8_t* b) {
            current_psu_info_t info;
            std::memcpy(&info, b, sizeof info);
            if (first + 16 <= status.size())
                setStatus(info.status, &status[first]);
            info.read_vout = vout[static_cast<size_t>(psu)];
            std::memcpy(b, &info, sizeof info);
        });
    }
    trace(kDetail, 0x1001aff, "[PowerLogTask] pwr_sublog_psu_error():end");
}

// A switch number carries the router in its tens and the device in its units. For CMU 3, switch 10
// is device 0 on router 7 and switch 0 is device 0 on router 6.
void pwr_sublog_pswc_error(uint8_t, unit_info_t* unitp, int BMCInst)
{
    const int cmu = cmuOf(BMCInst);
    const int psw = unitp->pos[1];
    const int index = psw % 10;
    const int router = 2 * cmu + psw / 10;
    trace(kDetail, 0x1001b00, "[PowerLogTask] pwr_sublog_pswc_error():start cmuno=%d pswno=%d routerno=%d", cmu, psw,
          router);
    std::vector<uint32_t> status(160, 0);
    uint32_t input[2] = {1u << index, 0x39};
    exechap_pwrlog(path("ROUTER", router).c_str(), "BOB_R_ROUTER_PSW", "READ_ERRORSTATUS", input, status.data());
    Component* c = unit(COMPO_CMU, cmu);
    // The block index is the device number on its router, while the tree lookup uses the full
    // switch number.
    editCurrent(c ? c->getComponent(COMPO_PSW, psw) : nullptr, 64, [&](uint8_t* b) {
        current_psw_info_t info;
        std::memcpy(&info, b, sizeof info);
        setStatus(info.status, &status[16u * static_cast<size_t>(index)]);
        std::memcpy(b, &info, sizeof info);
    });
    trace(kDetail, 0x1001bff, "[PowerLogTask] pwr_sublog_pswc_error():end");
}

// Fills in input voltage, output voltage and output current with one PMBus read each, in the order
// of the commands array. It is a second locked update of the same switch, so the status words
// stored by pwr_sublog_pswc_error stay in place.
void pwr_sublog_pswc_inout(uint8_t, unit_info_t* unitp, int BMCInst)
{
    trace(kDetail, 0x1001c00, "[PowerLogTask] pwr_sublog_pswc_inout():start");
    const int cmu = cmuOf(BMCInst);
    const int psw = unitp->pos[1];
    const int router = psw < 20 ? 2 * cmu + psw / 10 : 2 * cmu;
    uint32_t values[3] = {};
    const uint32_t commands[3] = {0x88, 0x8b, 0x8c};
    for (int k = 0; k < 3; ++k) {
        // This read names the switch by number, where READ_ERRORSTATUS takes a one-bit mask.
        uint32_t input[2] = {static_cast<uint32_t>(psw), commands[k]};
        uint32_t data[4] = {};
        exechap_pwrlog(path("ROUTER", router).c_str(), "BOB_R_ROUTER_PSW", "READ_PMBUS", input, data);
        values[k] = data[0];
    }
    Component* c = unit(COMPO_CMU, cmu);
    editCurrent(c ? c->getComponent(COMPO_PSW, psw) : nullptr, 64, [&](uint8_t* b) {
        current_psw_info_t info;
        std::memcpy(&info, b, sizeof info);
        info.read_vin = values[0];
        info.read_vout = values[1];
        info.read_iout = values[2];
        std::memcpy(b, &info, sizeof info);
    });
    trace(kDetail, 0x1001cff, "[PowerLogTask] pwr_sublog_pswc_inout():end");
}

// Numbers 0 to 19 are reached through a router, 20 to 29 through the CMU controller. From 30 on
// the function returns early, so the detail record of such a POL is saved without a status update.
void pwr_sublog_pol_error(uint8_t logspec, unit_info_t* unitp, int BMCInst)
{
    trace(kDetail, 0x1001d00, "[PowerLogTask] pwr_sublog_pol_error():start");
    const int cmu = cmuOf(BMCInst);
    const int pol = unitp->pos[1];
    std::string p;
    const char* hap = nullptr;
    if (pol < 20) {
        p = path("ROUTER", 2 * cmu + pol / 10);
        hap = "BOB_R_ROUTER_POL";
    } else if (pol < 30) {
        p = path("CMUC", cmu);
        hap = "BOB_R_CMUC_POL";
    } else {
        trace(kInfo, 0x1001d01, "[PowerLogTask] pwr_sublog_pol_error():NODE POL is not supported");
        return;
    }
    // Of the values that get_pol_logspec returns, just 5 passes this test. For the other kinds the
    // history and the detail record are still saved by pwr_addlog_pol_fail.
    if (logspec == 5 || logspec == 8) {
        std::vector<uint32_t> status(160, 0);
        uint32_t input[2] = {1u << (pol % 10), 0x73f};
        exechap_pwrlog(p.c_str(), hap, "READ_ERRORSTATUS", input, status.data());
        Component* c = unit(COMPO_CMU, cmu);
        editCurrent(c ? c->getComponent(COMPO_POL, pol) : nullptr, 64, [&](uint8_t* b) {
            current_pol_info_t info;
            std::memcpy(&info, b, sizeof info);
            setStatus(info.status, &status[16u * static_cast<size_t>(pol % 10)]);
            std::memcpy(b, &info, sizeof info);
        });
    }
    trace(kDetail, 0x1001dff, "[PowerLogTask] pwr_sublog_pol_error():end");
}

// Runs over all eight CMUs and not just the failing one, so the record shows the 12 V supply
// across the chassis. The entry of an absent CMU stays 0.
void pwr_sublog_adc_info(uint8_t, unit_info_t*, pwr_log_detail_t* detail, int)
{
    trace(kDetail, 0x1001e00, "[PowerLogTask] pwr_sublog_adc_info():start");
    for (int n = 0; n < 8; ++n) {
        if (!installed(unit(COMPO_CMU, n)))
            continue;
        // The ADC read takes one selection word per converter (20, 21): the
        // second, zero, selects nothing of converter 21.
        uint32_t input[2] = {8, 0};
        uint32_t data[16] = {};
        exechap_pwrlog(path("CMUC", n).c_str(), "BOB_R_CMUC_ADC", "READ_VOUT", input, data);
        // Selection 8 is bit 3, and its reading is returned in word 3.
        detail->adc12v[n] = static_cast<uint16_t>(data[3] & 0xFFFFu);
    }
    trace(kDetail, 0x1001eff, "[PowerLogTask] pwr_sublog_adc_info():end");
}

void pwr_sublog_energy_rt(pwr_log_detail_t* detail)
{
    trace(kDetail, 0x1002700, "[PowerLogTask] pwr_sublog_energy_rt():start");
    readEnergy(0x03110010, detail->bob_energy_bmc_rt, detail->node_energy_elm_bmc_rt, 0xa0224, 0xa0220);
    trace(kDetail, 0x10027ff, "[PowerLogTask] pwr_sublog_energy_rt():end");
}

void pwr_sublog_shutdown_energy_rt(pwr_log_detail_t* detail)
{
    trace(kDetail, 0x1002800, "[PowerLogTask] pwr_sublog_shutdown_energy_rt():start");
    readEnergy(0x03110014, detail->bob_shtdwn_energy_bmc_rt, detail->node_shtdwn_energy_elm_bmc_rt, 0xa022c, 0xa0228);
    trace(kDetail, 0x10028ff, "[PowerLogTask] pwr_sublog_shutdown_energy_rt():end");
}

// Turns a component path into a position id and posts it to the ZumraTaskQ queue. It has no return
// value, so a notice that was not queued shows up in the trace and in the refused-message count.
void pwr_zumra_change_parts_notice(char* compo_path)
{
    unit_position_id_t upid{};
    zqpdklib_path2upid(compo_path, &upid);
    traceText(kDebug, 0x1002101, "[PowerLogTask] pwr_zumra_change_parts_notice():path=%s", compo_path);
    ZumraReq_T req{};
    req.id = 1;
    // The position id is sent as raw bytes, so it must fit in req.param.
    std::memcpy(req.param, &upid, sizeof upid);
    static MsgPkt_T pkt; // 61 KiB: kept off the caller's stack
    static pthread_mutex_t pktLock = PTHREAD_MUTEX_INITIALIZER;
    // The packet is static and shared by all callers. The lock is held from the clearing to the
    // end of the post, or two notices could mix in one packet.
    pthread_mutex_lock(&pktLock);
    std::memset(&pkt, 0, sizeof pkt);
    pkt.Size = sizeof req;
    std::memcpy(pkt.Data, &req, sizeof req);
    // A full queue keeps the notice (spooled); a post that fails even so is
    // said, not dropped silently.
    const int posted = PostMsg(&pkt, "/var/ZumraTaskQ", 0);
    pthread_mutex_unlock(&pktLock);
    if (posted != 0) {
        // Counted beside the trace: the trace ring wraps, the count stays.
        CountRefusedMsg("/var/ZumraTaskQ", kRefusedPartsChangeNotice);
        traceText(kError, 0x1002103, "[PowerLogTask] pwr_zumra_change_parts_notice():notice not queued path=%s",
                  compo_path);
    }
    // Written whether or not the post succeeded, so the decoded position can be matched with a
    // failure traced just before.
    sp_trace28(kInfo, 40, 158, 0x1002102,
               "[PowerLogTask] pwr_zumra_change_parts_notice():nameID=0x%02x count=%d partLayer=%d %d %d %d% d %d",
               upid.nameID, upid.count, upid.partLayer[0], upid.partLayer[1], upid.partLayer[2], upid.partLayer[3],
               upid.partLayer[4], upid.partLayer[5]);
}

} // extern "C"
