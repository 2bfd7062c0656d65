/*
 * Board controller driver: I2C-block transfer channels. A node or CMU
 * controller runs a command list on its I2C buses and returns what the list
 * read. Channels, elements, allocation and release are the DMA transfers'.
 */
#include "mbc_drv.h"

static void mbc_i2cblk_get_error_info(struct mbc_priv* e, u8 status)
{
    struct mbc_dmareq* req = &e->req;
    u32 ch = req->target_ch, cs, w[16];
    u16 is;
    int i;

    if (ch >= MBC_CH_BOBC) {
        MBC_TRACE_ERR(MBC_TID(0x53, 0x01, 0xE1), "err: invalid ch=%d", ch);
        return;
    }
    cs = mbc_rd32(mbc_ch_reg(ch, MBC_REG_I2CBLK_CMD_STAT));
    MBC_TRACE_ERR(MBC_TID(0x53, 0x01, 0xE2), "SBC transfer task: ch#%d I2C BLK Cmd Stat(0x%08x) pid=%d tid=%d", ch, cs,
                  req->pid, req->tid_user);
    is = mbc_rd16(mbc_ch_reg(ch, MBC_REG_I2C_STAT));
    MBC_TRACE_ERR(MBC_TID(0x53, 0x01, 0xE3), "SBC transfer task: ch#%d I2C Status Reg: %04x", ch, (u32)is);
    for (i = 0; i < 16; i++)
        w[i] = mbc_rd32(mbc_ch_reg(ch, MBC_REG_I2CBLK_ERR + 4 * i));
    MBC_TRACE_ERR(MBC_TID(0x53, 0x01, 0xE4),
                  "SBC transfer task: ch#%d I2C BLK Err Stat(cmd_no=0x%04x cmd_list_buffer_rp=0x%04x read_data_buffer_wp=0x%04x status=0x%04x)",
                  ch, w[0] & 0xFFFF, w[0] >> 16, w[1] & 0xFFFF, w[1] >> 16);
    MBC_TRACE_ERR(MBC_TID(0x53, 0x01, 0xE5), "SBC transfer task: ch#%d I2C BLK Err Stat(cmd_list_detail=0x%08x 0x%08x i2c_status=0x%04x)",
                  ch, w[2], w[3], w[4] & 0xFFFF);
    if (req->direction == MBC_DIR_INTERNAL)
        return;
    e->err.channel = (u8)ch;
    e->err.i2cblk_cmd_status = cs;
    e->err.i2cblk_int_status = status;
    memcpy(e->err.i2cblk_err, w, sizeof(w));
}

void mbc_i2cblk_tasklet(int ch)
{
    unsigned long flags;
    struct mbc_dmareq* req;
    u8 st, mk, f;
    u32 e;

    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
    if (ch >= MBC_CH_BOBC) {
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        MBC_TRACE_ERR(MBC_TID(0x53, 0x02, 0xE1), "err: invalid ch=%d", (u32)ch);
        return;
    }
    req = mbc_dma_ch_info[ch].req;
    if (req == NULL) {
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        MBC_TRACE_ERR(MBC_TID(0x53, 0x02, 0xE2), "err: ch=%d dma request is not exist", (u32)ch);
        return;
    }
    st = mbc_rd8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_STAT));
    mk = mbc_rd8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_MASK));
    MBC_TRACE(MBC_TID(0x53, 0x02, 0x01), "I2C BLK access task:   ch#%d Intr(0x%02x) Intr Mask(0x%02x)", (u32)ch,
              (u32)st, (u32)mk);
    f = st & mk;
    if (f & 0x80) {
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_STAT), f);
        mbc_dma_interrupt[ch] = 1;
    } else if (f & 0x40) {
        mbc_i2cblk_get_error_info(req->priv, f);
        req->priv->err_flag = 1;
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_STAT), f);
        mbc_dma_interrupt[ch] = 2;
    }
    e = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
    mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), e | MBC_INT_I2CBLK);
    if (f)
        wake_up_interruptible(&req->sync_mutex);
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
}

