/*
 * Board controller driver: module frame. Load and unload, the character
 * device "drvsbc" with its per-minor operation sets, the ioctl dispatcher,
 * register access to the mapped windows and the trace facility.
 */
#include "mbc_drv.h"

/* ---- module parameters -------------------------------------------------- */
int debug_log;
int mbc_dma_datalen_cnt;
int mbc_dma_req_cnt;
int mbc_wait_list_cnt;
int mbc_private_data_cnt;
int mbc_dma_halt;
unsigned short mbc_dma_channel;
/* Physical addresses and interrupt numbers of the service processor. */
unsigned long mbc_phys_base = 0x20000000;
unsigned long mbc_phys_gpio = 0x40420000;
unsigned long mbc_phys_reset_req = 0xB5FFFF00;
unsigned long mbc_phys_sedid = 0x40100150;
int mbc_irq_pilot4 = 40;
int mbc_irq_pilot3 = 16;

module_param(debug_log, int, 0644);
MODULE_PARM_DESC(debug_log, "bit 0: print register accesses and debug lines");
module_param(mbc_dma_datalen_cnt, int, 0444);
module_param(mbc_dma_req_cnt, int, 0444);
module_param(mbc_wait_list_cnt, int, 0444);
module_param(mbc_private_data_cnt, int, 0444);
module_param(mbc_dma_halt, int, 0644);
module_param(mbc_dma_channel, ushort, 0644);
module_param(mbc_phys_base, ulong, 0444);
MODULE_PARM_DESC(mbc_phys_base, "physical base of the 64 MiB board controller window");
module_param(mbc_phys_gpio, ulong, 0444);
module_param(mbc_phys_reset_req, ulong, 0444);
module_param(mbc_phys_sedid, ulong, 0444);
module_param(mbc_irq_pilot4, int, 0444);
MODULE_PARM_DESC(mbc_irq_pilot4, "interrupt number when the SEDID names the newer controller");
module_param(mbc_irq_pilot3, int, 0444);

/* ---- module state ------------------------------------------------------- */
struct mbc_cabinet_ent mbc_cabinet_info[3];
int mbc_sp_cabinet_num;
void __iomem* mbc_base_p[3];
int mbc_major_no;
u32 mbc_model;
int mbc_irq_no;
int mbc_irq_count;
u32 mbc_ioctl_nr_max_num = MBC_IOCTL_NR_MAX_NUM;
u8* mbc_dma_data_buffer[MBC_CH_MAX];
DEFINE_SPINLOCK(mbc_rupt_lock);
spinlock_t mbc_rupt_ch_lock[MBC_CH_MAX];
static void __iomem* mbc_reset_req_map;

EXPORT_SYMBOL(mbc_base_p);
EXPORT_SYMBOL(mbc_cabinet_info);
EXPORT_SYMBOL(mbc_major_no);
EXPORT_SYMBOL(mbc_rupt_lock);
EXPORT_SYMBOL(mbc_rupt_ch_lock);

static struct file_operations mbc_fops[MBC_DEV_NUM] = {
    [0] = { .owner = THIS_MODULE, .open = mbc_open, .unlocked_ioctl = mbc_ioctl, .release = mbc_release },
    [1] = { .owner = THIS_MODULE, .open = mbc_open, .unlocked_ioctl = mbc_ioctl, .release = mbc_release,
            .poll = mbc_as_poll },
    [2] = { .owner = THIS_MODULE, .open = mbc_open, .unlocked_ioctl = mbc_ioctl, .release = mbc_release,
            .poll = mbc_env_poll },
};

