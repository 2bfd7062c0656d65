/*
 * Board controller driver: error reporting of failed transfers
 * (READ_ERROR), the controller cancel operations and the purge of a
 * closing file's transfers.
 */
#include "mbc_drv.h"

/* The cancel runs as the failed request itself, on the channel it still
 * holds: the request is turned into the internal one under the channel's
 * interrupt lock, which its tasklets read it under. Its file, inode and
 * wait queues stay as they are (fp owns it; nobody sleeps on the queues
 * but the caller, and a late tasklet may be waking them). */
int mbc_dma_cancel(struct inode* ip, struct file* fp, struct mbc_dmareq* req)
{
    unsigned long flags;
    u32 ch = req->target_ch;
    (void)ip; (void)fp;
    if (ch >= MBC_CH_MAX)
        return -EINVAL;
    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
    req->type = MBC_TYPE_DMA;
    req->direction = MBC_DIR_INTERNAL | MBC_DIR_WRITE;
    req->detail0 = 0xFF000000;
    req->detail1 = 0;
    req->data = NULL;
    req->length = 0;
    req->timeout = 1000;
    req->granted = 0;
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    return mbc_dma_exec(req);
}

int mbc_i2cblk_cancel(struct inode* ip, struct file* fp, struct mbc_dmareq* req)
{
    unsigned long flags;
    u32 ch = req->target_ch;
    (void)ip; (void)fp;
    if (ch >= MBC_CH_MAX)
        return -EINVAL;
    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
    req->direction = MBC_DIR_INTERNAL;
    req->type = MBC_TYPE_I2CBLK;
    req->granted = 0;
    req->cmdlist_size = 0;
    req->rdbuff_size = 0;
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    return mbc_i2cblk_exec(req);
}

int mbc_ioctl_read_error(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    static const u32 bits[6] = { 0x8000, 0x4000, 0x2000, 0x0004, 0x0002, 0x0001 };
    struct mbc_error_info rec;
    struct mbc_err_detail d;
    struct mbc_dmareq* req;
    struct mbc_priv* e;
    struct file* owner;
    unsigned long flags;
    u32 ch, dch, state;
    int rc, i, found;

    (void)cmd;
    if (copy_from_user(&rec, (void __user*)arg, sizeof(rec))) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x10, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    ch = rec.channel;
    if (ch >= MBC_CH_MAX) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x10, 0xE2), "err: parameter error. read error channel value:0x%x.", ch);
        return -EINVAL;
    }
    /* The failed transfer belongs to the file that ran it: only that file
     * takes its error and frees its element back into its own pool. */
    found = mbc_dma_failed_req(ch, fp, &req, &state, &owner);
    if (found == -1) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x10, 0xE3), "err: ch#%d not error status. transfer_stat:%d", ch, state);
        return -1;
    }
    if (found == -2) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x10, 0xE4), "err: ch#%d error of another file. fp:%x owner:%x", ch, MBC_PTRW(fp),
                      MBC_PTRW(owner));
        return -1;
    }
    e = req->priv;
    MBC_TRACE_DBG(MBC_TID(0x51, 0x10, 0x01), "read error: pid:%d fp:%x ip:%x ch:%d dmareq_p:%x mbc_priv:%x", req->pid,
                  MBC_PTRW(fp), MBC_PTRW(ip), req->granted_ch, MBC_PTRW(req), MBC_PTRW(e));
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    MBC_DEBUG("type=%x dma_fail_flag=%x", req->type, e->err_flag);
    if (e->err_flag == 0) {
        spin_unlock_irqrestore(&mbc_rupt_lock, flags);
        return 0;
    }
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
    d = e->err;

    if (req->type == MBC_TYPE_DMA)
        rc = mbc_dma_cancel(ip, fp, req);
    else
        rc = mbc_i2cblk_cancel(ip, fp, req);
    if (rc == -ERESTARTSYS || rc == -EINVAL) {
        mbc_dma_rels_ch(ch);
        mbc_put_used_private_data(e, fp);
        return rc;
    }
    if (copy_from_user(&rec, (void __user*)arg, sizeof(rec))) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x10, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    rec.channel = d.channel;
    rec.io_err_status = (u16)d.err_status;
    MBC_TRACE_ERR(MBC_TID(0x51, 0x10, 0xE5), "err: IO Access Error Status Register:%04x", d.err_status & 0xFFFF);
    rec.forced_ch = d.forced_ch;
    rec.dma_int_status = d.dma_int_status;
    rec.rsv6 = d.rsv6;
    rec.i2cblk_int_status = d.i2cblk_int_status;
    rec.i2c_status_hi = d.i2c_status_hi;
    rec.i2c_status_lo = d.i2c_status_lo;
    rec.timeout = d.timeout;
    rec.rsv11 = d.rsv11;
    dch = d.channel;
    for (i = 0; i < 6; i++) {
        if (d.err_status & bits[i])
            mbc_board_to_arg(&rec.err_target[i].arg, &dch);
        else
            mbc_board_to_init(&rec.err_target[i].arg);
    }
    rec.i2cblk_cmd_status = d.i2cblk_cmd_status;
    memcpy(rec.i2cblk_err, d.i2cblk_err, sizeof(rec.i2cblk_err));
    if (d.i2cblk_int_status) {
        MBC_DEBUG("i2cblk_status=0x%08x", rec.i2cblk_cmd_status);
        MBC_DEBUG("i2cblk_error.{command_no=0x%04x, status=0x%04x}", rec.i2cblk_err[0] & 0xFFFF,
                  rec.i2cblk_err[1] >> 16);
        MBC_DEBUG("i2cblk_error.cmd_list = 0x%08x 0x%08x", rec.i2cblk_err[2], rec.i2cblk_err[3]);
    }
    if (copy_to_user((void __user*)arg, &rec, sizeof(rec))) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x10, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    mbc_dma_rels_ch(ch);
    mbc_put_used_private_data(e, fp);
    return 0;
}

