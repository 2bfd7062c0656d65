/*
 * Board controller driver: register, watchdog, reset-factor, version and
 * transfer stop requests.
 */
#include "mbc_drv.h"

int mbc_dma_stop_flag;
struct semaphore mbc_dma_stop_mutex;

int mbc_ioctl_nop(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd; (void)arg;
    return 0;
}

int mbc_check_reg_rw(const struct mbc_reg_rw* r)
{
    u32 wsize;
    if (r->size > MBC_REG_RW_MAX) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x01, 0xE1), "err: parameter error. size value:0x%x.", r->size);
        return -EINVAL;
    }
    if (r->cabinet >= (u32)mbc_sp_cabinet_num) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x01, 0xE2), "err: parameter error. cabinet value:0x%x.", r->cabinet);
        return -EINVAL;
    }
    wsize = mbc_cabinet_info[r->cabinet].size;
    if (r->address >= wsize) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x01, 0xE3), "err: parameter error. address value:0x%x.", r->address);
        return -EINVAL;
    }
    /* address < window size and size <= 0x8000: the sum cannot wrap. */
    if (r->address + r->size > wsize) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x01, 0xE4), "err: parameter error. address or size value:0x%x.",
                      r->address + r->size);
        return -EINVAL;
    }
    return 0;
}

static void mbc_trace_words(u32 id, const char* fmt, const struct mbc_reg_rw* r, const u8* buf)
{
    u32 w[4] = { 0, 0, 0, 0 };
    memcpy(w, buf, r->size < 16 ? r->size : 16);
    MBC_TRACE(id, fmt, r->address, r->size, r->cabinet, w[0], w[1], w[2], w[3]);
}

int mbc_ioctl_sp_board_rw(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    struct mbc_reg_rw r;
    u8 stack_buf[MBC_STACK_BUF];
    u8* buf = stack_buf;
    int rc = 0;

    (void)ip; (void)fp;
    if (copy_from_user(&r, (void __user*)arg, sizeof(r))) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x02, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    rc = mbc_check_reg_rw(&r);
    if (rc) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x02, 0xE2), "err: invalid parameter. rc:%d", (u32)rc);
        return rc;
    }
    if (r.size > MBC_STACK_BUF) {
        buf = kmalloc(r.size, GFP_KERNEL);
        if (buf == NULL) {
            MBC_TRACE_ERR(MBC_TID(0x50, 0x02, 0xE3), "err: kmalloc fail. size=%d", r.size);
            return -EBUSY;
        }
    }
    if (cmd == MBC_IOCTL_SP_BOARD_W || cmd == MBC_IOCTL_WRITE_REGISTER) {
        if (copy_from_user(buf, r.data, r.size)) {
            MBC_TRACE_ERR(MBC_TID(0x50, 0x02, 0xE4), "err: Bad address. regdata.data:%x", MBC_PTRW(r.data));
            rc = -EFAULT;
        } else {
            mbc_trace_words(MBC_TID(0x50, 0x02, 0x01),
                            "ioctl: write reg addr=%08x size=%2x cab=%d data:%08x %08x %08x %08x", &r, buf);
            mbc_reg_write(r.cabinet, r.address, r.size, buf);
        }
    } else if (cmd == MBC_IOCTL_SP_BOARD_R || cmd == MBC_IOCTL_READ_REGISTER) {
        mbc_reg_read(r.cabinet, r.address, r.size, buf);
        if (copy_to_user(r.data, buf, r.size)) {
            MBC_TRACE_ERR(MBC_TID(0x50, 0x02, 0xE5), "err: Bad address. regdata.data:%x", MBC_PTRW(r.data));
            rc = -EFAULT;
        } else {
            mbc_trace_words(MBC_TID(0x50, 0x02, 0x02),
                            "ioctl: read reg  addr=%08x size=%2x cab=%d  data:%08x %08x %08x %08x", &r, buf);
        }
    }
    if (buf != stack_buf)
        kfree(buf);
    return rc;
}

/* One element per bus access of the OR/AND list. */
struct mbc_aow_elem {
    u32 cabinet;
    u32 offset;
    u32 width;
    u32 value;
};

/* Elements needed for `size` bytes: one per 4 bytes, then a 2-byte and/or
 * a 1-byte access. A remainder of 3 takes two elements. */
u32 mbc_aow_elem_count(u32 size)
{
    u32 rem = size % 4;
    return size / 4 + (rem == 3 ? 2 : rem != 0 ? 1 : 0);
}

#define MBC_AOW_STACK_ELEMS (MBC_STACK_BUF / 4 + 2)