ioctl_t mbc_ioctl_tbl[MBC_IOCTL_NR_MAX_NUM] = {
    [MBC_IOCTL_LOCK_NUM] = { mbc_ioctl_nop, 0xFFFFFFFF },
    [MBC_IOCTL_UNLOCK_NUM] = { mbc_ioctl_nop, 0xFFFFFFFF },
    [MBC_IOCTL_CHECK_LOCK_NUM] = { mbc_ioctl_nop, 0xFFFFFFFF },
    [MBC_IOCTL_DMA_READ_NUM] = { mbc_ioctl_dma_read_write, 0xFFFFFFFF },
    [MBC_IOCTL_DMA_WRITE_NUM] = { mbc_ioctl_dma_read_write, 0xFFFFFFFF },
    [MBC_IOCTL_READ_ERROR_NUM] = { mbc_ioctl_read_error, 0xFFFFFFFF },
    [MBC_IOCTL_READ_RESET_FACT_NUM] = { mbc_ioctl_read_reset_fact, 0xFFFFFFFF },
    [MBC_IOCTL_CLEAR_RESET_FACT_NUM] = { mbc_ioctl_clear_reset_fact, 0xFFFFFFFF },
    [MBC_IOCTL_READ_WDT_NUM] = { mbc_ioctl_read_wdt, 0xFFFFFFFF },
    [MBC_IOCTL_WRITE_WDT_NUM] = { mbc_ioctl_write_wdt, 0xFFFFFFFF },
    [MBC_IOCTL_RETURN_WDT_NUM] = { mbc_ioctl_return_wdt, 0xFFFFFFFF },
    [MBC_IOCTL_READ_FACT_AS_NUM] = { mbc_ioctl_read_fact_as, 0xFFFFFFFF },
    [MBC_IOCTL_CLEAR_FACT_AS_NUM] = { mbc_ioctl_clear_fact_as, 0xFFFFFFFF },
    [MBC_IOCTL_READ_FACT_ENV_NUM] = { mbc_ioctl_read_fact_env, 0xFFFFFFFF },
    [MBC_IOCTL_CLEAR_FACT_ENV_NUM] = { mbc_ioctl_clear_fact_env, 0xFFFFFFFF },
    [MBC_IOCTL_READ_AS_MASK_NUM] = { mbc_ioctl_read_as_mask, 0xFFFFFFFF },
    [MBC_IOCTL_ORSET_AS_MASK_NUM] = { mbc_ioctl_andorset_as_mask, 0xFFFFFFFF },
    [MBC_IOCTL_ANDSET_AS_MASK_NUM] = { mbc_ioctl_andorset_as_mask, 0xFFFFFFFF },
    [MBC_IOCTL_READ_MEM_MASK_NUM] = { mbc_ioctl_read_as_mask, 0xFFFFFFFF },
    [MBC_IOCTL_ORSET_MEM_MASK_NUM] = { mbc_ioctl_andorset_as_mask, 0xFFFFFFFF },
    [MBC_IOCTL_ANDSET_MEM_MASK_NUM] = { mbc_ioctl_andorset_as_mask, 0xFFFFFFFF },
    [MBC_IOCTL_READ_ENV_MASK_NUM] = { mbc_ioctl_read_env_mask, 0xFFFFFFFF },
    [MBC_IOCTL_ORSET_ENV_MASK_NUM] = { mbc_ioctl_andorset_env_mask, 0xFFFFFFFF },
    [MBC_IOCTL_ANDSET_ENV_MASK_NUM] = { mbc_ioctl_andorset_env_mask, 0xFFFFFFFF },
    [MBC_IOCTL_STOP_NUM] = { mbc_ioctl_stop, 0xFFFFFFFF },
    [MBC_IOCTL_RESTART_NUM] = { mbc_ioctl_restart, 0xFFFFFFFF },
    [MBC_IOCTL_STEPGO_NUM] = { mbc_ioctl_stepgo, 0xFFFFFFFF },
    [MBC_IOCTL_VERSION_NUM] = { mbc_ioctl_version, 0xFFFFFFFF },
    [MBC_IOCTL_READ_REGISTER_NUM] = { mbc_ioctl_sp_board_rw, 0xFFFFFFFF },
    [MBC_IOCTL_WRITE_REGISTER_NUM] = { mbc_ioctl_sp_board_rw, 0xFFFFFFFF },
    [MBC_IOCTL_SP_BOARD_W_NUM] = { mbc_ioctl_sp_board_rw, 0xFFFFFFFF },
    [MBC_IOCTL_SP_BOARD_R_NUM] = { mbc_ioctl_sp_board_rw, 0xFFFFFFFF },
    [MBC_IOCTL_I2CBLK_ACCESS_NUM] = { mbc_ioctl_i2cblk_access, 5 },
    [MBC_IOCTL_SP_BOARD_OW_NUM] = { mbc_ioctl_sp_board_aow, 5 },
    [MBC_IOCTL_SP_BOARD_AW_NUM] = { mbc_ioctl_sp_board_aow, 5 },
};