void mbc_dma_purge_ch(struct inode* ip, struct file* fp)
{
    unsigned long flags;
    int ch;

    (void)ip;
    /* Waiters of this file leave the wait lists. (Close runs after every
     * request of the file has returned, so normally there are none.) */
    mbc_dma_purge_waiters(fp);
    spin_lock_irqsave(&mbc_rupt_lock, flags);
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        struct mbc_dmareq* req;
        unsigned long cflags;
        int rc = 0, n;
        u32 en;

        if (!mbc_ch_holder(ch, &req))
            continue;
        if (req == NULL) {
            MBC_TRACE_ERR(MBC_TID(0x52, 0x10, 0xE1), "err: ch=%d dma request is not exist", (u32)ch);
            mbc_dma_rels_ch(ch);
            continue;
        }
        if (req->fp != fp)
            continue;
        req->end_code = MBC_END_FORCED;
        if (req->type == MBC_TYPE_DMA)
            mbc_dma_halt_io(req->priv, ch);
        spin_unlock_irqrestore(&mbc_rupt_lock, flags);
        mdelay(1);
        if (req->type == MBC_TYPE_DMA)
            rc = mbc_dma_cancel(file_inode(fp), fp, req);
        else
            rc = mbc_i2cblk_cancel(file_inode(fp), fp, req);
        if (rc == 0) {
            u8 s = 0;
            for (n = 0; n < 500 && (s = mbc_dma_intr_state(ch)) == 0; n++)
                mdelay(2);
            if (s == 2) {
                rc = -EIO;
            } else if (s == 0) {
                mbc_dma_halt_io(req->priv, ch);
                rc = -EIO;
            }
        }
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], cflags);
        en = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), en & ~(MBC_INT_DMA | MBC_INT_I2CBLK));
        if (req->type == MBC_TYPE_DMA)
            mbc_wr8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT), 0xA3);
        else
            mbc_wr8(mbc_ch_reg(ch, MBC_REG_I2CBLK_INT_STAT), 0xC0);
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), en | MBC_INT_DMA | MBC_INT_I2CBLK);
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], cflags);
        if (rc < 0)
            MBC_TRACE_ERR(MBC_TID(0x52, 0x10, 0xE2), "ch purge: Force Cancel. DMA%d fp=%x rc=%d", (u32)ch, MBC_PTRW(fp),
                          (u32)rc);
        mbc_dma_rels_ch(ch);
        spin_lock_irqsave(&mbc_rupt_lock, flags);
    }
    spin_unlock_irqrestore(&mbc_rupt_lock, flags);
}
