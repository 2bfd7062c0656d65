#pragma once
// Fan speed control: the chassis-wide fan-full request, a 64-bit mask of
// reasons kept in the root's current information; the BoB fan controllers
// run at maximum speed while it is not empty and on their normal speed
// table otherwise.

#include <stdint.h>

extern "C" {
// zqpdklib_change_fan_speed(reason, 0) and (0, reason).
int zqpdklib_max_fan_speed(uint64_t reason);
int zqpdklib_restore_fan_speed(uint64_t reason);
// 0 the fan controllers were switched, 1 nothing to do, -1 the switch
// failed (registered as an error), -2 bad arguments.
int zqpdklib_change_fan_speed(uint64_t set_reason, uint64_t reset_reason);
// Mode 1 or 2 (2 also registers recovery): 0 redundant (eight usable
// fans), 1 lost (seven), 2 shortage; -1 bad mode. *fanc_err becomes 1 when
// a fan speed change it needed failed.
int zqpdklib_check_fan_redundancy(int mode, int* fanc_err);
// 0 when fan unit fanu_no (0-3) may be taken out for maintenance, else 1.
int zqpdklib_check_fan_redundancy_for_enter_mainte(int fanu_no);
}

// The check; mode 3 is the maintenance question for chk_fanu_no.
int check_fan_redundancy(int mode, int* fanc_err, int logregist, int chk_fanu_no);
// 1 when fan fanno's FRU-E sensor shows it usable; its state in *frue_sns.
int is_usable_fan(uint8_t fanno, uint16_t* frue_sns);
