/*
 * Board controller driver internals shared by its source files.
 */
#pragma once

#include "mbc_os.h"

#define MBC_VERSION_STR "V1.0.0"
#ifndef MBC_BUILD_ID
#define MBC_BUILD_ID "unversioned build"
#endif

#define MBC_DEV_NUM 16          /* operation sets, one per minor 0..15 */
#define MBC_MODEL 5
#define MBC_STACK_BUF 256
#define MBC_DMA_BUF_SIZE 0x100000
#define MBC_ELEM_INIT 25
#define MBC_CH_WAIT_MS 60000
#define MBC_BLOCK_MAX 2048      /* bytes moved per ready interrupt */
#define MBC_ALLOC_TRIES 10

/* Trace types and levels. */
#define MBC_TRC_NORMAL 0x13
#define MBC_TRC_ERROR 0x18
#define MBC_LV_INFO 0x8001
#define MBC_LV_ERR 0x8002
#define MBC_LV_DEBUG 0x0801
#define MBC_ARG_NONE 0x10000000u
#define MBC_ARG_WORDS 0x20000000u
#define MBC_ARG_STR 0x10000001u

/* Trace point identifiers: area << 24 | function << 8 | point. */
#define MBC_TID(area, fn, pt) (((u32)(area) << 24) | ((u32)(fn) << 8) | (u32)(pt))

int mbc_trace_wrapper(u16 type, u16 length, u32 id, u16 level, const char* format, u32 kind, ...);
int ltmsg_trace_wrapper(u16 type, u16 length, u32 id, u16 level, const char* format, u32 kind, ...);

