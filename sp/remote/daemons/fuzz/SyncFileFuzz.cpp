// The error-log sync file edits on arbitrary contents: a new line (with the
// "LOG OVERFLOW" trimming) and the removal of a resent entry's line.

#include <stdint.h>

#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/daemons/ApiDaemon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace sp::remote::apid;
    sp::remote::zug::fuzz::fuzzRoot();
    if (size < 2)
        return 0;
    const std::string file = "/var/tmp/errlog.txt";
    sp::remote::zug::fuzz::writeInput(file, data + 2, size - 2);
    InfraInfo infra {};
    snprintf(infra.ErrLogFile, sizeof infra.ErrLogFile, "%s", file.c_str());
    infra.errlog.ErrLogSize = 1 + data[0] % 4;
    infra.errlog.ErrLogMode = 1;
    if (data[1] & 1) {
        create_ErrLogFile(std::string(data[1] % 200, 'Z').c_str(), infra);
    } else {
        // The entry's key: 13 characters taken from the contents.
        const std::string key(reinterpret_cast<const char*>(data + 2), size - 2 < 13 ? size - 2 : 13);
        std::string entry = "/var/tmp/ppw/";
        for (char c : key)
            entry += (c == '/' || c == '\0') ? '_' : c;
        entry += (data[1] & 2) ? "_2_S.1" : "_1.1";
        delete_InfradownFile(entry.c_str(), file.c_str());
    }
    return 0;
}
