// sptrace-dump: prints trace records as lines a person can read.
//   sptrace-dump [-r REGION] [-m MODULE] [-l LEVEL] [-i ID] [-n LAST] [FILE...]
// Without FILE it reads the older trace file (when there is one) and the
// trace ring under the root, with the detail ring's records among them by
// time. FILE may also be one ring, a dump or a backup file. When the trace
// ring has wrapped, a first line tells how many records were overwritten.

#include "sptrace/sptrace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

void usage(FILE* to)
{
    std::fprintf(to,
                 "Usage: sptrace-dump [-r REGION] [-m MODULE] [-l LEVEL] [-i ID] [-n LAST] [FILE...]\n"
                 "Prints the records of the trace file under the root (the older file first, when there\n"
                 "is one) with those of the detail ring among them by time, or of each FILE (a trace\n"
                 "ring, dump or backup file), one line each. The detail ring,\n"
                 "%s, holds the detailed-debug records and the simulated\n"
                 "chassis's driver records.\n"
                 "  -r REGION   only the records of that region\n"
                 "  -m MODULE   only the records of that module\n"
                 "  -l LEVEL    only the records of that level, by number or name:\n"
                 "              0x%04x ERROR, 0x%04x INFO, 0x%04x DEBUG, 0x%04x DEBUG2\n"
                 "  -i ID       only the records of that event id\n"
                 "  -n LAST     only the last LAST records\n"
                 "Numbers are decimal or 0x-hex.\n",
                 SP_TRACE_DETAIL_FILE, SP_TRACE_LEVEL_ERROR, SP_TRACE_LEVEL_INFO, SP_TRACE_LEVEL_DEBUG,
                 SP_TRACE_LEVEL_DEBUG2);
}

// A level given by its name, as the records show it.
bool levelByName(const std::string& text, long long& value)
{
    const struct {
        const char* name;
        unsigned level;
    } levels[] = {{"ERROR", SP_TRACE_LEVEL_ERROR}, {"INFO", SP_TRACE_LEVEL_INFO},
                  {"DEBUG", SP_TRACE_LEVEL_DEBUG}, {"DEBUG2", SP_TRACE_LEVEL_DEBUG2}};
    for (const auto& l : levels) {
        if (strcasecmp(text.c_str(), l.name) == 0) {
            value = l.level;
            return true;
        }
    }
    return false;
}

bool parseNumber(const char* text, long long& value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text, &end, 0);
    return errno == 0 && end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<long long> region, module, level, id;
    long long last = -1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            usage(stdout);
            return 0;
        }
        if (a == "-r" || a == "-m" || a == "-l" || a == "-i" || a == "-n") {
            long long v = 0;
            if (i + 1 >= argc || !(parseNumber(argv[i + 1], v) || (a == "-l" && levelByName(argv[i + 1], v)))) {
                std::fprintf(stderr, "sptrace-dump: %s needs a number\n", a.c_str());
                usage(stderr);
                return 2;
            }
            ++i;
            if (a == "-r") region = v;
            if (a == "-m") module = v;
            if (a == "-l") level = v;
            if (a == "-i") id = v;
            if (a == "-n") last = v;
            continue;
        }
        if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "sptrace-dump: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
        files.push_back(a);
    }

    // Records not asked for are passed over while reading (a full ring holds
    // some hundred thousand).
    const sp::trace::RecordFilter asked = [&](const sp::trace::Record& r) {
        return !((region && r.region != *region) || (module && r.module != *module) ||
                 (level && r.level != *level) || (id && r.id != static_cast<uint32_t>(*id)));
    };
    std::vector<sp::trace::Record> records;
    int rc = 0;
    uint64_t overwritten = 0;
    if (files.empty()) {
        records = sp::trace::readAllRecords(&overwritten, asked);
    } else {
        for (const auto& f : files) {
            std::string err;
            size_t skipped = 0;
            uint64_t lost = 0;
            if (!sp::trace::readRecords(f, records, &err, &skipped, &lost, asked)) {
                std::fprintf(stderr, "sptrace-dump: cannot read %s\n", err.c_str());
                rc = 1;
                continue;
            }
            if (skipped > 0) {
                std::fprintf(stderr, "sptrace-dump: %s: skipped %zu damaged bytes\n", f.c_str(), skipped);
            }
            overwritten += lost;
        }
    }
    if (overwritten > 0) {
        // The ring wrapped: say so before the oldest record it still holds.
        std::printf("(%llu older records overwritten)\n", static_cast<unsigned long long>(overwritten));
    }
    size_t from = 0;
    if (last >= 0 && static_cast<size_t>(last) < records.size()) {
        from = records.size() - static_cast<size_t>(last);
    }
    for (size_t i = from; i < records.size(); ++i) {
        std::printf("%s\n", sp::trace::formatRecord(records[i]).c_str());
    }
    return rc;
}
