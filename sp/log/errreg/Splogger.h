#pragma once
// libipmi_splogger: the error registration of the IPMI host process. A
// caller names an error by its RAS code; the registration builds the
// 128-byte error record, sets the error's sensor and adds its SEL record,
// makes the error's folder ID%04x (named after the SEL record), writes the
// error log entry, has the log-save threads collect the linked archives and
// escalates the error. The library also starts the log service (semaphores,
// node folders, conversion tables, log-save threads) and saves linked,
// environment and console snapshot logs for the other subsystems.
//
// Results are the log store's codes (0, -251 to -255) unless said otherwise.

#include "ipmi/sensors/zqpdklib_upid.h"
#include "log/eventlog/SplogFile.h"
#include "splogger/SplogTypes.h"

#include <stdint.h>
#include <sys/time.h>

#include <mutex>
#include <set>
#include <string>

extern "C" {
int zqpdklib_log_init(int BMCInst);
int zqpdklib_log_start(void);
int zqpdklib_log_save_env(splog_type type, void* record, int BMCInst);
int zqpdklib_log_save_oscons_snap(void* data, int BMCInst);
int zqpdklib_getParentSensorNum(int sensor, int* parent, int BMCInst);
void* bmclog_lt(void);
}

// Record building.
int splog_set_errorlog_data(splog_info* info, splog_error_log* record);
int splog_set_errorlog_data(splog_linkup_info* linkup, splog_error_log* record);
int splog_conv_board_id_get(const unit_position_id_t* upid, char* board_id);
int splog_get_console_log(splog_linkup_info* linkup, unsigned long long mask, int BMCInst);

// SEL record and sensor state.
int splog_save_sel(splog_error_log* record, unsigned short* sel_id, unsigned char direction);

// Head files and error folders.
int splog_file_create_log_data(int BMCInst);
int splog_file_initialize_data(int BMCInst);
int splog_make_IDfolder(splog_linkup_info* linkup, unsigned int tmpNumber);
int splog_save_error_log(splog_error_log* record, splog_linkup_info* linkup);
int splog_remove_TNPFolder(splog_linkup_info* linkup);

// Log service start and log-save threads.
int splog_create_logfile(void);
int splog_prepare_node_folders(void);
void splog_rm_tmp_folder(const char* folder);
int log_convert_code(unsigned char detect_module, unsigned char module_id, unsigned short fault_code);
int log_check_elapsed_time(struct timeval* start, unsigned int seconds);

// Admission flags of one error for one link exception kind.
#define SPLOG_ADMIT_COLLECT 0x1
#define SPLOG_ADMIT_OPEN 0x2
#define SPLOG_ADMIT_REMEMBER 0x4
void log_check_regist_log(splog_error_log* record, unsigned int type, unsigned int* code, unsigned int& flags);

// Linked logs and link exception logs.
void splog_check_link_exception_log(splog_error_log* record, splog_linkup_info* link, unsigned long long mask);
int splog_save_link_exception_log(splog_type type, splog_linkup_info* link);
void splogExecZipforAllNodeLog(const char* logname, const char* folder, splog_linkup_info* link);

// Sensor list and trace dump.
struct print_sensor_t {
    char sensor_name[100];
    char sensor_reading[100];
    char sensor_unit[100];
    char sensor_status[100];
    char lower_nr[100];
    char lower_cr[100];
    char lower_nc[100];
    char upper_nc[100];
    char upper_cr[100];
    char upper_nr[100];
};
// The SDR records as far as the sensor list reads them (IPMI layouts).
#define SPLOG_FULL_SDR_SIZE 64
#define SPLOG_COMPACT_SDR_SIZE 48
struct FullSensorRec_T {
    uint8_t bytes[SPLOG_FULL_SDR_SIZE];
};
struct CompactSensorRec_T {
    uint8_t bytes[SPLOG_COMPACT_SDR_SIZE];
};
std::string splog_get_sensor_list(splog_linkup_info* link);
void convTextFullSDR(FullSensorRec_T* record, print_sensor_t* columns, int BMCInst);
void convTextCompactSDR(CompactSensorRec_T* record, print_sensor_t* columns, int BMCInst);
int convSensorReading(FullSensorRec_T* record, unsigned char raw, double* value);
std::string splog_get_trc_dump_file(splog_linkup_info* link);

