// Head files of a node, the node re-initialisation, and the folder steps of
// a registration: the error's folder ID%04x, its error log entry, and the
// removal of the temporary folder of a failed registration.

#include "log/errreg/SplogInternal.h"
#include "log/errreg/Splogger.h"

#include "log/eventlog/SplogTrace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

using sp::splog::format;
using sp::splog::real;
using sp::splogipmi::detail::tr;
using sp::splogipmi::detail::validInst;
namespace fs = std::filesystem;

namespace {

int removeAll(const std::string& systemPath)
{
    return sp::splogipmi::detail::removeTree(systemPath) ? 0 : -1;
}

std::string tmpFolder(int node, uint32_t number, int num)
{
    return num != 0 ? format("/logs/Node%d/TMP%05u_%d", node, number, num)
                    : format("/logs/Node%d/TMP%05u", node, number);
}

} // namespace

bool sp::splogipmi::detail::removeTree(const std::string& systemPath)
{
    std::error_code ec;
    fs::remove_all(real(systemPath), ec);
    return !ec;
}

int splog_file_create_log_data(int BMCInst)
{
    tr().info(0x10020000, BMCInst, 0, 0, 0);
    if (!validInst(BMCInst)) {
        tr().error(0x10020001, BMCInst, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const int n = BMCInst - 1;
    const int dir = splog_check_directory(format("/logs/Node%d", n).c_str(), 0);
    if (dir != 0 && dir != 1) {
        tr().error(0x10020002, dir, BMCInst, 0, 0);
        return dir;
    }
    for (const splog_file& row : splog_file_info) {
        const std::string path = real(format(row.head_path, n));
        // Owner-only: every process of the log store runs as one user.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            tr().error(0x10020003, row.type, -1, errno, 0);
            return SPLOG_ERR_FILE_IO;
        }
        if (ftruncate(fd, row.head_size) != 0) {
            tr().error(0x10020004, row.type, fd, errno, 0);
            close(fd);
            return SPLOG_ERR_FILE_IO;
        }
        splog_head head{};
        head.head_size = row.head_size;
        head.record_size = row.record_size;
        head.max_entry = row.max_entry;
        const ssize_t w = pwrite(fd, &head, sizeof head, 0);
        if (w != static_cast<ssize_t>(sizeof head)) {
            tr().error(0x10020006, sizeof head, static_cast<unsigned long>(w), 0, 0);
            close(fd);
            return SPLOG_ERR_FILE_IO;
        }
        fchmod(fd, 0600);
        close(fd);
    }
    tr().debug(0x10020008, BMCInst, 0, 0, 0);
    return 0;
}

int splog_file_initialize_data(int BMCInst)
{
    tr().debug(0x10010000, BMCInst, 0, 0, 0);
    int semid = -1;
    if (splog_semaphore_get(splog_semaphore_info_bmc[BMCInst - 1].key, &semid) != 0) {
        tr().error(0x10010001, BMCInst, 0, 0, 0);
        return SPLOG_ERR_SYSTEM;
    }
    if (splog_semaphore_lock(semid, 0, 0) != 0) {
        tr().error(0x10010002, BMCInst, semid, 0, 0);
        return SPLOG_ERR_SYSTEM;
    }
    if (removeAll(format("/logs/Node%d", BMCInst - 1)) != 0) {
        tr().error(0x10010004, BMCInst, 0, 0, 0);
        splog_semaphore_unlock(semid, 0);
        return SPLOG_ERR_SYSTEM;
    }
    if (splog_file_create_log_data(BMCInst) != 0) {
        tr().error(0x10010005, BMCInst, 0, 0, 0);
        splog_semaphore_unlock(semid, 0);
        return SPLOG_ERR_FILE_IO;
    }
    const int rc = splog_semaphore_unlock(semid, 0);
    if (rc != 0)
        tr().error(0x10010006, rc, 0, 0, 0);
    tr().debug(0x10010007, rc, 0, 0, 0);
    return rc;
}

extern "C" int zqpdklib_log_init(int BMCInst)
{
    try {
        tr().debug(0x10000000, BMCInst, 0, 0, 0);
        if (!validInst(BMCInst)) {
            tr().error(0x10000001, BMCInst, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        const int rc = splog_file_initialize_data(BMCInst);
        if (rc != 0)
            tr().error(0x10000002, rc, 0, 0, 0);
        tr().debug(0x10000003, rc, 0, 0, 0);
        return rc;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

int splog_make_IDfolder(splog_linkup_info* linkup, unsigned int tmpNumber)
{
    tr().debug(0x20020000, 0, 0, 0, 0);
    if (!linkup || !validInst(linkup->BMCInst)) {
        tr().error(0x20020001, linkup ? linkup->BMCInst : 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    tr().debug(0x20020002, tmpNumber, linkup->num, linkup->log_id, 0);
    const int n = linkup->BMCInst - 1;
    const std::string idFolder = format("/logs/Node%d/ID%04x", n, linkup->log_id);
    if (tmpNumber == 0) {
        int rc = splog_check_directory(idFolder.c_str(), 0);
        if (rc == 1) {
            // Left from an older error with the same SEL record id.
            if (removeAll(idFolder) != 0)
                tr().error(0x2002007, idFolder.c_str());
            tr().info(0x2002008, idFolder.c_str());
            rc = splog_check_directory(idFolder.c_str(), 0);
        }
        if (rc == 0) {
            tr().info(0x20020004, linkup->log_id, 0, 0, 0);
            return 0;
        }
        tr().error(0x20020003, rc, linkup->log_id, 0, 0);
        return rc;
    }
    const std::string oldPath = tmpFolder(n, tmpNumber, linkup->num);
    if (splog_check_directory(idFolder.c_str(), 1) == 1) {
        if (removeAll(idFolder) != 0)
            tr().error(0x2002009, idFolder.c_str());
        tr().info(0x200200b, idFolder.c_str());
    }
    if (rename(real(oldPath).c_str(), real(idFolder).c_str()) != 0) {
        tr().debug(0x2002000a, -1, errno, 0, 0);
        return -1;
    }
    const int rc = splog_rewrite_log_id(format("/logs/Node%d", n).c_str(), linkup, tmpNumber);
    if (rc == 0) {
        tr().info(0x20020006, linkup->log_id, 0, 0, 0);
        return 0;
    }
    tr().debug(0x20020005, rc, 0, 0, 0);
    return rc;
}

int splog_save_error_log(splog_error_log* record, splog_linkup_info* linkup)
{
    tr().debug(0x20030000, 0, 0, 0, 0);
    splog_file file;
    memset(&file, 0, sizeof file);
    if (!record || splog_file_get_file_info(SPLOG_TYPE_ERROR, record->BMCInst, &file) != 0) {
        tr().error(0x20030001, record ? record->BMCInst : 0, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    if (splog_save_fsbx_log(&file, record, linkup) != 0) {
        tr().error(0x20030002, record->BMCInst, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    return 0;
}

int splog_remove_TNPFolder(splog_linkup_info* linkup)
{
    tr().debug(0x20090000, 0, 0, 0, 0);
    if (!linkup || !validInst(linkup->BMCInst)) {
        tr().error(0x20090001, linkup ? linkup->BMCInst : 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    tr().debug(0x20090002, linkup->log_id, linkup->num, 0, 0);
    if (linkup->log_id == 0)
        return 0;
    const std::string path = tmpFolder(linkup->BMCInst - 1, linkup->log_id, linkup->num);
    const int rc = splog_check_directory(path.c_str(), 1);
    if (rc != 1)
        return rc;
    const int removed = removeAll(path);
    if (removed != 0)
        tr().error(0x2009009, path.c_str());
    tr().info(0x200900b, path.c_str());
    return removed;
}
