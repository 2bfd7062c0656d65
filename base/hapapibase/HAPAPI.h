#pragma once
// Base of the hardware access API. HAPs reach the hardware only through an
// object of a class derived from HAPAPI, taken from their execution context
// (HCEInfo::getAPI()); the engine holds the installed object as HAPAPI* and
// deletes it through the virtual destructor.
//
// The base implements the operations that record and read a HAP's errors,
// run nested HAPs and switch the automatic error return. The hardware
// operations are virtual here and answer -1 (not supported, nothing
// recorded) until a derived class provides them; hapi_lock/hapi_unlock do
// nothing and answer 0. The operations on the execution context (errors,
// error units, nested HAPs, automatic return) are built into the engine
// library, beside the context they act on; this library holds the rest and
// needs nothing of the engine at build time.
//
// Rules every plug-in relies on (fixed here once for all plug-ins):
//
// 1. setHAPErr / setHAPErr_s with a non-zero code record the error in the
//    context's HCEError (HCEError::setHAPError: errCode = hapErrCode = code,
//    the detail words) AND set the running HAP's API return value to -1.
//    So a routine that records its own error stops every caller up the
//    chain through the automatic-return test, and the first recorded error
//    is the one that stands. A zero code clears the recorded HAP error
//    (codes 0, detail zero) and leaves the API return value as it is.
//
// 2. hapi_exec_hap runs the named HAP as a nested call of the running HAP
//    (same context, no second channel lock, no engine-wide exclusion) and
//    never throws. It returns 0 and sets the caller's API return value to 0
//    when the nested HAP returned 0; otherwise it returns -1 and sets the
//    caller's API return value to -1. What the failure left:
//      - the nested HAP returned non-zero: HCEError holds the nested HAP's
//        own record (code, detail, error units) and its name as errHAPName;
//      - no such HAP (module not loaded, no entry): errCode 0x1000001
//        (HCE_ERR_HAPNAME) and errHAPName = the name;
//      - the name's nesting limit is reached: the record is unchanged;
//      - the nested HAP (or anything under it) threw: the exception is
//        caught here (it never crosses a HAP entry), traced, and recorded
//        as errCode 0x1000000 (HCE_ERR_PROG) with errHAPName = the name;
//        an engine exception keeps the record as the engine left it.
//    Called when no HAP of the context is running (not from inside a HAP),
//    it is refused with -1 and nothing runs: outermost HAPs are the
//    engine's to start (HCE::execHAP), with the locks they need.
//
// 3. An empty or null mode reaches the nested HAP as a null mode; input and
//    data words are passed as given (null allowed).

#include <stdint.h>

#include <string>
#include <vector>

struct HAP_ERR_T;
// Scan buffer of the scan-chain operations (defined by the implementation).
struct HAP_SCAN_BUF_T;

namespace sp::sysobj {
class Component;
}

namespace sp::hce::hce {
class HCEInfo;
}

namespace sp::hce::hapapi {

using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

class HAPAPI {
public:
    HAPAPI();
    virtual ~HAPAPI();
    HAPAPI(const HAPAPI&) = delete;
    HAPAPI& operator=(const HAPAPI&) = delete;

    // ---- JTAG and scan (not supported by the base) ----
    virtual int hapi_jtag_sense(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned int* out);
    virtual int hapi_jtag_sense(HCEInfo* info, Component* unit, unsigned int a, unsigned int* out);
    virtual int hapi_jtag_load(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned int b);
    virtual int hapi_jtag_load(HCEInfo* info, Component* unit, unsigned int a, unsigned int b);
    virtual int hapi_jtag_control(HCEInfo* info, std::vector<Component*>& units, unsigned int a);
    virtual int hapi_jtag_control(HCEInfo* info, Component* unit, unsigned int a);
    virtual int hapi_scan_out(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned char* buf);
    virtual int hapi_scan_out(HCEInfo* info, std::vector<Component*>& units, unsigned int a, HAP_SCAN_BUF_T* buf);
    virtual int hapi_scan_out(HCEInfo* info, Component* unit, unsigned int a, unsigned char* buf);
    virtual int hapi_scan_out(HCEInfo* info, Component* unit, unsigned int a, HAP_SCAN_BUF_T* buf);
    virtual int hapi_scan_in(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned char* buf);
    virtual int hapi_scan_in(HCEInfo* info, std::vector<Component*>& units, unsigned int a, HAP_SCAN_BUF_T* buf);
    virtual int hapi_scan_in(HCEInfo* info, Component* unit, unsigned int a, unsigned char* buf);
    virtual int hapi_scan_in(HCEInfo* info, Component* unit, unsigned int a, HAP_SCAN_BUF_T* buf);
    virtual int hapi_scan_out_loop(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned int b,
                                   unsigned char* buf);
    virtual int hapi_scan_out_loop(HCEInfo* info, Component* unit, unsigned int a, unsigned int b,
                                   unsigned char* buf);

