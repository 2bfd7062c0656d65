/*
 * Fetches the CPU's current hardware data through the frame's API into a temporary heap buffer and
 * returns its cpu_rev word, or -1 once the frame has recorded a failure.
 */
#include "hap/cpuioc/ioc_fwdir.h"

#include "dataload/CpuHardInfo.h"

#include <memory>

namespace ioc {

int cpuRevision(icc::Frame& f, Component* cpu)
{
    auto hard = std::make_unique<current_cpu_hard_info_t>();
    f.api->hapi_get_currenthard_data(f.info, f.file, __LINE__, cpu, reinterpret_cast<unsigned char*>(hard.get()),
                                     sizeof *hard);
    if (f.failed())
        return -1;
    return hard->info.cpu_rev;
}

} // namespace ioc
