#pragma once
// Steps shared by the wrapper routines: PHY register accesses on receiver
// 1, the acknowledge handshake of a wrapper step, and the end actions, in
// the polling form and in the fast form.

#include "hap/cpu/cpu_mem.h"

namespace cpu::mem::ieee {

// Polling form: every access a complete SBus read or write.
class Steps {
public:
    Steps(MemFrame& f, const unsigned int* para) : f_(f), req_(nested(para, 1)), para_(para) {}
    int write(uint8_t reg, uint32_t value);
    int read(uint8_t reg, uint32_t* out);
    // Start code, acknowledge set, code 0, acknowledge clear; the poll limit
    // and the routine code of the error record.
    int handshake(uint32_t code, uint32_t limit, uint32_t routineCode);
    // End action 1 (instruction 0 on channel 0 of wrapper w) or 2 (pulse
    // of the wrapper's reset bit); others nothing.
    int endAction(uint32_t action, uint32_t w);

private:
    MemFrame& f_;
    Request req_;
    const unsigned int* para_;
};

// Fast form: the MACs of the mask at once, waits instead of polls, the
// acknowledge logged when temp_parameter[5] bit 2 asks for it.
class FastSteps {
public:
    FastSteps(MemFrame& f, const unsigned int* para, StatusLog* ieeeLog, StatusLog* sbusLog,
              const current_cpu_hard_info_t* hard)
        : f_(f), req_(nested(para, 1, false)), ieeeLog_(ieeeLog), sbusLog_(sbusLog), hard_(hard)
    {
    }
    int write(uint8_t reg, uint32_t value);
    // out[m] for each MAC of the mask.
    int read(uint8_t reg, uint32_t* out);
    int handshake(uint32_t code, uint32_t waitMs);
    int endAction(uint32_t action, uint32_t w);
    int wait(uint32_t ms) { return f_.wait(ms); }

private:
    MemFrame& f_;
    Request req_;
    StatusLog* ieeeLog_;
    StatusLog* sbusLog_;
    const current_cpu_hard_info_t* hard_;
};

// The start of a whole register access: the length bound, the MAC (polling
// form only) and the WIR load of PARA[2] to PARA[4]; the fast form when the
// hard data is given.
int startRegister(MemFrame& f, const unsigned int* para, StatusLog* ieeeLog = nullptr, StatusLog* sbusLog = nullptr,
                  const current_cpu_hard_info_t* hard = nullptr);

// The request of a nested wrapper routine: the MAC named and selected, the
// words of the access, limits passed on.
Request wrapperRequest(const unsigned int* para, uint32_t w2, uint32_t w3, uint32_t w4);

// Entry trace: name IN, the mode, `paraWords` words of PARA and one or ten
// DATA words (none when 0 or no data).
void traceEntry(MemFrame& f, const char* mode, const unsigned int* para, unsigned paraWords, const unsigned int* data,
                unsigned dataWords);
void traceOut(MemFrame& f, const unsigned int* data);

} // namespace cpu::mem::ieee
