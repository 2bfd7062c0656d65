// Checking that an error's log folder is complete, and packing it into one
// zip archive for remote support. At most two archives are built at once
// (the two slots of the archive semaphore set, taken without waiting).

#include "log/eventlog/SplogFile.h"
#include "log/eventlog/SplogPaths.h"
#include "log/eventlog/SplogTrace.h"
#include "log/eventlog/SplogZip.h"

#include <dirent.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/stat.h>

using namespace sp::splog;

extern "C" {
int sem_id = -1;
uint16_t sem_num = 0;
uint32_t exe_flg = 0;
}

namespace {

SplogTrace& tr()
{
    return SplogTrace::getSplogTrace();
}

std::string errorFolder(int BMCInst, int logId)
{
    return format("/logs/Node%d/ID%04x", BMCInst - 1, static_cast<unsigned>(logId));
}

bool folderExists(const std::string& folder)
{
    DIR* d = opendir(real(folder).c_str());
    if (!d)
        return false;
    closedir(d);
    return true;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(real(path).c_str(), &st) == 0;
}

// An archive being written (a "*.part" file beside its place).
bool archiveBeingWritten(const std::string& folder)
{
    DIR* d = opendir(real(folder).c_str());
    if (!d)
        return false;
    bool found = false;
    while (const dirent* e = readdir(d)) {
        const size_t n = strlen(e->d_name);
        if (n > 5 && strcmp(e->d_name + n - 5, ".part") == 0) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// An error record that is there but not whole (a write cut short by a full
// or failing file system, before the folder could be marked).
bool recordCutShort(const std::string& folder)
{
    struct stat st;
    return lstat(real(folder + "/error").c_str(), &st) == 0 &&
           (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(sizeof(splog_error_log)));
}

} // namespace

extern "C" int zqlib_checkerrorlog(int BMCInst, int logId)
{
    tr().debug(0x5000000, BMCInst, logId, 0, 0);
    if (BMCInst - 1 < 0 || BMCInst - 1 > 16) {
        tr().error(0x5000001, BMCInst, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const std::string folder = errorFolder(BMCInst, logId);
    if (!folderExists(folder)) {
        tr().error(0x5000002, logId, 0, 0, 0);
        return SPLOG_ERR_NOT_FOUND;
    }
    // The folder's own steps not done yet (its environment archives among
    // them), or an archive still being written: not complete.
    if (exists(folder + "/" SPLOG_FOLDER_IN_PROGRESS) || archiveBeingWritten(folder))
        return 2;
    // A folder whose record or inventory could not be stored whole is never
    // complete, and it will not become so.
    if (exists(folder + "/" SPLOG_FOLDER_INCOMPLETE) || recordCutShort(folder)) {
        tr().error(0x5000003, logId, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    for (const char* log : {"sp_trace_snap", "configuration", "sensorlist"}) {
        if (!exists(folder + "/" + log + "_skip") && !exists(folder + "/" + log + ".zip"))
            return 2;
    }
    return SPLOG_OK;
}

extern "C" int zqlib_geterrorlog(int BMCInst, int logId, const char* output)
{
    tr().debug(0x6000000, BMCInst, logId, 0, 0);
    if (BMCInst - 1 < 0 || BMCInst - 1 > 16) {
        tr().error(0x6000001, BMCInst, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (!output) {
        tr().error(0x6000002, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    int result = SPLOG_OK;
    // The set and the slot this call holds stay in locals: the globals are
    // shared by every thread, and a release through them could give back
    // another caller's slot.
    int set = -1;
    int slot = -1;
    int rc = splog_semaphore_get(SPLOG_SEMKEY_ARCHIVE, &set);
    __atomic_store_n(&sem_id, set, __ATOMIC_RELAXED);
    if (rc != SPLOG_OK) {
        tr().error(0x6000003, rc, 0, 0, 0);
        result = SPLOG_ERR_SYSTEM;
    } else {
        for (unsigned short n = 0; n < 2 && slot < 0 && result == SPLOG_OK; ++n) {
            __atomic_store_n(&sem_num, n, __ATOMIC_RELAXED);
            rc = splog_semaphore_lock(set, IPC_NOWAIT, n);
            if (rc == SPLOG_OK) {
                slot = n;
            } else if (rc == SPLOG_ERR_BUSY) {
                tr().info(0x6000004, rc, set, n, 0);
            } else {
                tr().error(0x6000005, rc, set, n, 0);
                result = SPLOG_ERR_SYSTEM;
            }
        }
        if (slot < 0 && result == SPLOG_OK)
            result = SPLOG_ERR_SYSTEM;
    }
    if (slot >= 0) {
        __atomic_fetch_or(&exe_flg, 0x2u, __ATOMIC_RELAXED);
        const std::string folder = errorFolder(BMCInst, logId);
        if (!folderExists(folder)) {
            result = SPLOG_ERR_NOT_FOUND;
        } else {
            std::string why;
            if (zipFolder(output, folder, &why) != 0) {
                tr().error(0x6000008, why.c_str());
                result = SPLOG_ERR_SYSTEM;
            }
        }
        rc = splog_semaphore_unlock(set, static_cast<unsigned short>(slot));
        if (rc != SPLOG_OK)
            tr().error(0x6000006, rc, set, slot, 0);
    }
    tr().debug(0x6000007, result, 0, 0, 0);
    return result;
}
