// Descriptors, folders, names and housekeeping of the log store.

#include "log/eventlog/SplogFile.h"
#include "log/eventlog/SplogPaths.h"
#include "log/eventlog/SplogTrace.h"
#include "platform/RootPath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

namespace sp::splog {

namespace {

SplogTrace& tr()
{
    return SplogTrace::getSplogTrace();
}

struct Value {
    bool isText;
    unsigned number;
    std::string text;
};

std::string fill(const char* tmpl, int node, const Value* value)
{
    std::string out;
    bool nodeUsed = false;
    bool valueUsed = false;
    for (const char* p = tmpl; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char* q = p + 1;
        int width = 0;
        bool zero = false;
        if (*q == '0') {
            zero = true;
            ++q;
        }
        while (*q >= '0' && *q <= '9')
            width = width * 10 + (*q++ - '0');
        char conv[16];
        std::string piece;
        if (*q == 'd' && !nodeUsed) {
            nodeUsed = true;
            snprintf(conv, sizeof conv, "%d", node);
            piece = conv;
        } else if ((*q == 'x' || *q == 'd') && value && !value->isText && !valueUsed) {
            valueUsed = true;
            snprintf(conv, sizeof conv, *q == 'x' ? "%x" : "%u", value->number);
            piece = conv;
        } else if (*q == 's' && value && value->isText && !valueUsed) {
            valueUsed = true;
            piece = value->text;
        } else if (*q == '%') {
            piece = "%";
        }
        if (static_cast<int>(piece.size()) < width)
            piece.insert(0, static_cast<size_t>(width) - piece.size(), zero ? '0' : ' ');
        out += piece;
        if (!*q)
            break;
        p = q;
    }
    return out;
}

} // namespace

std::string fillTemplate(const char* tmpl, int node)
{
    return fill(tmpl, node, nullptr);
}

std::string fillTemplate(const char* tmpl, int node, unsigned number)
{
    const Value v{false, number, {}};
    return fill(tmpl, node, &v);
}

std::string fillTemplate(const char* tmpl, int node, const std::string& text)
{
    const Value v{true, 0, text};
    return fill(tmpl, node, &v);
}

bool isScanType(uint32_t type)
{
    return (type >= 0x110000 && type <= 0x190000 && (type & 0xFFFF) == 0) || type == 0x1b0000;
}

bool isNumberedType(uint32_t type)
{
    return type == SPLOG_TYPE_CONSDUMP_PANIC || type == SPLOG_TYPE_OSDUMP;
}

int nodeOf(int BMCInst)
{
    return BMCInst >= 1 && BMCInst <= SPLOG_NODE_NUM ? BMCInst - 1 : BMCInst;
}

std::string format(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string real(const std::string& systemPath)
{
    return sp::platform::rootPath(systemPath);
}

} // namespace sp::splog

using namespace sp::splog;

namespace {

const splog_file* rowOf(uint32_t type)
{
    for (const auto& row : splog_file_info)
        if (row.type == type)
            return &row;
    return nullptr;
}

bool validInst(int BMCInst)
{
    return BMCInst >= 1 && BMCInst <= SPLOG_NODE_NUM;
}

} // namespace

int splog_file_get_file_info(splog_type type, int BMCInst, splog_file* out)
{
    const splog_file* row = rowOf(type);
    // Instances outside 1-17 would reach past the node semaphore table.
    if (!out || !row || !validInst(BMCInst))
        return SPLOG_ERR_BAD_ARG;
    *out = *row;
    const int n = nodeOf(BMCInst);
    const std::string head = fillTemplate(row->head_path, n);
    snprintf(out->head_path, sizeof out->head_path, "%s", head.c_str());
    out->sem_key = splog_semaphore_info_bmc[n].key;
    out->sem_id = -1;
    int id = -1;
    if (splog_semaphore_get(out->sem_key, &id) != SPLOG_OK)
        return SPLOG_ERR_SYSTEM;
    out->sem_id = id;
    return SPLOG_OK;
}

int splog_check_directory(const char* path, int mode)
{
    if (!path)
        return SPLOG_ERR_BAD_ARG;
    const std::string p = real(path);
    DIR* d = opendir(p.c_str());
    if (d) {
        closedir(d);
        tr().debug(0x30c0000, path);
        return 1;
    }
    const int err = errno;
    if (mode == 1) {
        tr().debug(0x30c0001, path);
        return SPLOG_ERR_NOT_FOUND;
    }
    if (err != ENOENT) {
        tr().error(0x30c0003, err, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    // Owner-only: every log store process runs as one user.
    if (mkdir(p.c_str(), 0700) != 0) {
        tr().error(0x30c0002, errno, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    tr().info(0x30c0004, path);
    return 0;
}

int splog_check_linkup_info(splog_linkup_info* link, int BMCInst, splog_file* file)
{
    if (!link) {
        tr().error(0x30a0000, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (!validInst(BMCInst)) {
        tr().error(0x30a0001, BMCInst, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    link->BMCInst = BMCInst;
    const int n = nodeOf(BMCInst);
    int rc = SPLOG_OK;
    if (link->log_id == 0) {
        const uint32_t t = static_cast<uint32_t>(syscall(SYS_gettid));
        link->log_id = t;
        const std::string folder = format("/logs/Node%d/TMP%05u", n, t);
        int made = splog_check_directory(folder.c_str(), 0);
        if (made == 1) {
            int k = 0;
            const std::string base = format("/logs/Node%d/TMP%05u", n, t);
            rc = splog_scanning_tmp_directory(base.c_str(), k);
            if (rc != SPLOG_OK) {
                tr().error(0x30a0006, t, 0, 0, 0);
                return rc;
            }
            made = splog_check_directory(format("/logs/Node%d/TMP%05u_%d", n, t, k).c_str(), 0);
            link->num = k;
            tr().info(0x30a0007, t, k, 0, 0);
            if (made == 1)
                made = SPLOG_ERR_FILE_IO;
        }
        if (made != 0) {
            tr().error(0x30a0002, t, made, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
    } else {
        tr().info(0x30a0003, link->log_id, link->num, 0, 0);
        const std::string folder = link->num == 0 ? format("/logs/Node%d/TMP%05u", n, link->log_id)
                                                  : format("/logs/Node%d/TMP%05u_%d", n, link->log_id, link->num);
        if (splog_check_directory(folder.c_str(), 1) != 1) {
            tr().error(0x30a0004, link->log_id, link->num, 0, 0);
            rc = SPLOG_ERR_NOT_FOUND;
        }
    }
    if (file) {
        memcpy(file->data_path, file->tmp_data_path, sizeof file->data_path);
        tr().debug(0x30a0005, file->data_path);
    }
    return rc;
}

int splog_scanning_tmp_directory(const char* base, int& suffix)
{
    tr().debug(0x30d0003, base ? base : "");
    if (!base)
        return SPLOG_ERR_BAD_ARG;
    for (int k = 1; k <= 254; ++k) {
        struct stat st;
        if (stat(real(format("%s_%d", base, k)).c_str(), &st) != 0) {
            suffix = k;
            return SPLOG_OK;
        }
    }
    return SPLOG_ERR_NOT_FOUND;
}

int splog_scanning_directory(const char* folder, const char* part, int entryType, std::vector<std::string>& names)
{
    tr().debug(0x30d0000, entryType, 0, 0, 0);
    if (!folder)
        return SPLOG_ERR_BAD_ARG;
    DIR* d = opendir(real(folder).c_str());
    if (!d) {
        tr().error(0x30d0001, errno, 0, 0, 0);
        return SPLOG_ERR_NOT_FOUND;
    }
    while (const dirent* e = readdir(d)) {
        if (part && *part && !strstr(e->d_name, part))
            continue;
        if (entryType != 15 && e->d_type != entryType)
            continue;
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    tr().debug(0x30d0002, static_cast<unsigned long>(names.size()), 0, 0, 0);
    return SPLOG_OK;
}

int splog_filename_to_logtype(std::string name, splog_type* out)
{
    if (!out)
        return SPLOG_ERR_BAD_ARG;
    for (const auto& row : splog_file_info) {
        if (strstr(row.head_path, name.c_str())) {
            *out = row.type;
            tr().debug(0x3080000, row.type, 0, 0, 0);
            return SPLOG_OK;
        }
        if (strstr(row.data_path, name.c_str())) {
            *out = row.type;
            tr().debug(0x3080001, row.type, 0, 0, 0);
            return SPLOG_OK;
        }
        if (name.find("osdump") != std::string::npos) {
            *out = SPLOG_TYPE_OSDUMP;
            tr().debug(0x3080002, 0, 0, 0, 0);
            return SPLOG_OK;
        }
        if (name.find("consdump-panic") != std::string::npos) {
            *out = SPLOG_TYPE_CONSDUMP_PANIC;
            tr().debug(0x3080003, 0, 0, 0, 0);
            return SPLOG_OK;
        }
    }
    tr().error(0x3080004, name.c_str());
    return SPLOG_ERR_SYSTEM;
}

uint64_t splog_conv_logtype_to_linktype(splog_type type)
{
    const splog_file* row = rowOf(type);
    if (!row) {
        tr().error(0x3090000, type, 0, 0, 0);
        return 0;
    }
    tr().debug(0x3090001, type, 0, 0, 0);
    return row->link_type;
}

int splog_check_head_file(int BMCInst)
{
    const int n = nodeOf(BMCInst);
    for (const auto& row : splog_file_info) {
        const std::string path = fillTemplate(row.head_path, n);
        struct stat st;
        if (stat(real(path).c_str(), &st) != 0) {
            tr().error(0x30e0000, path.c_str());
            tr().debug2(0x30e0001, errno, 0, 0, 0);
            return 1;
        }
        if (static_cast<uint64_t>(st.st_size) != row.head_size) {
            tr().error(0x30e0002, path.c_str());
            tr().debug(0x30e0003, static_cast<unsigned long>(st.st_size), row.head_size, 0, 0);
            return 1;
        }
    }
    return 0;
}

int splog_get_localtime(struct timeval* out)
{
    if (!out)
        return SPLOG_ERR_BAD_ARG;
    const time_t now = time(nullptr);
    struct tm lt;
    time_t back;
    {
        // mktime reads the time zone again each call (it frees and
        // remakes the C library's zone name) under a lock of the C library
        // that the thread sanitizer cannot see; the registering threads
        // convert one at a time here, so every such conversion is ordered.
        static std::mutex zone;
        std::lock_guard<std::mutex> lock(zone);
        localtime_r(&now, &lt);
        back = mktime(&lt);
    }
    if (back == static_cast<time_t>(-1))
        return SPLOG_ERR_SYSTEM;
    tr().debug(0x30b0000, lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, 0, 0);
    out->tv_sec = back;
    return SPLOG_OK;
}

namespace {

// The head file of a type for one node, open under the node lock and mapped.
class OpenHead {
public:
    OpenHead(splog_file& f) : f_(f)
    {
        fd_ = splog_file_open(&f_);
        if (fd_ != -1)
            map_ = splog_file_map(fd_, &f_);
    }
    ~OpenHead()
    {
        if (map_)
            splog_file_unmap(map_, &f_);
        splog_file_close(fd_, &f_);
    }
    OpenHead(const OpenHead&) = delete;
    OpenHead& operator=(const OpenHead&) = delete;
    bool opened() const { return fd_ != -1; }
    int fd() const { return fd_; }
    char* map() const { return static_cast<char*>(map_); }
    splog_head* head() const { return static_cast<splog_head*>(map_); }
    // Unmaps now; false when that fails.
    bool unmap()
    {
        void* m = map_;
        map_ = nullptr;
        return splog_file_unmap(m, &f_) == SPLOG_OK;
    }

private:
    splog_file& f_;
    int fd_ = -1;
    void* map_ = nullptr;
};

} // namespace

int splog_get_fsbfr_timestamp(int BMCInst, splog_type type, int count, splog_time_stamp* out)
{
    tr().debug(0x3070000, type, count, 0, 0);
    if (!out || !validInst(BMCInst)) {
        tr().error(out ? 0x3070002 : 0x3070001, BMCInst, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    splog_file f;
    const int rc = splog_file_get_file_info(type, BMCInst, &f);
    if (rc != SPLOG_OK) {
        tr().error(0x3070003, rc, 0, 0, 0);
        return rc;
    }
    if (storageForm(f) != SPLOG_FORM_INDEXED) {
        tr().error(0x3070004, f.flags, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    OpenHead h(f);
    if (!h.opened() || !h.map()) {
        tr().error(h.opened() ? 0x3070006 : 0x3070005, 0, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    if (count > static_cast<int>(h.head()->max_entry)) {
        tr().error(0x3070007, count, h.head()->max_entry, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    for (int i = 0; i < count; ++i)
        memcpy(&out[i], h.map() + sizeof(splog_head) + i * sizeof(splog_index), sizeof(splog_time_stamp));
    tr().debug(0x3070008, count, 0, 0, 0);
    return SPLOG_OK;
}

int splog_delete_fsbfr_save(splog_type type, int BMCInst)
{
    tr().debug(0x3060000, type, BMCInst, 0, 0);
    if (!isNumberedType(type)) {
        tr().error(0x3060001, type, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (!validInst(BMCInst)) {
        tr().error(0x3060002, BMCInst, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    splog_file f;
    const int rc = splog_file_get_file_info(type, BMCInst, &f);
    if (rc != SPLOG_OK) {
        tr().error(0x3060003, rc, 0, 0, 0);
        return rc;
    }
    OpenHead h(f);
    if (!h.opened() || !h.map()) {
        tr().error(h.opened() ? 0x3060005 : 0x3060004, 0, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    int result = SPLOG_OK;
    if (h.head()->state & SPLOG_STATE_FILE00) {
        const std::string file00 = real(fillTemplate(f.data_path, nodeOf(BMCInst), 0u));
        const bool removed = unlink(file00.c_str()) == 0 || errno == ENOENT;
        memset(h.map() + sizeof(splog_head), 0, sizeof(splog_index));
        if (!removed) {
            tr().error(0x3060006, errno, 0, 0, 0);
            result = SPLOG_ERR_FILE_IO;
        } else {
            h.head()->state &= ~static_cast<uint32_t>(SPLOG_STATE_FILE00);
            const int len = static_cast<int>(sizeof(splog_head) + sizeof(splog_index));
            if (lseek(h.fd(), 0, SEEK_SET) != 0 || splog_file_write(h.fd(), h.map(), len) != len) {
                tr().error(0x3060007, 0, 0, 0, 0);
                result = SPLOG_ERR_FILE_IO;
            }
        }
    }
    if (!h.unmap()) {
        tr().error(0x3060009, 0, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    tr().debug(0x3060008, result, 0, 0, 0);
    return result;
}

namespace {

// Position layers of the unit kinds that have any (unit kind value, layers).
struct UpidLayers {
    uint8_t kind;
    uint8_t layers;
};
constexpr UpidLayers kUpidLayers[] = {
    {1, 1}, // UPID_SHELF
    {2, 1}, // UPID_BOB
    {3, 1}, // UPID_ENVIRONMENT
    {4, 1}, // UPID_RACK
    {5, 2}, // UPID_VALVE
    {6, 1}, // UPID_SVC
    {7, 1}, // UPID_DEWSENSOR
    {8, 1}, // UPID_WATERSENSOR
    {9, 1}, // UPID_PDU
    {16, 1}, // UPID_CMU
    {17, 2}, // UPID_C_FROM
    {18, 2}, // UPID_CPU
    {19, 3}, // UPID_TLP
    {20, 3}, // UPID_TRP
    {21, 3}, // UPID_RTR
    {22, 3}, // UPID_MEM
    {23, 2}, // UPID_C_SBCC
    {24, 2}, // UPID_C_ADC
    {25, 2}, // UPID_C_GPIO
    {26, 2}, // UPID_C_THRM
    {27, 2}, // UPID_CMU_POL
    {28, 2}, // UPID_C_PSW
    {32, 2}, // UPID_AOC
    {33, 3}, // UPID_A_LP
    {34, 3}, // UPID_A_RP
    {35, 2}, // UPID_N_GPIO
    {36, 2}, // UPID_N_THRM
    {37, 2}, // UPID_N_POL
    {38, 2}, // UPID_N_PSW
    {48, 1}, // UPID_GIOU
    {49, 2}, // UPID_G_THRM
    {50, 2}, // UPID_G_FROM
    {51, 2}, // UPID_G_ADC
    {52, 2}, // UPID_G_GPIO
    {53, 2}, // UPID_G_POL
    {54, 2}, // UPID_G_PCIESW
    {56, 2}, // UPID_PCICARD
    {57, 2}, // UPID_IOCABLE
    {64, 1}, // UPID_BIOU
    {65, 2}, // UPID_SSD
    {66, 2}, // UPID_B_FAN
    {67, 2}, // UPID_B_FROM
    {68, 2}, // UPID_B_PCIESW
    {69, 2}, // UPID_GBE
    {70, 2}, // UPID_RTC
    {71, 2}, // UPID_FANC
    {72, 2}, // UPID_B_ADC
    {73, 2}, // UPID_B_GPIO_B
    {74, 2}, // UPID_BMC
    {75, 2}, // UPID_BMCRAM
    {76, 2}, // UPID_SBC_N
    {77, 2}, // UPID_SBC_C
    {78, 2}, // UPID_SBC_B
    {79, 2}, // UPID_SBC_RAM_N
    {81, 2}, // UPID_SBC_RAM_B
    {82, 2}, // UPID_EMMC
    {83, 2}, // UPID_BMC_FMEM
    {84, 2}, // UPID_SBC_FMEM
    {85, 2}, // UPID_BMCFW
    {86, 3}, // UPID_IDIAG
    {87, 2}, // UPID_B_GPIO_N
    {88, 2}, // UPID_PSUBP
    {89, 2}, // UPID_MIDPLANE
    {128, 1}, // UPID_CPUFW
    {144, 1}, // UPID_NODE
    {160, 1}, // UPID_PSU
    {161, 2}, // UPID_P_FROM
    {176, 1}, // UPID_IORC
    {177, 2}, // UPID_PSUC
    {178, 2}, // UPID_SYSFMEM
    {192, 1}, // UPID_FANU
    {193, 2}, // UPID_FANU_FAN
    {208, 1}, // UPID_PANEL
};

} // namespace

int splog_get_upid_count(uint8_t kind)
{
    for (const auto& u : kUpidLayers)
        if (u.kind == kind)
            return u.layers;
    return 0;
}
