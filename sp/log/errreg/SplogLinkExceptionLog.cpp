// Logs stored beside an error: the linked, environment and console snapshot
// saves of the other subsystems; the link exception logs of a registered
// error (collection windows, requests to the log-save threads, skip
// markers, inventory and environment copies); the archives the log-save
// threads build; and what two of them archive, the sensor list of every
// instance and the trace dump.

#include "log/errreg/SplogInternal.h"
#include "log/errreg/Splogger.h"

#include "ipmistack/IpmiStack.h"
#include "ipmistack/Sdr.h"
#include "log/eventlog/SplogTrace.h"
#include "log/eventlog/SplogPaths.h"
#include "log/eventlog/SplogZip.h"
#include "platform/Clock.h"
#include "platform/FdIo.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"
#include "platform/RunProgram.h"
#include "sptrace/sptrace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using sp::splog::format;
using sp::splog::real;
using sp::splogipmi::detail::tr;
using sp::splogipmi::detail::validInst;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSourceName = "SplogLinkExceptionLog";
constexpr const char* kInventory = "/tmp/frueinfo.txt";
constexpr const char* kVersionFile = "/tmp/.bmcfw_version_temp";
constexpr const char* kVersionScript = "/usr/local/bin/sptrace_bmcfw_version_get.sh";
constexpr unsigned kVersionScriptMs = 10000; // real time
constexpr size_t kTraceDumpSize = 0x800000;

// The trace dump of an error: its file path, and the bytes it starts with
// (the rest of its kTraceDumpSize bytes are zeros). The archive is made
// from the bytes; the file itself is written only when asked for.
struct TraceDump {
    std::string path;
    std::unique_ptr<uint8_t[]> bytes;
    size_t used = 0;
    bool written = false;
};

TraceDump traceDump(splog_linkup_info* link, bool writeFile);

// The sensor list of an error in memory: the folder splog_get_sensor_list
// makes and the text of each instance's file in it (empty when none).
struct SensorTexts {
    std::string folder;
    std::vector<std::string> texts; // instances 1 to 17
};
SensorTexts sensorTexts(splog_linkup_info* link);

constexpr const char* kConfigFiles[] = {"/var/nvrdisk/current/db/current.db", "/conf/sp/db/setup.db",
                                        "/conf/sp/db/fru.db"};
constexpr int kSemKey[sp::splogipmi::kKinds] = {SPLOG_SEMKEY_TRACE_SNAP, SPLOG_SEMKEY_CONFIGURATION,
                                                SPLOG_SEMKEY_SENSORLIST};
constexpr const char* kLogName[sp::splogipmi::kKinds] = {"sp_trace_snap", "configuration", "sensorlist"};
constexpr const char* kSkipName[sp::splogipmi::kKinds] = {"sp_trace_snap_skip", "configuration_skip",
                                                          "sensorlist_skip"};

int nodeOf(int inst)
{
    return inst <= 17 ? inst - 1 : inst;
}

int kindOf(splog_type type)
{
    for (int k = 0; k < sp::splogipmi::kKinds; ++k)
        if (sp::splogipmi::kKindType[k] == type)
            return k;
    return -1;
}

