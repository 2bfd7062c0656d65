#pragma once
// A hardware access API for the plug-in's tests: unit selection on the
// component tree, and the I2C, register, wait and print operations served
// by a simulated chassis in the test process. It offers the plug-in's
// hardware port itself, so the plug-in runs the same code it runs with the
// product API.

#include "hap/bob/bob_hapi.h"
#include "hapapibase/HAPAPI.h"
#include "model/Chassis.h"

#include <mutex>
#include <string>
#include <vector>

namespace bobtest {

using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

class SimApi : public sp::hce::hapapi::HAPAPI, public bob::HwPort {
public:
    explicit SimApi(sp::sim::Chassis& c) : chassis_(c) {}

    // Unit selection: the HAP's units of that kind, or their direct
    // children of it (get_units: else a parent of that kind), sorted by
    // number, filtered by the status word of PROP_CURRENT_COMMON_INFO.
    int hapi_get_target(HCEInfo* info, const char* file, int line, const char* kind,
                        std::vector<Component*>& out, unsigned int required, unsigned int excluded) override;
    int hapi_get_units(HCEInfo* info, const char* file, int line, const char* kind, std::vector<Component*>& parents,
                       std::vector<Component*>& out, unsigned int required, unsigned int excluded) override;

    int hapi_i2c_read(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, unsigned char dev,
                      unsigned int offset, unsigned char width, unsigned char* data, unsigned char size,
                      unsigned char option) override;
    int hapi_i2c_read(HCEInfo* info, const char* file, int line, Component* unit, unsigned char dev,
                      unsigned int offset, unsigned char width, unsigned char* data, unsigned char size,
                      unsigned char option) override;
    int hapi_i2c_write(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, unsigned char dev,
                       unsigned int offset, unsigned char width, unsigned char* data, unsigned char size,
                       unsigned char option) override;
    int hapi_i2c_write(HCEInfo* info, const char* file, int line, Component* unit, unsigned char dev,
                       unsigned int offset, unsigned char width, unsigned char* data, unsigned char size,
                       unsigned char option) override;

    int hwWait(HCEInfo* info, const char* file, int line, unsigned int ms) override;
    void hwPrint(HCEInfo* info, const char* file, int line, const char* text) override;
    const uint32_t* hwDebugFlags(HCEInfo* info) override;
    void hwSetErrDetail(HCEInfo* info, uint32_t* detail, const char* rasCode, const uint8_t* position1,
                        const uint8_t* position2, const uint8_t* extra) override;
    int hwSbcRead(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t offset,
                  void* buffer, unsigned int bytes) override;
    int hwSbcWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t offset,
                   const void* buffer, unsigned int bytes) override;
    int hwBlockStart(HCEInfo* info, const char* file, int line) override;
    int hwBlockEnd(HCEInfo* info, const char* file, int line) override;
    int hwI2cHistoryDumpRls(HCEInfo* info, const char* file, int line) override;

    // What the test looks at.
    std::vector<std::string> prints();
    void clearPrints();
    bool printed(const std::string& text);
    uint32_t debugFlags[64] = {};
    // I2C transfers done (reads and writes), per 7-bit address.
    unsigned transfers(uint8_t addr7);
    // SBC register writes in order: offset and value.
    std::vector<std::pair<uint32_t, uint32_t>> sbcWrites();

private:
    int select(HCEInfo* info, const char* kind, std::vector<Component*>& parents, std::vector<Component*>& out,
               unsigned int required, unsigned int excluded, bool units);
    bool device(Component* unit, unsigned& bus, uint8_t& addr7);
    int fail(HCEInfo* info);

    sp::sim::Chassis& chassis_;
    std::mutex mutex_;
    std::vector<std::string> prints_;
    std::vector<std::pair<uint32_t, uint32_t>> sbcWrites_;
    std::vector<uint8_t> transferAddrs_;
};

} // namespace bobtest
