// The plug-in's hardware port on the product API (HAPAPIImpl): its plain
// members, bound by symbol to the API library of the host process.

#include "hap/bob/bob_hapi.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEInfo.h"

#include <cstring>
#include <new>

namespace bob {
namespace {

using sp::hce::hapapi::HAPAPIImpl;

HAPAPIImpl* impl(HCEInfo* info)
{
    return static_cast<HAPAPIImpl*>(info->getAPI());
}

class ImplPort : public HwPort {
public:
    int hwWait(HCEInfo* info, const char* file, int line, unsigned int ms) override
    {
        // Beyond 16 bits is as out of range as the API's own limit.
        return impl(info)->hapi_wait(info, file, line, static_cast<unsigned short>(ms > 0xFFFF ? 0xFFFF : ms));
    }
    void hwPrint(HCEInfo* info, const char* file, int line, const char* text) override
    {
        impl(info)->hapi_print(info, file, line, "%s", text);
    }
    const uint32_t* hwDebugFlags(HCEInfo*) override
    {
        debug_flags_t* f = HAPAPIImpl::hapi_get_debug_flags_s();
        return f ? f->debug_flag : zero_;
    }
    void hwSetErrDetail(HCEInfo* info, uint32_t* detail, const char* rasCode, const uint8_t* position1,
                        const uint8_t* position2, const uint8_t* extra) override
    {
        unsigned char p1[6], p2[6], x[16];
        std::memcpy(p1, position1, sizeof p1);
        std::memcpy(p2, position2, sizeof p2);
        std::memcpy(x, extra, sizeof x);
        impl(info)->hapi_set_errdetail(detail, rasCode, p1, p2, x);
    }
    int hwSbcRead(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t offset,
                  void* buffer, unsigned int bytes) override
    {
        switch (bytes) {
        case 1:
            return impl(info)->hapi_sbc_intnl_read(info, file, line, units, offset, static_cast<unsigned char*>(buffer), 1);
        case 2:
            return impl(info)->hapi_sbc_intnl_read16(info, file, line, units, offset,
                                                     static_cast<unsigned short*>(buffer), 2);
        default:
            return impl(info)->hapi_sbc_intnl_read32(info, file, line, units, offset,
                                                     static_cast<unsigned int*>(buffer), 4);
        }
    }
    int hwSbcWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t offset,
                   const void* buffer, unsigned int bytes) override
    {
        // The API takes writable buffers; hand it a copy.
        unsigned char b8 = 0;
        unsigned short b16 = 0;
        unsigned int b32 = 0;
        switch (bytes) {
        case 1:
            std::memcpy(&b8, buffer, 1);
            return impl(info)->hapi_sbc_intnl_write(info, file, line, units, offset, &b8, 1);
        case 2:
            std::memcpy(&b16, buffer, 2);
            return impl(info)->hapi_sbc_intnl_write16(info, file, line, units, offset, &b16, 2);
        default:
            std::memcpy(&b32, buffer, 4);
            return impl(info)->hapi_sbc_intnl_write32(info, file, line, units, offset, &b32, 4);
        }
    }
    int hwBlockStart(HCEInfo* info, const char* file, int line) override
    {
        return impl(info)->hapi_i2c_block_start(info, file, line);
    }
    int hwBlockEnd(HCEInfo* info, const char* file, int line) override
    {
        return impl(info)->hapi_i2c_block_end(info, file, line);
    }
    int hwI2cHistoryDumpRls(HCEInfo* info, const char* file, int line) override
    {
        return impl(info)->hapi_i2chistory_dump_rls(info, file, line);
    }
    int hwGpioOutRead(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint8_t port,
                      uint8_t bit, uint8_t* byte) override
    {
        return impl(info)->hapi_gpio_data_out_read(info, file, line, units, port, bit, byte);
    }
    int hwGpioOutWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint8_t port,
                       uint8_t bit, uint8_t* byte) override
    {
        return impl(info)->hapi_gpio_data_out_write(info, file, line, units, port, bit, byte);
    }
    int hwSbusBuf(HCEInfo* info, const char* file, int line, Component* unit, uint32_t wordAddress, uint8_t* buffer,
                  uint32_t words, bool read) override
    {
        return read ? impl(info)->hapi_jtag_sbus_buf_read(info, file, line, unit, wordAddress, buffer, words)
                    : impl(info)->hapi_jtag_sbus_buf_write(info, file, line, unit, wordAddress, buffer, words);
    }
    int hwSbcIoWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t command,
                     uint32_t address, uint8_t* buffer, uint32_t length) override
    {
        return impl(info)->hapi_sbc_io_write(info, file, line, units, command, address, buffer, length);
    }
    int hwSetupData(HCEInfo* info, const char* file, int line, Component* unit, uint8_t* buffer,
                    uint32_t size) override
    {
        return impl(info)->hapi_get_setup_data(info, file, line, unit, buffer, size);
    }
    int hwCurrentHardData(HCEInfo* info, const char* file, int line, Component* unit, uint8_t* buffer,
                          uint32_t size) override
    {
        return impl(info)->hapi_get_currenthard_data(info, file, line, unit, buffer, size);
    }

private:
    const uint32_t zero_[64] = {};
};

} // namespace

// The adapter serves only an API object that is the product API.
HwPort* productPort(HCEInfo* info)
{
    // Never destroyed: a HAP running in another thread may still use it
    // while the process runs its exit handlers. Made in the plug-in's own
    // static storage, so nothing is left on the heap once the engine
    // unloads the plug-in.
    alignas(ImplPort) static unsigned char storage[sizeof(ImplPort)];
    static ImplPort* port = new (storage) ImplPort;
    return dynamic_cast<HAPAPIImpl*>(info->getAPI()) ? port : nullptr;
}

} // namespace bob
