#pragma once
// The process-wide descriptors of the board controller driver's devices.
// One definition for every program and library of a process: the process
// utilities open them at start-up ("/dev/sbc_io", "/dev/sbc_env",
// "/dev/sbc_as", read-write, through the device layer); the hardware access
// API and the other users only read them and issue their requests on them.
// A descriptor that is not open holds -1.

#ifdef __cplusplus
extern "C" {
#endif

extern int global_sbcfd_io;
extern int global_sbcfd_env;
extern int global_sbcfd_as;

// Opens each descriptor that is not open yet (a value <= 0) read-write
// through the device layer, three tries each, as the process utilities and
// the tools do at start-up. 0 when all three are open, else -1 (the
// descriptors keep what the last try returned).
int sbcfd_open_devices(void);

#ifdef __cplusplus
}
#endif