/* ---- trace -------------------------------------------------------------- */
int mbc_task_pid_vnr(void)
{
    return task_pid_vnr(current);
}

int mbc_trace_wrapper(u16 type, u16 length, u32 id, u16 level, const char* format, u32 kind, ...)
{
    u8 rec[64];
    u16 h;
    u32 w;
    va_list ap;

    memset(rec, 0, sizeof(rec));
    va_start(ap, kind);
    if (kind == MBC_ARG_STR) {
        char text[64];
        const char* s = va_arg(ap, const char*);
        snprintf(text, sizeof(text), "%s", s ? s : "");
        memcpy(rec + 32, text, 32);
    } else if (kind >= MBC_ARG_WORDS && kind <= MBC_ARG_WORDS + 8) {
        u32 i;
        for (i = 0; i < kind - MBC_ARG_WORDS; i++) {
            w = va_arg(ap, u32);
            memcpy(rec + 32 + 4 * i, &w, 4);
        }
    } else if (kind != MBC_ARG_NONE) {
        printk(KERN_ERR "trace fmt err[%x]\n", kind);
    }
    va_end(ap);
    (void)format;
    memcpy(rec + 0, &type, 2);
    memcpy(rec + 2, &level, 2);
    h = length;
    memcpy(rec + 4, &h, 2);
    memcpy(rec + 8, &id, 4);
    w = (u32)task_tgid_vnr(current);
    memcpy(rec + 24, &w, 4);
    w = (u32)task_pid_vnr(current);
    memcpy(rec + 28, &w, 4);
    return kernel_trace_write(type, rec);
}
EXPORT_SYMBOL(mbc_trace_wrapper);

int ltmsg_trace_wrapper(u16 type, u16 length, u32 id, u16 level, const char* format, u32 kind, ...)
{
    char text[256];
    va_list ap;

    (void)length;
    (void)kind;
    if (debug_log == 0 && type != MBC_TRC_ERROR)
        return 0;
    va_start(ap, kind);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    if (level == MBC_LV_DEBUG || level == MBC_LV_INFO || level == MBC_LV_ERR)
        return printk(KERN_INFO "[%04x %04x %04x %08x] %s\n", MBC_TRC_NORMAL, level, 0x40, id, text);
    return printk(KERN_INFO "%s\n", text);
}

void mbc_ioctl_tbl_debug(const ioctl_t* entry)
{
    MBC_TRACE(MBC_TID(0x43, 0x01, 0x01), "ioctl_t: ioctl_tbl:%x func:%x support_model:%08x", MBC_PTRW(entry),
              MBC_PTRW(entry->func), entry->support_model);
}
EXPORT_SYMBOL(mbc_ioctl_tbl_debug);

void mbc_ioctl_tbl_change(int index, const ioctl_t* entry)
{
    MBC_TRACE(MBC_TID(0x43, 0x02, 0x01), "ioctl_t: ioctl_tbl change");
    mbc_ioctl_tbl_debug(entry);
    mbc_ioctl_tbl[index] = *entry;
    mbc_ioctl_tbl_debug(&mbc_ioctl_tbl[index]);
}
EXPORT_SYMBOL(mbc_ioctl_tbl_change);

