#pragma once
// Frame of the CPU plug-in, shared by every entry and routine: the
// routine signatures, the per-routine frame (source name, error record,
// error-unit list, debug flags, traces), the API return test, and the
// service-port transfers through which every CPU register access passes.

#include "hapapi/HAPAPIImpl.h"
#include "hce/GoOn.h"
#include "hce/HCEInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;
using CpuUnits = std::vector<Component*>;

// HAP error codes recorded by the plug-in.
constexpr unsigned int HAP_ARG_UNIT_CEI = 0x1020000;
constexpr unsigned int HAP_ARG_MODE_CEI = 0x1020001;
constexpr unsigned int HAP_ARG_PARA_CEI = 0x1020002;
constexpr unsigned int HAP_ARG_DATA_CEI = 0x1020003;
constexpr unsigned int HAP_HW_UNEXP_STATE_UE = 0x4020005;
constexpr unsigned int HAP_HW_UNEXP_DATA_UE = 0x4020006;

// Service-port transfer options: byte count and PEC.
constexpr unsigned char CPU_SP_FLAGS = 3;

namespace cpu {

using Api = sp::hce::hapapi::HAPAPIImpl;

// One routine's or entry's frame. `src` is the source name; API calls and
// error records carry it with ".cpp" appended.
class Frame {
public:
    Frame(HCEInfo* info, const char* src);

    HCEInfo* const info;
    Api* const api;
    const std::string src;
    const std::string file;
    HAP_ERR_T err{};
    CpuUnits errUnits;

    const char* at() const { return file.c_str(); }
    // The API return test: the last API or routine call failed and
    // automatic return is on.
    bool failed() const { return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1; }
    // The test after a routine the entry goes on after: true (end at once)
    // only for a failed API call; an error the routine recorded itself is
    // kept, and finish() ends with it when the entry has none of its own.
    bool ends() { return goOn_.ends(); }
    bool mode(const char* m, const char* name) { return api->checkMode(info, m, name) != 0; }

    // Debug flag word n after fetchFlags().
    void fetchFlags() { api->hapi_get_debug_flags(&flags_); }
    uint32_t flag(unsigned n) const { return n < 64 ? flags_.debug_flag[n] : 0; }

    void traceIn(const unsigned int* para, unsigned paraBytes, const unsigned int* data, unsigned dataBytes,
                 const char* label);
    // Output trace labelled "<source name> OUT".
    void traceOut(const unsigned int* para, unsigned paraBytes, const unsigned int* data, unsigned dataBytes);

    // Fills the record: the code and the detail words, the rest zero.
    void fill(unsigned int code, std::initializer_list<uint32_t> detail);
    // Fills the record (code and detail words) and finishes: -1.
    int fail(unsigned int code, std::initializer_list<uint32_t> detail);
    // Exit steps: 0 when the record is clear; else records it (with the
    // error units for 0x4020006) and returns -1.
    int finish(int line);
    // Records the error and returns 0: the read-back verification of mode
    // "INIT", whose caller reads the record afterwards.
    int record(int line);

    // Unit lookups; -1 when the API return test fires.
    int units(const char* kind, Component* unit, CpuUnits& out);
    int units(const char* kind, CpuUnits& list, CpuUnits& out);
    int target(const char* kind, CpuUnits& out, unsigned must = 0, unsigned mustNot = 0);
    // The listed units lead to exactly one CPU, else HAP_ARG_UNIT_CEI
    // {0, 1}. 0 or -1.
    int oneCpu(CpuUnits& list, Component*& cpu);
    // A JTAG SENSE or LOAD of one instruction through the CPU's service port.
    int jtag(Component* cpu, const char* mode, uint8_t instruction, unsigned int* word);
    // The bitmap check: the listed units belong to at most one CPU, else
    // HAP_ARG_UNIT_CEI {0, 1, number of CPUs}. 0 or -1.
    int atMostOneCpu(CpuUnits& list);

    // Block start or end, unless debug word 16 bit 14 is set (flags
    // fetched first). -1 when the API return test fires.
    int batch(bool start);

    // Service-port transfers of 4 or 8 data bytes (1 and 5 with 0xE0):
    // words most significant byte first. -1 when the API return test fires.
    int spWrite(Component* cpu, uint8_t command, const uint32_t* words, unsigned bytes);
    int spRead(Component* cpu, uint8_t command, uint32_t* words, unsigned bytes);
    int spWrite1(Component* cpu, uint8_t command, uint32_t word) { return spWrite(cpu, command, &word, 4); }
    int spRead1(Component* cpu, uint8_t command, uint32_t& word) { return spRead(cpu, command, &word, 4); }

private:
    debug_flags_t flags_{};
    sp::hce::hce::GoOn goOn_{info};
};

// Bank-check and read-back mismatches of one call: the first recorded in
// full {0, 0, read, expected, register}, the count in detail[5] (when
// counted); the CPU becomes an error unit at the first mismatch or at each.
struct Mismatches {
    enum Units { NoUnit, FirstUnit, EachUnit };
    unsigned count = 0;
    void note(Frame& f, Component* cpu, uint32_t got, uint32_t want, uint32_t reg, Units units,
              bool counted = true)
    {
        if ((f.flag(16) & 0x8000) || got == want)
            return;
        ++count;
        if (count == 1) {
            f.err = HAP_ERR_T{};
            f.err.code = HAP_HW_UNEXP_DATA_UE;
            f.err.detail[2] = got;
            f.err.detail[3] = want;
            f.err.detail[4] = reg;
        }
        if (counted)
            f.err.detail[5] = count;
        if (units == EachUnit || (units == FirstUnit && count == 1))
            f.api->addUnit(f.errUnits, cpu);
    }
};

} // namespace cpu

