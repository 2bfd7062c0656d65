// Error logs a node's firmware hands over through its SBC RAM: the block is
// read and checked, I/O errors analysed by the HAP their code names,
// repeated firmware errors made quiet, the linked logs saved and the error
// registered.

#include "common/SPException.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/NodeTree.h"
#include "jobqueue/JobQueue.h"
#include "log/eventlog/SplogApi.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <new>
#include <vector>

using nodecmd::trace;
using sp::sysobj::Component;

// Both request entries at the end feed one routine, which takes a node's block from SBC RAM
// through size, checksum and code checks to an error record. The record's code steers what
// follows: the analysis or the repeat check may replace it, and the final code then selects the
// linked logs and is what gets registered. So the order analysis, repeat check, log mask,
// registration has to stay. Repeat counts and link retrain counters live in the node's
// current_node_info_t record and carry over from one request to the next. The outcome reaches the
// node as a completion code in *cc.
struct rascode_type_t {
    char code[16];
    // Slot number into the node's QuietTargetLog arrays, so it must be unique per row and stay
    // within those arrays. The row's position in the table is not used for this.
    uint8_t type;
    char quiet_code[16];
};
static_assert(sizeof(rascode_type_t) == 33, "rascode_type_table rows are 33 bytes");

extern "C" {
// A quiet code here is the plain code plus "Q". "CFW_EL3FW_0001Q" has 15 characters and with its
// NUL fills the 16-byte field, so there is no room for a longer code.
rascode_type_t rascode_type_table[5] = {
    {"CFW_EL3FW_0001", 0, "CFW_EL3FW_0001Q"}, {"CFW_EL3FW_0003", 1, "CFW_EL3FW_0003Q"},
    {"CFW_EL3FW_0004", 2, "CFW_EL3FW_0004Q"}, {"CFW_POST_0001", 3, "CFW_POST_0001Q"},
    {"CFW_UEFI_0001", 4, "CFW_UEFI_0001Q"},
};
// The codes processErrorLog submits to the repeat check. A code added here also needs a row in
// rascode_type_table: without one checkQuietErrorLog answers 21 and the error is registered
// without being counted.
char quiet_code_table[5][16] = {"CFW_EL3FW_0001", "CFW_EL3FW_0003", "CFW_EL3FW_0004", "CFW_POST_0001",
                                "CFW_UEFI_0001"};
}

struct splog_quiet_info {
    char text[16];
    // Occurrence number from which repeats are made quiet; lower ones are registered under their
    // own code.
    uint32_t count;
    // Length of the quiet window in hours, measured from the last saved occurrence.
    uint32_t hours;
    uint8_t flag;
    uint8_t rsv[3];
};
static_assert(sizeof(splog_quiet_info) == 28, "splog_quiet_info is 28 bytes");

namespace {

constexpr uint32_t kBlockMax = 640;
// Leading bytes of the block that form the error record; the other 560 of the 640 are additional
// data for a linked log.
constexpr uint32_t kInfoSize = 80;

bool contains(const char* s, const char* part)
{
    return strstr(s, part) != nullptr;
}

// Clears the whole field before copying, so a shorter code leaves no tail of the former one and
// the byte at SPLOG_RAS_CODE_MAX stays NUL.
void setCode(splog_info& info, const char* code)
{
    memset(info.ras_code, 0, sizeof info.ras_code);
    memcpy(info.ras_code, code, strnlen(code, SPLOG_RAS_CODE_MAX));
}

} // namespace

namespace nodecmd {

// A code a node may report: NUL-terminated and one of the node firmware's
// families. A firmware code ("CFW_") is registered as it stands, so it must
// be known to the message catalogs: anything else would let a node raise
// any chassis error and its escalation. A PCIe code ("IOC_O_") is never
// registered itself: its analysis registers the code its HAP chose or
// "IOC_IPMI_ERR", so every such code is taken.
bool acceptableNodeCode(const char* code)
{
    // The code comes straight from the node's block. The string searches and the catalog lookup
    // that follow need a terminator inside the field.
    if (memchr(code, '\0', SPLOG_RAS_CODE_SIZE) == nullptr)
        return false;
    if (strncmp(code, "IOC_O_", 6) == 0)
        return true;
    if (strncmp(code, "CFW_", 4) != 0)
        return false;
    errCode ec;
    return zqlib_log_conv_ras_code_to_fault_code(code, &ec) == 0;
}

} // namespace nodecmd

