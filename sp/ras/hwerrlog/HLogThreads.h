#pragma once
// The hardware-log threads of the IPMI host process: the task thread that
// takes hardware-log jobs off their queue and one detached analysis thread
// per job, which collects, analyses, ends the job and asks for the
// interrupt enables to be reopened.

#include "kernel/sbcdrv/mbc_ioctl.h"

extern "C" {
// Thread entry of the interrupt thread: board controller alarm-status
// interrupts become hardware-log jobs. Returns 0 when it gives up or is
// asked to stop.
int HLogIntManagerThread();
// Asks the job manager to reopen the enable bits `value` of one unit
// (groups 1 and 2: units 1 to 16). 0, -1 refused, -5 bad group or unit.
int afterInterrupt(int group, int unit, unsigned value);
// Thread entry of the task thread; returns only when asked to stop.
int HLogTaskManagerThread(int arg);
// 0 BOBC (bit 59 alone), 2 CMU controller (one of bits 32-39 alone),
// 1 node (one of bits 0-15 alone), -2 anything else.
int checkJobTarget(unsigned low, unsigned high);
// Analysis thread bodies: `job` is a heap copy of the 256-byte job record,
// freed by the thread. Both return 0.
void* HLogNodeAnalyzeThread(void* job);
void* HLogCMUCAnalyzeThread(void* job);
// Traces the factor and mask records given (either may be null).
void traceASRecords(const mbc_as_intr* factors, const mbc_as_intr* masks);
// Asks the hardware-log threads to return between messages or polls
// (true), or lets them run again (false).
void hlogRequestStop(bool stop);
bool hlogStopRequested();
}
