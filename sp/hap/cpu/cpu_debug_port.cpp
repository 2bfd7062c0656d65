/*
 * Carries register accesses over the CPU's debug port. scan does one exchange, retry repeats it
 * while the port answers WAIT, and access chains both into a complete read or write. find must
 * succeed first, since it supplies the CPU to scan and the controller the response is read from.
 */
#include "hap/cpu/cpu_debug_port.h"

namespace cpu {

int DebugPortAccess::find(Component* node)
{
    CpuUnits cpus, sbcs;
    int n = f_.units("CPU", node, cpus);
    if (n < 0)
        return -1;
    if (n != 1)
        return f_.fail(HAP_ARG_UNIT_CEI, {tag_, 1});
    n = f_.units("SBC_N", node, sbcs);
    if (n < 0)
        return -1;
    if (n != 1)
        return f_.fail(HAP_ARG_UNIT_CEI, {tag_, 6});
    cpu_ = cpus[0];
    sbc_ = sbcs[0];
    return 0;
}

int DebugPortAccess::scan(unsigned short field, uint32_t data, uint32_t request, uint32_t* response)
{
    unsigned int req[2] = {data, request};
    unsigned char bytes[8] = {};
    SUB_CPU_XPACC_IN(req, bytes);
    f_.api->hapi_jtag_scan_in(f_.info, f_.at(), __LINE__, cpu_, field, bytes, 35, 0x42);
    if (f_.failed())
        return -1;
    if (response == nullptr)
        return 0;
    unsigned char back[8] = {};
    f_.api->hapi_sbc_intnl_read(f_.info, f_.at(), __LINE__, sbc_, 0x130020, back, 5);
    if (f_.failed())
        return -1;
    SUB_CPU_XPACC_OUT(back, response);
    return 0;
}

int DebugPortAccess::retry(unsigned short field, uint32_t data, uint32_t request, uint32_t* response, uint32_t check)
{
    for (int i = 0; i < 10; ++i) {
        if (scan(field, data, request, response) < 0)
            return -1;
        const uint32_t ack = response[1] & 0xE0000000u;
        if (ack == kAckOk)
            return 0;
        if (ack != kAckWait)
            break;
        f_.api->hapi_wait(f_.info, f_.at(), __LINE__, 1);
        if (f_.failed())
            return -1;
    }
    // Reached by an error acknowledge and by the tenth WAIT alike; the details carry the last
    // response.
    f_.api->addUnit(f_.errUnits, cpu_);
    return f_.fail(HAP_HW_UNEXP_DATA_UE, {tag_, check, response[0], response[1]});
}

int DebugPortAccess::access(bool read, uint32_t selectData, unsigned short field, uint32_t request,
                            uint32_t writeData, uint32_t pollRequest, uint32_t* polled)
{
    // Confirms that the port answers OK before SELECT is changed. The next two scans read no
    // response, so a refusal can show only in the final poll.
    if (retry(kDpDpacc, 0, kReqRdbuff, polled, read ? 0x101 : 0x301) < 0)
        return -1;
    if (scan(kDpDpacc, selectData, kReqSelect, nullptr) < 0)
        return -1;
    if (scan(field, read ? 0 : writeData, request | (read ? 0x20000000u : 0), nullptr) < 0)
        return -1;
    // A response brings the data of the previous request, so a value read arrives with this extra
    // scan and replaces the first response in polled.
    return retry(kDpDpacc, 0, pollRequest, polled, read ? 0x201 : 0x401);
}

} // namespace cpu
