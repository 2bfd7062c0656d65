/*
 * Board controller driver: the shared interrupt handler, the alarm-status
 * (AS) and environment (ENV) class tasklets, poll on /dev/sbc_as and
 * /dev/sbc_env, and the factor and enable-mask requests.
 */
#include "mbc_drv.h"

u32 mbc_intr_value[2 * MBC_CH_MAX];
u32 mbc_as_int_data[MBC_CH_MAX];
u32 mbc_env_int_data[MBC_CH_MAX];
u32 mbc_as_mask_data[MBC_CH_MAX];
u32 mbc_env_mask_data[MBC_CH_MAX];
u8 mbc_as_interrupt;
u8 mbc_env_interrupt;
wait_queue_head_t mbc_as_queue;
wait_queue_head_t mbc_env_queue;

static struct tasklet_struct mbc_as_tasklet_queue;
static struct tasklet_struct mbc_env_tasklet_queue;

struct mbc_tasklet_ent {
    struct tasklet_struct* tasklet;
    void (*func)(struct tasklet_struct*);
    u32 mask;
};

static void mbc_as_tasklet(struct tasklet_struct* t);
static void mbc_env_tasklet(struct tasklet_struct* t);

static struct mbc_tasklet_ent mbc_tasklet_tbl[] = {
    { &mbc_env_tasklet_queue, mbc_env_tasklet, MBC_INT_ENV },
    { &mbc_as_tasklet_queue, mbc_as_tasklet, MBC_INT_AS },
    { NULL, NULL, 0 },
};

void mbc_intr_init(void)
{
    int i;
    memset(mbc_intr_value, 0, sizeof(mbc_intr_value));
    memset(mbc_as_int_data, 0, sizeof(mbc_as_int_data));
    memset(mbc_env_int_data, 0, sizeof(mbc_env_int_data));
    memset(mbc_as_mask_data, 0, sizeof(mbc_as_mask_data));
    memset(mbc_env_mask_data, 0, sizeof(mbc_env_mask_data));
    mbc_as_interrupt = 0;
    mbc_env_interrupt = 0;
    init_waitqueue_head(&mbc_as_queue);
    init_waitqueue_head(&mbc_env_queue);
    for (i = 0; mbc_tasklet_tbl[i].tasklet; i++)
        tasklet_setup(mbc_tasklet_tbl[i].tasklet, mbc_tasklet_tbl[i].func);
}

void mbc_intr_kill(void)
{
    int i;
    for (i = 0; mbc_tasklet_tbl[i].tasklet; i++)
        tasklet_kill(mbc_tasklet_tbl[i].tasklet);
}

/* FPGA source bit of a channel. */
static u32 mbc_src_bit(int ch)
{
    return ch == MBC_CH_BOBC ? (1u << MBC_FPGA_SRC_BOBC) : (1u << ch);
}

irqreturn_t mbc_interrupt_handler(int irq, void* dev_id)
{
    u32 intr, mask, pending, bits = 0;
    unsigned long flags, cflags;
    int ch, i;

    (void)irq; (void)dev_id;
    mb();
    /* The only writer (one handler at a time); read by anyone. */
    MBC_DEBUG("mbc_irq_count=%d", READ_ONCE(mbc_irq_count));
    WRITE_ONCE(mbc_irq_count, READ_ONCE(mbc_irq_count) + 1);
    intr = mbc_rd32(MBC_FPGA_INTR);
    mask = mbc_rd32(MBC_FPGA_INTR_MASK);
    MBC_TRACE_DBG(MBC_TID(0x98, 0x10, 0x01), "fpga intr:Intr(0x%08x) Intr Mask(0x%08x)", intr, mask);
    pending = intr & mask;
    if (pending == 0) {
        MBC_TRACE_DBG(MBC_TID(0x98, 0x10, 0x02), "Not interrupt of sbc, other gpio interrupt. intr=%08x", intr);
        return IRQ_NONE;
    }

    spin_lock_irqsave(&mbc_rupt_lock, flags);
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        u32 f, e, p;
        if (!(pending & mbc_src_bit(ch)))
            continue;
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], cflags);
        f = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_FACT));
        e = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
        if (f & e & MBC_INT_AS)
            MBC_TRACE(MBC_TID(0x54, 0x01, 0x01), "AS intr: ch=%d Intr(0x%08x) Intr Mask(0x%08x)", (u32)ch, f, e);
        p = f & ~MBC_INT_NEVER_CLOSED;
        mbc_intr_value[ch] = p;
        mbc_intr_value[MBC_CH_MAX + ch] |= p & e;
        bits |= p & e;
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), e & ~p);
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], cflags);
    }

    mbc_gpio_wr8(MBC_GPIO_GPEVST, 0x10);
    for (i = 0; i < 3; i++) {
        if (mbc_gpio_rd8(MBC_GPIO_GPDI) & 0x10)
            break;
        udelay(60);
    }

    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        u32 v = mbc_intr_value[ch] & mbc_intr_value[MBC_CH_MAX + ch];
        if (v & MBC_INT_DMA) {
            spin_lock_irqsave(&mbc_rupt_ch_lock[ch], cflags);
            mbc_intr_value[MBC_CH_MAX + ch] &= ~MBC_INT_DMA;
            spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], cflags);
            MBC_DEBUG("irq data access ch=%d reg_mask=0x%08x", ch, v);
            mbc_dma_schedule(ch);
        }
        if (v & MBC_INT_I2CBLK) {
            spin_lock_irqsave(&mbc_rupt_ch_lock[ch], cflags);
            mbc_intr_value[MBC_CH_MAX + ch] &= ~MBC_INT_I2CBLK;
            spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], cflags);
            MBC_DEBUG("irq i2cblk access ch=%d reg_mask=0x%08x", ch, v);
            mbc_i2cblk_schedule(ch);
        }
    }
    for (i = 0; mbc_tasklet_tbl[i].tasklet; i++) {
        if (mbc_tasklet_tbl[i].mask & bits) {
            MBC_DEBUG("idx=%d reg_mask=0x%08x", i, bits);
            tasklet_schedule(mbc_tasklet_tbl[i].tasklet);
        }
    }
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    return IRQ_HANDLED;
}

