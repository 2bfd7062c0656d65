// File download to a node and OS dump upload from it, chunk by chunk
// through the node's SBC RAM.
//
// A node is outside input: the path it names is confined to the download
// folder and the dump name it gives to a plain file name created anew
// under /var/tmp; lengths are bounded by the buffers they fill.

#include "ipmi/nodecmd/Transfers.h"

#include "baseutil/sputil.h"
#include "common/SPException.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/NodeRecords.h"
#include "ipmi/nodecmd/NodeTree.h"
#include "log/eventlog/SplogFile.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/RootPath.h"
#include "splogger/SplogTypes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <new>
#include <vector>

using nodecmd::trace;
using sp::sysobj::Component;

// Moves files to a node and OS dumps from it, with the state of both transfers in tables indexed
// by node number. A transfer runs as a ready notice, one start call per chunk, and an end call. In
// the status bytes bit 0x01 means open and bit 0x02 that data has moved. A download sends from
// sentSize of the opened file; an upload appends to a dump file that is stored in the log at the
// end and then deleted. initDLFileData and initOSDumpData empty a node's slot, before a new
// transfer and after its end.
DLFileData dlData[16];
uint8_t DLFileStatus[16];
OSDumpData dumpData[16];
uint8_t osDumpStatus[16];

OSDumpCounter* OSDumpCounter::instance = nullptr;
// Static, but initialised by the constructor, so the counter must be reached through getInstance()
// before the mutex is used.
pthread_mutex_t OSDumpCounter::osdumpMutex;

