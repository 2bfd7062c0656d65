// Daemon messages and the device status file on arbitrary input: the three
// message parts stay within the callers' 72-byte buffers, and an identifier
// is only matched within its 440-byte record.

#include <string.h>

#include <fstream>
#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugSupport.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        std::ofstream(fuzzRoot() + "/opt/zumra/scheduler/daemon/ZUG_Daemon") << "key\n";
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    char a[ZUG_MSGPART], b[ZUG_MSGPART], c[ZUG_MSGPART];
    const std::string message = text.substr(0, text.find('\0'));
    if (getMessageInfo(message.c_str(), a, b, c) == 0) {
        if (strlen(a) >= ZUG_MSGPART || strlen(b) >= ZUG_MSGPART || strlen(c) >= ZUG_MSGPART)
            __builtin_trap();
    }
    writeInput("/opt/QZKPrlib/etc/ZUG_DevStat.bin", data, size);
    const std::string id = b;
    uint8_t record[ZUG_DEVREC_SIZE];
    const int rc = readDevFile(id.c_str(), record);
    if (rc != 0 && rc != -203 && rc != -200)
        __builtin_trap();
    (void)getDevStatFromDevFile(id.c_str());
    return 0;
}
