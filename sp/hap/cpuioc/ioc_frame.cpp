// Mailbox access, CSR helpers, the IOC target selection and the I/O node
// test shared by the entries of the I/O controller plug-in.

#include "hap/cpuioc/cpuioc.h"

namespace ioc {

namespace {
// Gives the plug-in's entries their shared base: mailbox registers at the bottom, CSR and SBus
// helpers above them, then unit selection and the sequences built on both. The helpers fold a
// negative return code and a failure recorded in the frame into -1, so callers test only the sign.
// Selection goes from node to CPU to IOC and wants exactly one of each. Register numbers become
// offsets by setting bit 7 and moving to the top byte, so 0x18 gives 0x98000000.
constexpr unsigned int offsetOf(uint8_t reg) { return (0x80u | reg) << 24; }
}

int read32(icc::Frame& f, Component* u, uint8_t reg, uint32_t& v)
{
    return f.read32(u, static_cast<uint8_t>(0x80u | reg), v);
}

int read64(icc::Frame& f, Component* u, uint8_t reg, uint64_t& v)
{
    return f.read64(u, static_cast<uint8_t>(0x80u | reg), v);
}

int write32(icc::Frame& f, Component* u, uint8_t reg, uint32_t v)
{
    unsigned int x = v;
    const int rc = f.api->hapi_i2c_write32(f.info, f.file, __LINE__, u, 0, offsetOf(reg), 1, &x, 4, ICC_SP_FLAGS);
    return rc < 0 || f.failed() ? -1 : 0;
}

int write64(icc::Frame& f, Component* u, uint8_t reg, uint64_t v)
{
    return f.write64(u, static_cast<uint8_t>(0x80u | reg), v);
}

int blockStart(icc::Frame& f)
{
    const int rc = f.api->hapi_i2c_block_start(f.info, f.file, __LINE__);
    return rc < 0 || f.failed() ? -1 : 0;
}

int blockEnd(icc::Frame& f)
{
    const int rc = f.api->hapi_i2c_block_end(f.info, f.file, __LINE__);
    // Stricter than blockStart: a positive return code counts as a failure here too.
    return rc != 0 || f.failed() ? -1 : 0;
}

int wait(icc::Frame& f, unsigned ms)
{
    // The cast keeps 16 bits, so ms must not exceed 65535.
    const int rc = f.api->hapi_wait(f.info, f.file, __LINE__, static_cast<unsigned short>(ms));
    return rc < 0 || f.failed() ? -1 : 0;
}

int csrWrite(icc::Frame& f, Component* u, uint32_t hi, uint32_t lo, uint32_t vh, uint32_t vl)
{
    const unsigned int in[3] = {hi, lo, 1};
    unsigned int d[2] = {vh, vl};
    return LOCAL_IOC_REG_RW(f.info, u, in, d) < 0 || f.failed() ? -1 : 0;
}

int csrRead(icc::Frame& f, Component* u, uint32_t hi, uint32_t lo, uint32_t& vh, uint32_t& vl)
{
    const unsigned int in[3] = {hi, lo, 2};
    unsigned int d[2] = {0, 0};
    const int rc = LOCAL_IOC_REG_RW(f.info, u, in, d);
    // Assigned even when the read failed; callers must check the result before using the words.
    vh = d[0];
    vl = d[1];
    return rc < 0 || f.failed() ? -1 : 0;
}

int csrUpdate(icc::Frame& f, Component* u, uint32_t hi, uint32_t lo, uint32_t vh, uint32_t vl, uint32_t mh,
              uint32_t ml)
{
    const unsigned int in[2] = {hi, lo};
    // Mask bits set to 1 take the new value and the others keep the old one: 0xF0 updated with
    // value 0x05 and mask 0x0F becomes 0xF5.
    unsigned int d[4] = {vh, vl, mh, ml};
    return LOCAL_IOC_REG_RMW(f.info, u, in, d) < 0 || f.failed() ? -1 : 0;
}

int sbusWrite(icc::Frame& f, Component* u, uint32_t address, uint32_t value)
{
    // Only receiver and register survive the mask; the 1 selects a write.
    const unsigned int in[2] = {address & 0xFFFFu, 1};
    unsigned int d[1] = {value};
    return LOCAL_IOC_SBUS_RW(f.info, u, in, d) < 0 || f.failed() ? -1 : 0;
}

int selectNode(icc::Frame& f, const char* countText, uint32_t nodeCode, Units& u)
{
    const int nn = f.target("NODE", u.nodes);
    if (nn < 0)
        return -1;
    if (countText)
        f.print(__LINE__, countText, nn);
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {nodeCode});
    return 0;
}