#define MBC_NARGS_(_0, _1, _2, _3, _4, _5, _6, _7, _8, N, ...) N
#define MBC_NARGS(...) MBC_NARGS_(0, ##__VA_ARGS__, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define MBC_TRACE_L(level, id, fmt, ...)                                                       \
    mbc_trace_wrapper(MBC_TRC_NORMAL, 64, (id), (level), (fmt),                                \
                      MBC_NARGS(__VA_ARGS__) ? MBC_ARG_WORDS + MBC_NARGS(__VA_ARGS__) : MBC_ARG_NONE, \
                      ##__VA_ARGS__)
#define MBC_TRACE(id, fmt, ...) MBC_TRACE_L(MBC_LV_INFO, id, fmt, ##__VA_ARGS__)
#define MBC_TRACE_DBG(id, fmt, ...) MBC_TRACE_L(MBC_LV_DEBUG, id, fmt, ##__VA_ARGS__)
/* Every error is written twice: ordinary trace and error trace. */
#define MBC_TRACE_ERR(id, fmt, ...)                                                            \
    do {                                                                                       \
        u32 kind_ = MBC_NARGS(__VA_ARGS__) ? MBC_ARG_WORDS + MBC_NARGS(__VA_ARGS__) : MBC_ARG_NONE; \
        mbc_trace_wrapper(MBC_TRC_NORMAL, 64, (id), MBC_LV_ERR, (fmt), kind_, ##__VA_ARGS__);  \
        mbc_trace_wrapper(MBC_TRC_ERROR, 64, (id), MBC_LV_ERR, (fmt), kind_, ##__VA_ARGS__);   \
    } while (0)
#define MBC_DEBUG(fmt, ...)                                                                    \
    do {                                                                                       \
        if (debug_log & 1)                                                                     \
            ltmsg_trace_wrapper(MBC_TRC_NORMAL, 64, 0, 1, "%s[%d] " fmt, 0, __func__, __LINE__, ##__VA_ARGS__); \
    } while (0)

/* A user address as a 32-bit trace word. */
#define MBC_PTRW(p) ((u32)(unsigned long)(p))

/* ioctl table entry. */
typedef int (*mbc_ioctl_func_t)(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg);
typedef struct {
    mbc_ioctl_func_t func;
    u32 support_model;
} ioctl_t;

/* Per-request state. */
struct mbc_priv;
struct mbc_dmareq {
    struct list_head list;      /* entry in a channel's wait list */
    u32 pid;                    /* from the user record */
    u32 tid_user;               /* from the user record */
    u32 tid;                    /* requesting task */
    u32 granted_ch;             /* 255 when none */
    u32 type;                   /* 0x1000 DMA, 0x3000 I2C block */
    u32 direction;              /* 1 read, 2 write; | 0x10 internal */
    u32 target_ch;
    u32 detail0;
    u32 detail1;
    void __user* data;
    u32 length;
    u32 timeout;                /* ms */
    wait_queue_head_t sync_mutex;
    wait_queue_head_t wait_resource;
    u32 granted;
    struct file* fp;
    struct inode* ip;
    u32 end_code;
    struct mbc_priv* priv;
    void __user* cmdlist;
    u32 cmdlist_size;
    void __user* rdbuff;
    u32 rdbuff_size;
};
#define MBC_TYPE_DMA 0x1000
#define MBC_TYPE_I2CBLK 0x3000
#define MBC_DIR_READ 1
#define MBC_DIR_WRITE 2
#define MBC_DIR_INTERNAL 0x10
#define MBC_END_FORCED 0x10000

/* Error information of a request (laid out as bytes 0-11 and 180-247 of
 * the user record mbc_error_info, with the error status as a word). */
struct mbc_err_detail {
    u8 channel;
    u8 rsv1[3];
    u8 forced_ch;
    u8 dma_int_status;
    u8 rsv6;
    u8 i2cblk_int_status;
    u8 i2c_status_hi;
    u8 i2c_status_lo;
    u8 timeout;
    u8 rsv11;
    u32 err_status;
    u32 i2cblk_cmd_status;
    u32 i2cblk_err[16];
};

struct mbc_priv {
    struct list_head list;
    struct mbc_dmareq req;
    u8 err_flag;
    struct mbc_err_detail err;
};

struct mbc_open_data {
    struct list_head used;
    struct list_head free;
    spinlock_t lock;
};

struct mbc_dma_ch_info {
    u32 type_dir;
    u32 minor;
    u8 state;                   /* 0 allocated, 1 running, 2 ended, 3 failed */
    u32 remain;
    u8* buf;
    unsigned long start;
    u32 channel;
    struct mbc_dmareq* req;
    u32 pos;
};
#define MBC_ST_ALLOC 0
#define MBC_ST_RUN 1
#define MBC_ST_END 2
#define MBC_ST_FAIL 3

/* Module parameters and module state. */
extern int debug_log;
extern int mbc_dma_datalen_cnt;
extern int mbc_dma_req_cnt;
extern int mbc_wait_list_cnt;
extern int mbc_private_data_cnt;
extern int mbc_dma_halt;
extern unsigned long mbc_phys_base;
extern unsigned long mbc_phys_gpio;
extern unsigned long mbc_phys_reset_req;
extern unsigned long mbc_phys_sedid;
extern int mbc_irq_pilot4;
extern int mbc_irq_pilot3;

struct mbc_cabinet_ent {
    u32 base;
    u32 size;
};
extern struct mbc_cabinet_ent mbc_cabinet_info[3];
extern int mbc_sp_cabinet_num;
extern void __iomem* mbc_base_p[3];
extern int mbc_major_no;
extern u32 mbc_model;
extern int mbc_irq_no;
extern int mbc_irq_count;
extern ioctl_t mbc_ioctl_tbl[MBC_IOCTL_NR_MAX_NUM];
extern u32 mbc_ioctl_nr_max_num;
extern u8* mbc_dma_data_buffer[MBC_CH_MAX];
extern spinlock_t mbc_rupt_lock;
extern spinlock_t mbc_rupt_ch_lock[MBC_CH_MAX];

/* Interrupt state (mbc_intr.c). */
extern u32 mbc_intr_value[2 * MBC_CH_MAX];
extern u32 mbc_as_int_data[MBC_CH_MAX];
extern u32 mbc_env_int_data[MBC_CH_MAX];
extern u32 mbc_as_mask_data[MBC_CH_MAX];
extern u32 mbc_env_mask_data[MBC_CH_MAX];
extern u8 mbc_as_interrupt;
extern u8 mbc_env_interrupt;
extern wait_queue_head_t mbc_as_queue;
extern wait_queue_head_t mbc_env_queue;

/* Transfer state (mbc_dma.c). */
extern struct mbc_dma_ch_info mbc_dma_ch_info[MBC_CH_MAX];
extern u8 mbc_dma_interrupt[MBC_CH_MAX];
extern u8 mbc_dma_busy[MBC_CH_MAX];
extern u32 mbc_dma_ch_use;
extern int mbc_dma_stop_flag;
extern struct semaphore mbc_dma_stop_mutex;
extern int mbc_i2cblk_miss_detect[MBC_CH_MAX];

/* Register access (mbc_main.c). */
void mbc_reg_read(int cab, u32 offset, u32 size, void* buf);
void mbc_reg_write(int cab, u32 offset, u32 size, const void* buf);
u8 mbc_rd8(u32 off);
u16 mbc_rd16(u32 off);
u32 mbc_rd32(u32 off);
void mbc_wr8(u32 off, u8 v);
void mbc_wr16(u32 off, u16 v);
void mbc_wr32(u32 off, u32 v);
u8 mbc_gpio_rd8(u32 off);
void mbc_gpio_wr8(u32 off, u8 v);
int mbc_task_pid_vnr(void);
void mbc_ioctl_tbl_change(int index, const ioctl_t* entry);
void mbc_ioctl_tbl_debug(const ioctl_t* entry);
void mbc_ioctl_tbl_global_debug(void);
int mbc_open(struct inode* ip, struct file* fp);
int mbc_release(struct inode* ip, struct file* fp);
long mbc_ioctl(struct file* fp, unsigned int cmd, unsigned long arg);

/* Requests of mbc_reg.c. */
int mbc_check_reg_rw(const struct mbc_reg_rw* r);
u32 mbc_aow_elem_count(u32 size);
int mbc_ioctl_nop(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_sp_board_rw(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_sp_board_aow(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_read_wdt(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_write_wdt(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_return_wdt(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_version(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_read_reset_fact(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_clear_reset_fact(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_stop(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_restart(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_stepgo(struct inode*, struct file*, unsigned int, unsigned long);

/* Interrupts (mbc_intr.c). */
irqreturn_t mbc_interrupt_handler(int irq, void* dev_id);
void mbc_intr_init(void);
void mbc_intr_kill(void);
int mbc_intr_to_arg(struct mbc_intr* dst, const u32* words);
int mbc_intr_from_arg(u32* words, const struct mbc_intr* src, u32 cmd);
void mbc_board_to_arg(struct mbc_board_arg* dst, const u32* channel);
void mbc_board_to_init(struct mbc_board_arg* dst);
int mbc_board_from_arg(u32* channel, const struct mbc_board_arg* src, u32 cmd);
int mbc_board_chk_multi_bit(u32 mask, u32* channel, u32 cmd);
int mbc_board_chk_fmt(const struct mbc_board_arg* a, u32 cmd);
int mbc_ioctl_read_fact_as(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_clear_fact_as(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_read_fact_env(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_clear_fact_env(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_read_as_mask(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_andorset_as_mask(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_read_env_mask(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_andorset_env_mask(struct inode*, struct file*, unsigned int, unsigned long);
__poll_t mbc_as_poll(struct file* fp, poll_table* pt);
__poll_t mbc_env_poll(struct file* fp, poll_table* pt);

/* Transfers (mbc_dma.c, mbc_i2cblk.c, mbc_error.c). */
void mbc_dma_init(void);
void mbc_dma_tasklets_kill(void);
void mbc_dma_schedule(int ch);
void mbc_i2cblk_schedule(int ch);
int mbc_alloc_private_data(struct file* fp, int count);
void mbc_free_private_data(struct file* fp);
int mbc_prepare_private_data(struct file* fp, u32 cmd, u32 ch, struct mbc_priv** elem, u32* tid);
void mbc_put_used_private_data(struct mbc_priv* elem, struct file* fp);
void mbc_dma_request_set(struct mbc_priv* elem, struct mbc_dmareq* req, struct file* fp, struct inode* ip, u32 tid,
                         void __user* data, u32 length, u32 timeout);
int mbc_dma_exec(struct mbc_dmareq* req);
int mbc_dma_alloc_ch(struct mbc_dmareq* req, u32* ch);
int mbc_dma_failed_req(u32 ch, struct file* fp, struct mbc_dmareq** reqp, u32* state, struct file** owner);
void mbc_dma_rels_ch(u32 ch);
void rels_ch_proc(u32 ch);
void mbc_ch_take_internal(struct mbc_dmareq* req, u32 remain);
void mbc_ch_state_set(u32 ch, u8 state);
int mbc_ch_holder(u32 ch, struct mbc_dmareq** reqp);
u8 mbc_dma_intr_state(u32 ch);
u8 mbc_dma_intr_take(u32 ch);
void mbc_dma_intr_clear(u32 ch);
void mbc_dma_purge_waiters(struct file* fp);
void mbc_dma_halt_io(struct mbc_priv* elem, u32 ch);
int mbc_busy_take(u32 ch);
void mbc_busy_drop(u32 ch);
u32 mbc_busy_bits(void);
void mbc_release_held(struct mbc_dmareq* req);
int mbc_ioctl_dma_read_write(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_ioctl_i2cblk_access(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_i2cblk_exec(struct mbc_dmareq* req);
int mbc_ioctl_read_error(struct inode*, struct file*, unsigned int, unsigned long);
int mbc_dma_cancel(struct inode* ip, struct file* fp, struct mbc_dmareq* req);
int mbc_i2cblk_cancel(struct inode* ip, struct file* fp, struct mbc_dmareq* req);
void mbc_dma_purge_ch(struct inode* ip, struct file* fp);

/* Register helpers for a controller slice. */
static inline u32 mbc_ch_reg(u32 ch, u32 off) { return MBC_CH_BASE(ch) + off; }
void mbc_fops_poll_debug(const struct file_operations* ops);
void mbc_fops_poll_change(int minor, const struct file_operations* ops);
void mbc_fops_global_debug(void);