void mbc_ioctl_tbl_global_debug(void)
{
    u32 i;
    MBC_TRACE(MBC_TID(0x43, 0x03, 0x01), "ioctl_t: ioctl_tbl(global):%x max_num:%d", MBC_PTRW(mbc_ioctl_tbl),
              mbc_ioctl_nr_max_num);
    for (i = 0; i < mbc_ioctl_nr_max_num; i++)
        mbc_ioctl_tbl_debug(&mbc_ioctl_tbl[i]);
}
EXPORT_SYMBOL(mbc_ioctl_tbl_global_debug);

void mbc_fops_poll_debug(const struct file_operations* ops)
{
    MBC_TRACE(MBC_TID(0x96, 0x01, 0x01), "fops: fops:%x poll:%x", MBC_PTRW(ops), MBC_PTRW(ops->poll));
}

void mbc_fops_poll_change(int minor, const struct file_operations* ops)
{
    MBC_TRACE(MBC_TID(0x96, 0x02, 0x01), "fops: fops change");
    mbc_fops_poll_debug(ops);
    mbc_fops[minor].poll = ops->poll;
    mbc_fops_poll_debug(&mbc_fops[minor]);
}

void mbc_fops_global_debug(void)
{
    int i;
    MBC_TRACE(MBC_TID(0x96, 0x03, 0x01), "fops: mbc_fops(global):%x DEV_NUM:%d", MBC_PTRW(mbc_fops), MBC_DEV_NUM);
    for (i = 0; i < MBC_DEV_NUM; i++)
        mbc_fops_poll_debug(&mbc_fops[i]);
}

/* ---- register access ---------------------------------------------------- */
static void mbc_reg_print(const char* what, int cab, u32 offset, u32 data, int width, u32 left)
{
    u32 phys = mbc_cabinet_info[cab].base + offset;
    if (!(debug_log & 1))
        return;
    if (width == 4)
        ltmsg_trace_wrapper(MBC_TRC_NORMAL, 64, 0xDEADCAFE, 1, "mbc %s: offset=%08x data=%08x size=%d", 0, what,
                            phys, data, left);
    else if (width == 2)
        ltmsg_trace_wrapper(MBC_TRC_NORMAL, 64, 0xDEADCAFE, 1, "mbc %s: offset=%08x data=%04x size=%d", 0, what,
                            phys, data, left);
    else
        ltmsg_trace_wrapper(MBC_TRC_NORMAL, 64, 0xDEADCAFE, 1, "mbc %s: offset=%08x data=%02x size=%d", 0, what,
                            phys, data, left);
}

/* Bytes move in native order: 32-bit accesses while 4 or more remain, one
 * 16-bit access for 2 or 3, one 8-bit access for a last byte. */
void mbc_reg_read(int cab, u32 offset, u32 size, void* buf)
{
    u8* p = buf;
    u8 __iomem* a = (u8 __iomem*)mbc_base_p[cab] + offset;
    while (size > 0) {
        if (size > 3) {
            u32 v = readl(a);
            mbc_reg_print("  read", cab, offset, v, 4, size);
            memcpy(p, &v, 4);
            p += 4; a += 4; offset += 4; size -= 4;
        } else if (size == 1) {
            u8 v = readb(a);
            mbc_reg_print("  read", cab, offset, v, 1, size);
            *p = v;
            size = 0;
        } else {
            u16 v = readw(a);
            mbc_reg_print("  read", cab, offset, v, 2, size);
            memcpy(p, &v, 2);
            p += 2; a += 2; offset += 2; size -= 2;
        }
    }
}