// An empty owner-only file (an existing one is kept as it is).
bool touch(const std::string& systemPath)
{
    const int fd = open(real(systemPath).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Whether an error's folder is there to be filled. The registration alone
// makes it (splog_make_IDfolder), whole, before anything is posted for the
// error; its own copies and the log-save threads only fill it. A folder
// that is gone went with its error (a newer error of the same SEL record
// id, the error log's rotation, a node's re-initialisation, a start that
// found the folder unfinished) and is not made again here: it would hold
// no error record.
bool errorFolderThere(const std::string& folder)
{
    if (splog_check_directory(folder.c_str(), 1) == 1)
        return true;
    tr().info(0x70000015, folder.c_str());
    return false;
}

// Copies a file into a folder, owner-only, whole or not at all: the copy is
// made as "NAME.part" (which a start removes) and renamed once complete. A
// folder that is not there fails the copy (the file never takes the
// folder's name). A failure is traced with the source, the destination and
// why; *sourceMissing tells a source that is not there.
bool copyInto(const std::string& from, const std::string& folder, bool* sourceMissing = nullptr)
{
    std::error_code ec;
    const fs::path dest = fs::path(real(folder)) / fs::path(from).filename();
    const fs::path part = dest.string() + ".part";
    if (sourceMissing)
        *sourceMissing = false;
    fs::copy_file(real(from), part, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (!ec)
        fs::rename(part, dest, ec);
    if (!ec)
        return true;
    std::error_code gone;
    fs::remove(part, gone);
    if (sourceMissing && !fs::exists(real(from), gone))
        *sourceMissing = true;
    tr().error(0x7000000f, (from + " -> " + dest.string() + ": " + ec.message()).c_str());
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// The save entries of the other subsystems.

extern "C" int zqpdklib_log_save_link_log(splog_type type, void* data, splog_linkup_info* link, int BMCInst)
{
    try {
        tr().debug(0x30000000, type, 0, 0, 0);
        if (!data || !link) {
            tr().error(0x30000001, type, data ? 1 : 0, link ? 1 : 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        tr().info(0x30000003, type, BMCInst, link->log_id, link->num);
        splog_file file;
        memset(&file, 0, sizeof file);
        int rc = splog_file_get_file_info(type, BMCInst, &file);
        if (rc != 0) {
            tr().error(0x3000000a, type, rc, 0, 0);
            return rc;
        }
        // The type is checked before a temporary folder is made for it.
        if (sp::splog::typeClass(file) != SPLOG_CLASS_LINKED) {
            tr().error(0x30000006, type, sp::splog::typeClass(file), 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (type == 0x80000 || type == 0x50000) {
            tr().error(0x30000007, type, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (sp::splog::isScanType(type)) {
            // A scan record's size is its first word: refuse what no scan
            // dump is, before a byte of it is read.
            uint32_t size;
            memcpy(&size, data, sizeof size);
            if (size == 0 || size > sp::splogipmi::kScanRecordMax) {
                tr().error(0x30000006, type, size, 0, 0);
                return SPLOG_ERR_BAD_ARG;
            }
            file.record_size = size;
        }
        rc = splog_check_linkup_info(link, BMCInst, &file);
        if (rc != 0) {
            tr().error(0x30000005, type, rc, 0, 0);
            return rc;
        }
        if (type == SPLOG_TYPE_OSDUMP) {
            struct timeval now {};
            splog_get_localtime(&now);
            uint8_t* d = static_cast<uint8_t*>(data);
            const int32_t stamp[2] = {static_cast<int32_t>(now.tv_sec), 0};
            memcpy(d + 32, stamp, 8);
            const uint16_t id = static_cast<uint16_t>(link->log_id);
            memcpy(d + 40, &id, 2);
        }
        if (splog_save_fsbx_log(&file, data, link) != 0) {
            tr().error(0x30000008, type, -254, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        link->link_type |= file.link_type;
        tr().debug(0x30000009, type, 0, 0, 0);
        return 0;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

extern "C" int zqpdklib_log_save_env(splog_type type, void* record, int BMCInst)
{
    try {
        tr().debug(0x40000000, type, 0, 0, 0);
        if (!record) {
            tr().error(0x40000001, type, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        splog_file file;
        memset(&file, 0, sizeof file);
        const int rc = splog_file_get_file_info(type, BMCInst, &file);
        if (rc != 0) {
            tr().error(0x40000002, type, rc, 0, 0);
            return rc;
        }
        if ((sp::splog::storageForm(file) & ~2u) != SPLOG_FORM_RING) {
            tr().error(0x40000003, type, file.flags, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (sp::splog::typeClass(file) != SPLOG_CLASS_STANDALONE) {
            tr().error(0x40000004, type, file.flags, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        struct timeval now {};
        if (splog_get_localtime(&now) != 0) {
            tr().error(0x40000005, type, 0, 0, 0);
            return SPLOG_ERR_SYSTEM;
        }
        const int32_t stamp[2] = {static_cast<int32_t>(now.tv_sec), 0};
        memcpy(record, stamp, 8);
        tr().debug(0x40000008, type, static_cast<unsigned long>(now.tv_sec), 0, 0);
        if (splog_save_fsbx_log(&file, record, nullptr) != 0) {
            tr().error(0x40000006, type, 0, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        tr().debug(0x40000007, type, 0, 0, 0);
        return 0;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

extern "C" int zqpdklib_log_save_oscons_snap(void* data, int BMCInst)
{
    try {
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        link.log_id = 0xFFFF;
        link.BMCInst = BMCInst;
        tr().debug(0x50000000, SPLOG_TYPE_CONSDUMP_SNAP, 0, 0, 0);
        if (!data) {
            tr().error(0x50000001, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        splog_file file;
        memset(&file, 0, sizeof file);
        const int rc = splog_file_get_file_info(SPLOG_TYPE_CONSDUMP_SNAP, BMCInst, &file);
        if (rc != 0) {
            tr().error(0x50000002, rc, 0, 0, 0);
            return rc;
        }
        if ((sp::splog::storageForm(file) & ~2u) != SPLOG_FORM_RING) {
            tr().error(0x50000003, file.flags, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (sp::splog::typeClass(file) != SPLOG_CLASS_STANDALONE) {
            tr().error(0x50000004, file.flags, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        struct timeval now {};
        if (splog_get_localtime(&now) != 0) {
            tr().error(0x50000005, 0, 0, 0, 0);
            return SPLOG_ERR_SYSTEM;
        }
        link.time.time.tv_sec = static_cast<int32_t>(now.tv_sec);
        uint32_t words[2];
        memcpy(words, data, sizeof words);
        tr().debug(0x50000006, words[0], words[1], static_cast<unsigned long>(now.tv_sec), 0);
        if (splog_save_fsbx_log(&file, data, &link) != 0) {
            tr().error(0x50000007, 0, 0, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        tr().debug(0x50000008, 0, 0, 0, 0);
        return 0;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

// ---------------------------------------------------------------------------
// The link exception logs of one registered error.

namespace {

// The error folder's own logs: the unit inventory and the environment logs
// the collection mask names (copies of the error node's, or archives of
// every node's). With `onlyMissing`, a log already in the folder is kept (a
// start finishing the folder of a killed process).
void fillErrorFolder(const splog_linkup_info& linkup, unsigned long long mask, bool onlyMissing)
{
    splog_linkup_info link = linkup;
    const int n = nodeOf(link.BMCInst);
    const std::string folder = format("/logs/Node%d/ID%04x", n, link.log_id);
    if (!errorFolderThere(folder))
        return;
    const auto missing = [&](const std::string& name) {
        std::error_code ec;
        return !onlyMissing || !fs::exists(real(folder + "/" + name), ec);
    };
    if (missing("frueinfo.txt"))
        copyInto(kInventory, folder);
    const auto ownCopy = [&](const char* name) {
        if (!missing(name))
            return;
        copyInto(format("/logs/Node%d/%s", n, name), folder);
    };
    const auto allNodes = [&](const char* name) {
        if (missing(std::string(name) + ".zip"))
            splogExecZipforAllNodeLog(name, folder.c_str(), &link);
    };
    // Each environment log: the archive of every node's (its bit), else the
    // error node's copy (the next bit).
    const struct {
        const char* name;
        unsigned long long allBit, ownBit;
        unsigned long allTrace, ownTrace;
    } envLogs[] = {{"cmu_environment", 4, 8, 0x70000010, 0x70000011},
                   {"cmu_electrical", 1, 2, 0x70000012, 0x70000013}};
    for (const auto& env : envLogs) {
        if (mask & env.allBit) {
            tr().info(env.allTrace, 0, 0, 0, 0);
            allNodes(env.name);
        } else if (mask & env.ownBit) {
            tr().info(env.ownTrace, 0, 0, 0, 0);
            ownCopy(env.name);
        }
    }
    if (mask & 16) {
        tr().info(0x70000014, 0, 0, 0, 0);
        ownCopy("aoc_environment");
    }
}

std::string inProgressPath(const splog_linkup_info& link)
{
    return format("/logs/Node%d/ID%04x/%s", nodeOf(link.BMCInst), link.log_id, SPLOG_FOLDER_IN_PROGRESS);
}

// What an error folder lacks of what its registration stores itself: its
// error record whole, and the unit inventory when there is one to copy.
// Empty when it lacks nothing.
std::string folderLacks(const std::string& folder)
{
    std::string lacks;
    struct stat st {};
    const std::string record = real(folder + "/error");
    if (lstat(record.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(sizeof(splog_error_log))) {
        lacks = "error record";
    }
    if (lstat(real(folder + "/frueinfo.txt").c_str(), &st) != 0 && lstat(real(kInventory).c_str(), &st) == 0)
        lacks += lacks.empty() ? "unit inventory" : " and unit inventory";
    return lacks;
}

} // namespace

void sp::splogipmi::markFolderInProgress(const splog_linkup_info& link, unsigned long long mask)
{
    // Whole before it has its name: a start never reads half a mask.
    const std::string path = real(inProgressPath(link));
    const std::string part = path + ".new";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && sp::platform::writeAll(fd, &mask, sizeof mask);
    int err = errno;
    if (fd >= 0)
        close(fd);
    if (ok && rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(part.c_str());
        tr().error(0x7000000f, (path + ": " + strerror(err)).c_str());
    }
}

bool sp::splogipmi::markFolderDone(const splog_linkup_info& link)
{
    const std::string folder = format("/logs/Node%d/ID%04x", nodeOf(link.BMCInst), link.log_id);
    const std::string lacks = folderLacks(folder);
    if (!lacks.empty()) {
        const std::string marker = real(folder + "/" SPLOG_FOLDER_INCOMPLETE);
        if (!touch(folder + "/" SPLOG_FOLDER_INCOMPLETE)) {
            tr().error(0x7000000f, (marker + ": " + strerror(errno) + "; folder left in progress").c_str());
            return false;
        }
        tr().error(0x20000005, (real(folder) + ": " + lacks + " not stored whole; folder marked incomplete").c_str());
        // A record cut short is of no use to anyone once the mark says so,
        // and it holds space.
        struct stat st {};
        const std::string record = real(folder + "/error");
        if (lstat(record.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size != static_cast<off_t>(sizeof(splog_error_log)))
            unlink(record.c_str());
    }
    const std::string inProgress = real(inProgressPath(link));
    if (unlink(inProgress.c_str()) != 0 && errno != ENOENT)
        tr().error(0x7000000f, (inProgress + ": " + strerror(errno)).c_str());
    return lacks.empty();
}

std::string sp::splogipmi::notePendingSel(int BMCInst)
{
    SELInfo_T info {};
    if (BMCInst < 1 || BMCInst > 17 || ipmistack_sel_info(BMCInst, &info) != 0)
        return "";
    const std::string note =
        format("/logs/Node%d/.sel_pending_%04x_%ld", BMCInst - 1, info.NextID, static_cast<long>(syscall(SYS_gettid)));
    const int fd = open(real(note).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        tr().error(0x7000000f, (real(note) + ": " + strerror(errno)).c_str());
        return "";
    }
    close(fd);
    return note;
}

void sp::splogipmi::clearPendingSel(const std::string& note)
{
    if (!note.empty() && unlink(real(note).c_str()) != 0 && errno != ENOENT)
        tr().error(0x7000000f, (real(note) + ": " + strerror(errno)).c_str());
}

int sp::splogipmi::foldPendingSelRecords(const std::string& nodeFolder)
{
    const int node = std::atoi(nodeFolder.c_str() + nodeFolder.rfind("Node") + 4);
    const int inst = node + 1;
    std::vector<std::pair<fs::path, uint16_t>> notes;
    std::error_code ec;
    static const std::string kPrefix = ".sel_pending_";
    for (fs::directory_iterator it(real(nodeFolder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, kPrefix.size(), kPrefix) == 0)
            notes.emplace_back(it->path(),
                               static_cast<uint16_t>(std::strtoul(name.c_str() + kPrefix.size(), nullptr, 16)));
    }
    if (notes.empty())
        return 0;
    SELInfo_T info {};
    if (inst < 1 || inst > 17 || ipmistack_sel_info(inst, &info) != 0) {
        tr().error(0x60010009, (real(nodeFolder) + ": SEL not readable; pending SEL records not checked").c_str());
        return 0;
    }
    // Ids run 1 to 0xFFFE and wrap: the distance from one id to a later one.
    const auto distance = [](uint16_t from, uint16_t to) { return (to + 0xFFFE - from) % 0xFFFE; };
    int made = 0;
    bool allDone = true;
    uint16_t id = 0, next = 0;
    SELEventRecord_T r;
    while (id != 0xFFFF && ipmistack_sel_get(inst, id, &r, &next) == 0) {
        id = next;
        bool sinceNote = false;
        for (const auto& n : notes)
            sinceNote = sinceNote || distance(n.second, r.ID) < distance(n.second, info.NextID);
        if (!sinceNote || r.EvtData2 != 0xFF)
            continue;
        const std::string folder = format("%s/ID%04x", nodeFolder.c_str(), r.ID);
        if (splog_check_directory(folder.c_str(), 1) == 1)
            continue;
        if (splog_check_directory(folder.c_str(), 0) != 0 || !touch(folder + "/" SPLOG_FOLDER_INCOMPLETE)) {
            allDone = false;
            tr().error(0x7000000f, (real(folder) + ": " + strerror(errno)).c_str());
            continue;
        }
        ++made;
        char text[96];
        snprintf(text, sizeof text, ": made for SEL record 0x%04x, registered without its folder", r.ID);
        tr().error(0x60010009, (real(folder) + text).c_str());
    }
    if (allDone)
        for (const auto& n : notes) {
            std::error_code rmEc;
            fs::remove(n.first, rmEc);
        }
    return made;
}

void splog_check_link_exception_log(splog_error_log* record, splog_linkup_info* link, unsigned long long mask)
{
    if (!record || !link)
        return;
    using namespace sp::splogipmi;
    const int recordNode = nodeOf(record->BMCInst);
    for (int k = 0; k < kKinds; ++k) {
        CollectionWindow& w = collectionWindow(k);
        std::lock_guard<std::mutex> g(w.mutex);
        if (!w.codes.empty() && log_check_elapsed_time(&w.start, 60) == 1) {
            w.start = timeval{};
            w.codes.clear();
            tr().debug(0x70000000 + k, 0, 0, 0, 0);
        }
    }
    for (int k = 0; k < kKinds; ++k) {
        CollectionWindow& w = collectionWindow(k);
        std::lock_guard<std::mutex> g(w.mutex);
        unsigned int code = 0, flags = 0;
        log_check_regist_log(record, kKindType[k], &code, flags);
        if (flags & SPLOG_ADMIT_COLLECT) {
            const int err = postLinkException(k, *link);
            tr().debug(0x70000003 + 4 * k, 0, 0, 0, 0);
            if (err != 0)
                tr().debug(0x70000004 + 4 * k, -1, err, 0, 0);
        } else {
            touch(format("/logs/Node%d/ID%04x/%s", recordNode, link->log_id, kSkipName[k]));
        }
        if (flags & SPLOG_ADMIT_OPEN) {
            w.start.tv_sec = static_cast<time_t>(sp::platform::clock::nowMs() / 1000);
            w.start.tv_usec = 0;
            tr().debug(0x70000005 + 4 * k, static_cast<unsigned long>(w.start.tv_sec), 0, 0, 0);
        }
        if (flags & SPLOG_ADMIT_REMEMBER) {
            w.codes.insert(code);
            tr().debug(0x70000006 + 4 * k, static_cast<unsigned long>(w.codes.size()), 0, 0, 0);
        }
    }
    fillErrorFolder(*link, mask, false);
}

void sp::splogipmi::markLinkedLogSkipped(int kind, const splog_linkup_info& link)
{
    if (kind < 0 || kind >= kKinds)
        return;
    const std::string folder = format("/logs/Node%d/ID%04x", nodeOf(link.BMCInst), link.log_id);
    if (errorFolderThere(folder) && !touch(folder + "/" + kSkipName[kind]))
        tr().error(0x7000000f, kSkipName[kind]);
}

int sp::splogipmi::markUnfinishedErrorFolders(const std::string& nodeFolder)
{
    int made = 0;
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(real(nodeFolder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code dirEc;
        if (name.size() == 6 && name.compare(0, 2, "ID") == 0 && it->is_directory(dirEc) &&
            name.find_first_not_of("0123456789abcdef", 2) == std::string::npos)
            folders.push_back(it->path());
    }
    const int node = std::atoi(nodeFolder.c_str() + nodeFolder.rfind("Node") + 4);
    for (const fs::path& dir : folders) {
        const std::string name = dir.filename().string();
        const std::string folder = nodeFolder + "/" + name;
        // Archives a killed process was writing.
        std::vector<fs::path> parts;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string f = it->path().filename().string();
            if (f.size() > 5 && f.compare(f.size() - 5, 5, ".part") == 0)
                parts.push_back(it->path());
            else if (f == std::string(SPLOG_FOLDER_IN_PROGRESS) + ".new")
                parts.push_back(it->path());
        }
        for (const fs::path& p : parts) {
            std::error_code rmEc;
            fs::remove(p, rmEc);
            tr().info(0x60010008, (folder + "/" + p.filename().string()).c_str());
        }
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        link.BMCInst = node + 1;
        link.log_id = static_cast<uint32_t>(std::strtoul(name.c_str() + 2, nullptr, 16));
        const fs::path inProgress = dir / SPLOG_FOLDER_IN_PROGRESS;
        std::error_code e1;
        struct stat recordStat {};
        const bool recordWhole = lstat((dir / "error").c_str(), &recordStat) == 0 && S_ISREG(recordStat.st_mode) &&
                                 recordStat.st_size == static_cast<off_t>(sizeof(splog_error_log));
        if (fs::exists(inProgress, e1)) {
            // The folder exists only once its SEL record does, so it stays
            // under that name: what its own steps make is made again from
            // its mask; an error record that was not stored whole cannot be
            // (it lived in the killed process alone), and the folder is
            // marked incomplete.
            unsigned long long mask = 0;
            const int fd = open(inProgress.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || read(fd, &mask, sizeof mask) != static_cast<ssize_t>(sizeof mask))
                mask = 0;
            if (fd >= 0)
                close(fd);
            if (recordWhole)
                fillErrorFolder(link, mask, true);
            markFolderDone(link);
            tr().info(0x6001000a, folder.c_str());
        } else if (!recordWhole && !fs::exists(dir / SPLOG_FOLDER_INCOMPLETE, e1)) {
            markFolderDone(link);
        }
        if (!recordWhole) {
            // Its SEL record as the SEL holds it now, for the engineer who
            // reads the trace: the error itself is known by it alone.
            SELEventRecord_T sel {};
            uint16_t next = 0;
            const bool held = ipmistack_sel_get(link.BMCInst, static_cast<uint16_t>(link.log_id), &sel, &next) == 0;
            char text[160];
            snprintf(text, sizeof text, ": error record lost; SEL record 0x%04x %s (sensor 0x%02x, time %u)",
                     link.log_id, held ? "kept" : "not in the SEL", held ? sel.SensorNum : 0,
                     held ? sel.TimeStamp : 0u);
            tr().error(0x60010009, (real(folder) + text).c_str());
        }
        for (int k = 0; k < kKinds; ++k) {
            std::error_code e2, e3;
            const fs::path archive = dir / (std::string(kLogName[k]) + ".zip");
            const fs::path marker = dir / kSkipName[k];
            if (fs::exists(archive, e2) || fs::exists(marker, e3))
                continue;
            if (touch(folder + "/" + kSkipName[k])) {
                ++made;
                tr().info(0x60010007, (folder + "/" + kSkipName[k]).c_str());
            } else {
                tr().error(0x7000000f, (folder + "/" + kSkipName[k]).c_str());
            }
        }
    }
    return made;
}

void splogExecZipforAllNodeLog(const char* logname, const char* folder, splog_linkup_info* link)
{
    if (!logname || !folder || !link)
        return;
    const std::string archive = format("%s/%s.zip", folder, logname);
    // The archive holds the work folder with a copy of each node's ring, as
    // "zip -r" of that folder would; the entries are read from the rings
    // themselves, so nothing is copied, made or removed under /var/tmp.
    const std::string work = format("/var/tmp/%s_n%d_id%04d", logname, nodeOf(link->BMCInst), link->log_id);
    const time_t now = time(nullptr);
    std::vector<sp::splog::ZipItem> items(1);
    items[0].kind = sp::splog::ZipItem::Folder;
    items[0].name = work;
    items[0].mtime = now;
    items[0].mode = 0700;
    for (int n = 0; n < 16; ++n) {
        const std::string from = format("/logs/Node%d/%s", n, logname);
        tr().debug(0x70080005, from.c_str());
        struct stat st {};
        if (stat(real(from).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            tr().error(0x70080003, from.c_str());
            tr().error(0x70080004, -1, n, 0, 0);
            continue;
        }
        sp::splog::ZipItem item;
        item.kind = sp::splog::ZipItem::File;
        item.name = format("%s/%s_n%d", work.c_str(), logname, n);
        item.source = from;
        items.push_back(std::move(item));
    }
    // In the order "zip -r" takes a folder's files: by name.
    std::sort(items.begin() + 1, items.end(),
              [](const sp::splog::ZipItem& a, const sp::splog::ZipItem& b) { return a.name < b.name; });
    tr().debug(0x70080006, archive.c_str());
    std::string why;
    if (sp::splog::zipItems(archive, items, &why) != 0) {
        tr().error(0x70080000, logname);
        tr().error(0x70080001, why.c_str());
    }
}

namespace {

// The kind's System V semaphore, held for one archive.
class KindLock {
public:
    explicit KindLock(int key, const splog_linkup_info& link)
    {
        if (splog_semaphore_get(key, &semid_) != 0) {
            tr().error(0x70010003, link.log_id, static_cast<unsigned long>(link.time.time.tv_sec), -253, 0);
            semid_ = -1;
            return;
        }
        if (splog_semaphore_lock(semid_, 0, 0) != 0) {
            tr().error(0x70010004, link.log_id, static_cast<unsigned long>(link.time.time.tv_sec), -253, semid_);
            semid_ = -1;
            return;
        }
        tr().debug(0x70010005, 0, 0, 0, 0);
        held_ = true;
    }
    ~KindLock()
    {
        if (held_ && splog_semaphore_unlock(semid_, 0) != 0)
            tr().error(0x7001000d, 0, 0, -253, semid_);
    }
    bool held() const { return held_; }
    KindLock(const KindLock&) = delete;
    KindLock& operator=(const KindLock&) = delete;

private:
    int semid_ = -1;
    bool held_ = false;
};

// The head file of the kind's type, open (node lock) and mapped.
class HeadFile {
public:
    explicit HeadFile(splog_file& f) : f_(f)
    {
        fd_ = splog_file_open(&f_);
        if (fd_ != -1)
            map_ = splog_file_map(fd_, &f_);
    }
    ~HeadFile()
    {
        if (map_)
            splog_file_unmap(map_, &f_);
        if (fd_ != -1)
            splog_file_close(fd_, &f_);
    }
    int fd() const { return fd_; }
    void* map() const { return map_; }
    HeadFile(const HeadFile&) = delete;
    HeadFile& operator=(const HeadFile&) = delete;

private:
    splog_file& f_;
    int fd_ = -1;
    void* map_ = nullptr;
};

// The kind's archive of `files` (system paths), or, when the trace dump or
// `items` are given, of what they hold in memory (named by `files`,
// nothing on disk).
int buildArchive(splog_type type, splog_linkup_info* link, const std::vector<std::string>& files,
                 std::string& archive, const TraceDump* dump, const std::vector<sp::splog::ZipItem>* items)
{
    const unsigned long id = link->log_id;
    const unsigned long sec = static_cast<unsigned long>(link->time.time.tv_sec);
    splog_file file;
    memset(&file, 0, sizeof file);
    int rc = splog_file_get_file_info(type, link->BMCInst, &file);
    if (rc != 0) {
        tr().error(0x70010006, id, sec, rc, 0);
        return rc;
    }
    const int n = nodeOf(link->BMCInst);
    if (!errorFolderThere(format("/logs/Node%d/ID%04x", n, link->log_id)))
        return SPLOG_ERR_NOT_FOUND;
    HeadFile head(file);
    if (head.fd() == -1) {
        tr().error(0x70010008, id, sec, -254, 0);
        return SPLOG_ERR_FILE_IO;
    }
    if (!head.map()) {
        tr().error(0x70010009, id, sec, -254, 0);
        return SPLOG_ERR_FILE_IO;
    }
    splog_head* h = static_cast<splog_head*>(head.map());
    // Once the kind's slots are all used, the oldest archive goes to make
    // room: its error folder gets the kind's skip marker in its place, or
    // the error-log check would wait for it.
    splog_index oldest{};
    const bool rotates = (h->state & SPLOG_STATE_WRAPPED) && h->oldest_slot < h->max_entry &&
                         sizeof(splog_head) + sizeof(splog_index) * (h->oldest_slot + 1ull) <= file.head_size;
    if (rotates)
        memcpy(&oldest, static_cast<uint8_t*>(head.map()) + sizeof(splog_head) + sizeof(splog_index) * h->oldest_slot,
               sizeof oldest);
    rc = splog_delete_fsbfr_file(head.fd(), head.map(), &file, h->oldest_slot, link);
    if (rc != 0) {
        tr().error(0x7001000a, id, sec, rc, 0);
        return rc;
    }
    const int kind = kindOf(type);
    if (rotates && kind >= 0 && oldest.log_id != static_cast<uint16_t>(link->log_id)) {
        const std::string oldFolder = format("/logs/Node%d/ID%04x", n, oldest.log_id);
        std::error_code ec;
        if (fs::is_directory(real(oldFolder), ec) && !touch(oldFolder + "/" + kSkipName[kind]))
            tr().error(0x7000000f, kSkipName[kind]);
    }
    archive = sp::splog::fillTemplate(file.data_path, n, link->log_id);
    tr().debug(0x70010011, archive.c_str());
    std::string list;
    for (const auto& f : files)
        list += (list.empty() ? "" : " ") + f;
    tr().debug(0x70010012, list.c_str());
    std::string why;
    int zipped = -1;
    if (dump && dump->bytes && !dump->written) {
        // The dump as it would be written: its records, then zeros (coded
        // once), an owner-only file of this moment.
        zipped = sp::splog::zipZeroTailed(archive, dump->path, dump->bytes.get(), dump->used, kTraceDumpSize,
                                          time(nullptr), 0600, &why);
    } else if (items) {
        zipped = sp::splog::zipItems(archive, *items, &why);
    } else {
        // As "zip" does, a listed file that is not there is left out; with
        // none there the archive fails.
        std::vector<std::string> present;
        for (const auto& f : files) {
            std::error_code ec;
            if (fs::exists(real(f), ec))
                present.push_back(f);
        }
        struct stat st {};
        if (dump && present.size() == 1 && present[0] == dump->path && lstat(real(dump->path).c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == kTraceDumpSize) {
            // The dump as written: its records, then zeros (coded once).
            zipped = sp::splog::zipZeroTailed(archive, dump->path, dump->bytes.get(), dump->used, kTraceDumpSize,
                                              st.st_mtime, st.st_mode & 07777, &why);
        } else if (kind == 1 && !present.empty()) {
            // The databases: mostly zeros, coded once.
            zipped = sp::splog::zipFilesWithZeroBlocks(archive, present, &why);
        } else if (!present.empty()) {
            zipped = sp::splog::zipPaths(archive, present, &why);
        }
    }
    if (zipped != 0) {
        tr().error(0x7001000b, id, sec, zipped, 0);
        return SPLOG_ERR_SYSTEM;
    }
    splog_index entry{};
    entry.tv_sec = static_cast<uint32_t>(link->time.time.tv_sec);
    entry.tv_usec = static_cast<uint32_t>(link->time.time.tv_usec);
    entry.log_id = static_cast<uint16_t>(link->log_id);
    if (h->next_slot >= h->max_entry || h->max_entry == 0 ||
        sizeof(splog_head) + sizeof(splog_index) * (h->next_slot + 1ull) > file.head_size) {
        tr().error(0x7001000c, id, sec, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    memcpy(static_cast<uint8_t*>(head.map()) + sizeof(splog_head) + sizeof(splog_index) * h->next_slot, &entry,
           sizeof entry);
    h->state |= SPLOG_STATE_WRITTEN;
    h->next_slot += 1;
    if (h->next_slot >= h->max_entry) {
        h->next_slot = 0;
        h->state |= SPLOG_STATE_WRAPPED;
        h->oldest_slot = 0;
    } else if (h->state & SPLOG_STATE_WRAPPED) {
        h->oldest_slot = h->next_slot;
    }
    if (lseek(head.fd(), 0, SEEK_SET) != 0) {
        tr().error(0x7001000c, id, sec, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    const int w = splog_file_write(head.fd(), head.map(), static_cast<int>(file.head_size));
    if (w != static_cast<int>(file.head_size)) {
        tr().error(0x7001000c, id, sec, w, 0);
        return SPLOG_ERR_FILE_IO;
    }
    return 0;
}

} // namespace

int splog_save_link_exception_log(splog_type type, splog_linkup_info* link)
{
    if (!link) {
        tr().error(0x70010000, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    tr().debug(0x70010001, link->log_id, static_cast<unsigned long>(link->time.time.tv_sec),
               static_cast<unsigned long>(link->time.time.tv_usec), 0);
    const int kind = kindOf(type);
    std::vector<std::string> files;
    TraceDump dump;
    // The trace dump and the sensor list are made in memory and archived
    // from there: nothing is written under /var/tmp only to be read back
    // and removed.
    std::vector<sp::splog::ZipItem> items;
    switch (kind) {
    case 0:
        dump = traceDump(link, false);
        if (!dump.path.empty())
            files.push_back(dump.path);
        break;
    case 1:
        files.assign(std::begin(kConfigFiles), std::end(kConfigFiles));
        break;
    case 2: {
        SensorTexts list = sensorTexts(link);
        if (list.folder.empty())
            break;
        files.push_back(list.folder);
        const time_t now = time(nullptr);
        sp::splog::ZipItem folder;
        folder.kind = sp::splog::ZipItem::Folder;
        folder.name = list.folder;
        folder.mtime = now;
        folder.mode = 0700;
        items.push_back(folder);
        for (size_t k = 0; k < list.texts.size(); ++k) {
            sp::splog::ZipItem text;
            text.name = list.folder + "sensorlist" + std::to_string(k + 1) + ".txt";
            text.bytes = std::move(list.texts[k]);
            text.mtime = now;
            items.push_back(std::move(text));
        }
        // In the order "zip -r" takes a folder's files: by name.
        std::sort(items.begin() + 1, items.end(),
                  [](const sp::splog::ZipItem& a, const sp::splog::ZipItem& b) { return a.name < b.name; });
        break;
    }
    default:
        tr().error(0x70010002, type, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (files.empty())
        return SPLOG_ERR_NOT_FOUND;
    int rc;
    std::string archive;
    {
        KindLock lock(kSemKey[kind], *link);
        if (!lock.held()) {
            rc = SPLOG_ERR_SYSTEM;
        } else {
            rc = buildArchive(type, link, files, archive, dump.bytes ? &dump : nullptr,
                              items.empty() ? nullptr : &items);
        }
    }
    tr().debug(0x7001000e, link->log_id, static_cast<unsigned long>(link->time.time.tv_sec), rc, 0);
    tr().info(0x70010010, archive.c_str());
    return rc;
}

// ---------------------------------------------------------------------------
// Sensor list.

namespace {

double pow10f(int k)
{
    float p = 1.0f;
    for (int i = 0; i < (k < 0 ? -k : k); ++i)
        p *= 10.0f;
    return k < 0 ? 1.0 / p : p;
}

int signExtend(int v, int bits)
{
    const int sign = 1 << (bits - 1);
    return (v & (sign - 1)) - (v & sign);
}

// The reading in the record's analog data format.
int signedReading(unsigned char raw, int format)
{
    if (format == 1)
        return (raw & 0x80) ? -static_cast<int>(static_cast<unsigned char>(~raw)) : raw;
    if (format == 2)
        return static_cast<signed char>(raw);
    return raw;
}

SensorInfo_T* liveSensor(const uint8_t* rec, int BMCInst)
{
    return GetSensorInfo(rec[7], rec[6] & 1, BMCInst);
}

void copyName(char* out, const uint8_t* rec, int lenAt, int nameAt, int recordSize)
{
    const int len = std::min(rec[lenAt] & 0x1F, recordSize - nameAt);
    memcpy(out, rec + nameAt, static_cast<size_t>(len));
    out[len] = 0;
}

} // namespace

int convSensorReading(FullSensorRec_T* record, unsigned char raw, double* value)
{
    const uint8_t* r = record->bytes;
    if (r[3] != 1) {
        *value = raw;
        IDBG_LINUXAPP_Runtime_DbgOut(135, "SDRs of type 0x%02x do not provide conversion information\n", kSourceName,
                                     __LINE__, r[3]);
        return -1;
    }
    const int format = r[20] >> 6;
    if (format == 3) {
        IDBG_LINUXAPP_Runtime_DbgOut(132, "Sensor reading number format is non-analog!\n", kSourceName, __LINE__);
        *value = raw;
        return -1;
    }
    const int x = signedReading(raw, format);
    const int minimum = signedReading(r[35], format);
    const int maximum = signedReading(r[34], format);
    if (x < minimum || x > maximum) {
        *value = 0.0;
        return 0;
    }
    const int M = signExtend(r[24] | ((r[25] & 0xC0) << 2), 10);
    const int B = signExtend(r[26] | ((r[27] & 0xC0) << 2), 10);
    const int K2 = signExtend(r[29] >> 4, 4);
    const int K1 = signExtend(r[29] & 0x0F, 4);
    const int lin = r[23] & 0x7F;
    if (lin == 0) {
        *value = (M * x + B * pow10f(K1)) * pow10f(K2);
        return 0;
    }
    if (lin == 7) {
        if (B == 0 && (x == 0 || M == 0)) {
            IDBG_LINUXAPP_Runtime_DbgOut(132, "Caught divide by zero - error in SDR. Working around...\n", kSourceName,
                                         __LINE__);
            *value = 0.0;
            return 0;
        }
        const int32_t mx = static_cast<int32_t>(M * x);
        double denom;
        if (K1 >= 0 && K2 < 0) {
            denom = mx + B * pow10f(K1);
            *value = denom != 0.0 ? pow10f(-K2) / denom : 0.0;
        } else if (K1 < 0 && K2 < 0) {
            denom = mx + B / pow10f(-K1);
            *value = denom != 0.0 ? pow10f(-K2) / denom : 0.0;
        } else {
            denom = (mx + B * pow10f(K1)) * pow10f(K2);
            *value = denom != 0.0 ? 1.0 / denom : 0.0;
        }
        return 0;
    }
    IDBG_LINUXAPP_Runtime_DbgOut(132, "Unsupported linearization %d\n", kSourceName, __LINE__, lin);
    *value = 0.0;
    return -1;
}

void convTextFullSDR(FullSensorRec_T* record, print_sensor_t* columns, int BMCInst)
{
    const uint8_t* r = record->bytes;
    tr().debug2(0x70030000, BMCInst, r[7], 0, 0);
    SensorInfo_T* live = liveSensor(r, BMCInst);
    copyName(columns->sensor_name, r, 47, 48, SPLOG_FULL_SDR_SIZE);
    if (!live || !live->IsSensorPresent || (live->EventFlags & 0x20)) {
        snprintf(columns->sensor_reading, sizeof columns->sensor_reading, "na");
        snprintf(columns->sensor_status, sizeof columns->sensor_status, "na");
    } else {
        double v = 0;
        convSensorReading(record, static_cast<unsigned char>(live->SensorReading & 0xFF), &v);
        snprintf(columns->sensor_reading, sizeof columns->sensor_reading, "%.3f", v);
        snprintf(columns->sensor_status, sizeof columns->sensor_status, "**");
    }
    const char* unit = "";
    switch (r[21]) {
    case 1:
        unit = "degrees C";
        break;
    case 4:
        unit = "Volts";
        break;
    case 5:
        unit = "Amps";
        break;
    case 18:
        unit = "RPM";
        break;
    default:
        break;
    }
    snprintf(columns->sensor_unit, sizeof columns->sensor_unit, "%s", unit);
    tr().debug2(0x7003000a, 0, 0, 0, 0);
    const struct {
        char* column;
        int at;
    } thresholds[] = {{columns->lower_nr, 39}, {columns->lower_cr, 40}, {columns->lower_nc, 41},
                      {columns->upper_nc, 38}, {columns->upper_cr, 37}, {columns->upper_nr, 36}};
    for (const auto& t : thresholds) {
        double v = 0;
        convSensorReading(record, r[t.at], &v);
        snprintf(t.column, 100, "%.03lf", v);
    }
}

void convTextCompactSDR(CompactSensorRec_T* record, print_sensor_t* columns, int BMCInst)
{
    const uint8_t* r = record->bytes;
    tr().debug2(0x70040000, BMCInst, r[7], 0, 0);
    SensorInfo_T* live = liveSensor(r, BMCInst);
    copyName(columns->sensor_name, r, 31, 32, SPLOG_COMPACT_SDR_SIZE);
    snprintf(columns->sensor_reading, sizeof columns->sensor_reading, "0x0");
    snprintf(columns->sensor_unit, sizeof columns->sensor_unit, "discrete");
    const uint16_t state = live && live->IsSensorPresent ? live->SensorReading : 0;
    if (live && live->IsSensorPresent)
        snprintf(columns->sensor_status, sizeof columns->sensor_status, "0x%04x",
                 ((state & 0xFF) << 8) | ((state >> 8) | 0x80));
    else
        snprintf(columns->sensor_status, sizeof columns->sensor_status, "na");
    for (char* c : {columns->lower_nr, columns->lower_cr, columns->lower_nc, columns->upper_nc, columns->upper_cr,
                    columns->upper_nr})
        snprintf(c, 100, "na");
}

namespace {

// The walk of sensorListLines; with `sensors`, the sensor of each line (LUN
// bit 0 << 8 | sensor number) is added to it.
int walkSensorLines(const uint8_t* data, size_t size, int BMCInst, void (*line)(const char* text, void* ctx),
                    void* ctx, std::vector<uint16_t>* sensors)
{
    int lines = 0;
    if (size <= 16) {
        tr().debug(0x70020007, BMCInst, 0, 0, 0);
        return 0;
    }
    size_t off = 16;
    for (int recNo = 0;;) {
        if (size - off < 7) {
            tr().error(0x0700200B, BMCInst, static_cast<int>(off), 7, static_cast<int>(size), recNo, 0, 0, 0);
            break;
        }
        const size_t units = (static_cast<size_t>(data[off + 6]) + 7 + 15) / 16 * 16;
        tr().debug2(0x70020008, BMCInst, recNo, static_cast<unsigned long>(units), 0);
        if (off + units > size) {
            tr().error(0x0700200A, BMCInst, static_cast<int>(off), static_cast<int>(units), static_cast<int>(size),
                       recNo, 0, 0, 0);
            break;
        }
        const uint8_t type = data[off + 5];
        if (type == 1 || type == 2) {
            // The record may be shorter than the layout read from it.
            FullSensorRec_T rec;
            memset(&rec, 0, sizeof rec);
            const size_t want = type == 1 ? SPLOG_FULL_SDR_SIZE : SPLOG_COMPACT_SDR_SIZE;
            memcpy(rec.bytes, data + off + 2, std::min(want, units - 2));
            print_sensor_t cols;
            memset(&cols, 0, sizeof cols);
            if (type == 1) {
                convTextFullSDR(&rec, &cols, BMCInst);
            } else {
                CompactSensorRec_T compact;
                memcpy(compact.bytes, rec.bytes, sizeof compact.bytes);
                convTextCompactSDR(&compact, &cols, BMCInst);
            }
            tr().debug2(0x7002000a, cols.sensor_name);
            // A line is at most 199 characters.
            char text[sizeof(print_sensor_t) + 64];
            snprintf(text, sizeof text, "%-16s | %-10s | %-10s | %-7s| %-9s | %-9s | %-9s | %-9s | %-9s | %-9s \n",
                     cols.sensor_name, cols.sensor_reading, cols.sensor_unit, cols.sensor_status, cols.lower_nr,
                     cols.lower_cr, cols.lower_nc, cols.upper_nc, cols.upper_cr, cols.upper_nr);
            text[199] = 0;
            line(text, ctx);
            if (sensors)
                sensors->push_back(static_cast<uint16_t>((rec.bytes[6] & 1) << 8 | rec.bytes[7]));
            ++lines;
        } else if (type != 0x12) {
            tr().error(0x70020009, BMCInst, recNo, type, 0);
            break;
        }
        off += units;
        if (++recNo >= 256)
            break;
        if (off == size) {
            tr().debug(0x70020007, BMCInst, recNo, 0, 0);
            break;
        }
    }
    return lines;
}

} // namespace

int sp::splogipmi::sensorListLines(const uint8_t* data, size_t size, int BMCInst,
                                   void (*line)(const char* text, void* ctx), void* ctx)
{
    return walkSensorLines(data, size, BMCInst, line, ctx, nullptr);
}

namespace {

// An instance's sensor list as last made. Its text follows from the
// instance's SDR file and the live state of the listed sensors alone, so
// while the file is the same file, unchanged, and no listed sensor's state
// moved, the text is used again instead of being made anew (an error storm
// asks for the list of all seventeen instances again and again).
struct KeptList {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    std::vector<uint16_t> sensors; // LUN bit 0 << 8 | sensor number, by line
    std::vector<uint64_t> live;    // their state when the text was made
    std::string text;
};

std::mutex g_keptListsMutex;
KeptList g_keptLists[18];

// What a sensor's line shows of its live state: present, reading
// unavailable and the reading.
uint64_t liveState(uint16_t sensor, int inst)
{
    const SensorInfo_T* s = GetSensorInfo(static_cast<uint8_t>(sensor & 0xFF), static_cast<uint8_t>(sensor >> 8), inst);
    if (!s)
        return ~0ull;
    return (uint64_t{s->IsSensorPresent != 0} << 32) | (uint64_t{s->EventFlags & 0x20u} << 16) | s->SensorReading;
}

bool sameFile(const KeptList& k, const struct stat& st)
{
    return k.valid && k.dev == st.st_dev && k.ino == st.st_ino && k.size == st.st_size &&
           k.mtime.tv_sec == st.st_mtim.tv_sec && k.mtime.tv_nsec == st.st_mtim.tv_nsec &&
           k.ctime.tv_sec == st.st_ctim.tv_sec && k.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

// The live state of `sensors` of an instance.
std::vector<uint64_t> liveStates(const std::vector<uint16_t>& sensors, int inst)
{
    std::vector<uint64_t> out;
    out.reserve(sensors.size());
    for (uint16_t sensor : sensors)
        out.push_back(liveState(sensor, inst));
    return out;
}

// The sensor list of one instance as its file's text ("" when the
// instance's SDR file cannot be read).
std::string sensorListText(int inst)
{
    const std::string sdr = format(IPMISTACK_SDR_FILE, inst);
    const std::string path = real(sdr);
    const bool keep = inst >= 1 && inst <= 17;
    std::lock_guard<std::mutex> g(g_keptListsMutex);
    KeptList& kept = g_keptLists[keep ? inst : 0];
    struct stat st {};
    const bool known = keep && stat(path.c_str(), &st) == 0 && sameFile(kept, st);
    // The state of the sensors the file lists, before the list is made:
    // the list is kept only when no sensor moved while it was made.
    std::vector<uint64_t> before;
    if (known) {
        before = liveStates(kept.sensors, inst);
        if (!kept.text.empty() || kept.sensors.empty()) {
            if (before == kept.live) {
                tr().debug(0x70020006, inst, static_cast<unsigned long>(st.st_size), 0, 0);
                return kept.text;
            }
        }
    }
    // A regular, bounded file (a FIFO in its place is not waited on).
    std::string bytes;
    if (sp::platform::readRegularFile(path, bytes, sp::platform::kTableFileMax) != 0) {
        kept.valid = false;
        tr().error(0x70020005, sdr.c_str());
        return "";
    }
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    tr().debug(0x70020006, inst, static_cast<unsigned long>(data.size()), 0, 0);
    std::string text;
    std::vector<uint16_t> sensors;
    walkSensorLines(
        data.data(), data.size(), inst, [](const char* line, void* c) { static_cast<std::string*>(c)->append(line); },
        &text, &sensors);
    // The file as read is remembered (when it is the one looked at, not
    // replaced meanwhile); its text is kept only once it was made from a
    // state that held all along.
    struct stat after {};
    kept.valid = keep && stat(path.c_str(), &after) == 0 && static_cast<size_t>(after.st_size) == data.size() &&
                 (!known || (after.st_ino == st.st_ino && after.st_dev == st.st_dev &&
                             after.st_mtim.tv_sec == st.st_mtim.tv_sec && after.st_mtim.tv_nsec == st.st_mtim.tv_nsec));
    if (kept.valid) {
        kept.dev = after.st_dev;
        kept.ino = after.st_ino;
        kept.size = after.st_size;
        kept.mtime = after.st_mtim;
        kept.ctime = after.st_ctim;
        const bool held = known && sensors == kept.sensors && liveStates(sensors, inst) == before;
        kept.sensors = std::move(sensors);
        kept.live = std::move(before);
        kept.text = held ? text : std::string();
        if (!held)
            kept.live.clear();
    }
    return text;
}

std::string sensorListFolder(const splog_linkup_info& link)
{
    return format("/var/tmp/sensorlist_n%d_id%04x/", nodeOf(link.BMCInst), link.log_id);
}

SensorTexts sensorTexts(splog_linkup_info* link)
{
    SensorTexts out;
    if (!link)
        return out;
    tr().debug(0x70020000, link->log_id, link->BMCInst, 0, 0);
    out.folder = sensorListFolder(*link);
    for (int inst = 1; inst <= 17; ++inst) {
        tr().debug(0x70020003, nodeOf(link->BMCInst), link->log_id, inst, 0);
        out.texts.push_back(sensorListText(inst));
    }
    tr().debug(0x7002000b, out.folder.c_str());
    return out;
}

} // namespace

std::string splog_get_sensor_list(splog_linkup_info* link)
{
    if (!link)
        return "";
    tr().debug(0x70020000, link->log_id, link->BMCInst, 0, 0);
    const int node = nodeOf(link->BMCInst);
    const std::string folder = sensorListFolder(*link);
    sp::platform::makeDirs(real("/var/tmp"), 0700);
    if (splog_check_directory(folder.c_str(), 0) < 0) {
        tr().error(0x70020002, folder.c_str());
        return "";
    }
    for (int inst = 1; inst <= 17; ++inst) {
        tr().debug(0x70020003, node, link->log_id, inst, 0);
        const std::string textPath = real(format("%ssensorlist%d.txt", folder.c_str(), inst));
        const int fd = open(textPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            const bool removed = sp::splogipmi::detail::removeTree(folder);
            tr().error(0x70020004, removed ? 0 : -1, 0, 0, 0);
            return "";
        }
        const std::string text = sensorListText(inst);
        const bool written = sp::platform::writeAll(fd, text.data(), text.size());
        close(fd);
        if (!written) {
            const bool removed = sp::splogipmi::detail::removeTree(folder);
            tr().error(0x70020004, removed ? 0 : -1, 0, 0, 0);
            return "";
        }
    }
    tr().debug(0x7002000b, folder.c_str());
    return folder;
}

// ---------------------------------------------------------------------------
// Trace dump.

namespace {

// The firmware version text (first line of the version file, at most 32
// bytes), made by the version script when the file is missing.
bool firmwareVersion(std::string& version)
{
    const std::string path = real(kVersionFile);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Missing before the first trace dump of a fresh root: the script
        // makes it. Only a file still missing after it is an error. The
        // script gets kVersionScriptMs: a script that hangs would stop this
        // kind's saves for every later error.
        tr().info(0x70070000, kVersionFile);
        unlink(path.c_str());
        sp::platform::runProgramWithin({kVersionScript}, kVersionScriptMs, true);
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            tr().error(0x70070004, kVersionFile);
            unlink(path.c_str());
            return false;
        }
    }
    char buf[33] = {};
    const ssize_t n = read(fd, buf, 32);
    close(fd);
    if (n < 0) {
        tr().error(0x70070001, -1, 0, 0, 0);
        return false;
    }
    version.assign(buf, static_cast<size_t>(n));
    const size_t nl = version.find('\n');
    if (nl != std::string::npos)
        version.resize(nl);
    version.resize(strnlen(version.c_str(), version.size()));
    if (version.empty()) {
        tr().error(0x70070002, 0, 0, 0, 0);
        return false;
    }
    tr().debug(0x70070003, kVersionFile);
    return true;
}

} // namespace

namespace {

TraceDump traceDump(splog_linkup_info* link, bool writeFile)
{
    TraceDump out;
    if (!link) {
        tr().error(0x70060000, 0, 0, 0, 0);
        return out;
    }
    // Filled up to the end of the dump's records only: the zeros after
    // them are made by extending the file (a ring that is not yet full
    // leaves most of the dump zeros).
    // Only the records since the previous snapshot (and some before them)
    // are read and copied: the work does not grow with the trace ring.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kTraceDumpSize]);
    size_t used = 0;
    int failed = 0;
    const int rc = sp_trace_snapshot(buffer.get(), &used, &failed);
    if (rc != 0) {
        tr().error(failed == 2 ? 0x70060004 : 0x70060003, rc, 0, 0, 0);
        return out;
    }
    std::string version;
    if (!firmwareVersion(version)) {
        tr().error(0x70060005, -1, 0, 0, 0);
        return out;
    }
    memset(buffer.get(), 0, 32);
    memcpy(buffer.get(), version.data(), std::min<size_t>(version.size(), 32));
    const std::string path = format("/var/tmp/sp_trace_dump_n%d_id%04x", nodeOf(link->BMCInst), link->log_id);
    if (!writeFile) {
        // Archived from memory: the file would only be written, read back
        // and removed.
        out.path = path;
        out.bytes = std::move(buffer);
        out.used = std::max<size_t>(used, 32);
        return out;
    }
    sp::platform::makeDirs(real("/var/tmp"), 0700);
    const int fd = open(real(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        tr().error(0x70060001, path.c_str());
        return out;
    }
    size_t done = 0;
    while (done < used) {
        const ssize_t w = write(fd, buffer.get() + done, used - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    const bool whole = done == used && ftruncate(fd, static_cast<off_t>(kTraceDumpSize)) == 0;
    close(fd);
    if (whole) {
        out.path = path;
        out.bytes = std::move(buffer);
        out.used = std::max<size_t>(used, 32);
        out.written = true;
        return out;
    }
    tr().error(0x70060006, path.c_str());
    tr().info(0x70060007, path.c_str());
    if (!sp::splogipmi::detail::removeTree(path))
        tr().error(0x70060008, -1, 0, 0, 0);
    return out;
}

} // namespace

std::string splog_get_trc_dump_file(splog_linkup_info* link)
{
    return traceDump(link, true).path;
}
