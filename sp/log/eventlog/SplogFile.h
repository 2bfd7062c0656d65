#pragma once
// The log store: log types and their table, the log semaphores, the file
// layer (open, map, save, read, search, id rewrite) and the folder routines.
// Every path here is a system path; the store puts the root in front when it
// reaches the file system. Results are 0 or one of the SPLOG_ERR_* codes.

#include "splogger/SplogTypes.h"

#include <stdint.h>
#include <sys/time.h>

#include <string>
#include <vector>

#define SPLOG_OK 0
#define SPLOG_ERR_BUSY (-251)
#define SPLOG_ERR_NOT_FOUND (-252)
#define SPLOG_ERR_SYSTEM (-253)
#define SPLOG_ERR_FILE_IO (-254)
#define SPLOG_ERR_BAD_ARG (-255)

#define SPLOG_FILE_TYPE_NUM 31
#define SPLOG_NODE_NUM 17
#define SPLOG_PATH_SIZE 256

// Storage forms (flags bits 0-7) and classes (bits 16-23).
#define SPLOG_FORM_RING 1
#define SPLOG_FORM_INDEXED 3
#define SPLOG_CLASS_ERROR 1
#define SPLOG_CLASS_LINKED 2
#define SPLOG_CLASS_STANDALONE 3

// id_rewrite bits.
#define SPLOG_REWRITE_HEAD 0x10
#define SPLOG_REWRITE_DATA 0x01

// Log types used by name in the store.
#define SPLOG_TYPE_ERROR 0x00010000u
#define SPLOG_TYPE_CONSDUMP_SNAP 0x01020000u
#define SPLOG_TYPE_CONSDUMP_PANIC 0x01030000u
#define SPLOG_TYPE_OSDUMP 0x02070000u

// Head file state bits.
#define SPLOG_STATE_WRITTEN 0x1
#define SPLOG_STATE_WRAPPED 0x2
#define SPLOG_STATE_FILE00 0x4

// Semaphore keys.
#define SPLOG_SEMKEY_NODE 8000000
#define SPLOG_SEMKEY_TRACE_SNAP 8000080
#define SPLOG_SEMKEY_CONFIGURATION 8000081
#define SPLOG_SEMKEY_SENSORLIST 8000082
#define SPLOG_SEMKEY_ARCHIVE 8000090

// One log type (a row of the table, or the caller's filled copy).
struct splog_file {
    uint32_t type;
    uint32_t flags;
    uint32_t id_rewrite;
    uint32_t rsv;
    uint32_t max_entry;
    uint32_t head_size;
    uint32_t record_size;
    uint64_t link_type;
    char head_path[SPLOG_PATH_SIZE];
    char data_path[SPLOG_PATH_SIZE];
    char tmp_data_path[SPLOG_PATH_SIZE];
    int32_t sem_key;
    int32_t sem_id;
};

// Head file header (32 bytes, little-endian).
struct splog_head {
    uint32_t head_size;
    uint32_t record_size;
    uint32_t max_entry;
    uint32_t rsv1;
    uint32_t next_slot;
    uint32_t oldest_slot;
    uint32_t state;
    uint32_t rsv2;
};
static_assert(sizeof(splog_head) == 32, "head file header is 32 bytes");

// Index entry of an indexed type (16 bytes).
struct splog_index {
    uint32_t tv_sec;
    uint32_t tv_usec;
    uint16_t log_id;
    uint16_t rsv1;
    uint32_t rsv2;
};
static_assert(sizeof(splog_index) == 16, "index entry is 16 bytes");

// Search range (32 bytes).
struct splog_search_time {
    splog_timeval from;
    splog_timeval to;
    uint16_t rsv1;
    uint16_t log_id; // 0 = any
    uint8_t rsv2[12];
};
static_assert(sizeof(splog_search_time) == 32, "splog_search_time is 32 bytes");

// Search position (8 bytes); {0x80000000, 0x80000000} asks for a new search.
struct splog_search_info {
    uint32_t position;
    uint32_t end_slot;
};
#define SPLOG_SEARCH_NEW 0x80000000u

