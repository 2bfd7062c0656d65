#pragma once
// Frame of the interconnect controller plug-in, shared by every HAP entry
// and access routine: the API lookup, argument traces, the unit chain with
// its check numbers, mode dispatch, the automatic-return test, the error
// report, and the service-port transfers (command byte << 24, offset length
// 1, most significant byte first, transfer flags 3).

#include "hap/cpuicc/common/icc_funcs.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/GoOn.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"

#include <stdint.h>

#include <initializer_list>
#include <vector>

// HAP error codes of the interconnect plug-ins.
constexpr unsigned int HAP_ARG_UNIT_CEI = 0x1020000;
constexpr unsigned int HAP_ARG_MODE_CEI = 0x1020001;
constexpr unsigned int HAP_ARG_PARA_CEI = 0x1020002;
constexpr unsigned int HAP_ARG_DATA_CEI = 0x1020003;
constexpr unsigned int HAP_HW_ACCESS_UE = 0x4020000;
constexpr unsigned int HAP_HW_ACCESS_CEI = 0x4020001;
constexpr unsigned int HAP_HW_UNEXP_STATE_UE = 0x4020005;
constexpr unsigned int HAP_HW_UNEXP_DATA_UE = 0x4020006;

// Service-port transfer flags: byte count and PEC.
constexpr unsigned char ICC_SP_FLAGS = 3;

using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;
using IccUnits = std::vector<Component*>;

// Numbers of the unit checks (detail word 1 of HAP_ARG_UNIT_CEI).
enum IccUnitCheck : uint32_t {
    ICC_CHK_CPU = 1,
    ICC_CHK_NODE = 5,
    ICC_CHK_ROUTER = 6,
    ICC_CHK_ONE_UNIT = 6,
    ICC_CHK_RNI = 7,
    ICC_CHK_RNR = 8,
    ICC_CHK_CMUC = 9,
};

namespace icc {

using Api = sp::hce::hapapi::HAPAPIImpl;

class Frame {
public:
    // `file`: the source file name passed with every API call.
    Frame(HCEInfo* info, const char* file);

    HCEInfo* const info;
    Api* const api;
    const char* const file;
    HAP_ERR_T err{};

    // The automatic-return test: the last API or routine call failed and
    // automatic return is on.
    bool failed() const { return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1; }
    bool mode(const char* m, const char* name) { return api->checkMode(info, m, name) != 0; }
    // The index of the first name the mode matches, in the given order; -1 for none.
    int modeIndex(const char* m, std::initializer_list<const char*> names);

    int fetchFlags() { return api->hapi_get_debug_flags(&flags_); }
    uint32_t flag(unsigned n) const { return n < 64 ? flags_.debug_flag[n] : 0; }
    bool flagBit(unsigned word, unsigned bit) const { return (flag(word) >> bit) & 1u; }