/* The two passes of a class tasklet: latch, then close the class on every
 * controller and remember what was closed. */
static void mbc_class_tasklet(u32 cls, u32* int_data, u32* mask_data, u8* interrupt, wait_queue_head_t* queue,
                              int traced)
{
    unsigned long flags;
    int ch, latched = 0;

    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        u32 e;
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        e = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
        mbc_intr_value[MBC_CH_MAX + ch] |= e & cls;
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        spin_lock_irqsave(&mbc_rupt_lock, flags);
        int_data[ch] = mbc_intr_value[ch] & mbc_intr_value[MBC_CH_MAX + ch] & cls;
        if (traced)
            MBC_TRACE(MBC_TID(0x54, 0x02, 0x02),
                      "mbc_as_tasklet(): ch=%d mbc_as_int_data=%08x intr_state=0x%08x intr_mask=0x%08x", (u32)ch,
                      int_data[ch], mbc_intr_value[ch], mbc_intr_value[MBC_CH_MAX + ch]);
        if (int_data[ch])
            latched++;
        spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    }
    if (latched == 0)
        return;
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        u32 e;
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        e = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
        mbc_intr_value[MBC_CH_MAX + ch] |= e & cls;
        mask_data[ch] |= mbc_intr_value[MBC_CH_MAX + ch] & cls;
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), e & ~cls);
        mbc_intr_value[MBC_CH_MAX + ch] &= ~cls;
        if (traced)
            MBC_TRACE(MBC_TID(0x54, 0x02, 0x03), "mbc_as_tasklet(): ch=%d mask:0x%08x=>0x%08x", (u32)ch, e, e & ~cls);
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    }
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    *interrupt |= 1;
    wake_up_interruptible(queue);
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
}

static void mbc_as_tasklet(struct tasklet_struct* t)
{
    (void)t;
    MBC_TRACE(MBC_TID(0x54, 0x02, 0x01), "mbc_as_tasklet(): start. arg:%x", MBC_PTRW(mbc_intr_value));
    mbc_class_tasklet(MBC_INT_AS, mbc_as_int_data, mbc_as_mask_data, &mbc_as_interrupt, &mbc_as_queue, 1);
    MBC_TRACE(MBC_TID(0x54, 0x02, 0xFF), "mbc_as_tasklet(): end. arg:%x", MBC_PTRW(mbc_intr_value));
}

static void mbc_env_tasklet(struct tasklet_struct* t)
{
    (void)t;
    mbc_class_tasklet(MBC_INT_ENV, mbc_env_int_data, mbc_env_mask_data, &mbc_env_interrupt, &mbc_env_queue, 0);
}

/* ---- record conversions ------------------------------------------------- */
int mbc_intr_to_arg(struct mbc_intr* dst, const u32* words)
{
    int i;
    dst->fmt = MBC_BOARD_FMT;
    for (i = 0; i < MBC_NODE_MAX; i++)
        dst->u.quorva.node[i] = words[i];
    for (i = 0; i < MBC_CMUC_MAX; i++)
        dst->u.quorva.cmuc[i] = words[MBC_CH_CMUC0 + i];
    dst->u.quorva.bobc = words[MBC_CH_BOBC];
    return 0;
}