static int mbc_i2cblk_exec_intr(struct mbc_dmareq* req, struct mbc_priv* e, long w)
{
    u32 ch = req->granted_ch;
    unsigned long flags;
    u8 s;

    if (ch >= MBC_CH_MAX)
        return -EINVAL;
    s = mbc_dma_intr_take(ch);
    if (s == 2) {
        mbc_ch_state_set(ch, MBC_ST_FAIL);
        return -EIO;
    }
    if (s == 0 && (w == 0 || signal_pending(current))) {
        u32 f, en, cs;
        u8 st;
        if (!mbc_i2cblk_miss_detect[ch]) {
            mbc_i2cblk_miss_detect[ch] = 1;
            spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
            f = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_FACT));
            en = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
            spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
            if ((f & MBC_INT_I2CBLK) && !(en & MBC_INT_I2CBLK)) {
                MBC_TRACE_ERR(MBC_TID(0x53, 0x03, 0xE1),
                              "err: i2cblk timeout miss-detect error! ch=%d timeout=%d INT_STAT/MASK=%08x/%08x", ch, (u32)w,
                              f, en);
                printk(KERN_WARNING "0x53002211 err: i2cblk timeout miss-detect error! ch=%d timeout=%d INT_STAT/MASK=%08x/%08x\n",
                       ch, (int)w, f, en);
                return (int)(ch | 0x1000);
            }
        }
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        req->end_code = MBC_END_FORCED;
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        MBC_TRACE_ERR(MBC_TID(0x53, 0x03, 0xE2), "err: i2cblk error! ch=%d timeout=%d detail=%08x %08x", ch, (u32)w,
                      req->detail0, req->detail1);
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        en = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
        st = mbc_rd8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_STAT));
        if (w == 0) {
            cs = mbc_rd32(mbc_ch_reg(ch, MBC_REG_I2CBLK_CMD_STAT));
            MBC_TRACE_ERR(MBC_TID(0x53, 0x03, 0xE3), "err: i2cblk timeout! ch=%d GPIO_GPDI=%02x GPIO_GPEVST=%02x", ch,
                          (u32)mbc_gpio_rd8(MBC_GPIO_GPDI), (u32)mbc_gpio_rd8(MBC_GPIO_GPEVST));
            MBC_TRACE_ERR(MBC_TID(0x53, 0x03, 0xE4),
                          "err: i2cblk timeout! ch=%d FPGA_INT/MASK=%08x/%08x INT_STAT/MASK=%08x/%08x I2CBLK_INT=%02x I2CBLK_CMD_STAT=%08x",
                          ch, mbc_rd32(MBC_FPGA_INTR), mbc_rd32(MBC_FPGA_INTR_MASK),
                          mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_FACT)), en, (u32)st, cs);
            e->err.timeout = 1;
            e->err.i2cblk_int_status = st;
            e->err.i2cblk_cmd_status = cs;
            e->err.channel = (u8)ch;
        }
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), en & ~MBC_INT_I2CBLK);
        mbc_i2cblk_get_error_info(e, st);
        if (w == 0)
            e->err.timeout = 1;
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_STAT), st);
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), en | MBC_INT_I2CBLK);
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        mbc_ch_state_set(ch, MBC_ST_FAIL);
        e->err_flag = 1;
        e->err.forced_ch = (u8)ch;
        return -EIO;
    }
    mbc_ch_state_set(ch, MBC_ST_END);
    if (mbc_i2cblk_miss_detect[ch]) {
        MBC_TRACE_ERR(MBC_TID(0x53, 0x03, 0xE5), "err: i2cblk timeout miss-detect retry rescue ok! ch=%d timeout=%d", ch,
                      (u32)w);
        printk(KERN_WARNING "0x5300221f err: i2cblk timeout miss-detect retry  rescue ok! ch=%d timeout=%d\n", ch, (int)w);
    }
    return 0;
}