    void trace(int line, const unsigned int* para, unsigned paraBytes, const unsigned int* data, unsigned dataBytes,
               const char* text);
    void print(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Unit lookups: the count, or -1 when the automatic-return test fires.
    int target(const char* kind, IccUnits& out);
    int units(const char* kind, IccUnits& parents, IccUnits& out, unsigned must = 0, unsigned mustNot = 0);
    int units(const char* kind, Component* parent, IccUnits& out, unsigned must = 0, unsigned mustNot = 0);

    // The unit chain: at least one unit of `kind` (targets, or under the
    // parents), else HAP_ARG_UNIT_CEI {0, check} with the (empty) list as
    // error units. The count, or -1.
    int needTarget(const char* kind, uint32_t check, IccUnits& out);
    int needUnits(const char* kind, uint32_t check, IccUnits& parents, IccUnits& out);

    // Records code and detail words (the rest zero) with the error units
    // given, and returns -1.
    int fail(int line, unsigned int code, std::initializer_list<uint32_t> detail, IccUnits* push = nullptr);
    int fail(int line, unsigned int code, std::initializer_list<uint32_t> detail, Component* push);
    // Records `err` as it stands (code and all detail words); -1.
    int report(int line, Component* push = nullptr);

    // A routine call whose failure the entry does not act on at once: the
    // entry goes on, and its result is -1 all the same (finish()).
    void goOn(int rc) { goOn_.note(rc); }
    // The automatic-return test after such a routine call: true (the entry
    // ends at once) only when an API call failed; an error the routine
    // recorded itself is noted for finish() and the entry goes on.
    bool ends() { return goOn_.ends(); }
    // Saves the recorded error (record and error units) before clean-up
    // accesses on a failure path; restoreError() puts it back, so the first
    // error stands whatever the clean-up gives, and the API return value is
    // left negative.
    void keepError() { kept_.take(info->error); }
    void restoreError() { kept_.putBack(info); }

    // The end of an entry that went on: -1 when a routine failed on the
    // way (the first failure's error is the recorded one), else 0.
    int finish() const { return goOn_.finish(); }

    // Service-port registers of a unit (device 0 unless given): 32- and
    // 64-bit values. -1 when the call failed.
    int read32(Component* unit, uint8_t command, uint32_t& value, unsigned char dev = 0,
               unsigned char flags = ICC_SP_FLAGS);
    int read64(Component* unit, uint8_t command, uint64_t& value, unsigned char dev = 0,
               unsigned char flags = ICC_SP_FLAGS);
    int write64(Component* unit, uint8_t command, uint64_t value, unsigned char dev = 0,
                unsigned char flags = ICC_SP_FLAGS);
    // CSRs through the mailbox (CPUICC_COM_CSR_RW "READ" with a step,
    // "WRITE" of consecutive words at one address). -1 when it failed.
    int csrRead(Component* unit, uint64_t addr, uint64_t count, uint64_t step, unsigned long long* out);
    int csrWrite(Component* unit, uint64_t addr, uint64_t count, unsigned long long* in);
    // One CPUICC_COM_CSR_RW request of the given words (the rest 0); a
    // masked write or completion check without `mask` sends zero masks.
    // -1 when it failed.
    int csr(Component* unit, const char* mode, std::initializer_list<unsigned long long> request,
            unsigned long long* data, unsigned long long* mask = nullptr);
    // A 32-bit register write through CPUICC_COM_I2C_WRITE32.
    int write32(Component* unit, uint8_t command, uint32_t value, unsigned char dev = 0,
                unsigned char flags = ICC_SP_FLAGS);

private:
    debug_flags_t flags_{};
    sp::hce::hce::GoOn goOn_{info};
    // The error record saved by keepError().
    sp::hce::hce::HCEErrorCopy kept_;
};

// Runs an entry's body; no exception leaves an entry: it becomes the
// entry's failure.
int guard(HCEInfo* info, const char* name,
          int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*), const char* mode,
          const unsigned int* para, unsigned int* data);

} // namespace icc

// ---- access routines of the interconnect plug-ins ----

// 64-bit CSRs through the service-port mailbox. PARA: address, count,
// step, completion check, masked write, unit scheme, unit mask, second word
// per word, check every word.
int CPUICC_COM_CSR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned long long* para,
                      unsigned long long* data, unsigned long long* mask);
// A 32-bit service-port register write after clearing the second write word.
int CPUICC_COM_I2C_WRITE32(HCEInfo* info, Component* unit, unsigned char dev, unsigned int offset,
                           unsigned char offsetLength, const unsigned int* data, unsigned char bytes,
                           unsigned char flags);
// CSRs at base | list[i], evenly spaced runs read in one mailbox read each.
int CPUICC_COM_TDBURST_READ(HCEInfo* info, Component* unit, const unsigned int* list, unsigned int base,
                            unsigned int stride, unsigned long long* data, unsigned long long* mask, int start,
                            int size);

namespace icc {
// The SBus command and its JTAG path, under the names of the plug-in that
// exports them (`name` the source name of the traces; `jtag` the JTAG path
// routine the JTAG modes call).
using SbusRoutine = int (*)(HCEInfo*, Component*, const char*, const unsigned int*, unsigned int*);
int sbusCmd(const char* name, SbusRoutine jtag, HCEInfo* info, Component* unit, const char* mode,
            const unsigned int* para, unsigned int* data);
int sbusJtagCmd(const char* name, HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                unsigned int* data);
} // namespace icc
