/*
 * The user-space kernel of the simulated chassis: the part of the Linux
 * kernel interface that the board controller driver uses, with the same
 * names, so the driver source compiles unchanged inside vchassisd and
 * inside test programs.
 *
 * - Register access (readb/w/l, writeb/w/l on ioremap()ed windows) goes to
 *   the chassis model (sim/kernel/SimKernel.h: IoBus), side effects and all.
 * - Interrupts: request_irq() handlers run on the interrupt thread when the
 *   model raises the line; tasklets run on one worker thread.
 * - Spin locks are mutexes; wait queues sleep on the system clock
 *   (base/platform/Clock.h), so time-outs follow SP_TIME_SCALE; jiffies are
 *   system milliseconds (HZ 1000).
 * - copy_from_user/copy_to_user work on the calling thread's user memory:
 *   the process's own memory, or the buffers a client marshalled.
 * - kmalloc can be made to fail (SimKernel.h: failKmalloc).
 */
#pragma once

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int32_t s32;
typedef uint8_t __u8;
typedef uint16_t __u16;
typedef uint32_t __u32;
typedef unsigned int __poll_t;
typedef long long loff_t_sim;

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifndef __cplusplus
#define __user
#define __iomem
#define __init
#define __exit
#endif
#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define container_of(ptr, type, member) ((type*)((char*)(ptr)-offsetof(type, member)))
#define mb() __sync_synchronize()
#define wmb() __sync_synchronize()
#define rmb() __sync_synchronize()
/* Marked accesses of a word shared without a lock (a flag, a statistic):
 * one whole load or store the compiler may not tear, merge or repeat, as
 * the kernel's. Relaxed atomics here, so the thread checker sees them. */
#define READ_ONCE(x) __atomic_load_n(&(x), __ATOMIC_RELAXED)
#define WRITE_ONCE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELAXED)

#define ERESTARTSYS 512

