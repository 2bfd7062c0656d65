#pragma once
// The operations of the hardware access API that the BoB plug-in uses
// beyond the virtual ones of the API base class (unit selection, errors,
// nested HAPs and the I2C transfers go through HAPAPI directly): waits,
// diagnostic prints, the debug flags, the error-detail encoder, the board
// controller's internal registers and I2C blocks, the service processor's
// GPIO lines, the chassis controller's SBus buffer and the units' setup and
// current hardware data.
//
// An API object may offer them itself by deriving from HwPort (the
// simulated chassis of the plug-in's tests does); otherwise they reach the
// product API (HAPAPIImpl) through an adapter. hwPort() gives null when the
// process has neither; the frame then fails the access with
// HAP_HW_ACCESS_UE.

#include <stdint.h>

#include <vector>

namespace sp::sysobj {
class Component;
}
namespace sp::hce::hce {
class HCEInfo;
}

namespace bob {

using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

class HwPort {
public:
    virtual ~HwPort() = default;
    // hapi_wait: 1 to 8192 ms on the system clock.
    virtual int hwWait(HCEInfo* info, const char* file, int line, unsigned int ms) = 0;
    // hapi_print: one diagnostic line (without the newline).
    virtual void hwPrint(HCEInfo* info, const char* file, int line, const char* text) = 0;
    // hapi_get_debug_flags_s: the 64 debug-flag words; never null.
    virtual const uint32_t* hwDebugFlags(HCEInfo* info) = 0;
    // hapi_set_errdetail: fills the twelve detail words.
    virtual void hwSetErrDetail(HCEInfo* info, uint32_t* detail, const char* rasCode, const uint8_t* position1,
                                const uint8_t* position2, const uint8_t* extra) = 0;
    // hapi_sbc_intnl_read / _write (list form, first unit): `bytes` of 1,
    // 2 or 4 at `offset` of the unit's register window; the buffer holds a
    // native 8-, 16- or 32-bit value.
    virtual int hwSbcRead(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                          uint32_t offset, void* buffer, unsigned int bytes) = 0;
    virtual int hwSbcWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                           uint32_t offset, const void* buffer, unsigned int bytes) = 0;
    // hapi_i2c_block_start / _end and hapi_i2chistory_dump_rls.
    virtual int hwBlockStart(HCEInfo* info, const char* file, int line) = 0;
    virtual int hwBlockEnd(HCEInfo* info, const char* file, int line) = 0;
    virtual int hwI2cHistoryDumpRls(HCEInfo* info, const char* file, int line) = 0;
    // hapi_gpio_data_out_read / _write (list form: the first unit; an empty
    // list is the API's to refuse): the GPIO output byte of line port * 8 +
    // bit of the service processor.
    virtual int hwGpioOutRead(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                              uint8_t port, uint8_t bit, uint8_t* byte) = 0;
    virtual int hwGpioOutWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                               uint8_t port, uint8_t bit, uint8_t* byte) = 0;
    // hapi_jtag_sbus_buf_read / _write: `words` 32-bit words at `buffer`.
    virtual int hwSbusBuf(HCEInfo* info, const char* file, int line, Component* unit, uint32_t wordAddress,
                          uint8_t* buffer, uint32_t words, bool read) = 0;
    // hapi_sbc_io_write (list form: the first unit's board controller).
    virtual int hwSbcIoWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units,
                             uint32_t command, uint32_t address, uint8_t* buffer, uint32_t length) = 0;
    // hapi_get_setup_data / hapi_get_currenthard_data.
    virtual int hwSetupData(HCEInfo* info, const char* file, int line, Component* unit, uint8_t* buffer,
                            uint32_t size) = 0;
    virtual int hwCurrentHardData(HCEInfo* info, const char* file, int line, Component* unit, uint8_t* buffer,
                                  uint32_t size) = 0;
};

HwPort* hwPort(HCEInfo* info);

} // namespace bob
