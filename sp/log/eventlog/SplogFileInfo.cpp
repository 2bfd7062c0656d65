// The log type table and the node semaphore table.

#include "log/eventlog/SplogFile.h"

// Columns: type, flags, id_rewrite, reserved, max_entry, head_size,
// record_size, link bit, head path, data path, temporary data path,
// semaphore key and id (filled per node by splog_file_get_file_info).
const splog_file splog_file_info[SPLOG_FILE_TYPE_NUM] = {
    {0x00010000, 0x10103, 0x11, 0, 256, 4128, 128, 0, "/logs/Node%d/error", "/logs/Node%d/ID%04x/error", "/logs/Node%d/ID%04x/error", 0, -1},
    {0x01020000, 0x30003, 0x10, 0, 1, 48, 8192, 0, "/logs/Node%d/consdump-snap_header", "/logs/Node%d/consdump-snap.txt", "/logs/Node%d/consdump-snap.txt", 0, -1},
    {0x01030000, 0x20003, 0x10, 0, 4, 96, 8192, 1ULL << 55, "/logs/Node%d/consdump-panic_header", "/logs/Node%d/consdump-panic%02x.txt", "/logs/Node%d/consdump-panic%02x.txt", 0, -1},
    {0x01050000, 0x20003, 0x10, 0, 256, 4128, 8192, 1ULL << 54, "/logs/Node%d/consdump-fail_header", "/logs/Node%d/ID%04x/consdump-fail.txt", "/logs/Node%d/%s/consdump-fail.txt", 0, -1},
    {0x03030000, 0x20003, 0x10, 0, 256, 4128, 8192, 1ULL << 47, "/logs/Node%d/cpufw-console_header", "/logs/Node%d/ID%04x/cpufw-console.txt", "/logs/Node%d/%s/cpufw-console.txt", 0, -1},
    {0x00040000, 0x30001, 0x0, 0, 17408, 278560, 16, 0, "/logs/Node%d/thermal", "/logs/Node%d/thermal", "/logs/Node%d/thermal", 0, -1},
    {0x00050000, 0x20103, 0x10, 0, 10, 192, 262144, 1ULL << 61, "/logs/Node%d/configuration", "/logs/Node%d/ID%04x/configuration.zip", "/logs/Node%d/ID%04x/configuration.zip", 0, -1},
    {0x00070000, 0x20103, 0x10, 0, 256, 4128, 1024, 1ULL << 60, "/logs/Node%d/detail", "/logs/Node%d/ID%04x/detail", "/logs/Node%d/%s/detail", 0, -1},
    {0x00080000, 0x20103, 0x10, 0, 10, 192, 131056, 1ULL << 63, "/logs/Node%d/sp_trace_snap", "/logs/Node%d/ID%04x/sp_trace_snap.zip", "/logs/Node%d/ID%04x/sp_trace_snap.zip", 0, -1},
    {0x00190000, 0x20103, 0x10, 0, 256, 4128, 0, 1ULL << 31, "/logs/Node%d/scan_rc_rt", "/logs/Node%d/ID%04x/scan_rc_rt", "/logs/Node%d/%s/scan_rc_rt", 0, -1},
    {0x00180000, 0x20103, 0x10, 0, 1, 48, 0, 1ULL << 27, "/logs/Node%d/scan_history_cpu_core", "/logs/Node%d/ID%04x/scan_history_cpu_core", "/logs/Node%d/%s/scan_history_cpu_core", 0, -1},
    {0x00170000, 0x20103, 0x10, 0, 1, 48, 0, 1ULL << 26, "/logs/Node%d/scan_history_cpu_mac", "/logs/Node%d/ID%04x/scan_history_cpu_mac", "/logs/Node%d/%s/scan_history_cpu_mac", 0, -1},
    {0x00160000, 0x20103, 0x10, 0, 1, 48, 0, 1ULL << 25, "/logs/Node%d/scan_history_cpu_rnr", "/logs/Node%d/ID%04x/scan_history_cpu_rnr", "/logs/Node%d/%s/scan_history_cpu_rnr", 0, -1},
    {0x00150000, 0x20103, 0x10, 0, 1, 48, 0, 1ULL << 24, "/logs/Node%d/scan_history_cpu_ioc", "/logs/Node%d/ID%04x/scan_history_cpu_ioc", "/logs/Node%d/%s/scan_history_cpu_ioc", 0, -1},
    {0x00140000, 0x20103, 0x10, 0, 1, 48, 0, 1ULL << 23, "/logs/Node%d/scan_history_sbc", "/logs/Node%d/ID%04x/scan_history_sbc", "/logs/Node%d/%s/scan_history_sbc", 0, -1},
    {0x001b0000, 0x20103, 0x10, 0, 256, 4128, 0, 1ULL << 30, "/logs/Node%d/scan_analyze", "/logs/Node%d/ID%04x/scan_analyze", "/logs/Node%d/%s/scan_analyze", 0, -1},
    {0x02070000, 0x20003, 0x11, 0, 3, 80, 2097456, 1ULL << 52, "/logs/Node%d/osdump", "/logs/Node%d/osdump%02x", "/logs/Node%d/osdump%02x", 0, -1},
    {0x00060000, 0x20103, 0x10, 0, 10, 192, 130, 1ULL << 62, "/logs/Node%d/sensorlist", "/logs/Node%d/ID%04x/sensorlist.zip", "/logs/Node%d/ID%04x/sensorlist.zip", 0, -1},
    {0x02010000, 0x20103, 0x10, 0, 10, 192, 65536, 1ULL << 46, "/logs/Node%d/cpufw_sram_secure", "/logs/Node%d/ID%04x/cpufw_sram_secure", "/logs/Node%d/%s/cpufw_sram_secure", 0, -1},
    {0x02020000, 0x20103, 0x10, 0, 10, 192, 524288, 1ULL << 45, "/logs/Node%d/cpufw_wdr_log", "/logs/Node%d/ID%04x/cpufw_wdr_log", "/logs/Node%d/%s/cpufw_wdr_log", 0, -1},
    {0x02030000, 0x20103, 0x10, 0, 10, 192, 262144, 1ULL << 44, "/logs/Node%d/cpufw_non_secure", "/logs/Node%d/ID%04x/cpufw_non_secure", "/logs/Node%d/%s/cpufw_non_secure", 0, -1},
    {0x04000000, 0x30001, 0x0, 0, 12960, 414752, 32, 0, "/logs/Node%d/inlet_thermal", "/logs/Node%d/inlet_thermal", "/logs/Node%d/inlet_thermal", 0, -1},
    {0x04010000, 0x30001, 0x0, 0, 144, 9248, 64, 0, "/logs/Node%d/psu_environment", "/logs/Node%d/psu_environment", "/logs/Node%d/psu_environment", 0, -1},
    {0x04020000, 0x30001, 0x0, 0, 60, 7712, 128, 0, "/logs/Node%d/psu_electrical", "/logs/Node%d/psu_electrical", "/logs/Node%d/psu_electrical", 0, -1},
    {0x04030000, 0x30001, 0x0, 0, 144, 9248, 64, 0, "/logs/Node%d/cmu_environment", "/logs/Node%d/cmu_environment", "/logs/Node%d/cmu_environment", 0, -1},
    {0x04040000, 0x30001, 0x0, 0, 60, 7712, 128, 0, "/logs/Node%d/cmu_electrical", "/logs/Node%d/cmu_electrical", "/logs/Node%d/cmu_electrical", 0, -1},
    {0x04050000, 0x30001, 0x0, 0, 10, 19392, 1936, 0, "/logs/Node%d/aoc_environment", "/logs/Node%d/aoc_environment", "/logs/Node%d/aoc_environment", 0, -1},
    {0x00130000, 0x20103, 0x10, 0, 1, 48, 0, 1ULL << 22, "/logs/Node%d/scan_history_aoc", "/logs/Node%d/ID%04x/scan_history_aoc", "/logs/Node%d/%s/scan_history_aoc", 0, -1},
    {0x00120000, 0x20103, 0x10, 0, 10, 192, 0, 1ULL << 21, "/logs/Node%d/scan_history_bmc", "/logs/Node%d/ID%04x/scan_history_bmc", "/logs/Node%d/%s/scan_history_bmc", 0, -1},
    {0x00110000, 0x20103, 0x10, 0, 1, 48, 0, 1ULL << 20, "/logs/Node%d/scan_history_cpu_rni", "/logs/Node%d/ID%04x/scan_history_cpu_rni", "/logs/Node%d/%s/scan_history_cpu_rni", 0, -1},
    {0x04060000, 0x30001, 0x0, 0, 10, 409792, 40976, 0, "/logs/Node%d/icc_environment", "/logs/Node%d/icc_environment", "/logs/Node%d/icc_environment", 0, -1},
};

// One semaphore key for each node slot, running from 8000000 upwards in step with the index: entry
// 0 has key 8000000, entry 5 has 8000005 and entry 16 has 8000016. There is no column for a log
// type, so the keys differ by node alone. The second value is the semaphore id, and -1 stands here
// because the table is const and can't take an id obtained at run time. If SPLOG_NODE_NUM grows,
// add entries by hand: the language fills missing ones with zeros, which gives key 0 and id 0
// instead of a new key and -1.
const splog_semaphore_info splog_semaphore_info_bmc[SPLOG_NODE_NUM] = {
    {8000000, -1}, {8000001, -1}, {8000002, -1}, {8000003, -1}, {8000004, -1}, {8000005, -1},
    {8000006, -1}, {8000007, -1}, {8000008, -1}, {8000009, -1}, {8000010, -1}, {8000011, -1},
    {8000012, -1}, {8000013, -1}, {8000014, -1}, {8000015, -1}, {8000016, -1},
};