int mbc_i2cblk_exec(struct mbc_dmareq* req)
{
    int internal = (req->direction & 0xF0) != 0;
    struct mbc_dma_ch_info* ci;
    unsigned long flags;
    u32 ch, n, i;
    int rc;

    if (internal) {
        ch = req->target_ch;
        mbc_ch_take_internal(req, 0);
    } else {
        rc = mbc_dma_alloc_ch(req, &ch);
        if (rc)
            return rc;
    }
    if (ch > 23) {
        MBC_TRACE_ERR(MBC_TID(0x53, 0x04, 0xE1), "err: invalid ch=%d", ch);
        if (!internal)
            mbc_dma_rels_ch(ch);
        return -EINVAL;
    }
    ci = &mbc_dma_ch_info[ch];
    if (req->cmdlist_size) {
        n = (req->cmdlist_size + 3) & ~3u;
        memset(ci->buf, 0, n);
        if (copy_from_user(ci->buf, req->cmdlist, req->cmdlist_size)) {
            MBC_TRACE_ERR(MBC_TID(0x53, 0x04, 0xE2), "err: Bad address. arg:%x", MBC_PTRW(req->cmdlist));
            if (!internal)
                mbc_dma_rels_ch(ch);
            return -EFAULT;
        }
        for (i = 0; i < n; i += 4) {
            u32 v;
            memcpy(&v, ci->buf + i, 4);
            mbc_wr32(mbc_ch_reg(ch, MBC_REG_I2CBLK_CMDLIST + i), v);
        }
    }
    mbc_ch_state_set(ch, MBC_ST_RUN);
    ci->start = jiffies;
    mbc_dma_intr_clear(ch);
    if (internal)
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_I2CBLK_CANCEL), 0x02);
    else
        mbc_wr16(mbc_ch_reg(ch, MBC_REG_I2CBLK_CTRL), 0x8083);

    mbc_i2cblk_miss_detect[ch] = 0;
    for (;;) {
        long w = wait_event_interruptible_timeout(req->sync_mutex, mbc_dma_intr_state(ch) != 0,
                                                  msecs_to_jiffies(req->timeout));
        rc = mbc_i2cblk_exec_intr(req, req->priv, w);
        if (rc < 0)
            return rc;
        if (rc == 0)
            break;
        MBC_TRACE_ERR(MBC_TID(0x53, 0x04, 0xE3), "err: i2cblk timeout miss-detect retry! ch=%d", ch);
        printk(KERN_WARNING "0x53002311 err: i2cblk timeout miss-detect retry! ch=%d\n", ch);
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        {
            u32 f = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_FACT));
            u32 en = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
            if ((f & MBC_INT_I2CBLK) && !(en & MBC_INT_I2CBLK)) {
                en |= MBC_INT_I2CBLK;
                mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), en);
                MBC_TRACE_ERR(MBC_TID(0x53, 0x04, 0xE4),
                              "err: i2cblk timeout miss-detect retry done! ch=%d timeout=%d INT_STAT/MASK=%08x/%08x", ch,
                              (u32)msecs_to_jiffies(req->timeout), f, en);
                printk(KERN_WARNING "0x53002312 err: i2cblk timeout miss-detect retry done! ch=%d timeout=%d INT_STAT/MASK=%08x/%08x\n",
                       ch, (int)msecs_to_jiffies(req->timeout), f, en);
            }
        }
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    }
    if (req->rdbuff_size) {
        n = (req->rdbuff_size + 3) & ~3u;
        memset(ci->buf, 0, n);
        for (i = 0; i < n; i += 4) {
            u32 v = mbc_rd32(mbc_ch_reg(ch, MBC_REG_I2CBLK_RDATA + i));
            memcpy(ci->buf + i, &v, 4);
        }
        if (copy_to_user(req->rdbuff, ci->buf, req->rdbuff_size)) {
            mbc_dma_rels_ch(ch);
            MBC_TRACE_ERR(MBC_TID(0x53, 0x04, 0xE5), "err: Bad address. arg:%x pid=%d tid=%d", MBC_PTRW(req->rdbuff),
                          req->pid, req->tid_user);
            return -EFAULT;
        }
    }
    if (!internal)
        mbc_dma_rels_ch(ch);
    return 0;
}

int mbc_ioctl_i2cblk_access(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    struct mbc_i2cblk_req rec;
    struct mbc_priv* e;
    struct mbc_dmareq* req;
    u32 ch, tid;
    int rc;

    if (copy_from_user(&rec, (void __user*)arg, sizeof(rec))) {
        MBC_TRACE_ERR(MBC_TID(0x53, 0x05, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    if ((s32)rec.cmdlist_size < 1 || rec.cmdlist_size > MBC_I2CBLK_LIST_MAX) {
        MBC_TRACE_ERR(MBC_TID(0x53, 0x05, 0xE2), "err: parameter error. cmdlist.size=%x. pid=%d tid=%d",
                      rec.cmdlist_size, rec.pid, rec.tid);
        return -EINVAL;
    }
    if (rec.rdbuff_size > MBC_I2CBLK_READ_MAX) {
        MBC_TRACE_ERR(MBC_TID(0x53, 0x05, 0xE3), "err: parameter error. rdbuff.size=%x. pid=%d tid=%d", rec.rdbuff_size,
                      rec.pid, rec.tid);
        return -EINVAL;
    }
    rc = mbc_board_from_arg(&ch, &rec.target.arg, cmd);
    if (rc)
        return rc;
    if (!mbc_busy_take(ch)) {
        MBC_TRACE_ERR(MBC_TID(0x53, 0x05, 0xE4), "err_sbc_io_sngl: busy ch value=%d bit=0x%08x", ch, mbc_busy_bits());
        return -EIO;
    }
    rc = mbc_prepare_private_data(fp, cmd, ch, &e, &tid);
    if (rc) {
        mbc_busy_drop(ch);
        return rc;
    }
    req = &e->req;
    mbc_dma_request_set(e, req, fp, ip, tid, NULL, 0, rec.timeout);
    req->pid = rec.pid;
    req->tid_user = rec.tid;
    req->cmdlist = rec.cmdlist;
    req->cmdlist_size = rec.cmdlist_size;
    req->rdbuff = rec.rdbuff;
    req->rdbuff_size = rec.rdbuff_size;
    req->type = MBC_TYPE_I2CBLK;
    req->direction = 0;
    req->target_ch = ch;
    rc = mbc_i2cblk_exec(req);
    if (rc != -EIO) {
        mbc_release_held(req);
        mbc_put_used_private_data(e, fp);
    }
    mbc_busy_drop(ch);
    return rc;
}
