// The plug-in section reader and the result-file readers on arbitrary
// input: readers copy no more than the executors' buffers hold.

#include <string.h>

#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    std::string text(reinterpret_cast<const char*>(data), size);
    PlaginInfo info;
    // The length counts the string's terminating NUL. The last name, a lone bracket, has no
    // closing one.
    for (const char* section : {"[GetHInfo]", "[S]", "["})
        getdef_value(text.data(), static_cast<uint32_t>(text.size() + 1), section, &info);
    const char* file = "/var/tmp/result";
    writeInput(file, data, size);
    char a[128], b[128], lv[240], net[24], cust[192];
    int32_t dual[2];
    char* list = nullptr;
    char* report = nullptr;
    // Each array has its output pointers at the positions used for its section, with null in the
    // others: net, for example, sits at index 2.
    void* infoArgs[3] = {nullptr, a, b};
    void* dualArgs[2] = {nullptr, dual};
    void* lvArgs[1] = {lv};
    void* netArgs[3] = {nullptr, nullptr, net};
    void* custArgs[1] = {cust};
    // These two pass the address of a pointer, through which a reader can hand back a block that
    // is freed at the end. Both pointers start as null, so the free does nothing if none was
    // stored.
    void* idArgs[1] = {&list};
    void* repArgs[3] = {nullptr, nullptr, &report};
    // All the calls read the same file, so one input can carry several sections. The first two
    // share infoArgs and thus write to the same a and b.
    get_ackData(file, "[GetHInfo]", infoArgs);
    get_ackData(file, "[GetHConfig]", infoArgs);
    get_ackData(file, "[GetDualInfo]", dualArgs);
    get_ackData(file, "[GetAgentLV]", lvArgs);
    get_ackData(file, "[CnvNetIF]", netArgs);
    get_ackData(file, "[GetCustFileName]", custArgs);
    get_ackData(file, "[GetID]", idArgs);
    get_ackData(file, "[GetHReport]", repArgs);
    get_ackData(file, "[Back_FW]", nullptr);
    free(list);
    free(report);
    return 0;
}