int mbc_ioctl_sp_board_aow(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    struct mbc_reg_rw r;
    u8 stack_buf[MBC_STACK_BUF];
    struct mbc_aow_elem stack_elems[MBC_AOW_STACK_ELEMS];
    u8* buf = stack_buf;
    struct mbc_aow_elem* el = stack_elems;
    u32 n = 0, pos = 0, i;
    unsigned long flags;
    int and_op = (cmd == MBC_IOCTL_SP_BOARD_AW);
    int rc;

    (void)ip; (void)fp;
    if (copy_from_user(&r, (void __user*)arg, sizeof(r))) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x03, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    rc = mbc_check_reg_rw(&r);
    if (rc) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x03, 0xE2), "err: invalid parameter. rc:%d", (u32)rc);
        return rc;
    }
    if (r.size > MBC_STACK_BUF) {
        u32 esize = mbc_aow_elem_count(r.size) * (u32)sizeof(struct mbc_aow_elem);
        el = kmalloc(esize, GFP_KERNEL);
        if (el == NULL) {
            MBC_TRACE_ERR(MBC_TID(0x50, 0x03, 0xE3), "err: kmalloc fail. size=%d", esize);
            return -EBUSY;
        }
        buf = kmalloc(r.size, GFP_KERNEL);
        if (buf == NULL) {
            MBC_TRACE_ERR(MBC_TID(0x50, 0x03, 0xE3), "err: kmalloc fail. size=%d", r.size);
            kfree(el);
            return -EBUSY;
        }
    }
    if (copy_from_user(buf, r.data, r.size)) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x03, 0xE4), "err: Bad address. regdata.data:%x", MBC_PTRW(r.data));
        rc = -EFAULT;
        goto out;
    }
    while (pos < r.size) {
        u32 left = r.size - pos, w = left > 3 ? 4 : left == 1 ? 1 : 2;
        el[n].cabinet = r.cabinet;
        el[n].offset = r.address + pos;
        el[n].width = w;
        el[n].value = 0;
        memcpy(&el[n].value, buf + pos, w);
        pos += w;
        n++;
    }
    mbc_trace_words(MBC_TID(0x50, 0x03, 0x01), "ioctl: read/write reg addr=%08x size=%2x cab=%d data:%08x %08x %08x %08x",
                    &r, buf);
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    for (i = 0; i < n; i++) {
        u32 v = 0;
        mbc_reg_read(el[i].cabinet, el[i].offset, el[i].width, &v);
        v = and_op ? (v & el[i].value) : (v | el[i].value);
        mbc_reg_write(el[i].cabinet, el[i].offset, el[i].width, &v);
    }
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
out:
    if (buf != stack_buf)
        kfree(buf);
    if (el != stack_elems)
        kfree(el);
    return rc;
}

int mbc_ioctl_read_wdt(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    struct mbc_wdt_arg w;
    u16 reg = mbc_rd16(MBC_FPGA_WDT);
    (void)ip; (void)fp; (void)cmd;
    w.enable = reg & 0x80;
    w.rsv = 0;
    w.timeout = (reg & 0xF) * 20 + 20;
    if (copy_to_user((void __user*)arg, &w, sizeof(w))) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x04, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    return 0;
}

int mbc_ioctl_write_wdt(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    struct mbc_wdt_arg w;
    s32 t, n;
    u16 value;
    (void)ip; (void)fp; (void)cmd;
    if (copy_from_user(&w, (void __user*)arg, sizeof(w))) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x05, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    t = (s32)w.timeout;
    n = t / 20 - 1;
    if (n > 15) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x05, 0xE2), "err: parameter error. timer value:0x%x.", (u32)n);
        return -EINVAL;
    }
    value = w.enable ? 0x0080 : 0x8000;
    if (t >= 20)
        value |= (u16)n;
    mbc_wr16(MBC_FPGA_WDT, value);
    MBC_TRACE(MBC_TID(0x50, 0x05, 0x01), "ioctl: write register. Timeout Control(0x%04x)", (u32)value);
    return 0;
}

int mbc_ioctl_return_wdt(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd; (void)arg;
    mbc_wr16(MBC_FPGA_WDT, 0x0080);
    MBC_TRACE(MBC_TID(0x50, 0x06, 0x01), "ioctl: write register. Timeout Control(0x%04x)", 0x80u);
    return 0;
}

int mbc_ioctl_version(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    u32 v = mbc_rd16(MBC_FPGA_VERSION);
    (void)ip; (void)fp; (void)cmd;
    if (copy_to_user((void __user*)arg, &v, 4)) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x07, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    return 0;
}

static u32 get_read_reset_fact(u32 v) { return v & 0xC0; }
static u32 get_clear_reset_fact(u32 v) { return v & 0xC0; }

int mbc_ioctl_read_reset_fact(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    u32 v = get_read_reset_fact(mbc_rd16(MBC_FPGA_RESET_FACT));
    (void)ip; (void)fp; (void)cmd;
    if (copy_to_user((void __user*)arg, &v, 4)) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x08, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    return 0;
}

int mbc_ioctl_clear_reset_fact(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    u32 c = get_clear_reset_fact(mbc_rd8(MBC_FPGA_RESET_FACT));
    (void)ip; (void)fp; (void)cmd;
    if (c) {
        mbc_wr8(MBC_FPGA_RESET_FACT, (u8)c);
        MBC_TRACE(MBC_TID(0x50, 0x09, 0x01), "ioctl: write register. Hardware Reset(0x%04x)", c);
    }
    if (copy_to_user((void __user*)arg, &c, 4)) {
        MBC_TRACE_ERR(MBC_TID(0x50, 0x09, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    return 0;
}

int mbc_ioctl_stop(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd; (void)arg;
    if (READ_ONCE(mbc_dma_stop_flag))
        return 0;
    WRITE_ONCE(mbc_dma_stop_flag, 1);
    if (down_interruptible(&mbc_dma_stop_mutex))
        return -ERESTARTSYS;
    return 0;
}

int mbc_ioctl_restart(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    int ch;
    (void)ip; (void)fp; (void)cmd; (void)arg;
    if (!READ_ONCE(mbc_dma_stop_flag))
        return 0;
    WRITE_ONCE(mbc_dma_stop_flag, 0);
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        struct mbc_dmareq* req;
        if (mbc_ch_holder(ch, &req) && req != NULL)
            up(&mbc_dma_stop_mutex);
    }
    up(&mbc_dma_stop_mutex);
    return 0;
}

int mbc_ioctl_stepgo(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd; (void)arg;
    if (READ_ONCE(mbc_dma_stop_flag))
        up(&mbc_dma_stop_mutex);
    return 0;
}