/* ---- printk ---------------------------------------------------------- */
#define KERN_EMERG "<0>"
#define KERN_ALERT "<1>"
#define KERN_CRIT "<2>"
#define KERN_ERR "<3>"
#define KERN_WARNING "<4>"
#define KERN_NOTICE "<5>"
#define KERN_INFO "<6>"
#define KERN_DEBUG "<7>"
int printk(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void panic(const char* fmt, ...) __attribute__((format(printf, 1, 2), noreturn));

/* ---- memory ---------------------------------------------------------- */
#define GFP_KERNEL 0x1u
#define GFP_ATOMIC 0x2u
typedef unsigned int gfp_t;
void* kmalloc(size_t size, gfp_t flags);
void* kzalloc(size_t size, gfp_t flags);
void kfree(const void* p);

unsigned long copy_from_user(void* to, const void* from, unsigned long n);
unsigned long copy_to_user(void* to, const void* from, unsigned long n);

/* ---- register windows ------------------------------------------------ */
void* ioremap(unsigned long phys, unsigned long size);
void iounmap(void* addr);
u8 readb(const volatile void* addr);
u16 readw(const volatile void* addr);
u32 readl(const volatile void* addr);
void writeb(u8 v, volatile void* addr);
void writew(u16 v, volatile void* addr);
void writel(u32 v, volatile void* addr);

/* ---- lists ----------------------------------------------------------- */
struct list_head {
    struct list_head *next, *prev;
};
#define LIST_HEAD_INIT(name) { &(name), &(name) }
static inline void INIT_LIST_HEAD(struct list_head* l) { l->next = l; l->prev = l; }
static inline void sim_list_insert(struct list_head* n, struct list_head* prev, struct list_head* next)
{
    next->prev = n; n->next = next; n->prev = prev; prev->next = n;
}
static inline void list_add(struct list_head* n, struct list_head* head) { sim_list_insert(n, head, head->next); }
static inline void list_add_tail(struct list_head* n, struct list_head* head) { sim_list_insert(n, head->prev, head); }
static inline void list_del(struct list_head* e)
{
    e->next->prev = e->prev; e->prev->next = e->next; e->next = e; e->prev = e;
}
static inline void list_del_init(struct list_head* e) { list_del(e); }
static inline int list_empty(const struct list_head* h) { return h->next == h; }
static inline void list_move(struct list_head* e, struct list_head* head) { list_del(e); list_add(e, head); }
#define list_entry(ptr, type, member) container_of(ptr, type, member)
#define list_first_entry(ptr, type, member) list_entry((ptr)->next, type, member)
#define list_for_each_safe(pos, n, head) for (pos = (head)->next, n = pos->next; pos != (head); pos = n, n = pos->next)

/* ---- tasks ----------------------------------------------------------- */
struct task_struct {
    int pid;     /* thread id */
    int tgid;    /* process id */
    int sigpending;      /* set by another thread: READ_ONCE/WRITE_ONCE */
    void* sleeping_on;   /* under the task table's lock (SimKernel.cpp) */
};
struct task_struct* sim_current(void);
#ifndef __cplusplus
#define current (sim_current())
#endif
static inline int task_pid_vnr(struct task_struct* t) { return t->pid; }
static inline int task_tgid_vnr(struct task_struct* t) { return t->tgid; }
static inline int signal_pending(struct task_struct* t) { return READ_ONCE(t->sigpending); }

/* ---- time ------------------------------------------------------------ */
#define HZ 1000
unsigned long sim_jiffies(void);
#ifndef __cplusplus
#define jiffies (sim_jiffies())
#endif
static inline unsigned long msecs_to_jiffies(unsigned int ms) { return ms; }
static inline unsigned int jiffies_to_msecs(unsigned long j) { return (unsigned int)j; }
void udelay(unsigned long us);
void mdelay(unsigned long ms);
void msleep(unsigned int ms);

/* ---- locks ----------------------------------------------------------- */
typedef struct {
    pthread_mutex_t m;
} spinlock_t;
#define __SPIN_LOCK_UNLOCKED(x) { PTHREAD_MUTEX_INITIALIZER }
#define DEFINE_SPINLOCK(x) spinlock_t x = { PTHREAD_MUTEX_INITIALIZER }
void spin_lock_init(spinlock_t* l);
void sim_spin_lock(spinlock_t* l);
void sim_spin_unlock(spinlock_t* l);
#define spin_lock(l) sim_spin_lock(l)
#define spin_unlock(l) sim_spin_unlock(l)
#define spin_lock_irqsave(l, flags) do { (flags) = 0; sim_spin_lock(l); } while (0)
#define spin_unlock_irqrestore(l, flags) do { (void)(flags); sim_spin_unlock(l); } while (0)
#define spin_lock_irq(l) sim_spin_lock(l)
#define spin_unlock_irq(l) sim_spin_unlock(l)

/* ---- wait queues ----------------------------------------------------- */
typedef struct wait_queue_head {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    unsigned long gen;   /* bumped by every wake-up */
} wait_queue_head_t;
void init_waitqueue_head(wait_queue_head_t* wq);
void sim_wake_up(wait_queue_head_t* wq);
#define wake_up(wq) sim_wake_up(wq)
#define wake_up_interruptible(wq) sim_wake_up(wq)
#define wake_up_all(wq) sim_wake_up(wq)
unsigned long sim_wq_gen(wait_queue_head_t* wq);
/* Sleeps until the queue's generation differs from gen (0), the deadline in
 * jiffies passes (1) or, when interruptible, a signal is pending (2). */
int sim_wq_sleep(wait_queue_head_t* wq, unsigned long gen, unsigned long deadline, int interruptible);

/* Like the kernel's: the remaining jiffies (at least 1) when cond became
 * true, 0 on time-out, -ERESTARTSYS when a signal ended the sleep. */
#define wait_event_interruptible_timeout(wq, cond, timeout)                       \
    ({                                                                            \
        long __to = (long)(timeout);                                              \
        unsigned long __dl = sim_jiffies() + (unsigned long)(__to > 0 ? __to : 0); \
        long __ret;                                                               \
        for (;;) {                                                                \
            unsigned long __g = sim_wq_gen(&(wq));                                \
            if (cond) {                                                           \
                long __left = (long)(__dl - sim_jiffies());                       \
                __ret = __left > 0 ? __left : 1;                                  \
                break;                                                            \
            }                                                                     \
            int __r = sim_wq_sleep(&(wq), __g, __dl, 1);                          \
            if (__r == 1) {                                                       \
                __ret = (cond) ? 1 : 0;                                           \
                break;                                                            \
            }                                                                     \
            if (__r == 2) {                                                       \
                __ret = -ERESTARTSYS;                                             \
                break;                                                            \
            }                                                                     \
        }                                                                         \
        __ret;                                                                    \
    })

#define wait_event_interruptible(wq, cond)                                        \
    ({                                                                            \
        int __ret = 0;                                                            \
        for (;;) {                                                                \
            unsigned long __g = sim_wq_gen(&(wq));                                \
            if (cond)                                                             \
                break;                                                            \
            if (sim_wq_sleep(&(wq), __g, 0, 1) == 2) {                            \
                __ret = -ERESTARTSYS;                                             \
                break;                                                            \
            }                                                                     \
        }                                                                         \
        __ret;                                                                    \
    })

struct semaphore {
    wait_queue_head_t wq;
    int count;
};
void sema_init(struct semaphore* s, int val);
int down_interruptible(struct semaphore* s);
void up(struct semaphore* s);

/* ---- tasklets -------------------------------------------------------- */
struct tasklet_struct {
    void (*callback)(struct tasklet_struct* t);
    int scheduled;
    int running;
};
#define from_tasklet(var, callback_tasklet, tasklet_fieldname) container_of(callback_tasklet, typeof(*var), tasklet_fieldname)
void tasklet_setup(struct tasklet_struct* t, void (*callback)(struct tasklet_struct*));
void tasklet_schedule(struct tasklet_struct* t);
void tasklet_kill(struct tasklet_struct* t);

/* ---- interrupts ------------------------------------------------------ */
typedef enum { IRQ_NONE = 0, IRQ_HANDLED = 1 } irqreturn_t;
typedef irqreturn_t (*irq_handler_t)(int irq, void* dev_id);
#define IRQF_SHARED 0x80u
int request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char* name, void* dev);
void free_irq(unsigned int irq, void* dev);

