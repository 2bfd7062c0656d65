#include "hap/cpu/cpu_mem_steps.h"

// One raw access to the memory controllers of one CPU: PARA[1] above 15 is
// a JTAG instruction, 0 to 15 a MAC register of the service port (command
// 0xB0 | PARA[1]). PARA[0] the MAC select bits, written first unless
// PARA[2] is not 0 (the selection an earlier HAP left stands). "SENSE"
// reads into DATA[0], "LOAD" writes DATA[0]; the access travels in one I2C
// block, so a value read is in DATA[0] once the block is closed.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    cpu::Frame f(info, "CPU_M_JTAG_RW");
    f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 0, data, 0, mode ? mode : "");
    Component *cpu = nullptr, *mac = nullptr;
    if (serviceUnits(f, {"CPU", "MAC", kMacs, {0, 1}, {0, 3}}, cpu, mac) < 0)
        return -1;
    MemFrame m(info, "CPU_M_JTAG_RW", cpu);
    const bool sense = f.mode(mode, "SENSE"), load = f.mode(mode, "LOAD");
    // Another mode with the selection kept has nothing to send: no block
    // (the API refuses an empty one).
    if (!sense && !load && para[2] != 0)
        return 0;
    if (m.block(true) < 0)
        return -1;
    if (para[2] == 0 && m.select(para[0] | 0x0A000000u) < 0)
        return -1;
    const bool jtag = para[1] > 15;
    const auto instruction = static_cast<uint8_t>(para[1]);
    const auto command = static_cast<uint8_t>(0xB0 | para[1]);
    if (sense) {
        if ((jtag ? m.sense(instruction, &data[0]) : m.spRead1(m.cpu, command, data[0])) < 0)
            return -1;
    } else if (load) {
        if ((jtag ? m.load(instruction, data[0]) : m.spWrite1(m.cpu, command, data[0])) < 0)
            return -1;
    }
    return m.block(false) < 0 ? -1 : 0;
}

} // namespace

extern "C" int CPU_M_JTAG_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_JTAG_RW", body, mode, para, data);
}