void mbc_reg_write(int cab, u32 offset, u32 size, const void* buf)
{
    const u8* p = buf;
    u8 __iomem* a = (u8 __iomem*)mbc_base_p[cab] + offset;
    while (size > 0) {
        if (size > 3) {
            u32 v;
            memcpy(&v, p, 4);
            mbc_reg_print(" write", cab, offset, v, 4, size);
            writel(v, a);
            p += 4; a += 4; offset += 4; size -= 4;
        } else if (size == 1) {
            mbc_reg_print(" write", cab, offset, *p, 1, size);
            writeb(*p, a);
            size = 0;
        } else {
            u16 v;
            memcpy(&v, p, 2);
            mbc_reg_print(" write", cab, offset, v, 2, size);
            writew(v, a);
            p += 2; a += 2; offset += 2; size -= 2;
        }
    }
}

u8 mbc_rd8(u32 off) { u8 v; mbc_reg_read(0, off, 1, &v); return v; }
u16 mbc_rd16(u32 off) { u16 v; mbc_reg_read(0, off, 2, &v); return v; }
u32 mbc_rd32(u32 off) { u32 v; mbc_reg_read(0, off, 4, &v); return v; }
void mbc_wr8(u32 off, u8 v) { mbc_reg_write(0, off, 1, &v); }
void mbc_wr16(u32 off, u16 v) { mbc_reg_write(0, off, 2, &v); }
void mbc_wr32(u32 off, u32 v) { mbc_reg_write(0, off, 4, &v); }
u8 mbc_gpio_rd8(u32 off) { u8 v; mbc_reg_read(1, off, 1, &v); return v; }
void mbc_gpio_wr8(u32 off, u8 v) { mbc_reg_write(1, off, 1, &v); }

/* ---- open / close / ioctl ----------------------------------------------- */
int mbc_open(struct inode* ip, struct file* fp)
{
    unsigned int minor = iminor(ip);
    struct mbc_open_data* od = NULL;
    int i, rc;

    /* Only minors 0-2 have a device; the others have no operations at all,
     * so an open through them is refused here. */
    if (minor > 15 || minor > MBC_MINOR_ENV) {
        MBC_TRACE_ERR(MBC_TID(0x98, 0x01, 0xE1), "err: minor number error. %d", minor);
        return -ENODEV;
    }
    if (fp->private_data) {
        MBC_TRACE(MBC_TID(0x98, 0x01, 0x02), "open: end.    minor:%d fp:%x", minor, MBC_PTRW(fp));
        return 0;
    }
    MBC_TRACE(MBC_TID(0x98, 0x01, 0x01), "open: start.  minor:%d fp:%x", minor, MBC_PTRW(fp));
    for (i = 0; i < MBC_ALLOC_TRIES && od == NULL; i++) {
        od = kmalloc(sizeof(*od), GFP_KERNEL);
        if (od == NULL)
            msleep(1);
    }
    if (od == NULL) {
        MBC_TRACE_ERR(MBC_TID(0x98, 0x01, 0xE2), "err: kmalloc fail. size=%d", (u32)sizeof(*od));
        panic("kmalloc error. (size=0x%08x)", (u32)sizeof(*od));
    }
    memset(od, 0, sizeof(*od));
    INIT_LIST_HEAD(&od->used);
    INIT_LIST_HEAD(&od->free);
    spin_lock_init(&od->lock);
    fp->private_data = od;
    rc = mbc_alloc_private_data(fp, MBC_ELEM_INIT);
    if (rc != 0) {
        mbc_free_private_data(fp);
        kfree(od);
        fp->private_data = NULL;
        return rc;
    }
    replace_fops(fp, &mbc_fops[minor]);
    return fp->f_op->open ? fp->f_op->open(ip, fp) : 0;
}