namespace sp::splogipmi {

// Largest record a scan log save accepts (the data's first word): the
// biggest scan dump of a CPU fits with room to spare.
constexpr uint32_t kScanRecordMax = 16u * 1024 * 1024;

// The three link exception kinds (trace snapshot, configuration, sensor list).
constexpr int kKinds = 3;
constexpr splog_type kKindType[kKinds] = {0x80000, 0x50000, 0x60000};

// Walks the records of an SDR repository file image (16-byte head, records
// in whole 16-byte units behind a 2-byte prefix) and calls `line` with the
// text line of each full and compact sensor; returns the number of lines.
// Every record is copied into a zeroed full-size record before it is read.
int sensorListLines(const uint8_t* data, size_t size, int BMCInst, void (*line)(const char* text, void* ctx),
                    void* ctx);

// The collection window of one kind, shared by every registering thread.
struct CollectionWindow {
    std::mutex mutex;
    struct timeval start {};
    std::set<uint32_t> codes;
};
CollectionWindow& collectionWindow(int kind);
// Queues a request to a kind's log-save thread; 0, or errno of the post.
int postLinkException(int kind, const splog_linkup_info& link);
// Number of requests waiting in a kind's queue (for tests).
size_t pendingLinkExceptions(int kind);
// Waits (system milliseconds) until every posted request has been saved.
bool linkExceptionsIdle(uint64_t ms);
// Leaves a kind's skip marker in the error folder of a link-up: the kind's
// archive will not come (not admitted, or its save failed).
void markLinkedLogSkipped(int kind, const splog_linkup_info& link);
// The error folder of a link-up is being made: its in-progress file
// (SPLOG_FOLDER_IN_PROGRESS) holds the collection mask until the folder's
// own steps are done (markFolderDone).
void markFolderInProgress(const splog_linkup_info& link, unsigned long long mask);
// The folder's own steps are done: when its error record or its unit
// inventory is not there whole, the folder is marked incomplete
// (SPLOG_FOLDER_INCOMPLETE, traced with the folder's path and why); then
// the in-progress file goes (it stays when the mark cannot be made, so the
// check still does not answer complete and the next start decides). True
// when the folder is whole.
bool markFolderDone(const splog_linkup_info& link);
// At start, no save is under way any more: every error folder under a node
// folder ("/logs/Node%d") is made whole or marked incomplete. Archives a
// killed process was writing ("*.part") go; a folder left in progress gets
// the logs of its own steps that it lacks (from its mask); a folder without
// its whole error record is kept under its SEL record's name and marked
// incomplete (its record cannot be rebuilt), traced with its path and
// whether the SEL still holds the record; a kind's archive that is neither
// there nor marked gets its skip marker. Returns the number of markers made.
int markUnfinishedErrorFolders(const std::string& nodeFolder);
// A SEL record is about to be added for an error of the instance, and its
// folder is made only after it: an empty note in the node folder
// (".sel_pending_NNNN_TID", NNNN the SEL's next id before the add, in
// hexadecimal; empty, so a full file system can still take it) stays until
// the folder exists. Returns the note's path ("" when it could not be made;
// traced with its path).
std::string notePendingSel(int BMCInst);
// The folder exists (or no SEL record was added): the note goes.
void clearPendingSel(const std::string& note);
// At start: for a note a killed process (or a folder that could not be
// made) left, every SEL record of the instance added since the note (ids
// from its next id up to the SEL's next id now, with event data 2 0xFF as
// every registration writes it) that has no folder gets one, marked
// incomplete, so each SEL record of an error has its folder. Returns the
// number of folders made.
int foldPendingSelRecords(const std::string& nodeFolder);

} // namespace sp::splogipmi