    // ---- I2C behind the board controllers and on the service processor ----
    virtual int hapi_i2c_read(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                              unsigned char bus, unsigned int addr, unsigned char reg, unsigned char* data,
                              unsigned char size, unsigned char flags);
    virtual int hapi_i2c_read(HCEInfo* info, const char* file, int line, Component* unit, unsigned char bus,
                              unsigned int addr, unsigned char reg, unsigned char* data, unsigned char size,
                              unsigned char flags);
    virtual int hapi_i2c_write(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                               unsigned char bus, unsigned int addr, unsigned char reg, unsigned char* data,
                               unsigned char size, unsigned char flags);
    virtual int hapi_i2c_write(HCEInfo* info, const char* file, int line, Component* unit, unsigned char bus,
                               unsigned int addr, unsigned char reg, unsigned char* data, unsigned char size,
                               unsigned char flags);

    // ---- registers (not supported by the base) ----
    virtual int hapi_reg_read(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned int b,
                              unsigned char* data, unsigned int size);
    virtual int hapi_reg_read(HCEInfo* info, Component* unit, unsigned int a, unsigned int b, unsigned char* data,
                              unsigned int size);
    virtual int hapi_reg_write(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned int b,
                               unsigned char* data, unsigned int size);
    virtual int hapi_reg_write(HCEInfo* info, Component* unit, unsigned int a, unsigned int b, unsigned char* data,
                               unsigned int size);
    virtual int hapi_reg_andwrite(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned int b,
                                  unsigned char* data, unsigned int size);
    virtual int hapi_reg_andwrite(HCEInfo* info, Component* unit, unsigned int a, unsigned int b,
                                  unsigned char* data, unsigned int size);
    virtual int hapi_reg_orwrite(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned int b,
                                 unsigned char* data, unsigned int size);
    virtual int hapi_reg_orwrite(HCEInfo* info, Component* unit, unsigned int a, unsigned int b,
                                 unsigned char* data, unsigned int size);

    // ---- nested HAPs (rule 2 above) ----
    virtual int hapi_exec_hap(HCEInfo* info, std::vector<Component*>& units, const char* name, const char* mode,
                              const unsigned int* para, unsigned int* data);
    virtual int hapi_exec_hap(HCEInfo* info, Component* unit, const char* name, const char* mode,
                              const unsigned int* para, unsigned int* data);

    virtual int hapi_diag_sram(HCEInfo* info, std::vector<Component*>& units, unsigned int a, unsigned int b,
                               unsigned char c, unsigned int d);
    virtual int hapi_diag_sram(HCEInfo* info, Component* unit, unsigned int a, unsigned int b, unsigned char c,
                               unsigned int d);

    // ---- units ----
    virtual int hapi_get_status(HCEInfo* info, const char* file, int line, Component* unit, unsigned int* status);
    // Non-zero when (status & mask) == expected.
    virtual int checkStatus(HCEInfo* info, unsigned int status, unsigned int mask, unsigned int expected);
    virtual int hapi_get_target(HCEInfo* info, const char* file, int line, const char* kind,
                                std::vector<Component*>& out, unsigned int required, unsigned int excluded);
    virtual int hapi_get_units(HCEInfo* info, const char* file, int line, const char* kind,
                               std::vector<Component*>& parents, std::vector<Component*>& out,
                               unsigned int required, unsigned int excluded);
    virtual int hapi_get_loop_length(HCEInfo* info, std::vector<Component*>& units, unsigned int a,
                                     unsigned int* out);
    virtual int hapi_get_loop_length(HCEInfo* info, Component* unit, unsigned int a, unsigned int* out);

    // ---- board-controller channel locks around an outermost HAP ----
    virtual int hapi_lock(HCEInfo* info);
    virtual int hapi_unlock(HCEInfo* info);

    static int countUnits(const std::vector<Component*>& units) { return static_cast<int>(units.size()); }

    // Non-zero when mode equals literal (a null mode equals nothing).
    virtual int checkMode(HCEInfo* info, const char* mode, const char* literal);

    // ---- the running HAP's error (rule 1 above) ----
    virtual int setHAPErr(HCEInfo* info, const char* file, int line, HAP_ERR_T* record);
    virtual int setHAPErr_s(HCEInfo* info, const char* file, int line, unsigned int code);
    // `size` bytes of detail, as HCEError::setHAPError takes them.
    virtual int setHAPErr(HCEInfo* info, const unsigned int& code, const unsigned int* detail, unsigned int size);
    virtual int getHAPErr(HCEInfo* info, HAP_ERR_T* out);
    virtual unsigned int getHAPErrCode(HCEInfo* info);
    virtual int getHAPErrDetail(HCEInfo* info, unsigned int* out, unsigned int size);
    virtual unsigned int getHAPErrDetailSize(HCEInfo* info);
    virtual int pushErrUnit(HCEInfo* info, std::vector<Component*>& units);
    virtual int pushErrUnit(HCEInfo* info, Component* unit);
    virtual int getErrUnits(HCEInfo* info, std::vector<Component*>& out);
    virtual int clearErrUnits(HCEInfo* info);
    // Appends a non-null unit; -1 for a null one.
    virtual int addUnit(std::vector<Component*>& units, Component* unit);

    // 0 switches the automatic error return of the running HAP off, 1 on.
    virtual int setAutoErrRtn(HCEInfo* info, int on);

    static void copyMemory(void* dst, const void* src, unsigned int n);
    static void setMemory(void* dst, int value, unsigned int n);

    // Region of the API's product trace; 8 for the base.
    virtual int getProductModuleID();
};

} // namespace sp::hce::hapapi