/* ---- character devices ----------------------------------------------- */
struct module;
#define THIS_MODULE ((struct module*)0)
struct inode {
    unsigned int i_rdev_major;
    unsigned int i_rdev_minor;
};
struct file;
struct poll_table_struct;
typedef struct poll_table_struct poll_table;
struct file_operations {
    struct module* owner;
    int (*open)(struct inode*, struct file*);
    int (*release)(struct inode*, struct file*);
    long (*unlocked_ioctl)(struct file*, unsigned int, unsigned long);
    __poll_t (*poll)(struct file*, poll_table*);
};
struct file {
    const struct file_operations* f_op;
    void* private_data;
    struct inode* f_inode;
};
static inline struct inode* file_inode(const struct file* f) { return f->f_inode; }
static inline unsigned int iminor(const struct inode* i) { return i->i_rdev_minor; }
static inline unsigned int imajor(const struct inode* i) { return i->i_rdev_major; }
#define replace_fops(f, fops) ((f)->f_op = (fops))
void poll_wait(struct file* f, wait_queue_head_t* wq, poll_table* pt);
#define EPOLLIN 0x001u
#define EPOLLPRI 0x002u
#define EPOLLOUT 0x004u
#define EPOLLERR 0x008u
int register_chrdev(unsigned int major, const char* name, const struct file_operations* fops);
void unregister_chrdev(unsigned int major, const char* name);

/* ---- modules --------------------------------------------------------- */
#define MODULE_LICENSE(x)
#define MODULE_DESCRIPTION(x)
#define MODULE_VERSION(x)
#define MODULE_AUTHOR(x)
#define MODULE_PARM_DESC(n, d)
#define module_param(n, t, p)
#define EXPORT_SYMBOL(x)

#ifdef __cplusplus
}
#endif
