#include "hap/cpu/cpu_mem_ieee.h"

namespace cpu::mem::ieee {

int Steps::write(uint8_t reg, uint32_t value)
{
    req_[3] = reg;
    unsigned int v = value;
    LCPU_M_SBUS_WR(f_.info, f_.cpu, "", req_.data(), &v);
    return f_.failed() ? -1 : 0;
}

int Steps::read(uint8_t reg, uint32_t* out)
{
    req_[3] = reg;
    LCPU_M_SBUS_RD(f_.info, f_.cpu, "", req_.data(), out);
    return f_.failed() ? -1 : 0;
}

int Steps::handshake(uint32_t code, uint32_t limit, uint32_t routineCode)
{
    const bool off = checksOff(para_);
    for (uint32_t step = 0; step < 2; ++step) {
        if (write(START, step == 0 ? code : 0) < 0)
            return -1;
        const uint32_t want = step == 0 ? 1 : 0;
        uint32_t s = 0;
        bool done = false;
        for (Poll poll(limit); poll.more();) {
            if (read(ACK, &s) < 0)
                return -1;
            if (off || (s & 1u) == want) {
                done = true;
                break;
            }
        }
        if (!done)
            return f_.hwFail(HAP_HW_UNEXP_STATE_UE, {1, routineCode, step, s});
    }
    return 0;
}

int Steps::endAction(uint32_t action, uint32_t w)
{
    if (action == 1) {
        Request r = wrapperRequest(para_, w, 0, 0);
        LCPU_M_IEEE_WIR_WRITE(f_.info, f_.cpu, "", r.data(), nullptr);
        return f_.failed() ? -1 : 0;
    }
    if (action == 2) {
        uint32_t v = 0;
        if (read(WRESET, &v) < 0 || write(WRESET, v & ((4u << (w & 0xFF)) ^ 0x7Fu)) < 0 || f_.wait(1) < 0)
            return -1;
        return write(WRESET, v);
    }
    return 0;
}

int FastSteps::write(uint8_t reg, uint32_t value)
{
    req_[3] = reg;
    unsigned int v = value;
    LCPU_M_SBUS_WR_FAST(f_.info, f_.cpu, "", req_.data(), &v, sbusLog_, hard_);
    return f_.failed() ? -1 : 0;
}

int FastSteps::read(uint8_t reg, uint32_t* out)
{
    req_[3] = reg;
    LCPU_M_SBUS_RD_FAST(f_.info, f_.cpu, "", req_.data(), out, sbusLog_, hard_);
    return f_.failed() ? -1 : 0;
}

int FastSteps::handshake(uint32_t code, uint32_t waitMs)
{
    const bool logging = (hard_->gendata.temp_parameter[5] & 4u) != 0;
    for (uint32_t step = 0; step < 2; ++step) {
        if (write(START, step == 0 ? code : 0) < 0 || f_.wait(waitMs) < 0)
            return -1;
        if (!logging)
            continue;
        uint32_t* slots = ieeeLog_ ? ieeeLog_->next(step) : nullptr;
        if (!slots)
            return f_.refuse(ieeeLog_ ? ieeeLog_->count() : 0);
        if (read(ACK, slots) < 0)
            return -1;
        ieeeLog_->commit();
    }
    return 0;
}

int FastSteps::endAction(uint32_t action, uint32_t w)
{
    if (action == 1) {
        Request r{};
        r[0] = req_[0];
        r[1] = 0x10000;
        r[2] = w;
        LCPU_M_IEEE_WIR_WRITE_FAST(f_.info, f_.cpu, "", r.data(), nullptr, ieeeLog_, sbusLog_, hard_);
        return f_.failed() ? -1 : 0;
    }
    if (action == 2) {
        // Not read first: the wrapper's bit low, every other one high.
        if (write(WRESET, ((4u << (w & 0xFF)) ^ 0x7Fu) & 0x3Fu) < 0 || f_.wait(1) < 0)
            return -1;
        return write(WRESET, 0x3F);
    }
    return 0;
}

int startRegister(MemFrame& f, const unsigned int* para, StatusLog* ieeeLog, StatusLog* sbusLog,
                  const current_cpu_hard_info_t* hard)
{
    if (para[5] > kMaxWdrBits)
        return f.refuse(para[5]);
    if (!hard && selectMac(f, para) < 0)
        return -1;
    Request wir = wrapperRequest(para, para[2], para[3], para[4]);
    if (hard)
        LCPU_M_IEEE_WIR_WRITE_FAST(f.info, f.cpu, "", wir.data(), nullptr, ieeeLog, sbusLog, hard);
    else
        LCPU_M_IEEE_WIR_WRITE(f.info, f.cpu, "", wir.data(), nullptr);
    return f.failed() ? -1 : 0;
}

Request wrapperRequest(const unsigned int* para, uint32_t w2, uint32_t w3, uint32_t w4)
{
    Request r = nested(para, w2);
    r[3] = w3;
    r[4] = w4;
    return r;
}

void traceEntry(MemFrame& f, const char* mode, const unsigned int* para, unsigned paraWords, const unsigned int* data,
                unsigned dataWords)
{
    f.api->hapi_print(f.info, f.at(), __LINE__, "%s IN\n", f.src.c_str());
    f.api->hapi_print(f.info, f.at(), __LINE__, "  MODE = %s\n", mode ? mode : "");
    std::string line = "  PARA =";
    char w[16];
    for (unsigned i = 0; i < paraWords; ++i) {
        snprintf(w, sizeof w, " %08x", para[i]);
        line += w;
    }
    f.api->hapi_print(f.info, f.at(), __LINE__, "%s\n", line.c_str());
    if (data && dataWords == 1)
        f.api->hapi_print(f.info, f.at(), __LINE__, "  DATA = %08x\n", data[0]);
    else if (data && dataWords)
        f.api->hapi_print(f.info, f.at(), __LINE__, "  DATA = %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x\n",
                          data[0], data[1], data[2], data[3], data[4], data[5], data[6], data[7], data[8], data[9]);
}

void traceOut(MemFrame& f, const unsigned int* data)
{
    f.api->hapi_print(f.info, f.at(), __LINE__, "%s OUT\n", f.src.c_str());
    f.api->hapi_print(f.info, f.at(), __LINE__, "  DATA = %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x\n", data[0],
                      data[1], data[2], data[3], data[4], data[5], data[6], data[7], data[8], data[9]);
}

} // namespace cpu::mem::ieee
