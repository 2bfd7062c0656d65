/*
 * Stand-in for the outside modules the board controller driver needs when
 * it is built (and loaded) without them: the kernel trace module's record
 * writer and the reset/watchdog module's two pointers. The writer keeps the
 * last record and counts them.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/string.h>
#include <linux/spinlock.h>

void __iomem* reset_request_p;
void __iomem* fpga_watchdog_p;
EXPORT_SYMBOL(reset_request_p);
EXPORT_SYMBOL(fpga_watchdog_p);

static DEFINE_SPINLOCK(stub_lock);
static u8 stub_last[64];
static unsigned long stub_count;

int kernel_trace_write(u16 type, void* record)
{
    unsigned long flags;
    spin_lock_irqsave(&stub_lock, flags);
    memcpy(stub_last, record, sizeof(stub_last));
    stub_count++;
    spin_unlock_irqrestore(&stub_lock, flags);
    (void)type;
    return 0;
}
EXPORT_SYMBOL(kernel_trace_write);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("trace and reset pointer stand-in for sbcdrv");