struct splog_semaphore_info {
    int32_t key;
    int32_t semid;
};

extern const splog_file splog_file_info[SPLOG_FILE_TYPE_NUM];
extern const splog_semaphore_info splog_semaphore_info_bmc[SPLOG_NODE_NUM];

// Semaphores (System V sets, owner-only, SEM_UNDO on every operation).
int splog_semaphore_create(int key, int* semid, int nsems);
int splog_semaphore_get(int key, int* semid);
int splog_semaphore_lock(int semid, short flags, unsigned short num);
int splog_semaphore_unlock(int semid, unsigned short num);
int splog_semaphore_remove(int semid);

// File layer.
int splog_file_open(splog_file* file);
void splog_file_close(int fd, splog_file* file);
void* splog_file_map(int fd, splog_file* file);
int splog_file_unmap(void* map, splog_file* file);
int splog_file_write(int fd, void* buffer, int length);
int splog_file_read(int fd, void* buffer, int length);
int splog_save_fsbx_log(splog_file* file, void* data, splog_linkup_info* link);
int splog_file_write_data(int fd, void* map, splog_file* file, void* data, unsigned long slot,
                          splog_linkup_info* link);
int splog_delete_fsbfr_file(int fd, void* map, splog_file* file, unsigned long slot, splog_linkup_info* link);
int splog_file_read_data(int BMCInst, void* map, splog_file* file, void* buffer, unsigned long first,
                         unsigned long stop, unsigned long count);
int splog_file_search_data(int BMCInst, void* map, splog_file* file, void* buffer, splog_search_time range,
                           splog_search_info* pos, unsigned long direction, unsigned long maximum,
                           unsigned long* found);
// The entry rewritten is the newest one born with the temporary log id
// `tmp_id` (low 16 bits), whatever time the link-up carries now; without
// one (0), the newest one saved with the link-up's time.
int splog_file_rewrite_id(int fd, void* map, splog_file* file, unsigned long slot, splog_linkup_info* link,
                          uint32_t tmp_id = 0);
int splog_rewrite_log_id(const char* folder, splog_linkup_info* link, uint32_t tmp_id = 0);

// Folders and housekeeping.
int splog_file_get_file_info(splog_type type, int BMCInst, splog_file* out);
int splog_check_directory(const char* path, int mode);
int splog_check_linkup_info(splog_linkup_info* link, int BMCInst, splog_file* file);
int splog_scanning_tmp_directory(const char* base, int& suffix);
int splog_scanning_directory(const char* folder, const char* part, int entryType, std::vector<std::string>& names);
int splog_filename_to_logtype(std::string name, splog_type* out);
uint64_t splog_conv_logtype_to_linktype(splog_type type);
int splog_check_head_file(int BMCInst);
int splog_get_fsbfr_timestamp(int BMCInst, splog_type type, int count, splog_time_stamp* out);
int splog_delete_fsbfr_save(splog_type type, int BMCInst);
int splog_get_localtime(struct timeval* out);
// Number of position layers of a unit kind (a UPID_DEFINE value); 0 if none.
int splog_get_upid_count(uint8_t kind);

namespace sp::splog {

// The storage form and class of a log type.
inline uint32_t storageForm(const splog_file& f)
{
    return f.flags & 0xFF;
}
inline uint32_t typeClass(const splog_file& f)
{
    return (f.flags >> 16) & 0xFF;
}
bool isScanType(uint32_t type);
bool isNumberedType(uint32_t type);
// The node number of a BMC instance (n = BMCInst - 1 for 1 to 17).
int nodeOf(int BMCInst);
// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The real path of a system path (root prefix in front).
std::string real(const std::string& systemPath);
// The logical router port of a physical one (the process utilities'
// zqlib_getPhysic2LosicPortNo, found among the host process's symbols; the
// log store does not link them). -1 when there is none.
int physicToLogicalPort(int BMCInst, int pport);

} // namespace sp::splog
