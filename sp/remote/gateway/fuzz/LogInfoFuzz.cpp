// The gateway's log settings (ZUG_LogInfo.def: folder, file names, size
// limit, level) on arbitrary files, read by the log writers on every record.
// Beyond the sanitizers: a record lands in the folder the settings name (the
// log, its older generation, the event log) and nowhere else; no work file
// is left behind; nothing else under the root changes.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::fuzz;
namespace fs = std::filesystem;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "zug_loginfo_fuzz: %s\n", what);
        abort();
    }
}

// Size and change time of every file under the root, except the folders a
// record may write to: the one the settings name and the service library's
// own log folder.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files(const std::string& root,
                                                                       const std::vector<std::string>& logDirs)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string p = it->path().string();
        const std::string sys = p.substr(root.size());
        bool inLog = sys.compare(0, 22, "/var/opt/QZKPrlib/log/") == 0 || sys == ZUG_LOGINFO_DEF;
        for (const std::string& d : logDirs)
            inLog = inLog || sys.compare(0, d.size(), d) == 0;
        if (inLog)
            continue;
        if (it->is_regular_file(ec))
            out[sys] = {it->file_size(ec), it->last_write_time(ec)};
        else
            out[sys] = {0, {}};
    }
    return out;
}

// An absolute folder as the walk names it: one slash between the names,
// no "." names, a slash at the end.
std::string normalFolder(const std::string& d)
{
    std::string out = "/";
    size_t at = 0;
    while (at < d.size()) {
        size_t end = d.find('/', at);
        if (end == std::string::npos)
            end = d.size();
        const std::string name = d.substr(at, end - at);
        if (!name.empty() && name != ".")
            out += name + '/';
        at = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = fuzzRoot();
    static const bool messages = [&] {
        std::ofstream(root + ZUG_MSG_DEF) << "[ZumraMsg]\nZUG_0001=the gateway started 0\nZUG_0002=a detail 2\n";
        return true;
    }();
    (void)messages;
    writeInput(ZUG_LOGINFO_DEF, data, size);
    // The folder as each reader of the file sees it (the record writer and
    // the event-log writer read it through different readers, which differ
    // on a file with a section twice).
    std::vector<std::string> logDirs;
    char dir[1024];
    if (GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "Dir", sizeof dir, dir) == 0)
        logDirs.push_back(dir);
    zu_def_key key[1] = {{"Dir", nullptr}};
    char* block = nullptr;
    if (ZU_ReadDefaultFile("LogParam", ZUG_LOGINFO_DEF, 0, key, 1, &block) == 0 && key[0].value)
        logDirs.push_back(key[0].value);
    free(block);
    for (std::string& d : logDirs) {
        // A folder that climbs out of the root or names no absolute path
        // is the settings' own business, not what this target watches.
        if (d.empty() || d[0] != '/' || d.find("..") != std::string::npos)
            return 0;
        // "//var/log", "//" and "/var/./log/" name the folders the walk
        // below reports as "/var/log/" and "/".
        d = normalFolder(d);
    }
    const auto before = files(root, logDirs);
    ZUG_Log('I', "SCHLIB", "fuzz", "ZUG_0001", nullptr, nullptr, nullptr, nullptr);
    ZUG_Log('W', "SCHLIB", "fuzz", "a free text", "p1", nullptr, nullptr, nullptr);
    ZugLogRecord record {};
    record.key = "ZUG_0001";
    record.level = 'E';
    memcpy(record.component, "SCHDMN", 6);
    const char* params[] = {"one", "two\nlines", nullptr};
    ZUG_WriteEvtLog("FUZZMACHINE", &record, const_cast<char**>(params));
    check(files(root, logDirs) == before, "a record changed a file outside the log folder");
    // The event log is put in place by a rename of its work file.
    char evt[1024];
    if (!logDirs.empty() && GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "EvtLogFileName", sizeof evt, evt) == 0) {
        const std::string work = root + logDirs.front() + evt + ".wk";
        std::error_code ec;
        check(!fs::exists(fs::symlink_status(work, ec)), "the event log's work file was left");
    }
    return 0;
}
