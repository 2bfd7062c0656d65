/*
 * Gives a routine its link to the HAP API: the calls made here pass the frame's source name and a
 * line number, and the API's stored return value is turned into 0, a count or -1. Errors are first
 * gathered in err. After that finish() hands them over and ends the routine, while record() hands
 * them over and lets it go on. The unit checks build on units() and report through fail().
 * cpu_guard() stands outside any frame, around a whole entry body.
 */
#include "hap/cpu/cpu_frame.h"

#include <exception>
#include <stdio.h>

namespace cpu {

Frame::Frame(HCEInfo* i, const char* s)
    : info(i), api(static_cast<Api*>(i->getAPI())), src(s), file(std::string(s) + ".cpp")
{
}

void Frame::traceIn(const unsigned int* para, unsigned paraBytes, const unsigned int* data, unsigned dataBytes,
                    const char* label)
{
    api->hapi_trace_hap_arg(info, at(), __LINE__, para, paraBytes, data, dataBytes, label ? label : "");
}

void Frame::traceOut(const unsigned int* para, unsigned paraBytes, const unsigned int* data, unsigned dataBytes)
{
    const std::string label = src + " OUT";
    api->hapi_trace_hap_arg(info, at(), __LINE__, para, paraBytes, data, dataBytes, label.c_str());
}

void Frame::fill(unsigned int code, std::initializer_list<uint32_t> detail)
{
    err = HAP_ERR_T{};
    err.code = code;
    size_t i = 0;
    // The index stops at 30, so detail words after the 31st are dropped silently.
    for (uint32_t d : detail)
        if (i < 31)
            err.detail[i++] = d;
}

int Frame::fail(unsigned int code, std::initializer_list<uint32_t> detail)
{
    fill(code, detail);
    // Errors raised through fail() share this one line number in their records; the code and
    // detail words tell them apart.
    return finish(__LINE__);
}

int Frame::finish(int line)
{
    if (err.code == 0)
        return goOn_.finish();
    api->setHAPErr(info, at(), line, &err);
    if (err.code == HAP_HW_UNEXP_DATA_UE)
        api->pushErrUnit(info, errUnits);
    return -1;
}

// err stays filled afterwards, so a later finish() on the same frame hands the same error over
// again and returns -1.
int Frame::record(int line)
{
    if (err.code == 0)
        return 0;
    // The API makes the return value negative with every recorded error;
    // the initialising caller reads the record instead, so the return
    // value is put back.
    const int rtn = info->getAPIRtnValue();
    api->setHAPErr(info, at(), line, &err);
    if (err.code == HAP_HW_UNEXP_DATA_UE)
        api->pushErrUnit(info, errUnits);
    info->setAPIRtnValue(rtn);
    return 0;
}

int Frame::units(const char* kind, Component* unit, CpuUnits& out)
{
    out.clear();
    int n = api->hapi_get_units(info, at(), __LINE__, kind, unit, out, 0, 0);
    // With automatic return off, failed() is false even after an error, and n is passed on as the
    // API gave it.
    return failed() ? -1 : n;
}

int Frame::units(const char* kind, CpuUnits& list, CpuUnits& out)
{
    out.clear();
    int n = api->hapi_get_units(info, at(), __LINE__, kind, list, out, 0, 0);
    return failed() ? -1 : n;
}

int Frame::target(const char* kind, CpuUnits& out, unsigned must, unsigned mustNot)
{
    out.clear();
    int n = api->hapi_get_target(info, at(), __LINE__, kind, out, must, mustNot);
    return failed() ? -1 : n;
}

int Frame::batch(bool start)
{
    // Start and end test the same flag word, so a fetchFlags() between them that changes this bit
    // would leave a start without its end.
    if (flag(16) & 0x4000)
        return 0;
    if (start)
        api->hapi_i2c_block_start(info, at(), __LINE__);
    else
        api->hapi_i2c_block_end(info, at(), __LINE__);
    return failed() ? -1 : 0;
}

int Frame::oneCpu(CpuUnits& list, Component*& cpu)
{
    CpuUnits cpus;
    const int n = units("CPU", list, cpus);
    if (n < 0)
        return -1;
    if (n != 1)
        return fail(HAP_ARG_UNIT_CEI, {0, 1});
    // The caller's pointer is set only here; on both -1 paths it keeps its old value.
    cpu = cpus[0];
    return 0;
}

int Frame::jtag(Component* cpu, const char* mode, uint8_t instruction, unsigned int* word)
{
    const unsigned int p = static_cast<unsigned int>(instruction) << 24;
    LCPU_SUB_JTAG_RW(info, cpu, mode, &p, word);
    return failed() ? -1 : 0;
}

int Frame::atMostOneCpu(CpuUnits& list)
{
    api->countUnits(list);
    CpuUnits cpus;
    int n = units("CPU", list, cpus);
    if (n < 0)
        return -1;
    // No CPU at all passes here, unlike in oneCpu(). Three CPUs are refused with detail {0, 1, 3}.
    if (n > 1)
        return fail(HAP_ARG_UNIT_CEI, {0, 1, static_cast<uint32_t>(n)});
    return 0;
}

int Frame::spWrite(Component* cpu, uint8_t command, const uint32_t* words, unsigned bytes)
{
    uint32_t buf[4] = {};
    // The byte count is rounded up to whole words: 5 bytes copy words[0] and words[1], and the
    // rest of buf stays zero.
    for (unsigned i = 0; i < (bytes + 3) / 4 && i < 4; ++i)
        buf[i] = words[i];
    // The command goes in the top byte, so 0xE0 is passed as 0xE0000000.
    api->hapi_i2c_write32(info, at(), __LINE__, cpu, 0, static_cast<unsigned int>(command) << 24, 1, buf,
                          static_cast<unsigned char>(bytes), CPU_SP_FLAGS);
    return failed() ? -1 : 0;
}

int Frame::spRead(Component* cpu, uint8_t command, uint32_t* words, unsigned bytes)
{
    api->hapi_i2c_read32(info, at(), __LINE__, cpu, 0, static_cast<unsigned int>(command) << 24, 1, words,
                         static_cast<unsigned char>(bytes), CPU_SP_FLAGS);
    return failed() ? -1 : 0;
}

} // namespace cpu

int cpu_guard(HCEInfo* info, const char* src, int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*),
              const char* mode, const unsigned int* para, unsigned int* data)
{
    try {
        return body(info, mode, para, data);
    } catch (const std::exception& e) {
        // The message and the -1 are all that is left of the exception; no HAP error is recorded
        // here.
        fprintf(stderr, "%s: %s\n", src, e.what());
    } catch (...) {
        fprintf(stderr, "%s: unexpected exception\n", src);
    }
    return -1;
}
