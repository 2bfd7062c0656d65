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
}