int selectCpuIoc(icc::Frame& f, uint32_t cpuCode, Units& u)
{
    const int nc = f.target("CPU", u.cpus);
    if (nc < 0)
        return -1;
    // Without a CPU there is no parent to search under, so the IOC count is set to 0 and the check
    // below reports the error.
    const int ni = nc > 0 ? f.units("IOC", u.cpus, u.iocs) : 0;
    if (ni < 0)
        return -1;
    f.print(__LINE__, "cpulist=%d , ioclist=%d ", nc, ni);
    if (nc != 1 || ni != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {cpuCode});
    return 0;
}

int selectIoc(icc::Frame& f, const char* countText, uint32_t nodeCode, uint32_t cpuCode, Units& u)
{
    // The node is checked first, so nodeCode is the one reported when both selections are wrong.
    return selectNode(f, countText, nodeCode, u) < 0 ? -1 : selectCpuIoc(f, cpuCode, u);
}

int ioNode(icc::Frame& f, Component* node)
{
    const int no = static_cast<int>(node->getNo());
    f.print(__LINE__, "node_number:%d", no);
    if (no == 4)
        return 1;
    if (no != 2 && no != 10)
        return 0;
    IccUnits giou;
    giou.clear();
    const int n = f.api->hapi_get_target(f.info, f.file, __LINE__, "GIOU", giou, 0x80000000u, 0);
    // Only a failure recorded in the frame gives -1; a count of zero or less means no I/O.
    if (f.failed())
        return -1;
    f.print(__LINE__, "numGiou = %d ", n);
    return n > 0 ? 1 : 0;
}

int selectIoNode(icc::Frame& f, const char* countText, uint32_t nodeCode, uint32_t testCode, uint32_t cpuCode,
                 Units& u)
{
    if (selectNode(f, countText, nodeCode, u) < 0)
        return -1;
    // selectNode has just ensured exactly one node, so index 0 exists. Testing before the CPU
    // selection lets a node without I/O be reported with testCode.
    const int io = ioNode(f, u.nodes[0]);
    if (io < 0)
        return -1;
    if (io == 0)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {testCode});
    return selectCpuIoc(f, cpuCode, u);
}

int passThrough(const PassThrough& p, HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, p.file);
    f.trace(__LINE__, para, p.paraBytes, data, p.dataBytes, mode);
    Units u;
    if (selectIoc(f, p.countText, p.nodeCode, p.cpuCode, u) < 0)
        return -1;
    // Positive results of the routine are folded to 0, so callers see only 0 or -1.
    return p.routine(info, u.iocs[0], para, data) < 0 || f.failed() ? -1 : 0;
}

int stopBlock(icc::Frame& f, Component* u)
{
    if (blockStart(f) < 0)
        return -1;
    f.print(__LINE__, "IMR Close (except fatal)");
    // The mask is narrowed to bit 31 before the reset write below.
    unsigned int mask[1] = {0x80000000u};
    if (LOCAL_IOC_ERASMASK_WRITE(f.info, u, mask) < 0 || f.failed())
        return -1;
    f.print(__LINE__, "PE Core Reset but AS(fatal) enable");
    if (write32(f, u, 0x00, 0x87000000u) < 0)
        return -1;
    f.print(__LINE__, "sbus_master/serdes parity error check disable");
    if (write32(f, u, 0x1D, 0x60000000u) < 0)
        return -1;
    // Closing the block can still fail, so its result decides that of the whole sequence.
    return blockEnd(f);
}

int read64Into(icc::Frame& f, Component* u, uint8_t reg, unsigned long long* v)
{
    // The caller's buffer goes straight to the API instead of a local copy, because inside a block
    // it is filled only at blockEnd; it must stay valid until then.
    const int rc = f.api->hapi_i2c_read64(f.info, f.file, __LINE__, u, 0, offsetOf(reg), 1, v, 8, ICC_SP_FLAGS);
    return rc < 0 || f.failed() ? -1 : 0;
}

} // namespace ioc
