// The synchronisation record removal on an arbitrary error log, and the
// resend name sort key on arbitrary names: the log keeps its content or
// loses exactly its last line, which was the synchronisation request.

#include <fstream>
#include <sstream>
#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugInfra.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    (void)ZUG_PPWSortKey(name.substr(0, name.find('\0')).c_str());
    writeInput("/var/tmp/errlog.txt", data, size);
    const int rc = delete_SyncRecToErrLog("/var/tmp/errlog.txt");
    std::stringstream out;
    out << std::ifstream(fuzzRoot() + "/var/tmp/errlog.txt", std::ios::binary).rdbuf();
    const std::string after = out.str();
    if (rc != 0 && rc != -200 && rc != -213)
        __builtin_trap();
    if (after != name && (rc != 0 || name.compare(0, after.size(), after) != 0 ||
                          name.find("SYNCHRO-REQUEST", after.size()) == std::string::npos))
        __builtin_trap();
    return 0;
}