// Answers 21 to register the error, 20 to drop it and 16 when the node record could not be
// updated. It may overwrite rascode with the quiet code, so the buffer must hold 16 bytes. With
// count 3 and hours 24, occurrences 1 and 2 register as they are, the third within 24 hours of the
// second registers under the quiet code, and further ones within 24 hours of the third are
// dropped.
extern "C" int checkQuietErrorLog(unsigned char node, splog_quiet_info quiet, char* rascode)
{
    trace(node, NODECMD_TL_INFO, 0x56, node);
    const rascode_type_t* row = nullptr;
    for (const rascode_type_t& r : rascode_type_table)
        if (strncmp(r.code, rascode, 16) == 0)
            row = &r;
    if (!row)
        return 21;
    int result = 16;
    const int rc = nodecmd::updateNodeInfo(node, [&](current_node_info_t& info) {
        timeval now;
        gettimeofday(&now, nullptr);
        const unsigned t = row->type;
        uint32_t& count = info.QuietTargetLogCnt[t];
        node_quiet_time_t& saved = info.QuietTargetLogSaveTime[t];
        char* savedCode = info.QuietTargetLogRASCode[t];
        // Storing an occurrence and registering it go together: each save renews the time stamp
        // from which the window runs and sets the answer to 21. A dropped repeat does not save, so
        // it does not extend the window.
        auto save = [&](uint32_t c, const char* code) {
            saved.tv_sec = static_cast<uint32_t>(now.tv_sec);
            saved.tv_usec = static_cast<uint32_t>(now.tv_usec);
            count = c;
            memset(savedCode, 0, 16);
            // At most 15 characters go into the 16 cleared bytes, which keeps the stored code
            // terminated.
            memcpy(savedCode, code, strnlen(code, 15));
            result = 21;
        };
        // An untouched slot registers its first occurrence whatever the configured threshold is,
        // even 0 or 1.
        if (count == 0 && savedCode[0] == '\0') {
            save(1, rascode);
            return;
        }
        const uint32_t next = count + 1;
        // Below the threshold the age of the previous occurrence is not looked at; the count
        // simply goes up.
        if (next < quiet.count) {
            save(next, rascode);
            return;
        }
        // Widened to 64 bits before multiplying, so a large hour value cannot wrap. A save at
        // second 1000 with 24 hours gives 87400.
        const uint64_t deadline = static_cast<uint64_t>(saved.tv_sec) + static_cast<uint64_t>(quiet.hours) * 3600u;
        const uint64_t nowSec = static_cast<uint64_t>(now.tv_sec);
        // Seconds decide first and microseconds break a tie; a time exactly on the deadline still
        // counts as inside the window.
        const bool later = nowSec > deadline || (nowSec == deadline && static_cast<uint32_t>(now.tv_usec) > saved.tv_usec);
        if (later) {
            save(1, rascode);
            return;
        }
        memcpy(rascode, row->quiet_code, 16);
        // A stored quiet code means this run of repeats already has its quiet entry.
        if (strncmp(savedCode, row->quiet_code, 16) == 0) {
            result = 20; // nothing to write back: the update writes the same record
            return;
        }
        save(next, row->quiet_code);
    });
    if (rc != 0) {
        trace(node, NODECMD_TL_ERROR, 0x1800008C, node);
        return 16;
    }
    nodecmd::traceText(node, NODECMD_TL_INFO, result == 21 ? 0x01000056 : 0x02000056, rascode);
    trace(node, NODECMD_TL_INFO, 0xFF000056, node, static_cast<uint32_t>(result));
    return result;
}

