#pragma once
// The environment interrupt groups of the board controllers (interrupt
// factor 0x40100, environment class 0xD800, write 1 to clear) with the
// detail and status registers the service processor reads for each group
// (offsets inside a controller's slice, 32 bits):
//
// Chassis controller (channel 24):
//   0x8000 emergency: active state 0x400C0 (write 1 to clear; 0x80000000
//          leak detector A, 0x40000000 leak B, 0x10000000 power-good loss,
//          0x08000000 emergency power-off, 0x04000000 power event), mask
//          0x400C4 (a set bit lets its state bit raise the factor; a bit
//          that fires is closed until it is opened again), detail 0x400C8
//          (the bits that fired since it was last cleared; write 1 to clear).
//          The water detectors A and B (leak()) show in the signal status
//          0x40080 bits 31 and 30 while wet; getting wet latches their bit
//          in the active state (wired directly, no check enable). envintr
//          leak wets them again (a detector already wet is dried first).
//   0x4000 presence: status 0x40010 (bits 0-7 CMU 0-7, 8-9 GIOU 0-1,
//          16-19 fan units 0-3; 1 installed), changes 0x40014 (write 1 to
//          clear). A unit pulled or seated (seat(): vchassis cmu, giou,
//          fanu, and envintr cmu|giou|fanu) changes its bit, latches the
//          change and raises the factor; a fan unit also drives its
//          presence input on the chassis board's expander 81 (pin u, high
//          while seated; see model/env/EnvModel.h) and pulses the service
//          processor's GPIO 12.
//   0x1000 PSU event: 0x40020 reads the oldest event not yet taken (code
//          in bits 0-7, PSU number in bits 8-15; 0 when none); a write
//          takes it (the factor is raised again while events remain).
//          Events come from the PSU model (BobPower) or from vchassis.
//   0x0800 fan controller: detail 0x40028 (bits 0x23 controller 0, 0x4c
//          controller 1; write 1 to clear).
// CMU controllers (channels 16-23):
//   0x8000 rails: active state 0x400C0 (21 rail bits 0-24), mask 0x400C4,
//          detail 0x400C8, as on the chassis controller. The rails'
//          emergency signals (regulators, power switches, the routers'
//          thermal trips) show in the signal status 0x40080 while they are
//          asserted; a signal that asserts while its bit of the check
//          enable 0x40084 is set latches in the active state (and fires
//          through the mask) as emergency() does. The power and
//          environment models drive them through signal().
//   0x4000 optical-module presence: status 0x40010 (bits 0-2), changes
//          0x40014 (write 1 to clear): a module pulled or seated
//          (model/aoc/AocModel.h) goes through presence().
// Node controllers (channels 0-15):
//   0x8000 thermal: the thermal status 0x40090 (0x10 over-temperature).
//          Bit 0x10 follows the node's thermal trip: the THERM output of
//          the thermal sensor on the node's I/O side (router n's sensor 1,
//          11 when n is odd; see model/env/EnvModel.h); the trip coming on
//          raises the factor as thermalInterrupt() does.
// Energy (moving with the system clock, scaled in the simulator; a
// register written holds the value written, a preset for tests): the
// chassis controller's energy counters 0x110010 and 0x110014; each node
// controller's status byte 0xA0204 and energy words 0xA0208-0xA022C.
//
// vchassis: envintr ... (see the usage text).

#include <cstdint>

namespace sp::sim {

class Chassis;

namespace envintr {

constexpr uint32_t kFactEmergency = 0x8000;
constexpr uint32_t kFactPresence = 0x4000;
constexpr uint32_t kFactPsu = 0x1000;
constexpr uint32_t kFactFanc = 0x0800;

constexpr uint32_t kEmgSignal = 0x40080;
constexpr uint32_t kEmgCheckEnable = 0x40084;
constexpr uint32_t kEmgState = 0x400C0;
constexpr uint32_t kEmgMask = 0x400C4;
constexpr uint32_t kEmgDetail = 0x400C8;
constexpr uint32_t kPresence = 0x40010;
constexpr uint32_t kPresenceChange = 0x40014;
constexpr uint32_t kPsuEvent = 0x40020;
constexpr uint32_t kFancDetail = 0x40028;
constexpr uint32_t kNodeThermal = 0x40090;
constexpr uint32_t kNodeOverTemperature = 0x10;

// Raises emergency bits of a controller (24 or 16-23): they latch in the
// state register; those the mask lets through fire.
void emergency(Chassis& c, int ch, uint32_t bits);
// Emergency signals of a controller's board asserted (on) or released:
// their bits of the signal status follow; those that assert while the
// check enable selects them are raised as by emergency().
void signal(Chassis& c, int ch, uint32_t bits, bool on);
// Sets presence bits of a controller to `present`; a change latches and
// raises the presence factor.
void presence(Chassis& c, int ch, uint32_t bits, bool present);
// The seats of the chassis controller's presence group.
enum class Seat { Cmu, Giou, FanUnit };
// Unit n of a kind pulled (present false) or seated: the one path of the
// hardware's seat (its presence bit through presence(), and for a fan unit
// its expander input and the service processor's presence line).
void seat(Chassis& c, Seat unit, int n, bool present);
// Optical module `module` (0-2) of CMU `cmu` pulled or seated: the module
// itself (which then stops or starts answering) when the chassis has the
// modules, its presence bit at the CMU controller either way.
void seatModule(Chassis& c, int cmu, int module, bool present);
// Water detectors (kLeakA, kLeakB) wet or dry; those that get wet fire
// their emergency bits.
constexpr uint32_t kLeakA = 0x80000000u;
constexpr uint32_t kLeakB = 0x40000000u;
void leak(Chassis& c, uint32_t detectors, bool wet);
// Queues a PSU event on the chassis controller.
void psuEvent(Chassis& c, int code, int psu);
// Node controller `node` (0-15): its thermal status becomes `status` and
// its thermal factor is raised.
void thermalInterrupt(Chassis& c, int node, uint32_t status);
// Node `node`'s thermal trip asserted (on) or released: the over-temperature
// bit 0x10 of its thermal status follows; the trip coming on raises the
// thermal factor through thermalInterrupt().
void nodeThermalTrip(Chassis& c, int node, bool on);

} // namespace envintr
} // namespace sp::sim
