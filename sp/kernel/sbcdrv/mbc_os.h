/*
 * The driver's own thin layer over the kernel interface. The driver is
 * written against the current Linux kernel API; this header picks the real
 * kernel headers for the module build, or the user-space kernel of the
 * simulated chassis (sim/kernel/linux_sim.h) for vchassisd and the tests.
 */
#pragma once

#ifdef __KERNEL__
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/fs.h>
#include <linux/uaccess.h>
#include <linux/io.h>
#include <linux/slab.h>
#include <linux/interrupt.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/wait.h>
#include <linux/poll.h>
#include <linux/spinlock.h>
#include <linux/semaphore.h>
#include <linux/delay.h>
#include <linux/list.h>
#include <linux/jiffies.h>
#include <linux/pid.h>
#include <linux/string.h>

#define MBC_MODULE_INIT(fn) module_init(fn)
#define MBC_MODULE_EXIT(fn) module_exit(fn)
#define MBC_SIM 0
#else
#include "kernel/linux_sim.h"
/* In the simulator the chassis loads and unloads the driver by calling
 * these two entries. */
#define MBC_MODULE_INIT(fn) \
    int sbcdrv_module_init(void) { return fn(); }
#define MBC_MODULE_EXIT(fn) \
    void sbcdrv_module_exit(void) { fn(); }
int sbcdrv_module_init(void);
void sbcdrv_module_exit(void);
#define MBC_SIM 1
#endif

#include "mbc_ioctl.h"

/* Owned by outside modules: the kernel trace module's record writer and the
 * two pointers of the reset/watchdog module. */
extern int kernel_trace_write(u16 type, void* record);
extern void __iomem* reset_request_p;
extern void __iomem* fpga_watchdog_p;