namespace {

// What separates the two block kinds: `offset` is where the block starts in SBC RAM, `fn` is the
// trace event number, `word` is only traced, and `os` picks trace events, skips the repeat check
// and makes a failed mask lookup count as a failure.
struct LogKind {
    bool os;
    uint32_t offset;
    uint32_t fn;
    uint32_t word;
};

// The HAP a node's I/O error code asks for; null when none.
const char* hapFor(const char* code)
{
    if (!contains(code, "IOC_O_"))
        return nullptr;
    if (contains(code, "IOC_O_SPD"))
        return "PCIESW_SPDCHG";
    if (contains(code, "IOC_O_MSG") || contains(code, "IOC_O_UNDEF_"))
        return "PCIESW_ERR_MSG";
    // Must be tested before the plain MSI case, whose text is contained in this one; otherwise
    // "IOC_O_MSI_PE" would go to a PCIe switch or card HAP.
    if (contains(code, "IOC_O_MSI_PE"))
        return "CPUIOC_PE_MSI";
    if (contains(code, "IOC_O_MSI"))
        return contains(code, "SW") ? "PCIESW_ERR_MSI" : "PCIESW_CARD_MSI";
    return "";
}

// Replaces the code of an I/O error by the one its HAP finds and keeps the link retrain counters.
// Codes without "IOC_O_" pass unchanged. 0 lets the caller go on with whatever code info then
// holds; another value ends the request before anything is registered.
int checkRASCode(unsigned reqNode, splog_info& info)
{
    if (info.BMCInst == 0 || info.BMCInst > 17)
        return -1;
    const unsigned node = info.BMCInst - 1u;
    char path[32];
    snprintf(path, sizeof path, "/SYSTEM#0/NODE#%u", node);
    nodecmd::traceText(reqNode, NODECMD_TL_DEBUG, 0x0200003D, path);
    nodecmd::traceText(reqNode, NODECMD_TL_INFO, 0x0100003D, info.ras_code);
    const char* hap = hapFor(info.ras_code);
    if (!hap)
        return 0;
    // Kept for comparison after the HAP, which reports its finding by rewriting info.ras_code.
    char brought[SPLOG_RAS_CODE_SIZE];
    memcpy(brought, info.ras_code, sizeof brought);
    nodecmd::traceText(reqNode, NODECMD_TL_DEBUG, 0x0300003D, hap);
    // An I/O code outside the known families has no HAP to run, so it takes the general code at
    // once.
    if (!*hap) {
        nodecmd::traceText(reqNode, NODECMD_TL_ERROR, 0x1000003D, info.ras_code);
        setCode(info, "IOC_IPMI_ERR");
        return 0;
    }
    // The HAP's data words: the two it takes first, and room for the
    // 128-byte record the error HAPs read and rewrite in them.
    uint32_t data[32] = {};
    if (strcmp(hap, "PCIESW_SPDCHG") == 0) {
        current_node_info_t n;
        nodecmd::readNodeInfo(node, n);
        data[0] = n.retrainCounter[0];
        data[1] = n.retrainCounter[1];
    }
    try {
        // The HAP is run for one node, given as a bit mask: node 3 is 0x8.
        const int rc = Job_CheckExecHap_NodeIPMI(path, hap, "", data, &info, 1ull << node, 0x14000);
        if (rc != 0)
            return rc;
    } catch (...) {
        trace(reqNode, NODECMD_TL_ERROR, 0x2000003D, reqNode);
        return 0;
    }
    // The HAP had write access to the record, so the terminator is set again before the string
    // searches below.
    info.ras_code[SPLOG_RAS_CODE_MAX] = '\0';
    if (contains(info.ras_code, "IOC_BSW") || contains(info.ras_code, "IOC_GSWp")) {
        // Stays -1 for codes that are not a speed event and so touch no counter; _SPDN counts in
        // 1, the _SPDS_, _SPDF and _SPDQ forms in 0. A later PCIESW_SPDCHG run receives both
        // counters as its first data words.
        int counter = -1;
        if (contains(info.ras_code, "_SPDN")) {
            counter = 1;
        } else if (contains(info.ras_code, "_SPDS_") || contains(info.ras_code, "_SPDF") ||
                   contains(info.ras_code, "_SPDQ")) {
            setup_system_info_t setup;
            // The setup record is read just for _SPDS_c codes. With bit 0 of its first debug flag
            // set, the first lower-case c becomes f: "IOC_BSW_SPDS_c1" turns into
            // "IOC_BSW_SPDS_f1".
            if (contains(info.ras_code, "_SPDS_c") &&
                nodecmd::readProperty(Component::getRoot(), PROP_SETUP_INFO, &setup, sizeof setup, reqNode) &&
                (setup.debug_flag[0] & 1)) {
                char* c = strchr(info.ras_code, 'c');
                if (c)
                    *c = 'f';
                trace(reqNode, NODECMD_TL_INFO, 0x0900003D, node);
            }
            counter = 0;
        }
        if (counter >= 0) {
            uint32_t r0 = 0, r1 = 0;
            nodecmd::updateNodeInfo(node, [&](current_node_info_t& n) {
                n.retrainCounter[counter]++;
                r0 = n.retrainCounter[0];
                r1 = n.retrainCounter[1];
            });
            trace(reqNode, NODECMD_TL_INFO, 0x0800003D, node, r0, r1);
        }
    }
    // An unchanged code means the analysis chose none, and the node's own I/O code is replaced by
    // the general one.
    if (strncmp(info.ras_code, brought, SPLOG_RAS_CODE_SIZE) == 0) {
        nodecmd::traceText(reqNode, NODECMD_TL_ERROR, 0x1000003D, info.ras_code);
        setCode(info, "IOC_IPMI_ERR");
    }
    return 0;
}

// Reads SBC RAM ranges into one zeroed block and saves it as a linked log.
// 0 saved; the completion code to answer when the block could not be made.
struct Range {
    // One stretch of SBC RAM; size 0 marks an unused slot in the table of linked logs.
    uint32_t address, size;
};

// Up to the repeat check a failure ends the request with nothing registered. From the linked logs
// on, a failure may change *cc but the error is still registered, so a lost dump does not lose the
// error itself.
void processErrorLog(const LogKind& k, unsigned char* cc, unsigned size, unsigned checksum, unsigned node)
{
    *cc = NODECMD_CC_OK;
    const uint32_t fn = k.fn;
    trace(node, NODECMD_TL_INFO, fn, node, k.word, nodecmd::threadId());
    // The block the node firmware writes holds at most 640 bytes.
    if (node >= NODECMD_NODES || size == 0 || size > kBlockMax) {
        trace(node, NODECMD_TL_ERROR, 0x2000008C, node, size);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    unsigned char block[kBlockMax];
    // The copies below take fixed lengths whatever `size` is, so the part the node did not fill
    // has to read as zero.
    memset(block, 0, sizeof block);
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    CMDRegAccess access(static_cast<unsigned char>(node));
    int rc = access.accessSBCRAM(static_cast<int>(node), "READ", k.offset, size, reinterpret_cast<unsigned*>(block));
    if (rc != 0) {
        *cc = NODECMD_CC_FAILED;
        trace(node, NODECMD_TL_ERROR, k.os ? 0x4000003D : 0x2000003C, node, k.word, static_cast<uint32_t>(rc));
        return;
    }
    // Only the `size` bytes received are summed, not the zero padding behind them.
    if (access.TxBufCheckSum(checksum, block, block + size) != 0) {
        *cc = NODECMD_CC_INVALID;
        trace(node, NODECMD_TL_ERROR, k.os ? 0x5000003D : 0x3000003C, node, k.word);
        return;
    }
    splog_info info;
    memcpy(&info, block, kInfoSize);
    // The instance is set from the requesting node, not taken from the block: node 0 becomes 1,
    // node 15 becomes 16. checkRASCode derives its component path and HAP mask from it.
    info.BMCInst = static_cast<uint8_t>(node + 1);
    if (!nodecmd::acceptableNodeCode(info.ras_code)) {
        // One byte longer than the field, since a refused code may be one without a terminator.
        char shown[SPLOG_RAS_CODE_SIZE + 1] = {};
        memcpy(shown, info.ras_code, SPLOG_RAS_CODE_SIZE);
        nodecmd::traceText(node, NODECMD_TL_ERROR, 0x6000003C, shown);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    rc = checkRASCode(node, info);
    if (rc != 0) {
        *cc = NODECMD_CC_FAILED;
        trace(node, NODECMD_TL_ERROR, 0x2000003D, node, k.word, static_cast<uint32_t>(rc));
        return;
    }
    if (!k.os) {
        for (const auto& q : quiet_code_table) {
            if (strncmp(info.ras_code, q, 16) != 0)
                continue;
            splog_quiet_info quiet;
            memset(&quiet, 0, sizeof quiet);
            rc = zqlib_logmsg_get_data(LOGMSG_ITEM_QUIET, info.ras_code, &quiet);
            if (rc != 0) {
                trace(node, NODECMD_TL_ERROR, 0x4000003C, node, k.word, static_cast<uint32_t>(rc));
                *cc = NODECMD_CC_FAILED;
                return;
            }
            rc = checkQuietErrorLog(static_cast<unsigned char>(node), quiet, info.ras_code);
            // A dropped repeat is a success for the node: *cc is still OK, while neither linked
            // logs nor an error entry are made.
            if (rc == 20) {
                trace(node, NODECMD_TL_INFO, 0x0B00008B);
                return;
            }
            if (rc == 16) {
                trace(node, NODECMD_TL_ERROR, 0x5000003C, node, k.word, 16);
                *cc = NODECMD_CC_FAILED;
                return;
            }
            break;
        }
    }
    // Blocks up to 128 bytes get no log of additional data. For larger ones bytes 80 to 639 go
    // into a 1024-byte log padded with zeros; with size 200, 120 of them come from the node. A
    // failed save is just traced.
    if (size > 128) {
        std::vector<unsigned char> extra(1024, 0);
        memcpy(extra.data(), block + kInfoSize, kBlockMax - kInfoSize);
        trace(node, NODECMD_TL_INFO, k.os ? 0x0400003D : 0x0100003C, node);
        rc = zqpdklib_log_save_link_log(0x70000, extra.data(), &link, static_cast<int>(node + 1));
        if (rc != 0)
            trace(node, k.os ? NODECMD_TL_ERROR : NODECMD_TL_INFO, k.os ? 0x3000003D : 0x1000003C, node, k.word,
                  static_cast<uint32_t>(rc));
    }
    uint64_t mask = 0;
    // Looked up with the final code, so a quiet code brings its own choice of linked logs. The
    // mask starts at zero, which selects none.
    int status = zqlib_logmsg_get_data(LOGMSG_ITEM_LOG_MASK, info.ras_code, &mask);
    if (status != 0 && k.os)
        *cc = NODECMD_CC_FAILED;
    // A linked log chosen by one mask bit: its ranges are joined in one buffer and saved under
    // `type`. startTrace[0] serves firmware blocks, [1] OS blocks.
    struct Linked {
        uint64_t bit;
        uint32_t type;
        Range ranges[2];
        uint32_t startTrace[2];
    };
    // The third log joins two separate areas: 0x10000 bytes from 0x810000, then 0x30000 bytes from
    // 0x840000 at buffer offset 0x10000, 0x40000 bytes in total.
    static const Linked linked[] = {
        {0x0000400000000000ull, 0x2010000, {{0x10000, 0x10000}, {0, 0}}, {0x0200003C, 0x0500003D}},
        {0x0000200000000000ull, 0x2020000, {{0x40000, 0x80000}, {0, 0}}, {0x0300003C, 0x0600003D}},
        {0x0000100000000000ull, 0x2030000, {{0x810000, 0x10000}, {0x840000, 0x30000}}, {0x0400003C, 0x0700003D}},
    };
    for (const Linked& l : linked) {
        if (!(mask & l.bit))
            continue;
        trace(node, NODECMD_TL_INFO, l.startTrace[k.os ? 1 : 0], node);
        const uint32_t total = l.ranges[0].size + l.ranges[1].size;
        std::vector<unsigned char> buf;
        try {
            buf.assign(total, 0);
        } catch (const std::bad_alloc&) {
            *cc = NODECMD_CC_NO_SPACE;
            break;
        }
        uint32_t at = 0;
        int read = 0;
        for (const Range& r : l.ranges) {
            if (r.size == 0)
                continue;
            read = access.accessSBCRAM(static_cast<int>(node), "READ", r.address, r.size,
                                       reinterpret_cast<unsigned*>(buf.data() + at));
            if (read != 0)
                break;
            at += r.size;
        }
        // A partly read log is not saved and the remaining ones are not tried.
        if (read != 0) {
            *cc = NODECMD_CC_FAILED;
            status = read;
            break;
        }
        status = zqpdklib_log_save_link_log(l.type, buf.data(), &link, static_cast<int>(node + 1));
    }
    if (status != 0)
        trace(node, NODECMD_TL_INFO, k.os ? 0x3000003D : 0x1000003C, node, k.word, static_cast<uint32_t>(status));
    // `link` has been handed to each save above, so the registration has to come after them.
    CMDError().noticeNodeError(node, &info, &link);
    trace(node, NODECMD_TL_INFO, 0xFF000000u | fn, node, k.word);
}

} // namespace

// Handles the firmware's block at the start of SBC RAM, with the repeat check. The node number it
// keeps is not read here.
class POSTOBPFaultDataSavePU {
public:
    virtual ~POSTOBPFaultDataSavePU() {}
    virtual void processRequest(unsigned char* cc, unsigned int size, unsigned int checksum, unsigned char node)
    {
        node_ = node;
        processErrorLog({false, 0, 0x3C, 0x22B0}, cc, size, checksum, node);
    }

private:
    unsigned char node_ = 0;
};

// Handles the OS block at 0x800000, the base of the non-secure area, without the repeat check.
class OSFaultDataSavePU {
public:
    virtual ~OSFaultDataSavePU() {}
    virtual void processRequest(unsigned char* cc, unsigned int size, unsigned int checksum, unsigned char node)
    {
        node_ = node;
        processErrorLog({true, 0x800000, 0x3D, 0x28B0}, cc, size, checksum, node);
    }

private:
    unsigned char node_ = 0;
};

// The handler object lives for one call, so nothing is carried between requests except what the
// node's record holds.
extern "C" void SetNodeErrorLog(unsigned char* cc, unsigned int size, unsigned int checksum, unsigned char node)
{
    POSTOBPFaultDataSavePU cmd;
    cmd.processRequest(cc, size, checksum, node);
}

extern "C" void SetNodeOSErrorLog(unsigned char* cc, unsigned int size, unsigned int checksum, unsigned char node)
{
    OSFaultDataSavePU cmd;
    cmd.processRequest(cc, size, checksum, node);
}
