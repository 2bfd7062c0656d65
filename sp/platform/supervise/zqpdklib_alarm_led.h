#pragma once
// The chassis alarm LED (component 257 number 0, LED kind 1): 1 off, 2
// emergency power-off indication, 3 error indication. It is only ever
// turned off here, once no chassis or node sensor shows an error or an
// emergency power-off any more.

extern "C" {
// 1 no error, 2 emergency power-off seen, 3 error seen: the value of the
// last FRU sensor (type 0xC1) of the instance at offset 4-8 or 9.
int eval_bob_alarm_led(int BMCInst);
// 0, or -1 when reading or setting the LED failed.
int zqpdklib_clear_bob_alarm_led(void);
}