// Runs an entry's body; no exception leaves an entry: it is turned into
// the entry's failure.
int cpu_guard(HCEInfo* info, const char* src, int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*),
              const char* mode, const unsigned int* para, unsigned int* data);

#define CPU_ROUTINE(name)                                                                                     \
    int LL##name(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int* para, unsigned int* data); \
    int L##name(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data); \
    int L##name(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int* para, unsigned int* data);
#define CPU_SINGLE(name)                                                                                      \
    int name(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,           \
                        unsigned int* data);
#define CPU_ENTRY(name) extern "C" int name(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);

// The two collecting forms of a family: the units of `kind` for the unit
// or the list, then the worker.
#define CPU_COLLECTING_FORMS(name, kind)                                                                      \
    int L##name(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data) \
    {                                                                                                         \
        cpu::Frame f(info, "L" #name);                                                                        \
        CpuUnits found;                                                                                       \
        if (f.units(kind, unit, found) < 0)                                                                   \
            return -1;                                                                                        \
        LL##name(info, found, mode, para, data);                                                              \
        return f.failed() ? -1 : 0;                                                                           \
    }                                                                                                         \
    int L##name(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int* para, unsigned int* data) \
    {                                                                                                         \
        cpu::Frame f(info, "L" #name);                                                                        \
        CpuUnits found;                                                                                       \
        if (f.units(kind, units, found) < 0)                                                                  \
            return -1;                                                                                        \
        LL##name(info, found, mode, para, data);                                                              \
        return f.failed() ? -1 : 0;                                                                           \
    }

// ---- bit and scan-buffer functions ----
extern "C" {
unsigned int SUB_CPU_MSHIFT(unsigned int a, int b, int c, int d);
unsigned char SUB_CPU_MSHIFT1(unsigned char a, int b, int c, int d);
unsigned long long SUB_CPU_MSHIFT8(unsigned long long a, int b, int c, int d);
unsigned char SUB_CPU_BITCHG(unsigned char v);
int SUB_CPU_WTOB(unsigned int* words, int n, unsigned char* bytes);
int SUB_CPU_MSCAN(unsigned char* buf, unsigned int len, unsigned int value, unsigned int pos, unsigned int w);
int SUB_CPU_PSCAN(unsigned char* buf, unsigned int len, unsigned int* out, unsigned int pos, unsigned int w);
int SUB_CPU_XPACC_IN(unsigned int* request, unsigned char* bytes);
int SUB_CPU_XPACC_OUT(unsigned char* bytes, unsigned int* response);
}

// ---- service-port JTAG and unit selection ----
CPU_SINGLE(LCPU_SUB_JTAG_RW)
CPU_ROUTINE(CPU_SUB_C_BITMAP)
CPU_ROUTINE(CPU_SUB_M_BITMAP)
CPU_ROUTINE(CPU_SUB_CORE_SEL)
CPU_SINGLE(LCPU_SUB_CORE_STS)
CPU_SINGLE(LCPU_SUB_VER_READ)
CPU_SINGLE(LCPU_SUB_ILLEGAL)
CPU_SINGLE(LCPU_SUB_CCB_CTL)
CPU_ROUTINE(CPU_C_AQR_RW)
CPU_ROUTINE(CPU_C_AS_RR)
CPU_ROUTINE(CPU_C_IMR_RW)
CPU_ROUTINE(CPU_C_QUIET_RW)
CPU_ROUTINE(CPU_C_DGSR_RW)
CPU_ROUTINE(CPU_C_DBGR_RW)
CPU_ROUTINE(CPU_C_OPSR_RW)
CPU_ROUTINE(CPU_C_CUCR_RW)
CPU_ROUTINE(CPU_C_DPST_RST)
CPU_ROUTINE(CPU_C_ERST_RST)
CPU_ROUTINE(CPU_C_SFST_RST)
CPU_ENTRY(CPU_D_DUMP)

// ---- chip-level registers ----
CPU_SINGLE(LCPU_P_AQR_RW)
CPU_SINGLE(LCPU_P_AS_RR)
CPU_SINGLE(LCPU_P_IMR_RW)
CPU_SINGLE(LCPU_P_ROOT_AS_RR)
CPU_SINGLE(LCPU_P_ROOT_IMR_RW)
CPU_SINGLE(LCPU_Q_QUIET_RW)
CPU_SINGLE(LCPU_P_QUIET_RW)
CPU_SINGLE(LCPU_Q_DBGR_RW)
CPU_SINGLE(LCPU_P_DBGR_RW)
CPU_SINGLE(LCPU_Q_OPSR_RW)
CPU_SINGLE(LCPU_P_OPSR_RW)
CPU_SINGLE(LCPU_Q_COEF_RW)
CPU_SINGLE(LCPU_P_COEF_RW)
CPU_SINGLE(LCPU_Q_DGSR_RW)
CPU_SINGLE(LCPU_P_DGSR_RW)

// ---- debug port ----
CPU_SINGLE(LCPU_ED_APACC_RW)
CPU_SINGLE(LCPU_ED_DPACC_RW)
CPU_ENTRY(CPU_ED_APACC_RW)
CPU_ENTRY(CPU_ED_DPACC_RW)
CPU_ENTRY(CPU_ED_DR_SCAN)
CPU_ENTRY(CPU_ED_CONTROL)
CPU_ENTRY(CPU_ED_MEM_RW)
CPU_ENTRY(CPU_ED_REG_RW)
