// What every part of the power log shares: trace records, HAP execution
// with failure tracing, trace texts of RAS codes, board controller
// register access.

#include "platform/powerlog/PowerLog.h"

#include "devlayer/DevLayer.h"
#include "hceif/HceIf.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "sbcfd/SbcFd.h"
#include "sptrace/sptrace.h"

#include <cerrno>

namespace powerlog {

void trace(unsigned level, unsigned long id, const char* format, long a, long b, long c, long d)
{
    sp_trace2(level, 40, 158, id, format, static_cast<unsigned long>(a), static_cast<unsigned long>(b),
              static_cast<unsigned long>(c), static_cast<unsigned long>(d));
}

void traceText(unsigned level, unsigned long id, const char* format, const char* text, long a, long b)
{
    sp_trace4(level, 40, 158, id, format, text ? text : "", static_cast<unsigned long>(a),
              static_cast<unsigned long>(b), 0, 0);
}

int sbc_regr(int sbc_fd, uint32_t adrs, int size, void* data)
{
    mbc_reg_rw rec{};
    rec.cabinet = 0;
    rec.address = adrs;
    rec.size = static_cast<uint32_t>(size);
    rec.data = data;
    const int rc = sp_dev_ioctl(sbc_fd, MBC_IOCTL_SP_BOARD_R, &rec);
    if (rc < 0)
        trace(kError, 0x1008101, "[PowerLogTask] sbc_regr():read error. ret=%d errno=%d", rc, errno);
    return rc;
}

namespace {

bool writeRequest(unsigned long request)
{
    return request == MBC_IOCTL_SP_BOARD_W || request == MBC_IOCTL_SP_BOARD_OW || request == MBC_IOCTL_SP_BOARD_AW;
}

} // namespace

int sbc_regw(int sbc_fd, uint32_t adrs, int size, void* data, unsigned long request)
{
    if (!writeRequest(request)) {
        trace(kError, 0x1008301, "[PowerLogTask] sbc_regw():invalid request=0x%08x", static_cast<long>(request));
        return -1;
    }
    mbc_reg_rw rec{};
    rec.address = adrs;
    rec.size = static_cast<uint32_t>(size);
    rec.data = data;
    const int rc = sp_dev_ioctl(sbc_fd, request, &rec);
    if (rc < 0)
        sp_trace25(kError, 40, 158, 0x1008302,
                   "[PowerLogTask] sbc_regw():write error. ret=%d errno=%d adrs=0x%08x size=%d request=0x%08x",
                   static_cast<unsigned long>(rc), static_cast<unsigned long>(errno), adrs,
                   static_cast<unsigned long>(size), request);
    return rc;
}

int sbc_regw(uint32_t adrs, int size, void* data, unsigned long request)
{
    if (!writeRequest(request)) {
        trace(kError, 0x1008401, "[PowerLogTask] sbc_regw():invalid request=0x%08x", static_cast<long>(request));
        return -1;
    }
    return sbc_regw(global_sbcfd_env, adrs, size, data, request);
}

} // namespace powerlog

using namespace powerlog;

std::string get_ras_code_trc(const std::string& compo_name, int compo_no, const std::string& ras_code)
{
    return compo_name + "#" + std::to_string(compo_no) + " " + ras_code;
}

std::string get_ras_code_trc(const std::string& name1, int no1, const std::string& name2, int no2,
                             const std::string& ras_code)
{
    return name1 + "#" + std::to_string(no1) + "/" + name2 + "#" + std::to_string(no2) + " " + ras_code;
}

extern "C" int exechap_pwrlog(const char* path, const char* hapName, const char* mode, const uint32_t* para,
                              uint32_t* data)
{
    const int rc = zqlib_hce_exechap(path, hapName, mode, const_cast<uint32_t*>(para), data);
    if (rc != 0) {
        trace(kError, 0x1008000, "[PowerLogTask] exechap_pwrlog(): exec HAP failed. ret=%d", rc);
        if (path)
            traceText(kError, 0x1008001, "[PowerLogTask] exechap_pwrlog(): path=%s", path);
        if (hapName)
            traceText(kError, 0x1008002, "[PowerLogTask] exechap_pwrlog(): hapName=%s", hapName);
        if (mode)
            traceText(kError, 0x1008003, "[PowerLogTask] exechap_pwrlog(): mode=%s", mode);
    }
    return rc;
}
