/*
 * Selects the network interface unit, runs the capture freeze and release entries, and wraps
 * register, CSR and TC-RAM accesses for the dump entries. Most routines work on the caller's Frame
 * and stop with -1 at the first failure; conditionEntry builds its own Frame. The goOn routines
 * return -1 when the entry must end and otherwise pass the result to Frame::goOn, so a 0 from them
 * does not prove that the access worked. storeRamPasses then turns the buffer that goOnRamc filled
 * into 32-bit dump words.
 */
#include "hap/cpuicc/icc_rni.h"

#include "hap/cpuicc/cpuicc.h"

namespace icc::rni {

int selectWithNode(Frame& f, Component*& node, Component*& rni)
{
    IccUnits nodes, none;
    const int nn = f.target("NODE", nodes);
    if (nn < 0)
        return -1;
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_NODE}, &none);
    // The caller's node pointer is already set when select runs, so it may have changed even if
    // this returns -1.
    node = nodes[0];
    return select(f, rni);
}

int conditionEntry(HCEInfo* info, const char* file, const char* mode, const unsigned int* para, unsigned int* data,
                   uint8_t command)
{
    Frame f(info, file);
    f.trace(__LINE__, para, 8, data, 0, mode);
    Component* rni = nullptr;
    if (select(f, rni) < 0)
        return -1;
    const uint32_t w = conditionWord(para[1]);
    if (f.write32(rni, command, w) < 0)
        return -1;
    f.print(__LINE__, "WRITE DATA:%x", w);
    // The crossbar history is released only after the condition register took the word, and only
    // for bit 31 of the selection. A freeze with the same bit writes the register alone.
    if (command == kCaptureRelease && (para[1] & 0x80000000u) &&
        (CPUICC_COM_XB_HISTORY_RELEASE(info, rni) != 0 || f.failed()))
        return -1;
    f.trace(__LINE__, para, 8, data, 0, "HAP_OUT");
    return 0;
}

int gendata(Frame& f, Component* rni, current_rni_hard_info_t& out)
{
    out = current_rni_hard_info_t{};
    const int rc = f.api->hapi_get_currenthard_data(f.info, f.file, __LINE__, rni, reinterpret_cast<unsigned char*>(&out),
                                                    sizeof out);
    return rc != 0 || f.failed() ? -1 : 0;
}

void printOpsr(Frame& f, const current_rni_hard_info_t& g)
{
    for (unsigned i = 0; i < 64; ++i)
        f.print(__LINE__, "OPSR %02d : %016llx", i, static_cast<unsigned long long>(g.gendata.tc_opsr[i]));
}

int tracedRead(Frame& f, Component* rni, uint8_t command, const char* name, uint32_t& value)
{
    if (f.read32(rni, command, value) < 0)
        return -1;
    f.print(__LINE__, "I2C READ adrs:%s(%08x) data:%08x", name, static_cast<unsigned>(command) << 24, value);
    return 0;
}

int tracedWrite(Frame& f, Component* rni, uint8_t command, const char* name, uint32_t value)
{
    if (f.write32(rni, command, value) < 0)
        return -1;
    f.print(__LINE__, "I2C WRITE adrs:%s(%08x) data:%08x", name, static_cast<unsigned>(command) << 24, value);
    return 0;
}

uint32_t conditionWord(uint32_t s)
{
    // Rows add up: selection 0x00000041 hits the first two and gives 0x00000FFF, while 0x00040000
    // hits only the fourth and gives 0x00FFFFFF. A selection of 0x40000000 matches no row and
    // gives 0.
    constexpr struct {
        uint32_t selected, condition;
    } kRows[] = {{0x0000003F, 0x0000003F}, {0x00000FC0, 0x00000FC0}, {0x0003F000, 0x0003F000},
                 {0x00FC0000, 0x00FFFFFF}, {0x3F000000, 0x3FFFFFFF}, {0x80000000, 0x80000000}};
    uint32_t w = 0;
    for (const auto& r : kRows)
        if (s & r.selected)
            w |= r.condition;
    return w;
}

int goOnCsr(Frame& f, Component* rni, const char* mode, std::initializer_list<unsigned long long> request,
            unsigned long long* data, unsigned long long* mask)
{
    unsigned long long para[9] = {};
    unsigned i = 0;
    // Words beyond the ninth are dropped, and positions the request leaves out stay 0.
    for (unsigned long long w : request)
        if (i < 9)
            para[i++] = w;
    const int rc = CPUICC_COM_CSR_RW(f.info, rni, mode, para, data, mask);
    if (f.ends())
        return -1;
    f.goOn(rc);
    return 0;
}

int goOnRead(Frame& f, Component* rni, uint8_t command, uint32_t& value)
{
    unsigned int v = 0;
    const int rc = f.api->hapi_i2c_read32(f.info, f.file, __LINE__, rni, 0, static_cast<unsigned int>(command) << 24, 1,
                                          &v, 4, ICC_SP_FLAGS);
    // The value is handed over before the failure tests, so the caller's variable is overwritten
    // even when the read failed. Only a negative rc counts as a failure here.
    value = v;
    if (f.failed())
        return -1;
    f.goOn(rc < 0 ? -1 : 0);
    return 0;
}

int goOnWrite(Frame& f, Component* rni, uint8_t command, uint32_t value)
{
    const unsigned int v = value;
    const int rc = CPUICC_COM_I2C_WRITE32(f.info, rni, 0, static_cast<unsigned int>(command) << 24, 1, &v, 4,
                                          ICC_SP_FLAGS);
    if (f.ends())
        return -1;
    f.goOn(rc);
    return 0;
}

int goOnRamc(Frame& f, Component* rni, const unsigned long long (&request)[9], unsigned long long* buffer)
{
    const int rc = CPUICC_COM_TC_RAMC(f.info, rni, "READ", request, buffer);
    if (f.ends())
        return -1;
    f.goOn(rc);
    return 0;
}

unsigned storeRamPasses(const unsigned long long* buffer, unsigned passes, unsigned n, unsigned int* out)
{
    // The output needs room for passes * n words plus n more for each of the first two passes.
    // With 3 passes of 2 values, passes 1 and 2 store 4 words each and pass 3 stores 2, which
    // makes 10.
    unsigned w = 0;
    for (unsigned p = 1; p <= passes; ++p) {
        for (unsigned e = 0; e < n; ++e)
            out[w++] = static_cast<uint32_t>(ramcValue(buffer, p, n, e));
        if (p <= 2)
            for (unsigned e = 0; e < n; ++e)
                out[w++] = static_cast<uint32_t>(ramcValue(buffer, p, n, e) >> 32);
    }
    return w;
}

} // namespace icc::rni
