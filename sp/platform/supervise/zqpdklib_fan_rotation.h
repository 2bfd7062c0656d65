#pragma once
// Fan rotation supervision: the fans reported usable must be seen to turn.
// A spin-up check when the PSUs power on (2000 within 10 s), a second check
// later (8000, or 12000 while the fans run at maximum speed, within 15 s of
// the same start), and checks on threads of their own after a fan unit was
// inserted or the fans were switched to maximum speed. Start times are in
// seconds of the system clock (the same in every process); the results and
// the phase live in the root's current information.

#include <stdint.h>

#include <string>

#define FAN_CHECK_DUMMY_DATA_FILE "/tmp/debug_fan_check_dummy_data"

extern "C" {
int zqpdklib_check_fan_spinup(void);
// 1 when skipped, else the check_fan_rotation result.
int zqpdklib_check_fan_rotation(void);
void zqpdklib_set_check_fan_start_time(uint32_t fan_target, uint32_t* fan_start_time);
void zqpdklib_clear_check_fan_start_time(uint32_t fan_target, uint32_t* fan_start_time);
int zqpdklib_is_check_fan_executing(void);
void zqpdklib_set_check_fan_start_time_by_attach(uint32_t* fan_start_time);
void zqpdklib_clear_check_fan_start_time_by_attach(uint32_t fan_start_time);
int zqpdklib_is_check_fan_executing_by_attach(void);
void zqpdklib_set_fan_check_phase(uint8_t phase);
uint8_t zqpdklib_get_fan_check_phase(void);
// Mode 2: the check after a fan unit insertion; other modes: the check
// after the switch to maximum speed. Only in phase 2 and with the system on.
void zqpdklib_create_fan_rotation_check_thread(uint8_t mode, uint32_t fan_target);
// 0 when the chassis's fan speed sensors (0xE5-0xEC) are not to be
// monitored because a fan check runs; 1 otherwise.
int zqpdklib_fan_monitor_enable_check(int BMCInst, uint8_t SensorNumber);
}

// The measuring loop: 0 all good; 2 one bad fan and none outside the target
// removed for maintenance; -1 otherwise bad; -2 the speed read failed.
int check_fan_rotation(uint32_t fan_check_target, uint32_t* fan_start_time, uint32_t max_time, uint32_t threshold);
int check_fan_rotation_err_registable(uint8_t fanno, uint32_t threshold);
void start_sleep(int sec);
void debug_sleep(uint32_t debug_flag);
void debug_fan_check_dummy_data(uint32_t fan_target, uint32_t* data);
// The dummy speeds of the debug file's text ("fan:speed" lines) for the
// fans of the target; other lines are ignored. The number of speeds set.
int parse_fan_check_dummy_data(const std::string& text, uint32_t fan_target, uint32_t* data);

namespace FileCheck {
bool exist(const char* path);
}