int mbc_intr_from_arg(u32* words, const struct mbc_intr* src, u32 cmd)
{
    int i;
    if (src->fmt != MBC_BOARD_FMT) {
        MBC_TRACE_ERR(MBC_TID(0x48, 0x01, 0xE1), "err: parameter error. fmt value:0x%x cmd:0x%08x pid=%d tid=%d",
                      (u32)src->fmt, cmd, (u32)task_tgid_vnr(current), (u32)mbc_task_pid_vnr());
        return -EINVAL;
    }
    for (i = 0; i < MBC_NODE_MAX; i++)
        words[i] = src->u.quorva.node[i];
    for (i = 0; i < MBC_CMUC_MAX; i++)
        words[MBC_CH_CMUC0 + i] = src->u.quorva.cmuc[i];
    words[MBC_CH_BOBC] = src->u.quorva.bobc;
    return 0;
}

void mbc_board_to_arg(struct mbc_board_arg* dst, const u32* channel)
{
    u32 c = *channel & 0xFF;
    dst->fmt = MBC_BOARD_FMT;
    dst->target = c >= 32 ? 0 : (1u << c);
}

void mbc_board_to_init(struct mbc_board_arg* dst)
{
    dst->fmt = MBC_BOARD_FMT;
    dst->target = 0;
}

int mbc_board_chk_multi_bit(u32 mask, u32* channel, u32 cmd)
{
    u32 b;
    for (b = 0; b < MBC_CH_MAX; b++) {
        if (mask & (1u << b)) {
            if (mask & ~(1u << b))
                break;
            *channel = b;
            return 0;
        }
    }
    MBC_TRACE_ERR(MBC_TID(0x48, 0x02, 0xE1), "err: parameter error. target=0x%08x cmd=0x%08x pid=%d tid=%d", mask, cmd,
                  (u32)task_tgid_vnr(current), (u32)mbc_task_pid_vnr());
    return -EINVAL;
}

int mbc_board_from_arg(u32* channel, const struct mbc_board_arg* src, u32 cmd)
{
    if (src->fmt != MBC_BOARD_FMT) {
        MBC_TRACE_ERR(MBC_TID(0x48, 0x03, 0xE1), "err: parameter error. fmt value:0x%x cmd:0x%08x pid=%d tid=%d",
                      src->fmt, cmd, (u32)task_tgid_vnr(current), (u32)mbc_task_pid_vnr());
        return -EINVAL;
    }
    return mbc_board_chk_multi_bit(src->target, channel, cmd);
}

int mbc_board_chk_fmt(const struct mbc_board_arg* a, u32 cmd)
{
    if (a->fmt != MBC_BOARD_FMT) {
        MBC_TRACE_ERR(MBC_TID(0x48, 0x04, 0xE1), "err: parameter error. fmt value:0x%x cmd=0x%08x pid=%d tid=%d",
                      a->fmt, cmd, (u32)task_tgid_vnr(current), (u32)mbc_task_pid_vnr());
        return -EINVAL;
    }
    if (a->target >= 0x2000000) {
        MBC_TRACE_ERR(MBC_TID(0x48, 0x04, 0xE2), "err: parameter error. ch=0x%08x cmd=0x%08x pid=%d tid=%d",
                      a->target, cmd, (u32)task_tgid_vnr(current), (u32)mbc_task_pid_vnr());
        return -EINVAL;
    }
    return 0;
}