int mbc_release(struct inode* ip, struct file* fp)
{
    unsigned long flags;
    unsigned int minor = iminor(ip);

    MBC_TRACE(MBC_TID(0x98, 0x02, 0x01), "close: start. minor:%d fp:%x", minor, MBC_PTRW(fp));
    mbc_dma_purge_ch(ip, fp);
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    if (fp->private_data) {
        mbc_free_private_data(fp);
        kfree(fp->private_data);
        fp->private_data = NULL;
    }
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    MBC_TRACE(MBC_TID(0x98, 0x02, 0x02), "close: end.   minor:%d fp:%x", minor, MBC_PTRW(fp));
    return 0;
}

long mbc_ioctl(struct file* fp, unsigned int cmd, unsigned long arg)
{
    u32 nr = cmd & 0xFF;
    u32 type = (cmd >> 8) & 0xFF;
    struct inode* ip = file_inode(fp);
    unsigned int minor = iminor(ip);
    int tid = mbc_task_pid_vnr();
    u16 lv = (nr == MBC_IOCTL_READ_WDT_NUM || nr == MBC_IOCTL_WRITE_WDT_NUM) ? MBC_LV_DEBUG : MBC_LV_INFO;
    u8 fn = lv == MBC_LV_DEBUG ? 0x04 : 0x03;
    int rc;

    MBC_TRACE_L(lv, MBC_TID(0x98, fn, 0x01), "ioctl: start. minor:%d fp:%x cmd:0x%08x busy:0x%08x tid:%d", minor,
                MBC_PTRW(fp), cmd, mbc_busy_bits(), (u32)tid);
    if (type != MBC_IOC_TYPE || nr >= mbc_ioctl_nr_max_num) {
        MBC_TRACE_ERR(MBC_TID(0x98, 0x03, 0xE1), "err: Not a typewriter. ioc_type:%x cmd_nr:%x nr_max:%x", type, nr,
                      mbc_ioctl_nr_max_num);
        rc = -ENOTTY;
    } else if (mbc_ioctl_tbl[nr].func == NULL) {
        MBC_TRACE_ERR(MBC_TID(0x98, 0x03, 0xE2), "err: Operation not supported. cmd:%x cmd_nr:%x", cmd, nr);
        rc = -EOPNOTSUPP;
    } else if ((mbc_model & mbc_ioctl_tbl[nr].support_model) == 0) {
        MBC_TRACE_ERR(MBC_TID(0x98, 0x03, 0xE3), "err: Operation not supported. model:%x support model:%x",
                      mbc_model, mbc_ioctl_tbl[nr].support_model);
        rc = -EOPNOTSUPP;
    } else {
        rc = mbc_ioctl_tbl[nr].func(ip, fp, cmd, arg);
    }
    MBC_TRACE_L(lv, MBC_TID(0x98, fn, 0x02), "ioctl: end.   minor:%d fp:%x cmd:0x%08x tid:%d rc:%d", minor,
                MBC_PTRW(fp), cmd, (u32)tid, (u32)rc);
    return rc;
}

/* ---- load / unload ------------------------------------------------------ */
static void mbc_exit(void)
{
    int ch;
    MBC_TRACE(MBC_TID(0x99, 0x02, 0x01), "exit: driver unload.");
    if (mbc_irq_no) {
        free_irq(mbc_irq_no, &mbc_major_no);
        mbc_irq_no = 0;
    }
    /* No tasklet may run once the module is gone. */
    mbc_intr_kill();
    mbc_dma_tasklets_kill();
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        kfree(mbc_dma_data_buffer[ch]);
        mbc_dma_data_buffer[ch] = NULL;
    }
    if (fpga_watchdog_p)
        fpga_watchdog_p = NULL;
    if (mbc_reset_req_map) {
        reset_request_p = NULL;
        iounmap(mbc_reset_req_map);
        mbc_reset_req_map = NULL;
    }
    for (ch = 0; ch < 3; ch++) {
        if (mbc_base_p[ch]) {
            iounmap(mbc_base_p[ch]);
            mbc_base_p[ch] = NULL;
        }
    }
    if (mbc_major_no) {
        unregister_chrdev(mbc_major_no, MBC_DEVICE_NAME);
        mbc_major_no = 0;
    }
}