namespace {

constexpr uint32_t kChunk = 0x10000;
constexpr uint32_t kDumpMax = 0x200000;
// 0x130 (304) bytes ahead of the text plus kDumpMax of text; noticeOSDumpLog relies on this split.
constexpr uint32_t kDumpBlock = 0x200130;
// 4 bytes of size plus 256 of name.
constexpr uint32_t kNoticeMax = 260;
// Uploads use the RAM from here and downloads the chunk at offset 0, so the two directions do not
// overwrite each other.
constexpr uint32_t kDumpArea = 0x800000;
// A limit over all nodes together, checked against OSDumpCounter.
constexpr int kDumpFiles = 8;
const char* const kDumpDir = "/var/tmp";
const char* const kSettings = "/sp/etc/nodecmd.conf";
const char* const kDefaultDownloadDir = "/conf/sp/download";

pthread_once_t counterOnce = PTHREAD_ONCE_INIT;

// Also drops a carriage return, so settings lines ending in CR LF work. Text of blanks alone gives
// an empty string.
std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// A plain name: not empty, no '/', not "." or "..".
bool plainName(const std::string& n)
{
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

} // namespace

OSDumpCounter::OSDumpCounter() : count_(0)
{
    pthread_mutex_init(&osdumpMutex, nullptr);
}

OSDumpCounter::~OSDumpCounter()
{
    pthread_mutex_destroy(&osdumpMutex);
}

OSDumpCounter* OSDumpCounter::getInstance()
{
    // Callers that arrive during the first call wait until the cleanup and the construction are
    // done. Nothing run in here may call getInstance() itself, as it would wait for its own end.
    pthread_once(&counterOnce, [] {
        // The first dump of this process: what an earlier one left behind
        // (a restart during an upload) would otherwise block that name.
        nodecmd::removeStaleOSDumps();
        instance = new OSDumpCounter();
    });
    return instance;
}

int OSDumpCounter::show()
{
    pthread_mutex_lock(&osdumpMutex);
    const int c = count_;
    pthread_mutex_unlock(&osdumpMutex);
    return c;
}

void OSDumpCounter::increment()
{
    pthread_mutex_lock(&osdumpMutex);
    ++count_;
    pthread_mutex_unlock(&osdumpMutex);
}

void OSDumpCounter::decrement()
{
    pthread_mutex_lock(&osdumpMutex);
    if (count_ > 0)
        --count_;
    pthread_mutex_unlock(&osdumpMutex);
}

namespace nodecmd {

// The settings are read anew on each call, so a change applies to the next download. The first
// download.dir with an absolute path wins; an empty or relative value is passed over, and a
// missing file leads to the default.
std::string downloadDir()
{
    std::ifstream in(sp::platform::rootPath(kSettings));
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        if (trim(line.substr(0, eq)) == "download.dir") {
            const std::string v = trim(line.substr(eq + 1));
            if (!v.empty() && v[0] == '/')
                return v;
        }
    }
    return kDefaultDownloadDir;
}

// Returns a descriptor the caller must close, or -1 with errno set. The name may be relative to
// the download folder or absolute inside it: with /conf/sp/download, "/conf/sp/download/a/b"
// becomes "a/b". Comparing with the slash included keeps "/conf/sp/downloadx/b" out.
int openDownload(const char* name)
{
    std::string dir = downloadDir();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::string rel = name;
    if (!rel.empty() && rel[0] == '/') {
        if (rel.compare(0, dir.size() + 1, dir + "/") != 0) {
            errno = EACCES;
            return -1;
        }
        rel = rel.substr(dir.size() + 1);
    }
    std::vector<std::string> parts;
    // Running up to and including rel.size() makes "a/" yield "a" and an empty part, and an empty
    // name yield one empty part; plainName then refuses both.
    for (size_t at = 0; at <= rel.size();) {
        const size_t slash = std::min(rel.find('/', at), rel.size());
        parts.push_back(rel.substr(at, slash - at));
        at = slash + 1;
    }
    for (const std::string& p : parts) {
        if (!plainName(p)) {
            errno = EACCES;
            return -1;
        }
    }
    // The path is opened one part at a time because O_NOFOLLOW covers only the last part of a
    // path; this way a symbolic link is refused at each level below the folder. On the file itself
    // O_NONBLOCK avoids waiting on a FIFO, which the fstat check rejects.
    int fd = open(sp::platform::rootPath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int next = openat(fd, parts[i].c_str(),
                                (last ? O_RDONLY | O_NONBLOCK : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        // close may change errno, and the caller traces the reason openat failed.
        const int err = errno;
        close(fd);
        errno = err;
        fd = next;
    }
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

} // namespace nodecmd

// Works on a slot in any state, including one never used, whose stream is null. Closing the stream
// also closes the descriptor from openDownload.
extern "C" void initDLFileData(unsigned char node)
{
    if (node >= NODECMD_NODES)
        return;
    DLFileData& d = dlData[node];
    if (d.stream)
        fclose(d.stream);
    d.stream = nullptr;
    d.sentSize = 0;
    d.fileSize = 0;
    memset(d.fileName, 0, sizeof d.fileName);
    DLFileStatus[node] = 0;
}

// Opens the file a node names and tells it the size. *fileSize is 0xFFFFFFFF unless the call
// succeeds, and a download the node still had open is dropped first. nameLength counts the
// terminating NUL, so the longest path has 255 characters and "a.bin" needs at least 6.
extern "C" void FileDownloadReadyNotice(unsigned char* cc, unsigned int nameLength, unsigned int checksum,
                                        unsigned int* fileSize, unsigned char node)
{
    *fileSize = 0xFFFFFFFFu;
    if (nodecmd::refuseNode(cc, node))
        return;
    trace(node, NODECMD_TL_INFO, 0x36, node, 372, nodecmd::threadId());
    initDLFileData(node);
    if (nameLength == 0 || nameLength > 256) {
        trace(node, NODECMD_TL_ERROR, 0x10000036, node, nameLength);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    char name[257] = {};
    CMDRegAccess access(node);
    if (access.accessSBCRAM(node, "READ", 0, nameLength, reinterpret_cast<unsigned*>(name)) != 0) {
        *cc = NODECMD_CC_FAILED;
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    if (access.TxBufCheckSum(checksum, bytes, bytes + nameLength) != 0) {
        *cc = NODECMD_CC_INVALID;
        return;
    }
    // The path must end within the bytes the node announced.
    if (memchr(name, '\0', nameLength) == nullptr) {
        trace(node, NODECMD_TL_ERROR, 0x10000036, node, nameLength);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    const int fd = nodecmd::openDownload(name);
    // Once fdopen succeeds the stream owns the descriptor; if it fails, fd has to be closed by
    // hand below.
    FILE* f = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!f) {
        trace(node, NODECMD_TL_ERROR, 0x20000036, node, static_cast<uint32_t>(errno));
        nodecmd::traceText(node, NODECMD_TL_ERROR, 0xFFFFFF00, name);
        if (fd >= 0)
            close(fd);
        *cc = NODECMD_CC_INVALID;
        initDLFileData(node);
        return;
    }
    struct stat st;
    // The largest size accepted is 0xFFFFFFFE: it must fit the 32-bit counters, and 0xFFFFFFFF
    // already means that there is no file.
    if (fstat(fileno(f), &st) != 0 || st.st_size > 0xFFFFFFFELL) {
        nodecmd::traceText(node, NODECMD_TL_ERROR, 0xFFFFFF00, name);
        fclose(f);
        *fileSize = 0xFFFFFFFFu;
        initDLFileData(node);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    DLFileData& d = dlData[node];
    d.stream = f;
    memcpy(d.fileName, name, sizeof d.fileName);
    d.sentSize = 0;
    d.fileSize = static_cast<uint32_t>(st.st_size);
    d.sentCount = 0;
    DLFileStatus[node] |= 0x01;
    *fileSize = d.fileSize;
    *cc = NODECMD_CC_OK;
    trace(node, NODECMD_TL_INFO, 0xFF000036, node, 372);
}

// Puts the next chunk into the node's RAM. A file of 150000 bytes takes calls of 65536, 65536 and
// 18928 bytes; the fourth gets NODECMD_CC_END_OF_FILE and empties the slot, so a fifth gets
// NODECMD_CC_NO_TRANSFER. An empty file ends at the first call.
extern "C" void FileDownloadStart(unsigned char* cc, unsigned char node)
{
    if (nodecmd::refuseNode(cc, node))
        return;
    trace(node, NODECMD_TL_INFO, 0x37, node, 628, nodecmd::threadId());
    DLFileData& d = dlData[node];
    if (!(DLFileStatus[node] & 0x01) || !d.stream) {
        initDLFileData(node);
        *cc = NODECMD_CC_NO_TRANSFER;
        return;
    }
    const uint32_t left = d.fileSize - d.sentSize;
    if (left == 0) {
        trace(node, NODECMD_TL_ERROR, 0x30000037, node);
        initDLFileData(node);
        *cc = NODECMD_CC_END_OF_FILE;
        return;
    }
    // sentSize, not the stream, holds the position. Seeking also clears the end-of-file mark, so
    // feof below speaks of this read alone.
    if (fseeko(d.stream, static_cast<off_t>(d.sentSize), SEEK_SET) != 0) {
        trace(node, NODECMD_TL_ERROR, 0x40000037, node, static_cast<uint32_t>(errno));
        initDLFileData(node);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    std::vector<unsigned char> buf;
    // The one failure here that keeps the transfer open: nothing has advanced, so the node can ask
    // for the same chunk again.
    try {
        buf.assign(kChunk, 0);
    } catch (const std::bad_alloc&) {
        *cc = NODECMD_CC_NO_SPACE;
        return;
    }
    const uint32_t chunk = left < kChunk ? left : kChunk;
    // The chunk is read as a single item, so a short read returns 0. If that is due to the end of
    // a file that shrank, the chunk still goes out at full length with zeros after the data.
    if (fread(buf.data(), chunk, 1, d.stream) == 0 && !feof(d.stream)) {
        trace(node, NODECMD_TL_ERROR, 0x20000037, node, static_cast<uint32_t>(errno));
        initDLFileData(node);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    CMDRegAccess access(node);
    if (access.accessSBCRAM(node, "WRITE", 0, chunk, reinterpret_cast<unsigned*>(buf.data())) != 0) {
        initDLFileData(node);
        *cc = NODECMD_CC_FAILED;
        return;
    }
    // Advanced only after the RAM write succeeded, so sentSize counts what the node could fetch.
    d.sentCount++;
    d.sentSize += chunk;
    DLFileStatus[node] |= 0x02;
    *cc = NODECMD_CC_OK;
    trace(node, NODECMD_TL_INFO, 0xFF000037, node, 628);
}

// Empties the slot in either case; without an open download only the completion code differs.
// Whether the whole file was sent is not checked.
extern "C" void FileDownloadEnd(unsigned char* cc, unsigned char node)
{
    if (nodecmd::refuseNode(cc, node))
        return;
    *cc = NODECMD_CC_OK;
    trace(node, NODECMD_TL_INFO, 0x38, node, 16500, nodecmd::threadId());
    if (!(DLFileStatus[node] & 0x01))
        *cc = NODECMD_CC_NO_TRANSFER;
    initDLFileData(node);
    trace(node, NODECMD_TL_INFO, 0xFF000038, node, 16500);
}

namespace {

// Creates the folder if needed and returns a descriptor the caller closes, or a negative value.
// Dump and marker files are then reached relative to it.
int dumpDirFd()
{
    const std::string dir = sp::platform::rootPath(kDumpDir);
    sp::platform::makeDirs(dir, 0700);
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The dump file's name after "/var/tmp/".
const char* dumpName(const OSDumpData& d)
{
    // "/var/tmp/" has 9 characters, so "/var/tmp/d1" gives "d1" and an empty dumpFile gives "".
    // The result points into d and is lost when the slot is cleared.
    const size_t prefix = strlen(kDumpDir) + 1;
    return strlen(d.dumpFile) > prefix ? d.dumpFile + prefix : "";
}

// Each open dump has a marker beside it naming its file, from the ready
// notice to initOSDumpData: what a process that ended during an upload
// leaves is then known for a dump, and nothing else in the shared folder
// is taken for one.
std::string markerName(unsigned node)
{
    // Node 3 gives ".osdump_n03". Dump names starting with ".osdump_n" are refused elsewhere, so a
    // dump cannot take a marker's name.
    char n[32];
    snprintf(n, sizeof n, ".osdump_n%02u", node);
    return n;
}

// Failure is not reported: the upload goes on, but without a complete marker its file is not found
// after a restart.
void writeMarker(int dir, unsigned node, const std::string& name)
{
    const int fd = openat(dir, markerName(node).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
        const ssize_t w = write(fd, name.data(), name.size());
        (void)w;
    }
    close(fd);
}

// A regular file of this process's user with no other name: one this
// system made. Links and files of anybody else are never touched.
bool ownPlainFile(int dir, const char* name)
{
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           st.st_nlink == 1;
}

} // namespace

namespace nodecmd {

// Must run before this process opens a dump, because a marker of a running upload looks the same
// as one left behind; getInstance() sees to that order. Returns the number of dumps deleted.
int removeStaleOSDumps()
{
    const int dir = dumpDirFd();
    if (dir < 0)
        return 0;
    int removed = 0;
    for (unsigned node = 0; node < NODECMD_NODES; ++node) {
        const std::string marker = markerName(node);
        if (!ownPlainFile(dir, marker.c_str()))
            continue;
        // Up to 256 bytes are read, so an overlong name shows up as 256 and fails the limit of 255
        // below.
        char name[257] = {};
        const int fd = openat(dir, marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? read(fd, name, sizeof name - 1) : -1;
        if (fd >= 0)
            close(fd);
        const std::string dump = n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
        // The marker's content is checked like a name from a node before anything is deleted: it
        // must be plain, not a marker itself, and name a file of this user with a single link.
        if (plainName(dump) && dump.size() <= 255 && dump.rfind(".osdump_n", 0) != 0 &&
            ownPlainFile(dir, dump.c_str()) && unlinkat(dir, dump.c_str(), 0) == 0) {
            ++removed;
            trace(static_cast<unsigned char>(node), NODECMD_TL_INFO, 0xFF00000A, static_cast<uint32_t>(node));
        }
        // The marker goes even when its dump was not deleted, so a leftover is tried only once.
        unlinkat(dir, marker.c_str(), 0);
    }
    close(dir);
    return removed;
}

} // namespace nodecmd

// Closes and deletes the node's dump, then empties the slot. dumpFile is filled only after a file
// was created and counted, so a non-empty name is the sign that there is something to delete. The
// name must be cleared last, since dumpName reads it.
extern "C" void initOSDumpData(unsigned char node)
{
    if (node >= NODECMD_NODES)
        return;
    OSDumpData& d = dumpData[node];
    if (d.stream)
        fclose(d.stream);
    if (d.dumpFile[0] != '\0') {
        const int dir = dumpDirFd();
        if (dir >= 0) {
            // The count falls only if the file is really gone; one that could not be deleted goes
            // on using up a place of kDumpFiles.
            if (unlinkat(dir, dumpName(d), 0) == 0) {
                OSDumpCounter::getInstance()->decrement();
                trace(node, NODECMD_TL_DEBUG, 0xFF000009, static_cast<uint32_t>(OSDumpCounter::getInstance()->show()));
            }
            // Removed after the dump: should the process end in between, the marker still leads
            // the next start to the file.
            if (ownPlainFile(dir, markerName(node).c_str()))
                unlinkat(dir, markerName(node).c_str(), 0);
            close(dir);
        }
    }
    d.stream = nullptr;
    d.dumpSize = 0;
    d.receivedSize = 0;
    memset(d.dumpFile, 0, sizeof d.dumpFile);
    osDumpStatus[node] = 0;
}

// Copies up to three time stamps of the log records with id 0x2070000, the id noticeOSDumpLog
// saves under, into the node's setup property. If the log store cannot supply them, the old times
// are written back unchanged.
extern "C" void setOSDumpTimestamp(unsigned char node)
{
    trace(node, NODECMD_TL_INFO, 0x55, node);
    try {
        Component* c = nodecmd::nodeComponent(node);
        if (!c) {
            cmdCoreDump(16, node);
            return;
        }
        // Covers reading, changing and storing the whole property, so other setup fields changed
        // under the same lock are not lost.
        Component::WriteLock lock(c);
        setup_node_info_t setup;
        if (!nodecmd::readProperty(c, PROP_SETUP_INFO, &setup, sizeof setup, node)) {
            cmdCoreDump(16, node);
            return;
        }
        splog_time_stamp stamps[3];
        memset(stamps, 0, sizeof stamps);
        if (splog_get_fsbfr_timestamp(node + 1, 0x2070000, 3, stamps) != 0) {
            trace(node, NODECMD_TL_INFO, 0x10000055, node);
        } else {
            for (int i = 0; i < 3; ++i) {
                uint8_t* slot = setup.osDumpTime[i];
                // A stamp without a time leaves its slot all zero, and byte 7 is zero in used
                // slots too.
                memset(slot, 0, 8);
                if (stamps[i].time.tv_sec == 0)
                    continue;
                const time_t t = stamps[i].time.tv_sec;
                struct tm tm;
                localtime_r(&t, &tm);
                const int year = tm.tm_year + 1900;
                // Two decimal digits per byte, seconds first, in local time: 14:07:09 gives 09 07
                // 14. The month is raised by one because tm_mon counts from 0, and the year 2031
                // is split into 31 and 20.
                slot[0] = sputil_bin2bcd(static_cast<uint8_t>(tm.tm_sec));
                slot[1] = sputil_bin2bcd(static_cast<uint8_t>(tm.tm_min));
                slot[2] = sputil_bin2bcd(static_cast<uint8_t>(tm.tm_hour));
                slot[3] = sputil_bin2bcd(static_cast<uint8_t>(tm.tm_mday));
                slot[4] = sputil_bin2bcd(static_cast<uint8_t>(tm.tm_mon + 1));
                slot[5] = sputil_bin2bcd(static_cast<uint8_t>(year % 100));
                slot[6] = sputil_bin2bcd(static_cast<uint8_t>(year / 100));
            }
        }
        if (c->setProperty(PROP_SETUP_INFO, &setup, sizeof setup) == 0)
            cmdCoreDump(16, node);
    } catch (const SPException& e) {
        trace(node, NODECMD_TL_ERROR, 0x4000008C, node, e.getErrCode());
        cmdCoreDump(16, node);
    } catch (...) {
        trace(node, NODECMD_TL_ERROR, 0x4000008C, node);
        cmdCoreDump(16, node);
    }
    trace(node, NODECMD_TL_INFO, 0xFF000055, node);
}

// Saves the node's dump as a log record, reports the error with it and refreshes the dump times,
// in that order, so the times are read after the new record is saved. Without a dump the record
// has an empty name and no text, which is how failed ready notices are logged. The slot is left as
// it is; callers run initOSDumpData afterwards. The return value is 0 even on failure.
extern "C" int noticeOSDumpLog(unsigned char node)
{
    if (node >= NODECMD_NODES)
        return 0;
    trace(node, NODECMD_TL_DEBUG, 0x54, node);
    OSDumpData& d = dumpData[node];
    // The record's 2 MiB come zeroed from the allocator (fresh pages for a
    // block this size) rather than being filled byte by byte, and go back
    // as soon as the log store has it.
    std::unique_ptr<unsigned char, void (*)(void*)> block(static_cast<unsigned char*>(calloc(kDumpBlock, 1)), free);
    if (!block)
        return 0;
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    // The name field runs from 48 to 303; copying at most 255 bytes leaves its last byte zero,
    // ahead of the text at 304.
    memcpy(block.get() + 48, dumpName(d), strnlen(dumpName(d), 255));
    if (osDumpStatus[node] & 0x02) {
        // The stream was last written to, and C requires a flush or a seek before it may be read.
        if (d.stream)
            fflush(d.stream);
        const uint32_t size = d.receivedSize < kDumpMax ? d.receivedSize : kDumpMax;
        if (d.stream && fseeko(d.stream, 0, SEEK_SET) == 0) {
            if (fread(block.get() + 304, size, 1, d.stream) == 0 && !feof(d.stream))
                trace(node, NODECMD_TL_ERROR, 0x20000054, static_cast<uint32_t>(errno));
        } else {
            trace(node, NODECMD_TL_ERROR, 0xF000008C, static_cast<uint32_t>(errno));
        }
    }
    int rc = zqpdklib_log_save_link_log(0x2070000, block.get(), &link, node + 1);
    if (rc != 0) {
        trace(node, NODECMD_TL_ERROR, 0xB000008C, static_cast<uint32_t>(rc), node);
        cmdCoreDump(8, node);
    }
    block.reset();
    splog_info info;
    memset(&info, 0, sizeof info);
    strcpy(info.ras_code, "BFW_INIT362");
    info.BMCInst = static_cast<uint8_t>(node + 1);
    info.part1_pos[0] = node;
    CMDError().noticeNodeError(node, &info, &link);
    setOSDumpTimestamp(node);
    trace(node, NODECMD_TL_DEBUG, 0xFF000054, node);
    return 0;
}

// Prepares an upload: reads the node's notice, creates the dump file with its marker and fills the
// slot. An upload the node still had open is dropped at the start, its file deleted without a log
// record.
extern "C" void DumpUploadReadyNotice(unsigned char* cc, unsigned int length, unsigned int checksum,
                                      unsigned char node)
{
    if (nodecmd::refuseNode(cc, node))
        return;
    trace(node, NODECMD_TL_INFO, 0x3F, node, 709, nodecmd::threadId());
    initOSDumpData(node);
    // The notice is a size word and a name of at most 256 bytes.
    if (length < 4 || length > kNoticeMax) {
        trace(node, NODECMD_TL_ERROR, 0x2000008C, length);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    unsigned char notice[kNoticeMax + 1] = {};
    CMDRegAccess access(node);
    if (access.accessSBCRAM(node, "READ", kDumpArea, length, reinterpret_cast<unsigned*>(notice)) != 0) {
        *cc = NODECMD_CC_FAILED;
        return;
    }
    if (access.TxBufCheckSum(checksum, notice, notice + length) != 0) {
        *cc = NODECMD_CC_INVALID;
        return;
    }
    // Lowest byte first: 00 00 10 00 is 0x100000. The top byte is widened to unsigned so that the
    // shift cannot run into the sign bit of an int.
    const int32_t size = static_cast<int32_t>(notice[0] | notice[1] << 8 | notice[2] << 16 |
                                              static_cast<uint32_t>(notice[3]) << 24);
    // A name filling all 256 bytes without a NUL comes out with size 256 and is refused below; a
    // notice of only 4 bytes gives an empty name.
    const std::string name(reinterpret_cast<const char*>(notice + 4), strnlen(reinterpret_cast<char*>(notice + 4), 256));
    if (name.empty() || name.size() > 255) {
        trace(node, NODECMD_TL_ERROR, 0x2000008C, static_cast<uint32_t>(name.size()));
        noticeOSDumpLog(node);
        initOSDumpData(node);
        *cc = NODECMD_CC_INVALID;
        return;
    }
    // The announced size is compared as signed and only recorded: what is
    // written is bounded by the chunks' own cap (kDumpMax), whatever the
    // node announced, so a negative size limits nothing and harms nothing.
    if (size > static_cast<int32_t>(kDumpMax)) {
        trace(node, NODECMD_TL_ERROR, 0x2000008C, static_cast<uint32_t>(name.size()));
        *cc = NODECMD_CC_INVALID;
        return;
    }
    // The name is a plain file name created anew: it can neither leave the
    // folder nor replace an existing file.
    if (!plainName(name)) {
        trace(node, NODECMD_TL_ERROR, 0x2000008C, static_cast<uint32_t>(name.size()));
        *cc = NODECMD_CC_INVALID;
        return;
    }
    // Counted first: the first dump of this process clears what an
    // earlier one left, before the name is created.
    if (OSDumpCounter::getInstance()->show() >= kDumpFiles) {
        *cc = NODECMD_CC_NO_SPACE;
        return;
    }
    const int dir = dumpDirFd();
    // O_EXCL makes the open fail if the name exists in any form, a symbolic link included. Names
    // in the marker pattern are not tried at all.
    const int fd = dir >= 0 && name.rfind(".osdump_n", 0) != 0
                       ? openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                       : -1;
    // Kept now because writing the marker and closing the folder can change errno before the
    // trace.
    const int err = errno;
    if (fd >= 0)
        writeMarker(dir, node, name);
    if (dir >= 0)
        close(dir);
    // Opened for reading too, because noticeOSDumpLog reads the text back through this stream.
    FILE* f = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (!f) {
        if (fd >= 0)
            close(fd);
        trace(node, NODECMD_TL_ERROR, 0xF000008C, static_cast<uint32_t>(err));
        noticeOSDumpLog(node);
        initOSDumpData(node);
        *cc = NODECMD_CC_FAILED;
        return;
    }
    // Pairs with the decrement in initOSDumpData, which depends on the dumpFile name stored just
    // below.
    OSDumpCounter::getInstance()->increment();
    trace(node, NODECMD_TL_DEBUG, 0xFF000009, static_cast<uint32_t>(OSDumpCounter::getInstance()->show()));
    OSDumpData& d = dumpData[node];
    snprintf(d.dumpFile, sizeof d.dumpFile, "%s/%s", kDumpDir, name.c_str());
    printf("OSDumpDataReadyPU dumpFile=%s fp=%p  \n", d.dumpFile, static_cast<void*>(f));
    d.stream = f;
    d.dumpSize = size;
    d.receivedSize = 0;
    *cc = NODECMD_CC_OK;
    osDumpStatus[node] |= 0x01;
    trace(node, NODECMD_TL_INFO, 0xFF00003F, node, 709);
}

// Appends one chunk from the node's RAM to the dump. The full 0x10000 bytes are read each time,
// since the node gives no length and marks the end of shorter text with a NUL.
extern "C" void DumpUploadStart(unsigned char* cc, unsigned char node)
{
    if (nodecmd::refuseNode(cc, node))
        return;
    trace(node, NODECMD_TL_INFO, 0x40, node, 8389, nodecmd::threadId());
    OSDumpData& d = dumpData[node];
    if (!(osDumpStatus[node] & 0x01) || !d.stream) {
        *cc = NODECMD_CC_NO_TRANSFER;
        return;
    }
    std::vector<unsigned char> buf;
    try {
        buf.assign(kChunk, 0);
    } catch (const std::bad_alloc&) {
        *cc = NODECMD_CC_NO_SPACE;
        return;
    }
    CMDRegAccess access(node);
    if (access.accessSBCRAM(node, "READ", kDumpArea, kChunk, reinterpret_cast<unsigned*>(buf.data())) != 0) {
        *cc = NODECMD_CC_FAILED;
        return;
    }
    // The text ends at its first NUL, or with the chunk.
    const uint32_t length = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(buf.data()), kChunk));
    // Once the cap is reached further chunks are dropped but answered OK, so the node can carry on
    // to its end call.
    if (d.receivedSize >= kDumpMax) {
        trace(node, NODECMD_TL_INFO, 0x01000040, node);
        *cc = NODECMD_CC_OK;
        return;
    }
    // With 0x1F8000 bytes received, a full chunk of 0x10000 is cut to the 0x8000 that still fit.
    const uint32_t size = length > kDumpMax - d.receivedSize ? kDumpMax - d.receivedSize : length;
    // An empty chunk counts as a failure like a write error: what has arrived so far is logged and
    // the upload closed.
    if (size == 0 || fwrite(buf.data(), size, 1, d.stream) != 1) {
        trace(node, NODECMD_TL_ERROR, 0x10000040, node, static_cast<uint32_t>(errno));
        noticeOSDumpLog(node);
        initOSDumpData(node);
        *cc = NODECMD_CC_FAILED;
        return;
    }
    fflush(d.stream);
    osDumpStatus[node] |= 0x02;
    d.receivedSize += size;
    *cc = NODECMD_CC_OK;
    trace(node, NODECMD_TL_INFO, 0xFF000040, node, 8389);
}

// Logging comes before initOSDumpData, which deletes the file the record is made from. An end call
// without an upload gets NODECMD_CC_NO_TRANSFER, yet it still leaves a record and an error notice.
extern "C" void DumpUploadEnd(unsigned char* cc, unsigned char node)
{
    if (nodecmd::refuseNode(cc, node))
        return;
    *cc = NODECMD_CC_OK;
    trace(node, NODECMD_TL_INFO, 0x41, node, 16581, nodecmd::threadId());
    if (!(osDumpStatus[node] & 0x03))
        *cc = NODECMD_CC_NO_TRANSFER;
    noticeOSDumpLog(node);
    initOSDumpData(node);
    trace(node, NODECMD_TL_INFO, 0xFF000041, node, 16581);
}