/* ---- requests ----------------------------------------------------------- */
static int mbc_read_fact(unsigned long arg, u32 cls, int traced)
{
    u32 words[MBC_CH_MAX];
    struct mbc_intr rec;
    unsigned long flags;
    int ch;

    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        u32 reg = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_FACT));
        spin_lock_irqsave(&mbc_rupt_lock, flags);
        words[ch] = reg & cls;
        if (traced)
            MBC_TRACE(MBC_TID(0x54, 0x03, 0x01), "mbc_ioctl_read_fact_as(): ch=%d mbc_as_int_data_local=0x%08x intr_reg=0x%08x",
                      (u32)ch, words[ch], reg);
        spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    }
    memset(&rec, 0, sizeof(rec));
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    mbc_intr_to_arg(&rec, words);
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    if (copy_to_user((void __user*)arg, &rec, sizeof(rec))) {
        MBC_TRACE_ERR(MBC_TID(0x54, 0x03, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    return 0;
}

int mbc_ioctl_read_fact_as(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd;
    return mbc_read_fact(arg, MBC_INT_AS, 1);
}

int mbc_ioctl_read_fact_env(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd;
    return mbc_read_fact(arg, MBC_INT_ENV, 0);
}

static int mbc_clear_fact(u8* interrupt, u32* int_data)
{
    unsigned long flags;
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    *interrupt &= ~1;
    memset(int_data, 0, sizeof(u32) * MBC_CH_MAX);
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    return 0;
}

int mbc_ioctl_clear_fact_as(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd; (void)arg;
    return mbc_clear_fact(&mbc_as_interrupt, mbc_as_int_data);
}

int mbc_ioctl_clear_fact_env(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd; (void)arg;
    return mbc_clear_fact(&mbc_env_interrupt, mbc_env_int_data);
}

/* Take-and-reset of the closed-enable words. Done under mbc_rupt_lock, so
 * a word a class tasklet closes at the same moment is either in this read
 * or kept for the next one. (The tasklet updates the words under the
 * channel lock nested inside no other; taking each channel lock here too
 * excludes it.) */
static int mbc_read_mask(unsigned long arg, u32* mask_data)
{
    u32 words[MBC_CH_MAX];
    struct mbc_intr rec;
    unsigned long flags, cflags;
    int ch;

    spin_lock_irqsave(&mbc_rupt_lock, flags);
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], cflags);
        words[ch] = mask_data[ch];
        mask_data[ch] = 0;
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], cflags);
    }
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    memset(&rec, 0, sizeof(rec));
    mbc_intr_to_arg(&rec, words);
    if (copy_to_user((void __user*)arg, &rec, sizeof(rec))) {
        MBC_TRACE_ERR(MBC_TID(0x54, 0x04, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    return 0;
}

int mbc_ioctl_read_as_mask(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd;
    return mbc_read_mask(arg, mbc_as_mask_data);
}

int mbc_ioctl_read_env_mask(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp; (void)cmd;
    return mbc_read_mask(arg, mbc_env_mask_data);
}

static int mbc_andorset_mask(unsigned int cmd, unsigned long arg, u32 cls, u32 and_cmd, int traced)
{
    struct mbc_intr rec;
    u32 words[MBC_CH_MAX];
    unsigned long flags;
    int ch, rc;

    if (copy_from_user(&rec, (void __user*)arg, sizeof(rec))) {
        MBC_TRACE_ERR(MBC_TID(0x54, 0x05, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    rc = mbc_intr_from_arg(words, &rec, cmd);
    if (rc)
        return rc;
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        u32 e, n;
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        e = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
        if (cmd == and_cmd)
            n = e & (words[ch] | ~cls);
        else
            n = e | (words[ch] & cls);
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), n);
        if (n != e && traced)
            MBC_TRACE(MBC_TID(0x54, 0x05, 0x01), "mbc_ioctl_andorset_as_mask(): ch=%d mask:0x%08x=>0x%08x", (u32)ch, e, n);
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    }
    return 0;
}

int mbc_ioctl_andorset_as_mask(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp;
    return mbc_andorset_mask(cmd, arg, MBC_INT_AS, MBC_IOCTL_ANDSET_AS_MASK, 1);
}

int mbc_ioctl_andorset_env_mask(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    (void)ip; (void)fp;
    return mbc_andorset_mask(cmd, arg, MBC_INT_ENV, MBC_IOCTL_ANDSET_ENV_MASK, 0);
}

static __poll_t mbc_class_poll(struct file* fp, poll_table* pt, wait_queue_head_t* queue, u8* interrupt, int as)
{
    unsigned long flags;
    __poll_t mask = 0;

    poll_wait(fp, queue, pt);
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    if (*interrupt & 1) {
        *interrupt &= ~1;
        mask = EPOLLPRI;
    }
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    if (as)
        MBC_TRACE_DBG(MBC_TID(0x97, 0x01, 0x01), "as poll: fp:%p return_code:%d", MBC_PTRW(fp), (u32)mask);
    else
        MBC_TRACE_DBG(MBC_TID(0x97, 0x02, 0x01), "env poll: fp:%p return_code:%d", MBC_PTRW(fp), (u32)mask);
    return mask;
}

__poll_t mbc_as_poll(struct file* fp, poll_table* pt)
{
    return mbc_class_poll(fp, pt, &mbc_as_queue, &mbc_as_interrupt, 1);
}

__poll_t mbc_env_poll(struct file* fp, poll_table* pt)
{
    return mbc_class_poll(fp, pt, &mbc_env_queue, &mbc_env_interrupt, 0);
}