static int __init mbc_init(void)
{
    int ch, i, rc;
    unsigned long flags;
    void __iomem* sedid_p;
    u32 sedid;
    u8 g;

    printk(KERN_INFO "drvsbc : init: mbc driver version: %s\n", MBC_VERSION_STR);
    printk(KERN_INFO "drvsbc : init: mbc driver compile date: %s\n", MBC_BUILD_ID);
    MBC_DEBUG("debug_log=0x%08x", debug_log);

    memset(mbc_base_p, 0, sizeof(mbc_base_p));
    mbc_reset_req_map = NULL;
    mbc_cabinet_info[0].base = (u32)mbc_phys_base;
    mbc_cabinet_info[0].size = MBC_CAB0_SIZE;
    mbc_cabinet_info[1].base = (u32)mbc_phys_gpio;
    mbc_cabinet_info[1].size = MBC_CAB1_SIZE;
    mbc_cabinet_info[2].base = 0;
    mbc_cabinet_info[2].size = 0;
    mbc_model = MBC_MODEL;
    mbc_sp_cabinet_num = 2;
    mbc_irq_no = 0;
    mbc_irq_count = 0;
    mbc_intr_init();
    mbc_dma_init();

    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        mbc_dma_data_buffer[ch] = NULL;
        for (i = 0; i < MBC_ALLOC_TRIES && mbc_dma_data_buffer[ch] == NULL; i++) {
            mbc_dma_data_buffer[ch] = kzalloc(MBC_DMA_BUF_SIZE, GFP_KERNEL);
            if (mbc_dma_data_buffer[ch] == NULL)
                msleep(1);
        }
        if (mbc_dma_data_buffer[ch] == NULL) {
            MBC_TRACE_ERR(MBC_TID(0x99, 0x01, 0xE1), "err: kmalloc fail. size=%d", MBC_DMA_BUF_SIZE);
            panic("kmalloc error. (size=0x%08x)", MBC_DMA_BUF_SIZE);
        }
        MBC_DEBUG("allocated data buffer ch=%2d addr=0x%08x size=0x%08x", ch, MBC_PTRW(mbc_dma_data_buffer[ch]),
                  MBC_DMA_BUF_SIZE);
    }

    mbc_major_no = MBC_MAJOR_NO;
    rc = register_chrdev(mbc_major_no, MBC_DEVICE_NAME, &mbc_fops[0]);
    if (rc < 0) {
        MBC_TRACE_ERR(MBC_TID(0x99, 0x01, 0xE2), "err: register sbcdrv fail mbc_major_no=%d rc=%d", MBC_MAJOR_NO,
                      (u32)rc);
        mbc_major_no = 0;
        mbc_exit();
        panic("can't register driver (return=%d)", rc);
    }
    MBC_TRACE(MBC_TID(0x99, 0x01, 0x01), "[%d] register chardev mbc_major_no=%d, drv=sbc, mbc_fops=0x%08x",
              __LINE__, (u32)mbc_major_no, MBC_PTRW(mbc_fops));

    for (i = 0; i < mbc_sp_cabinet_num; i++) {
        mbc_base_p[i] = ioremap(mbc_cabinet_info[i].base, mbc_cabinet_info[i].size);
        if (mbc_base_p[i] == NULL) {
            MBC_TRACE_ERR(MBC_TID(0x99, 0x01, 0xE3), "err: ioremap cab=%d base=0x%08x size=%d", (u32)i,
                          mbc_cabinet_info[i].base, mbc_cabinet_info[i].size);
            mbc_exit();
            panic("ioremap error. (base address=0x%08x, size=0x%x)", mbc_cabinet_info[i].base,
                  mbc_cabinet_info[i].size);
        }
        MBC_TRACE(MBC_TID(0x99, 0x01, 0x02), "[%d] ioremap cab=%d mbc_base_p=0x%08x base=0x%08x size=0x%08x",
                  __LINE__, (u32)i, MBC_PTRW(mbc_base_p[i]), mbc_cabinet_info[i].base, mbc_cabinet_info[i].size);
    }

    mbc_reset_req_map = ioremap(mbc_phys_reset_req, 0x100);
    reset_request_p = mbc_reset_req_map;
    fpga_watchdog_p = (u8 __iomem*)mbc_base_p[0] + MBC_FPGA_WDT;

    spin_lock_irqsave(&mbc_rupt_lock, flags);
    g = mbc_gpio_rd8(MBC_GPIO_CTRL4);
    mbc_gpio_wr8(MBC_GPIO_CTRL4, g & 0xBF);
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    spin_lock_init(&mbc_rupt_lock);
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    mbc_wr32(MBC_FPGA_INTR_MASK, 0);
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);

    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        u8 s;
        spin_lock_init(&mbc_rupt_ch_lock[ch]);
        spin_lock_irqsave(&mbc_rupt_lock, flags);
        s = mbc_rd8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT));
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT), s & 0xA3);
        if (ch < MBC_CH_BOBC) {
            s = mbc_rd8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_STAT));
            mbc_wr8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_STAT), s & 0xC0);
        }
        spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    }

    sedid_p = ioremap(mbc_phys_sedid, 4);
    sedid = sedid_p ? readl(sedid_p) : 0;
    if (sedid_p)
        iounmap(sedid_p);
    printk(KERN_ERR "SBC driver:SEDID=%8.8x\n", sedid);
    if ((sedid & 0xF0) == 0x40) {
        i = mbc_irq_pilot4;
    } else {
        printk(KERN_ERR "SBC driver:force GPIO IRQ no to pilot3 mode");
        i = mbc_irq_pilot3;
    }
    rc = request_irq(i, mbc_interrupt_handler, IRQF_SHARED, MBC_DEVICE_NAME, &mbc_major_no);
    if (rc != 0) {
        MBC_TRACE_ERR(MBC_TID(0x99, 0x01, 0xE4), "err: request_irq fail. mbc_irq_no=%d rc=%d", (u32)i, (u32)rc);
        mbc_exit();
        panic("can't get assigned irq (return=%d)", rc);
    }
    mbc_irq_no = i;
    MBC_TRACE(MBC_TID(0x99, 0x01, 0x03), "[%d] request_irq done. mbc_irq_no=%d", __LINE__, (u32)mbc_irq_no);

    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        mbc_wr16(mbc_ch_reg(ch, MBC_REG_SETUP), 0x003F);
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_DMA_INT_MASK), 0xA3);
        if (ch < MBC_CH_BOBC) {
            mbc_wr16(mbc_ch_reg(ch, MBC_REG_I2CBLK_SETUP), 0x003F);
            mbc_wr8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_MASK), 0xC0);
            if (debug_log)
                mbc_wr8(mbc_ch_reg(ch, MBC_REG_DEBUG_SETUP), 0x01);
        }
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        if (ch < MBC_CH_CMUC0) {
            spin_lock_irqsave(&mbc_rupt_lock, flags);
            mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE)) & ~0x38u);
            spin_unlock_irqrestore(&mbc_rupt_lock, flags);
        }
        spin_lock_irqsave(&mbc_rupt_lock, flags);
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE),
                 mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE)) | (ch < MBC_CH_BOBC ? 0x3u : 0x1u));
        spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    }

    spin_lock_irqsave(&mbc_rupt_lock, flags);
    mbc_wr32(MBC_FPGA_INTR_MASK, 0x80FFFFFF);
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    return 0;
}

MBC_MODULE_INIT(mbc_init);
MBC_MODULE_EXIT(mbc_exit);
MODULE_LICENSE("NONGPL");
MODULE_DESCRIPTION("SBC driver for BMC");
MODULE_VERSION(MBC_VERSION_STR);
