// The communication log trimmed before a new line is appended, with an
// arbitrary old log (first byte: the days kept and the size limit; the
// rest repeated past the limit): the
// call fails cleanly or the log ends with the new line and the kept part
// is a tail of the old log.

#include "FuzzRoot.h"

#include "remote/service/ZuProgress.h"

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace sp::remote::zu::fuzz;
    if (size < 1)
        return 0;
    const std::string& root = fuzzRoot();
    const char* log = "/var/opt/QZKPrlib/log/zumracom.log";
    // The old log: the input repeated past the 1 KB limit, so that every
    // run trims.
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string old = body;
    while (!body.empty() && old.size() <= 1100)
        old += body;
    writeInput(log, reinterpret_cast<const uint8_t*>(old.data()), old.size());
    zu_env_etc settings {nullptr, 1u + (data[0] & 3u), (data[0] >> 2) & 7u, 0};
    zu_comm_log record {1700000000, 0x10001, "fuzz", 10, 20, 0, nullptr};
    const int rc = ZU_CommLogPrint(&settings, &record);
    std::ifstream in(root + log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string now = ss.str();
    if (rc != 0) {
        if (rc > 0)
            abort();
        return 0;   // a refused log stays as it was or is replaced whole
    }
    const std::string tail = ",INET_MAIL,fuzz,10byte,20msec,Success\n";
    if (now.size() < tail.size() || now.compare(now.size() - tail.size(), tail.size(), tail) != 0)
        abort();
    // The new line is the time (19 characters) and the tail; before it
    // stands what was kept of the old log, which must be its end.
    const size_t line = 19 + tail.size();
    if (now.size() < line)
        abort();
    const std::string kept = now.substr(0, now.size() - line);
    if (kept.size() > old.size() || old.compare(old.size() - kept.size(), kept.size(), kept) != 0)
        abort();
    return 0;
}
