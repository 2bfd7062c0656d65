// errlogshow: the errors of the error folders as a person reads them.
//
//   errlogshow [FOLDER...]
//     FOLDER  an error folder (/logs/Node<n>/ID<xxxx>, under the root); by
//             default every error folder of every node, oldest first.
//
// One line per folder: the folder, the time of the error (local time), its
// RAS code and error code, the BMC instance and sensor of its SEL record,
// and the error's text, as the message catalog has them. A SEL line names
// the record's sensor type only (the catalog's own types are OEM types that
// a SEL reader shows as "Unknown"); the folder of SEL record ID n on an
// instance is ID<n in 4 hex digits> of that instance's node folder.
// Exit status 0, 1 when a folder's record could not be read (said, naming
// it; the other folders are still printed), 2 on a usage error.

#include "log/eventlog/ErrCodeConvTable.h"
#include "platform/Help.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"
#include "splogger/SplogTypes.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "Usage: errlogshow [FOLDER...]\n"
    "Prints the error of each error folder (default: every folder /logs/Node<n>/ID<xxxx> under the\n"
    "root, oldest first): time, RAS code, error code, BMC instance and sensor of its SEL record,\n"
    "and the error's text from the message catalog. The folder of SEL record ID n of an instance\n"
    "is ID<n, 4 hex digits> in that instance's node folder. Exit status 1 when a folder's record\n"
    "could not be read.\n";

struct Entry {
    std::string folder; // as given or found (under the root)
    splog_error_log rec {};
};

// The error record of a folder; false with *error naming the file.
bool readRecord(const std::string& folder, splog_error_log& rec, std::string* error)
{
    const std::string path = (fs::path(folder) / "error").string();
    std::string data;
    if (sp::platform::readRegularFile(path, data, sizeof rec, error) != 0)
        return false;
    if (data.size() != sizeof rec) {
        *error = path + ": " + std::to_string(data.size()) + " bytes, not an error record of " +
                 std::to_string(sizeof rec);
        return false;
    }
    memcpy(&rec, data.data(), sizeof rec);
    return true;
}

// Every error folder under the root, the folders given otherwise.
std::vector<std::string> folders(int argc, char** argv)
{
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i)
        out.push_back(sp::platform::rootPath(argv[i]));
    if (!out.empty())
        return out;
    std::error_code ec;
    const fs::path logs = sp::platform::rootPath("/logs");
    for (const auto& node : fs::directory_iterator(logs, ec)) {
        if (node.path().filename().string().rfind("Node", 0) != 0)
            continue;
        std::error_code inner;
        for (const auto& f : fs::directory_iterator(node.path(), inner))
            if (f.path().filename().string().rfind("ID", 0) == 0 && f.is_directory(inner))
                out.push_back(f.path().string());
    }
    return out;
}

std::string localTime(int32_t sec)
{
    const time_t t = sec;
    struct tm tm {};
    char text[32] = "?";
    if (localtime_r(&t, &tm))
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const int early = sp::platform::helpOrRefusal(argc, argv, "errlogshow", kUsage);
    if (early >= 0)
        return early;
    int rc = 0;
    std::vector<Entry> entries;
    for (const std::string& f : folders(argc, argv)) {
        Entry e;
        e.folder = f;
        std::string error;
        if (!readRecord(f, e.rec, &error)) {
            fprintf(stderr, "errlogshow: %s\n", error.c_str());
            rc = 1;
            continue;
        }
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.rec.time.time.tv_sec != b.rec.time.time.tv_sec ? a.rec.time.time.tv_sec < b.rec.time.time.tv_sec
                                                                : a.rec.time.time.tv_usec < b.rec.time.time.tv_usec;
    });
    ErrCodeConvTable& table = ErrCodeConvTable::getInstance();
    const bool catalog = table.init_table() == 0;
    if (!catalog)
        fprintf(stderr, "errlogshow: the message catalogs under %s could not be read: no RAS codes or texts\n",
                sp::platform::rootPath("/sp/etc/msg").c_str());
    const std::string logs = sp::platform::rootPath("/logs");
    for (const Entry& e : entries) {
        const splog_error_code& c = e.rec.error_info.code;
        errCode code {c.detect_module, c.module_id, c.fault_code};
        std::string ras = "(not in the catalog)";
        std::string text;
        errMsgData data {};
        if (catalog && table.convErrCodeToRASCode(code, &ras) != 0)
            ras = "(not in the catalog)";
        if (catalog && table.convErrCodeToErrMsgData(code, &data) == 0)
            text.assign(data.message, strnlen(data.message, sizeof data.message));
        // Shown as the system path (the root left out).
        std::string shown = e.folder;
        if (shown.compare(0, logs.size(), logs) == 0)
            shown = "/logs" + shown.substr(logs.size());
        printf("%s  %s  %s  0x%02x:0x%02x:0x%04x  SEL record 0x%04x instance %u sensor 0x%02x  %s\n", shown.c_str(),
               localTime(e.rec.time.time.tv_sec).c_str(), ras.c_str(), code.detect_module, code.module_id,
               code.fault_code, e.rec.log_id, e.rec.BMCInst, e.rec.sensor_num, text.c_str());
    }
    return rc;
}
