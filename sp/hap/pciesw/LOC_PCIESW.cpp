// Access layer of the PCIe switch plug-in: switch registers over plain I2C
// or SMBus with retries, the switch's GPIO expander, configuration space
// through the I/O controller's PESMU window (or replay images), the error
// detail stack, the capability walk, the identifier record, the
// equalisation reads, the RAS item table and the error record.

#include "hap/pciesw/LOC_PCIESW.h"

#include "platform/RootPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

using sp::hce::hapapi::HAPAPIImpl;

namespace pciesw {

// The cast is unchecked: info must not be null and its API must be a HAPAPIImpl. Entries that run
// through guard have had both pointers tested for null.
HAPAPIImpl* api(HCEInfo* info)
{
    return static_cast<HAPAPIImpl*>(info->getAPI());
}

// Without debug flags, or for a number above 63, the word reads as 0, so each switch tested
// through it is off by default.
uint32_t debugWord(unsigned n)
{
    debug_flags_t* f = HAPAPIImpl::hapi_get_debug_flags_s();
    return f && n < 64 ? f->debug_flag[n] : 0;
}

// SMBus block transfers are the default; the plain mode has to be requested by a debug bit.
uint8_t transferMode()
{
    return (debugWord(PSW_DBG_WORD) & PSW_DBG_PLAIN) ? PSW_MODE_PLAIN : PSW_MODE_SMBUS;
}

bool replayMode()
{
    return (debugWord(PSW_DBG_WORD) & PSW_DBG_REPLAY) != 0;
}

// Returns -1 just for an automatic error return. Any other failed lookup becomes a count of 0, so
// callers treat it like a missing unit.
int units(HCEInfo* info, const char* kind, Component* parent, Units& out)
{
    Units parents{parent};
    int n = api(info)->hapi_get_units(info, __FILE__, __LINE__, kind, parents, out, 0, 0);
    if (autoRtn(info))
        return -1;
    return n < 0 ? 0 : n;
}

// Works like units, but counts the list itself and not the API's result, so a positive count
// matches the entries that can be indexed.
int target(HCEInfo* info, const char* kind, Units& out)
{
    int n = api(info)->hapi_get_target(info, __FILE__, __LINE__, kind, out, 0, 0);
    if (autoRtn(info))
        return -1;
    return n < 0 ? 0 : static_cast<int>(out.size());
}

// Kinds beyond the identifier record have no word and give 0, which lets SUB_SET_LOG_INFO pass a
// table row's kind without testing it.
uint32_t idOf(const uint32_t* ids, uint32_t kind)
{
    return kind < PSW_IDS_WORDS ? ids[kind] : 0;
}

// Keeps C++ exceptions from leaving an entry point. The body's own result passes through
// unchanged; an exception is traced, recorded as an access error and turned into -1.
int guard(HCEInfo* info, const char* name, int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*),
          const char* mode, const unsigned int* para, unsigned int* data)
{
    // Without an API there is nowhere to trace or record to, so this case returns -1 silently.
    if (!info || !info->getAPI())
        return -1;
    const char* what = "unknown exception";
    try {
        return body(info, mode, para, data);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    // Reporting uses the same API that may just have thrown, so it has its own try block. If it
    // throws as well, the result is still -1.
    try {
        PSW_PRINT(info, "[%s] NG: ended by an exception: %s", name, what);
        api(info)->setHAPErr_s(info, __FILE__, __LINE__, HAP_HW_ACCESS_UE);
        info->setAPIRtnValue(-1);
    } catch (...) {
    }
    return -1;
}

void traceDebugFlags(HCEInfo* info)
{
    for (unsigned i = 0; i < 64; i += 4)
        PSW_PRINT(info, "[DEBUG_FLAGS] [%02d]:0x%08x [%02d]:0x%08x [%02d]:0x%08x [%02d]:0x%08x", i, debugWord(i), i + 1,
                  debugWord(i + 1), i + 2, debugWord(i + 2), i + 3, debugWord(i + 3));
}

// Copies the code out of a record that need not be terminated. The NUL must lie within the first
// 16 bytes, so 15 characters are the longest code accepted; an empty one is refused. out is
// cleared first and thus ends in a NUL.
bool recordCode(const uint8_t* record, char out[16])
{
    std::memset(out, 0, 16);
    const void* nul = std::memchr(record, 0, 16);
    if (nul == nullptr || record[0] == 0)
        return false;
    std::memcpy(out, record, static_cast<const uint8_t*>(nul) - record);
    return true;
}

const rasItem_t* rasItem(const char* code)
{
    for (const rasItem_t& r : rasItemTable) {
        // The extra byte terminates a table name that fills all 16 bytes, since the comparison
        // runs up to a NUL.
        char name[17] = {};
        std::memcpy(name, r.rasItemNum, 16);
        if (SUB_STRCMP(name, code) == 0)
            return &r;
    }
    return nullptr;
}

// Copies bytewise because the offset need not be aligned for a 32-bit load. The word is taken in
// the host's byte order.
uint32_t recordWord(const uint8_t* record, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

} // namespace pciesw

using namespace pciesw;

namespace {

// Command word bases of the ports the plug-in addresses (read, write);
// every other port has none.
struct PortBase {
    // Both members are zero in the empty table entries, and a zero read base is what marks a port
    // as unusable.
    uint32_t read, write;
};
// Indexed by port number; 0, 8, 9, 10 and 16 are filled. Each base is that of port 0 plus port
// times 0x8000: port 9 adds 0x48000 and gives 0x0404BC00. Read and write differ in the top byte,
// 04 against 03.
const PortBase kPortBase[17] = {
    {0x04003C00, 0x03003C00}, {}, {}, {}, {}, {}, {}, {}, {0x04043C00, 0x03043C00}, {0x0404BC00, 0x0304BC00},
    {0x04053C00, 0x03053C00}, {}, {}, {}, {}, {}, {0x04083C00, 0x03083C00},
};

bool portKnown(uint32_t port)
{
    // The range test must come first, as it keeps the index inside the 17 entries.
    return port <= 16 && kPortBase[port].read != 0;
}

// A port outside the table: no transfer, an argument error pair, result 2.
int badPort(HCEInfo* info, Component* unit, const char* name, uint32_t port)
{
    PSW_PRINT(info, "[%s] NG: port %u has no command word", name, port);
    ADD_ERR_INFO(info, unit, HAP_ARG_PARA_CEI, 0, port);
    return 2;
}

// Commands and data travel most significant byte first, whatever the host's order: 0x04003C00
// becomes 04 00 3C 00. wordOf is the inverse.
void bytesOf(uint32_t v, uint8_t* b)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t wordOf(const uint8_t* b)
{
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// One read attempt: the value, true on success; -1 in *autoReturn when the
// caller returns -1 at once.
bool readOnce(HCEInfo* info, Component* unit, const char* name, int attempt, uint32_t cmd, uint32_t port,
              uint32_t offset, uint8_t mode, uint32_t& value, bool& autoReturn)
{
    HAPAPIImpl* a = api(info);
    uint8_t c[4], d[4] = {};
    bytesOf(cmd, c);
    int rc;
    // In plain mode the four command bytes act as the register address of a single transfer. In
    // block mode the command word is itself data: it is written under 0xBA, and the answer is
    // fetched under 0xBD.
    if (mode == 0) {
        PSW_PRINT(info, "[%s] CNT:%02d CMD:0x%08x(PORT:%d OFFSET:0x%03x)", name, attempt, cmd, port, offset);
        rc = a->hapi_i2c_read(info, __FILE__, __LINE__, unit, 0, cmd, 4, d, 4, 0);
        // The assignment inside the condition is intended: it reports the automatic return to the
        // caller and tests it at once. This check follows each API call.
        if ((autoReturn = autoRtn(info)))
            return false;
    } else {
        PSW_PRINT(info, "[%s] CNT:%02d CMD:0x%08x WTDT:0x%02x%02x%02x%02x(PORT:%d OFFSET:0x%03x)", name, attempt,
                  0xBA000000u, c[0], c[1], c[2], c[3], port, offset);
        rc = a->hapi_i2c_write(info, __FILE__, __LINE__, unit, 0, 0xBA000000, 1, c, 4, mode);
        if ((autoReturn = autoRtn(info)))
            return false;
        // If the command was not accepted there is no answer to fetch; rc then stays nonzero and
        // the attempt fails below.
        if (rc == 0) {
            PSW_PRINT(info, "[%s] CNT:%02d CMD:0x%08x", name, attempt, 0xBD000000u);
            rc = a->hapi_i2c_read(info, __FILE__, __LINE__, unit, 0, 0xBD000000, 1, d, 4, mode);
            if ((autoReturn = autoRtn(info)))
                return false;
        }
    }
    // An ordinary failure leaves value untouched and autoReturn false, which tells readPhase to
    // try again.
    if (rc != 0)
        return false;
    value = wordOf(d);
    PSW_PRINT(info, "[%s] CNT:%02d RDDT:0x%08x", name, attempt, value);
    return true;
}

bool writeOnce(HCEInfo* info, Component* unit, const char* name, int attempt, uint32_t cmd, uint32_t port,
               uint32_t offset, uint8_t mode, uint32_t value, bool& autoReturn)
{
    HAPAPIImpl* a = api(info);
    uint8_t b[8];
    bytesOf(cmd, b);
    // Command and value share one buffer. Block mode sends all eight bytes in one transfer under
    // 0xBE; plain mode passes the command as the address and sends just the last four.
    bytesOf(value, b + 4);
    int rc;
    if (mode == 0) {
        PSW_PRINT(info, "[%s] CNT:%02d CMD:0x%08x(PORT:%d OFFSET:0x%03x) WTDT:0x%02x%02x%02x%02x", name, attempt, cmd,
                  port, offset, b[4], b[5], b[6], b[7]);
        rc = a->hapi_i2c_write(info, __FILE__, __LINE__, unit, 0, cmd, 4, b + 4, 4, 0);
    } else {
        PSW_PRINT(info, "[%s] CNT:%02d CMD:0x%08x WTDT:0x%02x%02x%02x%02x%02x%02x%02x%02x(PORT:%d OFFSET:0x%03x)", name,
                  attempt, 0xBE000000u, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], port, offset);
        rc = a->hapi_i2c_write(info, __FILE__, __LINE__, unit, 0, 0xBE000000, 1, b, 8, mode);
    }
    autoReturn = autoRtn(info);
    return !autoReturn && rc == 0;
}

// After a failed attempt: the controller's I2C history and 10 ms.
bool retryPause(HCEInfo* info)
{
    // False means an automatic return came up during the dump or the wait, and the caller must
    // leave with -1.
    api(info)->hapi_i2chistory_dump_rls(info, __FILE__, __LINE__);
    if (autoRtn(info))
        return false;
    api(info)->hapi_wait(info, __FILE__, __LINE__, 10);
    return !autoRtn(info);
}

constexpr int kAttempts = 8;

// Read phase shared by the read and the read-modify-write: the attempts
// that failed in *failures; 0 done, 2 failed, -1 automatic return.
int readPhase(HCEInfo* info, Component* unit, const char* name, uint32_t port, uint32_t offset, uint8_t mode,
              uint32_t& value, int& failures)
{
    uint32_t cmd = SUB_I2C_CMD_SW_RD(0, port, offset);
    // The caller's counter is the loop variable. Success at the third try leaves it at 2, and
    // result 2 leaves it at 8. The pause also follows the eighth failure, so a dead bus costs at
    // least 80 ms of waits.
    for (failures = 0; failures < kAttempts; ++failures) {
        bool ar = false;
        if (readOnce(info, unit, name, failures, cmd, port, offset, mode, value, ar))
            return 0;
        if (ar || !retryPause(info))
            return -1;
    }
    return 2;
}

int writePhase(HCEInfo* info, Component* unit, const char* name, uint32_t port, uint32_t offset, uint8_t mode,
               uint32_t value, int& failures)
{
    // Takes the same steps as readPhase with the write command. The value is sent again unchanged
    // at each attempt.
    uint32_t cmd = SUB_I2C_CMD_SW_WT(0, port, offset);
    for (failures = 0; failures < kAttempts; ++failures) {
        bool ar = false;
        if (writeOnce(info, unit, name, failures, cmd, port, offset, mode, value, ar))
            return 0;
        if (ar || !retryPause(info))
            return -1;
    }
    return 2;
}

// One byte register of the switch's expander, tried once.
int gpioAccess(HCEInfo* info, Component* unit, uint32_t reg, uint8_t* data, bool read)
{
    // Unlike the switch registers there is no retry: one failure is recorded, the bus history is
    // dumped, and the result is 2, or -1 on an automatic return.
    const char* name = read ? "GPIO_I2C_RD" : "GPIO_I2C_WT";
    HAPAPIImpl* a = api(info);
    int rc;
    if (read) {
        PSW_PRINT(info, "[%s] CMD:0x%08x", name, reg << 24);
        // The command is one byte long and is taken from the top of the word, so register 3 is
        // passed as 0x03000000.
        rc = a->hapi_i2c_read(info, __FILE__, __LINE__, unit, 0, reg << 24, 1, data, 1, 0);
    } else {
        PSW_PRINT(info, "[%s] CMD:0x%08x WTDT:0x%02x", name, reg << 24, *data);
        rc = a->hapi_i2c_write(info, __FILE__, __LINE__, unit, 0, reg << 24, 1, data, 1, 0);
    }
    if (autoRtn(info))
        return -1;
    if (rc == 0) {
        if (read)
            PSW_PRINT(info, "[%s] RDDT:0x%02x", name, *data);
        return 0;
    }
    ADD_ERR_INFO(info, unit, HAP_HW_ACCESS_UE, 0, 0);
    a->hapi_i2chistory_dump_rls(info, __FILE__, __LINE__);
    return autoRtn(info) ? -1 : 2;
}

} // namespace

extern "C" {

// The node does not enter the word: every node's switch is addressed by
// the port table alone.
uint32_t SUB_I2C_CMD_SW_RD(int, uint32_t port, uint32_t offset)
{
    // The low ten bits hold the register's word index. Offset 0xFC8 is word 0x3F2, so port 0 gives
    // 0x04003FF2. Bits of the offset above 0xFFF are dropped, and an unknown port gives 0.
    return portKnown(port) ? kPortBase[port].read | ((offset >> 2) & 0x3FF) : 0;
}

uint32_t SUB_I2C_CMD_SW_WT(int, uint32_t port, uint32_t offset)
{
    return portKnown(port) ? kPortBase[port].write | ((offset >> 2) & 0x3FF) : 0;
}

// Results: 0 for a clean read, 1 for one that needed retries, 2 for a failure, -1 for an automatic
// return. With 0 and 1 the data is valid, so callers test for results above 1. With 2 and -1 *data
// is not written.
int PCIESW_I2C_RD(HCEInfo* info, Component* unit, int, uint32_t port, uint32_t offset, uint32_t* data, uint8_t mode)
{
    static const char kName[] = "PCIESW_I2C_RD";
    if (!portKnown(port))
        return badPort(info, unit, kName, port);
    uint32_t value = 0;
    int failures = 0;
    int rc = readPhase(info, unit, kName, port, offset, mode, value, failures);
    if (rc < 0)
        return -1;
    if (rc == 2) {
        ADD_ERR_INFO(info, unit, HAP_HW_ACCESS_UE, 0, kAttempts);
        return 2;
    }
    *data = value;
    if (failures == 0)
        return 0;
    // A read that succeeded late still leaves a trace in the error record: the milder code, with
    // the number of failed attempts as its detail.
    ADD_ERR_INFO(info, unit, HAP_HW_ACCESS_CEI, 0, static_cast<uint32_t>(failures));
    return 1;
}

// Uses the same results as PCIESW_I2C_RD; with 1 the value did reach the switch, after retries.
int PCIESW_I2C_WT(HCEInfo* info, Component* unit, int, uint32_t port, uint32_t offset, uint32_t* data, uint8_t mode)
{
    static const char kName[] = "PCIESW_I2C_WT";
    if (!portKnown(port))
        return badPort(info, unit, kName, port);
    int failures = 0;
    int rc = writePhase(info, unit, kName, port, offset, mode, *data, failures);
    if (rc < 0)
        return -1;
    if (rc == 2) {
        ADD_ERR_INFO(info, unit, HAP_HW_ACCESS_UE, 0, kAttempts);
        return 2;
    }
    if (failures == 0)
        return 0;
    ADD_ERR_INFO(info, unit, HAP_HW_ACCESS_CEI, 0, static_cast<uint32_t>(failures));
    return 1;
}

// Reads, merges and writes, with a separate set of eight attempts for the reading and the writing.
// The second detail word holds the read failures in its upper half and the write failures in its
// lower half.
int PCIESW_I2C_RMW(HCEInfo* info, Component* unit, int, uint32_t port, uint32_t offset, uint32_t* data,
                   uint32_t mask, uint8_t mode)
{
    static const char kName[] = "PCIESW_I2C_RMW";
    if (!portKnown(port))
        return badPort(info, unit, kName, port);
    uint32_t value = 0;
    int r = 0, w = 0;
    int rc = readPhase(info, unit, kName, port, offset, mode, value, r);
    if (rc < 0)
        return -1;
    if (rc == 2) {
        // The read used up its attempts and no write was tried, so the detail is 0x00080000.
        ADD_ERR_INFO(info, unit, HAP_HW_ACCESS_UE, 0, static_cast<uint32_t>(kAttempts) << 16);
        return 2;
    }
    uint8_t b[4];
    bytesOf(value, b);
    PSW_PRINT(info, "[%s] CNT:%02d RDDT:0x%02x%02x%02x%02x", kName, r, b[0], b[1], b[2], b[3]);
    // Takes the bits under the mask from *data and the rest from the register: 0x023 read, with
    // data and mask 0x100, gives 0x123. *data then holds the merged word, and it does so before
    // the write is known to have worked.
    uint32_t next = (value & ~mask) | (*data & mask);
    *data = next;
    rc = writePhase(info, unit, kName, port, offset, mode, next, w);
    if (rc < 0)
        return -1;
    if (rc == 2) {
        // With one failed read before the eight failed writes, the detail is 0x00010008.
        ADD_ERR_INFO(info, unit, HAP_HW_ACCESS_UE, 0, (static_cast<uint32_t>(r) << 16) | kAttempts);
        return 2;
    }
    if (r == 0 && w == 0)
        return 0;
    ADD_ERR_INFO(info, unit, HAP_HW_ACCESS_CEI, 0, static_cast<uint32_t>(w) | static_cast<uint32_t>(r) << 16);
    return 1;
}

int GPIO_I2C_RD(HCEInfo* info, Component* unit, uint32_t reg, uint8_t* data)
{
    return gpioAccess(info, unit, reg, data, true);
}

int GPIO_I2C_WT(HCEInfo* info, Component* unit, uint32_t reg, uint8_t* data)
{
    return gpioAccess(info, unit, reg, data, false);
}

// Treats the details of the current error as a stack of word pairs. Each level of a failing call
// pushes its own pair, so the newest stands first and the deepest cause moves back.
void ADD_ERR_INFO(HCEInfo* info, Component* unit, uint32_t code, uint32_t detail0, uint32_t detail1)
{
    HAP_ERR_T e;
    std::memset(&e, 0, sizeof e);
    HAPAPIImpl* a = api(info);
    a->getHAPErr(info, &e);
    // Has to run downwards, so that each word is copied before its place is overwritten. The old
    // words 29 and 30 fall off the end.
    for (int i = 28; i >= 0; --i)
        e.detail[i + 2] = e.detail[i];
    // Code 0 pushes just a pair and keeps the code and units recorded by the deeper call. Outer
    // routines use it to add their level without hiding the cause.
    if (code != 0) {
        e.code = code;
        if (unit != nullptr)
            a->pushErrUnit(info, unit);
    }
    e.detail[0] = detail0;
    e.detail[1] = detail1;
    // Recording sets the API's return value; the routines' results carry
    // the outcome, so the value the caller tests stays as it was.
    int keep = info->getAPIRtnValue();
    a->setHAPErr(info, __FILE__, __LINE__, &e);
    info->setAPIRtnValue(keep);
}

} // extern "C"

// ---- configuration space through the I/O controller ------------------------------

namespace {

// Builds the eight address bytes, most significant first: the function's 4096-byte page in the
// window, rounded down to eight bytes, under a select byte for the half meant. bdf 0 with offset
// 0x34 gives F0 00 00 00 30 00 00 30.
void addressBlock(uint32_t bdf, uint32_t offset, uint8_t* block)
{
    uint64_t v = (static_cast<uint64_t>((offset & 4) ? 0xF0 : 0x0F) << 56) |
                 (0x30000000ull + static_cast<uint64_t>(bdf) * 4096 + (offset & ~7u));
    for (int i = 0; i < 8; ++i)
        block[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

void printBlock(HCEInfo* info, const char* name, uint32_t cmd, const uint8_t* b)
{
    PSW_PRINT(info, "[%s] CMD:0x%08x WTDT:0x%02x%02x%02x%02x%02x%02x%02x%02x", name, cmd, b[0], b[1], b[2], b[3], b[4],
              b[5], b[6], b[7]);
}

// Accesses through the window are tried once. The error names the I/O controller and not the
// switch.
int pesmuFail(HCEInfo* info, Component* ioc)
{
    ADD_ERR_INFO(info, ioc, HAP_HW_ACCESS_UE, 0, 0);
    api(info)->hapi_i2chistory_dump_rls(info, __FILE__, __LINE__);
    return autoRtn(info) ? -1 : 2;
}

// The function's replay image: 4096 bytes, zero beyond a short file's end.
// False when the image is missing or cannot be read.
bool readImage(uint32_t bdf, uint8_t* image)
{
    char name[32];
    // Function 0x0100 is read from cfg.0100.bin, looked up below the platform's root path.
    snprintf(name, sizeof name, "/dvt/cfg.%04x.bin", bdf & 0xFFFF);
    std::memset(image, 0, 4096);
    int fd = open(sp::platform::rootPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t got = 0;
    bool ok = true;
    // read may deliver less than was asked for, so the loop goes on until the page is full or the
    // file ends. The clearing above supplies the zeros after a short file.
    while (got < 4096) {
        ssize_t n = ::read(fd, image + got, 4096 - got);
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    return ok;
}

} // namespace

extern "C" {

// Needs two transfers in this order: the address block under 0xA0000000, then the data block under
// 0xC0000000. In replay mode both are traced and neither is sent, and the result is 0.
int PESMU_INDIRECT_WT(HCEInfo* info, Component* ioc, uint32_t bdf, uint32_t offset, uint32_t* data, uint8_t option,
                      bool replay)
{
    static const char kName[] = "PESMU_INDIRECT_WT";
    PSW_PRINT(info, "[%s] bdf:0x%04x offset:0x%08x", kName, bdf, offset);
    uint8_t block[8];
    addressBlock(bdf, offset, block);
    printBlock(info, kName, 0xA0000000, block);
    HAPAPIImpl* a = api(info);
    if (!replay) {
        int rc = a->hapi_i2c_write(info, __FILE__, __LINE__, ioc, 0, 0xA0000000, 1, block, 8, option);
        if (autoRtn(info))
            return -1;
        if (rc != 0)
            return pesmuFail(info, ioc);
    }
    // Puts the value into the half chosen by bit 2 of the offset, the same bit that set the select
    // byte. The other four bytes still hold parts of the address block.
    bytesOf(*data, block + ((offset & 4) ? 0 : 4));
    printBlock(info, kName, 0xC0000000, block);
    if (replay)
        return 0;
    int rc = a->hapi_i2c_write(info, __FILE__, __LINE__, ioc, 0, 0xC0000000, 1, block, 8, option);
    if (autoRtn(info))
        return -1;
    return rc != 0 ? pesmuFail(info, ioc) : 0;
}

// Returns 0, 2 or -1 but not 1, as there are no retries. *data is written just on success.
int PESMU_INDIRECT_RD(HCEInfo* info, Component* ioc, uint32_t bdf, uint32_t offset, uint32_t* data, uint8_t option,
                      bool replay)
{
    static const char kName[] = "PESMU_INDIRECT_RD";
    PSW_PRINT(info, "[%s] bdf:0x%04x offset:0x%08x", kName, bdf, offset);
    uint8_t block[8];
    addressBlock(bdf, offset, block);
    printBlock(info, kName, 0xA0000000, block);
    uint8_t rx[8] = {};
    HAPAPIImpl* a = api(info);
    if (!replay) {
        int rc = a->hapi_i2c_write(info, __FILE__, __LINE__, ioc, 0, 0xA0000000, 1, block, 8, option);
        if (autoRtn(info))
            return -1;
        if (rc != 0)
            return pesmuFail(info, ioc);
        PSW_PRINT(info, "[%s] CMD:0x%08x", kName, 0xC0000000u);
        rc = a->hapi_i2c_read(info, __FILE__, __LINE__, ioc, 0, 0xC0000000, 1, rx, 8, option);
        if (autoRtn(info))
            return -1;
        if (rc != 0)
            return pesmuFail(info, ioc);
    } else {
        PSW_PRINT(info, "[%s] CMD:0x%08x", kName, 0xC0000000u);
        // One page per thread keeps 4 KB off the stack without sharing it between threads. The
        // image is read again for each access.
        static thread_local uint8_t image[4096];
        if (!readImage(bdf, image)) {
            // Nothing to read from: an access error, no data.
            PSW_PRINT(info, "[%s] NG: no replay image of bdf 0x%04x", kName, bdf & 0xFFFF);
            ADD_ERR_INFO(info, ioc, HAP_HW_ACCESS_UE, 0, 0);
            return 2;
        }
        // Turns eight image bytes around into the order the controller delivers. For offset 0x34
        // the first four bytes come from 0x37 down to 0x34, so wordOf yields the little-endian
        // register value.
        uint32_t base = offset & 0xFF8;
        for (int i = 0; i < 8; ++i)
            rx[i] = image[base + 7 - i];
    }
    PSW_PRINT(info, "[%s] RDDT:0x%02x%02x%02x%02x%02x%02x%02x%02x", kName, rx[0], rx[1], rx[2], rx[3], rx[4], rx[5],
              rx[6], rx[7]);
    *data = wordOf(rx + ((offset & 4) ? 0 : 4));
    PSW_PRINT(info, "[%s] RDDT(selected):0x%08x", kName, *data);
    return 0;
}

// Walks the function's two capability lists: the classic one for PCI Express, the extended one for
// error reporting. An offset left at 0 with result 0 means the list ended without that entry. A
// failed or zero read gives 2 and pushes one more detail pair.
int GET_CAPABILITY_OFFSET(HCEInfo* info, Component* ioc, uint32_t bdf, uint32_t* capOffset, uint32_t* extOffset,
                          bool replay)
{
    *capOffset = 0;
    *extOffset = 0;
    uint32_t v = 0;
    auto fail = [&]() {
        ADD_ERR_INFO(info, ioc, 0, 0, 0);
        return 2;
    };
    // Register 0x34 holds the pointer to the first classic capability in its low byte.
    int rc = PESMU_INDIRECT_RD(info, ioc, bdf, 0x34, &v, 3, replay);
    if (rc < 0)
        return -1;
    if (rc == 2 || v == 0)
        return fail();
    uint32_t p = v & 0xFF;
    // A chain that points back into itself would never end. 256 bytes hold at most 64 word-aligned
    // entries, so the limit cuts off no valid list.
    for (int step = 0; step < 64; ++step) {
        rc = PESMU_INDIRECT_RD(info, ioc, bdf, p, &v, 3, replay);
        if (rc < 0)
            return -1;
        if (rc == 2 || v == 0)
            return fail();
        // Capability 0x10 is PCI Express. The next pointer is in the second byte: header
        // 0x00027005 is another capability and leads on to 0x70.
        if ((v & 0xFF) == 0x10) {
            *capOffset = p;
            break;
        }
        p = (v >> 8) & 0xFF;
        if (p == 0)
            break;
    }
    // The extended list starts at the fixed offset 0x100, and it is searched even if the classic
    // one had no match.
    p = 0x100;
    // The same guard against a closed chain, for the 1024 words of the full page.
    for (int step = 0; step < 1024; ++step) {
        rc = PESMU_INDIRECT_RD(info, ioc, bdf, p, &v, 3, replay);
        if (rc < 0)
            return -1;
        if (rc == 2 || v == 0)
            return fail();
        // Extended capability 1 is Advanced Error Reporting. Here the identifier takes 16 bits and
        // the next offset the top 12: header 0x14810003 leads on to 0x148.
        if ((v & 0xFFFF) == 1) {
            *extOffset = p;
            return 0;
        }
        p = v >> 20;
        if (p == 0)
            return 0;
    }
    return 0;
}

int GET_VENDEV_ID(HCEInfo* info, Component* ioc, Component* pciesw, int node, uint32_t* record, uint8_t mode,
                  bool replay)
{
    static const char kName[] = "GET_VENDEV_ID";
    uint32_t v = 0;
    int rc = PESMU_INDIRECT_RD(info, ioc, 0, 0, &v, 3, replay);
    if (rc < 0)
        return -1;
    // All ones stand for a device that did not answer. The function goes on after such a failure
    // and still returns 0, so callers must look at the words, not the result.
    record[FRUE_CPU] = rc == 0 ? v : 0xFFFFFFFF;
    rc = PCIESW_I2C_RD(info, pciesw, node, 0, 0, &v, mode);
    if (rc < 0)
        return -1;
    // Result 1 is accepted here: the value arrived after retries.
    record[FRUE_PCIESW] = rc < 2 ? v : 0xFFFFFFFF;
    const struct {
        uint32_t port, word;
    } below[] = {{8, FRUE_SSD}, {9, FRUE_GBE}, {16, FRUE_PCIECARD}};
    for (const auto& b : below) {
        // Set before the accesses, so that both ways of failing below leave the mark in place.
        record[b.word] = 0xFFFFFFFF;
        uint32_t bus = 0;
        // Register 0x18 of a downstream port holds its bus numbers, the secondary one in the
        // second byte. Masked with 0xFF00 it is already the address of device 0, function 0 on
        // that bus: 0x00060601 gives 0x0600.
        rc = PCIESW_I2C_RD(info, pciesw, node, b.port, 0x18, &bus, mode);
        if (rc < 0)
            return -1;
        if (rc > 1)
            continue;
        rc = PESMU_INDIRECT_RD(info, ioc, bus & 0xFF00, 0, &v, 3, replay);
        if (rc < 0)
            return -1;
        if (rc == 0)
            record[b.word] = v;
    }
    PSW_PRINT(info, "[%s] CPU:0x%08x", kName, record[FRUE_CPU]);
    PSW_PRINT(info, "[%s] PCIESW:0x%08x", kName, record[FRUE_PCIESW]);
    PSW_PRINT(info, "[%s] GBE:0x%08x", kName, record[FRUE_GBE]);
    PSW_PRINT(info, "[%s] SSD:0x%08x", kName, record[FRUE_SSD]);
    PSW_PRINT(info, "[%s] PCIECARD:0x%08x", kName, record[FRUE_PCIECARD]);
    return 0;
}

// ---- equalisation ------------------------------------------------------------------

int EQTAB_OPEN(HCEInfo* info, Component* sw, int node, uint8_t mode)
{
    // Prepares the switch for the equalisation reads. GET_COEF_STS and GET_ATTBST both call it
    // before their first lane.
    for (uint32_t port : {0u, 8u}) {
        for (uint32_t q = 0; q < 4; ++q) {
            // The four values are 0x800B00, 0xA00B00, 0xC00B00 and 0xE00B00, one for each value of
            // the two-bit field at bit 21.
            uint32_t v = (q << 21) | 0x800B00;
            int rc = PCIESW_I2C_WT(info, sw, node, port, 0xBFC, &v, mode);
            if (rc < 0)
                return -1;
            if (rc > 1) {
                ADD_ERR_INFO(info, sw, 0, 0, 0);
                return rc;
            }
        }
    }
    // Sets just bit 8 of register 0x350; the read-modify-write keeps the rest.
    uint32_t v = 0x100;
    int rc = PCIESW_I2C_RMW(info, sw, node, 0, 0x350, &v, 0x100, mode);
    if (rc < 0)
        return -1;
    if (rc > 1) {
        ADD_ERR_INFO(info, sw, 0, 0, 0);
        return rc;
    }
    return 0;
}

// Each of the six arrays needs 16 entries, one per lane. A failure returns midway, with the lanes
// before it already filled in.
int GET_COEF_STS(HCEInfo* info, Component* sw, int node, uint32_t port, uint8_t* nearPre, uint8_t* nearMain,
                 uint8_t* nearPost, uint8_t* farPre, uint8_t* farMain, uint8_t* farPost, uint8_t mode)
{
    int rc = EQTAB_OPEN(info, sw, node, mode);
    if (rc < 0)
        return -1;
    if (rc > 1) {
        ADD_ERR_INFO(info, sw, 0, 0, 0);
        return rc;
    }
    for (uint32_t lane = 0; lane < 16; ++lane) {
        for (int side = 0; side < 2; ++side) {
            // The lane sits in the top four bits and the far side in bit 24, so lane 5 far is
            // 0x51000000. The answer holds three six-bit values, in the order pre, main, post, at
            // bits 0, 8 and 16.
            uint32_t sel = (lane << 28) | (side ? 0x1000000u : 0u), v = 0;
            // Selector and answer share register 0xBBC, so the read has to follow its own write
            // directly.
            rc = PCIESW_I2C_WT(info, sw, node, port, 0xBBC, &sel, mode);
            if (rc >= 0 && rc <= 1)
                rc = PCIESW_I2C_RD(info, sw, node, port, 0xBBC, &v, mode);
            if (rc < 0)
                return -1;
            if (rc > 1) {
                ADD_ERR_INFO(info, sw, 0, 0, 0);
                return rc;
            }
            (side ? farPre : nearPre)[lane] = static_cast<uint8_t>(v & 0x3F);
            (side ? farMain : nearMain)[lane] = static_cast<uint8_t>((v >> 8) & 0x3F);
            (side ? farPost : nearPost)[lane] = static_cast<uint8_t>((v >> 16) & 0x3F);
        }
    }
    return 0;
}

int GET_ATTBST(HCEInfo* info, Component* sw, int node, uint32_t port, uint8_t* att, uint8_t* bst, uint8_t mode)
{
    int rc = EQTAB_OPEN(info, sw, node, mode);
    if (rc < 0)
        return -1;
    if (rc > 1) {
        ADD_ERR_INFO(info, sw, 0, 0, 0);
        return rc;
    }
    for (uint32_t lane = 0; lane < 16; ++lane) {
        // Lanes are addressed as four groups of four. Lane 6 is the third of group 1: s is 7 and q
        // is 0x200000.
        uint32_t s = 2 * (lane & 3) + 3, q = (lane >> 2) << 21;
        for (int boost = 0; boost < 2; ++boost) {
            // For lane 6 this gives 0x7A for the attenuation and 0x71 for the boost. The byte is
            // repeated in all four positions, as in 0x7A7A7A7A.
            uint32_t b = (s << 4) | (boost ? 0x1 : 0xA);
            uint32_t sel = b | b << 8 | b << 16 | b << 24, pick = q | 0xF000, v = 0;
            // Three steps per value: the selector into 0x4DC, the group into 0xBFC, then the
            // answer out of 0xBFC. A step runs just if the one before gave 0 or 1.
            rc = PCIESW_I2C_WT(info, sw, node, port, 0x4DC, &sel, mode);
            if (rc >= 0 && rc <= 1)
                rc = PCIESW_I2C_WT(info, sw, node, port, 0xBFC, &pick, mode);
            if (rc >= 0 && rc <= 1)
                rc = PCIESW_I2C_RD(info, sw, node, port, 0xBFC, &v, mode);
            if (rc < 0)
                return -1;
            if (rc > 1) {
                ADD_ERR_INFO(info, sw, 0, 0, 0);
                return rc;
            }
            // The same answer register holds the boost in bits 0 to 3 and the attenuation in bits
            // 4 to 7, depending on the selector.
            if (boost)
                bst[lane] = static_cast<uint8_t>(v & 0xF);
            else
                att[lane] = static_cast<uint8_t>((v >> 4) & 0xF);
        }
    }
    return 0;
}

} // extern "C"

// ---- error records -----------------------------------------------------------------

const rasItem_t rasItemTable[PSW_RAS_ITEMS] = {
    {"IOC_O_MSGC_BPE", 1, 0, 4, 22},   {"IOC_O_MSGU_BPE", 2, 0, 4, 22},   {"IOC_O_MSGC_BSWu", 1, 2, 4, 22},
    {"IOC_O_MSGU_BSWu", 2, 2, 4, 22},  {"IOC_O_MSGC_BSWd", 1, 2, 22, 61}, {"IOC_O_MSGU_BSWd", 2, 2, 22, 61},
    {"IOC_O_MSGC_Bssd", 1, 4, 26, 22}, {"IOC_O_MSGU_Bssd", 2, 4, 26, 22}, {"IOC_O_MSGC_Bgbe", 1, 3, 34, 22},
    {"IOC_O_MSGU_Bgbe", 2, 3, 34, 22}, {"IOC_O_MSGC_Bpci", 1, 5, 23, 22}, {"IOC_O_MSGU_Bpci", 2, 5, 23, 22},
    {"IOC_OS_GbE10", 3, 3, 34, 61},    {"IOC_OS_GbE100", 3, 3, 34, 61},   {"IOC_OS_GbE1G", 3, 3, 34, 61},
    {"IOC_O_MSIDn_Gib", 3, 7, 59, 23}, {"IOC_IBDnU", 4, 7, 59, 23},       {"IOC_O_MSIUp_Gib", 3, 7, 59, 23},
    {"IOC_IBUpC", 3, 7, 59, 23},       {"IOC_IBUpUxpC", 3, 7, 59, 23},    {"IOC_IBUpUxpU", 4, 7, 59, 23},
    {"IOC_O_MSI_PE", 4, 1, 4, 61},     {"IOC_O_MSIU_Bssd", 4, 4, 26, 61}, {"IOC_O_MSIU_Bgbe", 4, 3, 34, 61},
    {"IOC_O_MSIU_Gib", 4, 7, 23, 61},  {"IOC_O_UNDEF_B", 6, 8, 22, 61},   {"IOC_AS_SPD_B", 0, 1, 4, 22},
    {"IOC_AS_SPDS_B_c", 0, 1, 4, 22},  {"IOC_AS_SPDS_B_f", 0, 1, 4, 22},  {"IOC_AS_SPDF_B", 0, 1, 4, 22},
    {"IOC_AS_SPDQ_B", 0, 1, 4, 22},    {"IOC_AS_FATAL", 0, 1, 4, 61},     {"IOC_AS_MAJOR", 0, 1, 4, 61},
    {"IOC_AS_IOMAJ_B", 0, 1, 4, 22},   {"IOC_AS_MINOR_c", 0, 1, 4, 61},   {"IOC_AS_MINOR_f", 0, 1, 4, 61},
    {"IOC_AS_MINORQ", 0, 1, 4, 61},    {"IOC_AS_EQ_B_c", 0, 1, 4, 22},    {"IOC_AS_EQ_B_f", 0, 1, 4, 22},
    {"IOC_AS_EQQ_B", 0, 1, 4, 22},     {"IOC_AS_PCIUE_B", 0, 1, 4, 22},   {"IOC_AS_PCICE_B", 0, 1, 4, 22},
    {"IOC_AS_PCICEQ_B", 0, 1, 4, 22},  {"IOC_BPE_FNF_12", 2, 0, 4, 22},   {"IOC_BPE_FNF_g1", 2, 0, 34, 4},
    {"IOC_BPE_FNF_s1", 2, 0, 26, 4},   {"IOC_BPE_COR_12", 1, 0, 4, 22},   {"IOC_BPE_FNF_p1", 2, 0, 23, 4},
    {"IOC_PE_COR_1", 1, 0, 4, 61},     {"IOC_PBG_dMAJOR", 4, 1, 4, 61},   {"IOC_PBG_dMINOR", 3, 1, 4, 61},
    {"IOC_BSWu_FNF_12", 2, 2, 4, 22},  {"IOC_BSWu_POI_12", 2, 2, 4, 22},  {"IOC_BSWu_COR_12", 1, 2, 4, 22},
    {"IOC_BSWu_dUE_2", 2, 2, 22, 61},  {"IOC_BSWs_dUE_2", 4, 2, 22, 61},  {"IOC_BSWg_FNF_g2", 2, 2, 34, 22},
    {"IOC_BSWg_POI_g2", 2, 2, 34, 22}, {"IOC_BSWg_COR_g2", 1, 2, 34, 22}, {"IOC_BSWg_COR_2", 3, 2, 22, 61},
    {"IOC_BSWg_dUE_2", 4, 2, 22, 61},  {"IOC_BSWs_FNF_s2", 2, 2, 26, 22}, {"IOC_BSWs_POI_s2", 2, 2, 26, 22},
    {"IOC_BSWs_COR_s2", 1, 2, 26, 22}, {"IOC_BSWs_COR_2", 3, 2, 22, 61},  {"IOC_BSWp_FNF_p2", 2, 2, 23, 22},
    {"IOC_BSWp_POI_p2", 2, 2, 23, 22}, {"IOC_BSWp_FNF_2", 2, 2, 22, 61},  {"IOC_BSWp_COR_p2", 1, 2, 23, 22},
    {"IOC_BSWp_COR_2", 1, 2, 22, 61},  {"IOC_Bgbe_FNF_g2", 2, 3, 34, 22}, {"IOC_Bgbe_FNF_1g", 2, 3, 4, 34},
    {"IOC_Bgbe_POI_1g", 2, 3, 4, 34},  {"IOC_Bgbe_COR_g2", 1, 3, 34, 22}, {"IOC_Bssd_FNF_s2", 2, 4, 26, 22},
    {"IOC_Bssd_FNF_1s", 2, 4, 4, 26},  {"IOC_Bssd_POI_1s", 2, 4, 4, 26},  {"IOC_Bssd_COR_s2", 1, 4, 26, 22},
    {"IOC_Bpci_FNF_1p", 2, 5, 4, 23},  {"IOC_Bpci_FNF_ps", 2, 5, 23, 22}, {"IOC_Bpci_POI_1p", 2, 5, 4, 23},
    {"IOC_Bpci_FNF_p", 2, 5, 23, 61},  {"IOC_Bpci_COR_p2", 1, 5, 23, 22}, {"IOC_Bpci_COR_p", 1, 5, 23, 61},
    {"IOC_Bgbe_dUE_g", 4, 3, 34, 61},  {"IOC_Bssd_dUE_s", 4, 4, 26, 61},  {"IOC_Bpci_dUE_p", 4, 7, 23, 61},
    {"IOC_IPMI_ERR", 6, 8, 38, 61},    {"IOC_AS_SPDN_B", 0, 1, 4, 22},    {"IOC_IBUpE", 3, 7, 59, 23},
    {"IOC_IBDnC", 3, 7, 59, 23},       {"IOC_BSWu_COR_2", 1, 2, 22, 61},  {"IOC_Bssd_COR_2", 1, 4, 26, 61},
    {"IOC_Bgbe_COR_2", 1, 3, 34, 61},  {"IOC_Bssd_FNF_2", 2, 4, 26, 61},  {"IOC_Bgbe_FNF_2", 2, 3, 34, 61},
};

extern "C" {

// Compares as unsigned bytes, like strcmp: 0 for equal strings, otherwise the sign of the first
// difference. Both strings must be terminated.
int SUB_STRCMP(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

void SUB_SET_LOG_INFO_POS(uint8_t* pos, int node, uint32_t kind)
{
    // Leaves the field alone for a part that does not exist. SUB_SET_LOG_INFO clears all six bytes
    // beforehand, so such a field ends up as zeros.
    if (kind == FRUE_NONE)
        return;
    // Two nodes share the first value. Node 5 gives 2, then 0x01 for its CPU, 0x10 for the switch
    // and the parts behind it, or the plain 5 for the node itself.
    pos[0] = static_cast<uint8_t>(node >> 1);
    switch (kind) {
    case FRUE_CPU:
        pos[1] = static_cast<uint8_t>(node & 1);
        break;
    case FRUE_PCIESW:
    case FRUE_PCIECARD:
    case FRUE_SSD:
    case FRUE_GBE:
    case FRUE_CARDLINK:
        pos[1] = static_cast<uint8_t>((node & 1) << 4);
        break;
    case FRUE_NODE:
        pos[1] = static_cast<uint8_t>(node);
        break;
    default:
        break;
    }
}

// Fills in the code, both positions and the latch words of a record. It also changes the caller's
// latch array, whose word 1 receives the identifier of the row's first part.
void SUB_SET_LOG_INFO(uint8_t* record, int node, const char* rasCode, uint32_t* latch, const uint32_t* ids)
{
    // Up to 16 bytes of the code; after its NUL the field is zero-filled.
    char code[17] = {};
    std::strncpy(code, rasCode, 16);
    std::memcpy(record + PSW_RECORD_RAS, code, 16);
    const rasItem_t* row = rasItem(code);
    // A code without a table row is replaced by IOC_IPMI_ERR, which is in the table, so row is not
    // null from here on. The clearing supplies the zeros after its 12 characters.
    if (row == nullptr) {
        std::memset(record + PSW_RECORD_RAS, 0, 16);
        std::memcpy(record + PSW_RECORD_RAS, "IOC_IPMI_ERR", 12);
        row = rasItem("IOC_IPMI_ERR");
    }
    std::memset(record + PSW_RECORD_POS1, 0, 6);
    SUB_SET_LOG_INFO_POS(record + PSW_RECORD_POS1, node, row->part1Kind);
    std::memset(record + PSW_RECORD_POS2, 0, 6);
    SUB_SET_LOG_INFO_POS(record + PSW_RECORD_POS2, node, row->part2Kind);
    // Must precede the copy below, which takes all eight latch words into the record.
    latch[1] = idOf(ids, row->part1Kind);
    std::memcpy(record + PSW_RECORD_LATCH, latch, 32);
}

void SUB_SET_LOG_INFO_IORASDETAIL(uint8_t* dest, const uint32_t* words)
{
    std::memcpy(dest, words, 16);
}

void DUMP_ERR_LOG(HCEInfo* info, const uint8_t* r)
{
    static const char* const kHeads[6] = {
        "           : ---------------------RASNo---------------------",
        "           : ----- -BDF- ------POS1------- ------POS2-------",
        "           : --LATCH0--- --LATCH1--- --LATCH2--- --LATCH3---",
        "           : --LATCH4--- --LATCH5--- --LATCH6--- --LATCH7---",
        "           : --------------------DETAIL---------------------",
        "           : -----------------IORAS DETAIL------------------",
    };
    // Prints 128 bytes in rows of 16, so the record must be at least that long. The last two rows
    // have no heading, and the first is printed once more as characters.
    for (int row = 0; row < 8; ++row) {
        const uint8_t* b = r + 16 * row;
        if (row < 6)
            PSW_PRINT(info, "%s", kHeads[row]);
        PSW_PRINT(info,
                  "[%3d]-[%3d]: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x",
                  16 * row, 16 * row + 15, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                  b[12], b[13], b[14], b[15]);
        if (row == 0)
            PSW_PRINT(info, "           : %c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c", b[0], b[1], b[2], b[3], b[4], b[5], b[6],
                      b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
}

} // extern "C"

namespace pciesw {

// Finds the node, its switch and, through the CPU, its I/O controller, and insists on exactly one
// of each. *stopped tells the caller whether a polling stop was issued, which it then has to undo
// even if the result is false.
bool errorUnits(HCEInfo* info, const char* name, ErrUnits& u, bool stopEarly, bool* stopped)
{
    *stopped = false;
    Units nodes, sws, cpus, iocs;
    int count = target(info, "NODE", nodes);
    PSW_PRINT(info, "[%s] nodeCount:%d", name, count);
    if (count != 1) {
        // Names the first unit found, if there is one. With an empty list the null pointer keeps
        // ADD_ERR_INFO from pushing a unit.
        ADD_ERR_INFO(info, nodes.empty() ? nullptr : nodes[0], HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return false;
    }
    u.node = nodes[0];
    u.n = u.node->getNo();
    PSW_PRINT(info, "[%s] nodeIndex:%d", name, u.n);
    if (u.n < 0) {
        ADD_ERR_INFO(info, u.node, HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(u.n));
        return false;
    }
    // The early stop comes after the node is known but before the other lookups, so u.node is
    // valid for a restart if one of those fails.
    if (stopEarly) {
        PSW_POLLING_STOP(info, u.node);
        *stopped = true;
    }
    count = units(info, "PCIESW", u.node, sws);
    PSW_PRINT(info, "[%s] pcieswCount:%d", name, count);
    if (count != 1) {
        ADD_ERR_INFO(info, u.node, HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return false;
    }
    u.sw = sws[0];
    count = units(info, "CPU", u.node, cpus);
    PSW_PRINT(info, "[%s] cpuCount:%d", name, count);
    if (count != 1) {
        ADD_ERR_INFO(info, cpus.empty() ? u.node : cpus[0], HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return false;
    }
    count = units(info, "IOC", cpus[0], iocs);
    PSW_PRINT(info, "[%s] iocCount:%d", name, count);
    if (count != 1) {
        ADD_ERR_INFO(info, iocs.empty() ? cpus[0] : iocs[0], HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return false;
    }
    u.ioc = iocs[0];
    // The late stop waits until all units are found, so a failed lookup leaves the polling
    // untouched.
    if (!stopEarly) {
        PSW_POLLING_STOP(info, u.node);
        *stopped = true;
    }
    return true;
}

// Units 1 and 11 are the ones that count; if both are present the later in the list wins. The
// result is null if neither is there.
Component* expanderOf(const Units& gpio)
{
    Component* e = nullptr;
    for (Component* g : gpio) {
        int no = g->getNo();
        if (no == 1 || no == 11)
            e = g;
    }
    return e;
}

} // namespace pciesw

namespace pciesw {

// Common start of the equalisation entries. para must hold two words, the second of which selects
// the transfer mode: 0 for SMBus, anything else for plain. Unit mismatches return -1 without
// recording an error here.
int eqStart(HCEInfo* info, const char* name, const char* mode, const unsigned int* para, unsigned int* data,
            Component*& sw, int& n, uint8_t& tm)
{
    api(info)->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 2 * 4, data, 0, mode);
    tm = para[1] == 0 ? PSW_MODE_SMBUS : PSW_MODE_PLAIN;
    Units nodes, sws;
    int count = target(info, "NODE", nodes);
    if (count < 0)
        return -1;
    PSW_PRINT(info, "[%s] nodeCount:%d", name, count);
    if (count != 1)
        return -1;
    n = nodes[0]->getNo();
    PSW_PRINT(info, "[%s] nodeIndex:%d", name, n);
    // Clearing bit 3 folds node 10 onto node 2, so these two pass and the others are refused.
    if (n < 0 || (n & ~8) != 2)
        return -1;
    count = units(info, "PCIESW", nodes[0], sws);
    if (count < 0)
        return -1;
    PSW_PRINT(info, "[%s] pcieswCount:%d", name, count);
    if (count != 1)
        return -1;
    sw = sws[0];
    return 0;
}

// Derives an entry's result from the recorded error, because ADD_ERR_INFO puts the API's return
// value back. A nonzero code of either kind counts, including that of an access which succeeded on
// a retry.
int recordedResult(HCEInfo* info)
{
    HAP_ERR_T e;
    std::memset(&e, 0, sizeof e);
    api(info)->getHAPErr(info, &e);
    return e.code != 0 ? -1 : 0;
}

} // namespace pciesw

namespace pciesw {

// Like errorUnits it resolves the node and its switch, but it records no error of its own and does
// not touch the polling. sw is set just on success.
int serviceUnits(HCEInfo* info, const char* name, Component*& sw, int& n, bool oneSwitch, Units* nodesOut)
{
    Units nodes, sws;
    int count = target(info, "NODE", nodes);
    if (count < 0)
        return -1;
    PSW_PRINT(info, "[%s] nodeCount:%d", name, count);
    if (count != 1)
        return -1;
    n = nodes[0]->getNo();
    PSW_PRINT(info, "[%s] nodeIndex:%d", name, n);
    if (n < 0)
        return -1;
    count = units(info, "PCIESW", nodes[0], sws);
    if (count < 0)
        return -1;
    PSW_PRINT(info, "[%s] pcieswCount:%d", name, count);
    // Without a switch there is nothing to address.
    if (count < 1 || (oneSwitch && count != 1))
        return -1;
    sw = sws[0];
    // The node list is optional; callers that do not need it pass null.
    if (nodesOut)
        *nodesOut = nodes;
    return 0;
}

} // namespace pciesw

namespace pciesw {

// A true result means the polling is stopped, even with codeOk false, so the caller has to finish
// through errEntryEnd. On false the polling has already been restarted where it was stopped.
bool errEntryStart(HCEInfo* info, const char* name, const char* mode, unsigned int* data, bool stopEarly,
                   bool tracePort, ErrStart& s)
{
    HAPAPIImpl* a = api(info);
    a->hapi_trace_hap_arg(info, __FILE__, __LINE__, nullptr, 0, data, static_cast<unsigned>(PSW_RECORD_BYTES), mode);
    // With the automatic return off, a failing access does not cut the entry short between
    // stopping and restarting the polling.
    a->setAutoErrRtn(info, 0);
    // The record is the caller's data buffer itself, so what SUB_SET_LOG_INFO writes later goes
    // straight into the result.
    s.record = reinterpret_cast<uint8_t*>(data);
    DUMP_ERR_LOG(info, s.record);
    bool stopped = false;
    if (!errorUnits(info, name, s.u, stopEarly, &stopped)) {
        if (stopped)
            PSW_POLLING_RESTART(info, s.u.node);
        return false;
    }
    traceDebugFlags(info);
    s.codeOk = recordCode(s.record, s.code);
    // Without a usable code the address, port and table row are not filled in here, so codeOk must
    // be tested before they are used.
    if (!s.codeOk)
        return true;
    // The low byte comes first in the record: bytes 40 01 give bdf 0x0140. The port is the device
    // number in the low byte's upper five bits, here 0x40 >> 3 = 8.
    s.bdf = static_cast<uint32_t>(s.record[PSW_RECORD_BDF + 1]) << 8 | s.record[PSW_RECORD_BDF];
    s.port = s.record[PSW_RECORD_BDF] >> 3;
    PSW_PRINT(info, "[%s] rasItemNum:%s", name, s.code);
    PSW_PRINT(info, "[%s] bdf:%04x", name, s.bdf);
    if (tracePort)
        PSW_PRINT(info, "[%s] portIndex:%d", name, s.port);
    // Null for a code that is not in the table; the traces below then show device 0 and type 1.
    s.item = rasItem(s.code);
    PSW_PRINT(info, "[%s] targetDevice:%d", name, s.item ? s.item->targetDevice : 0);
    PSW_PRINT(info, "[%s] errType:%d", name, s.item ? s.item->errType : 1);
    return true;
}

// Closes what errEntryStart opened. A null code leaves the record as it came in. The dump comes
// last so that the trace shows the final record, and the result is 0.
int errEntryEnd(HCEInfo* info, ErrStart& s, const char* code, uint32_t* latch, const uint32_t* ids)
{
    if (code != nullptr)
        SUB_SET_LOG_INFO(s.record, s.u.n, code, latch, ids);
    PSW_POLLING_RESTART(info, s.u.node);
    DUMP_ERR_LOG(info, s.record);
    return 0;
}

// Null has two meanings, told apart by *rc: 0 if the node has no matching expander, -1 if it lists
// more than four units.
Component* expanderOfNode(HCEInfo* info, const char* name, Component* node, int* rc)
{
    *rc = 0;
    Units gpio;
    int count = units(info, "GPIO", node, gpio);
    PSW_PRINT(info, "[%s] gpioCount:%d", name, count);
    if (count > 4) {
        ADD_ERR_INFO(info, node, HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        *rc = -1;
        return nullptr;
    }
    for (Component* u : gpio)
        PSW_PRINT(info, "[%s] gpioIndex:%d", name, u->getNo());
    return expanderOf(gpio);
}

} // namespace pciesw

namespace pciesw {

void readPortAer(HCEInfo* info, Component* sw, int n, uint32_t port, uint8_t mode, bool node4Status, Aer& v)
{
    // These offsets follow the PCIe error reporting layout from a base of 0xFB4: uncorrectable
    // status at +4, correctable status at +0x10, control at +0x18 and the header log from +0x1C.
    const struct {
        uint32_t reg;
        uint32_t* out;
    } common[] = {{0xFB8, &v.ue},    {0xFC4, &v.ce},    {0xFCC, &v.capctl}, {0xFD0, &v.hl[0]},
                  {0xFD4, &v.hl[1]}, {0xFD8, &v.hl[2]}, {0xFDC, &v.hl[3]}};
    // A register that fails with result 2 is stored as 0 and the loop goes on, so one bad access
    // does not cost the other values.
    for (const auto& r : common)
        if (PCIESW_I2C_RD(info, sw, n, port, r.reg, r.out, mode) > 1)
            *r.out = 0;
    const uint32_t node4[] = {0x1C0, 0x1CC};
    const uint32_t other[] = {0x700, 0x708, 0x710, 0x718};
    // The node 4 set has two registers and the other one four. With the short set, ds[2] and ds[3]
    // keep what the caller put there.
    const uint32_t* regs = node4Status ? node4 : other;
    const int count = node4Status ? 2 : 4;
    for (int i = 0; i < count; ++i)
        if (PCIESW_I2C_RD(info, sw, n, port, regs[i], &v.ds[i], mode) > 1)
            v.ds[i] = 0;
}

void traceAer(HCEInfo* info, const char* name, const Aer& v)
{
    PSW_PRINT(info, "[%s] aerUeStatus  :%08x", name, v.ue);
    PSW_PRINT(info, "[%s] aerCeStatus  :%08x", name, v.ce);
    PSW_PRINT(info, "[%s] aerAeCapCtl  :%08x", name, v.capctl);
    for (int i = 0; i < 4; ++i)
        PSW_PRINT(info, "[%s] aerHeaderLog%d:%08x", name, i, v.hl[i]);
    // Prints all four words, including those that readPortAer did not fill, so the caller should
    // start from a zeroed structure. The printed numbers start at 1, the indexes at 0.
    for (int i = 0; i < 4; ++i)
        PSW_PRINT(info, "[%s] devSpcErrSts%d:%08x", name, i + 1, v.ds[i]);
}

} // namespace pciesw
