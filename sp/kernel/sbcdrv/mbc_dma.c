/*
 * Board controller driver: DMA transfer channels. The per-open element
 * pool, the channel table with allocation, wait lists and release, the DMA
 * request and its wait with miss-detect recovery, and the per-channel DMA
 * tasklets that move the data blocks.
 */
#include "mbc_drv.h"

struct mbc_dma_ch_info mbc_dma_ch_info[MBC_CH_MAX];
u8 mbc_dma_interrupt[MBC_CH_MAX];
u8 mbc_dma_busy[MBC_CH_MAX];
u32 mbc_dma_ch_use;
static int mbc_dma_miss_detect[MBC_CH_MAX];
int mbc_i2cblk_miss_detect[MBC_CH_MAX];
static spinlock_t mbc_ch_res_lock[MBC_CH_MAX];
static spinlock_t mbc_ch_use_lock;
static spinlock_t mbc_busy_lock;
static spinlock_t mbc_count_lock;
static struct list_head mbc_ch_wait_list[MBC_CH_MAX];

/*
 * Locks of a channel, always taken in this order:
 *   mbc_rupt_lock        the interrupt handler's (all channels)
 *   mbc_ch_res_lock[ch]  the channel's table entry: who holds it
 *                        (mbc_dma_ch_use, req, state) and its wait list
 *   mbc_rupt_ch_lock[ch] the channel's interrupt registers, its tasklets'
 *                        data moves (buf, pos, remain) and the completion
 *                        flag mbc_dma_interrupt[ch]
 *   mbc_ch_use_lock, mbc_busy_lock, mbc_count_lock (leaves; the word of
 *                        channels in use is shared by all channels)
 * The entry's request and data window are written with both channel locks
 * held, so the tasklets (channel interrupt lock) and the release and error
 * paths (resource lock) each read them under their own. The completion
 * flag is set by a tasklet and read by the waiting request, both under the
 * channel interrupt lock, which also orders the tasklet's data moves before
 * the waiter's copy to user memory.
 */

static void mbc_dma_tasklet(int ch);
void mbc_i2cblk_tasklet(int ch);

/* The 25 DMA and 25 I2C-block tasklets, one per channel. */
#define MBC_TASKLET_FN(kind, name, ch) \
    static void mbc_##kind##_##name##_tasklet(struct tasklet_struct* t) { (void)t; mbc_##kind##_tasklet(ch); }
#define MBC_TASKLET_FAMILY(kind)                                                                           \
    MBC_TASKLET_FN(kind, node0, 0) MBC_TASKLET_FN(kind, node1, 1) MBC_TASKLET_FN(kind, node2, 2)             \
    MBC_TASKLET_FN(kind, node3, 3) MBC_TASKLET_FN(kind, node4, 4) MBC_TASKLET_FN(kind, node5, 5)             \
    MBC_TASKLET_FN(kind, node6, 6) MBC_TASKLET_FN(kind, node7, 7) MBC_TASKLET_FN(kind, node8, 8)             \
    MBC_TASKLET_FN(kind, node9, 9) MBC_TASKLET_FN(kind, node10, 10) MBC_TASKLET_FN(kind, node11, 11)         \
    MBC_TASKLET_FN(kind, node12, 12) MBC_TASKLET_FN(kind, node13, 13) MBC_TASKLET_FN(kind, node14, 14)       \
    MBC_TASKLET_FN(kind, node15, 15) MBC_TASKLET_FN(kind, cmuc0, 16) MBC_TASKLET_FN(kind, cmuc1, 17)         \
    MBC_TASKLET_FN(kind, cmuc2, 18) MBC_TASKLET_FN(kind, cmuc3, 19) MBC_TASKLET_FN(kind, cmuc4, 20)          \
    MBC_TASKLET_FN(kind, cmuc5, 21) MBC_TASKLET_FN(kind, cmuc6, 22) MBC_TASKLET_FN(kind, cmuc7, 23)          \
    MBC_TASKLET_FN(kind, bobc, 24)
#define MBC_TASKLET_ENTRY(kind, name) { NULL, mbc_##kind##_##name##_tasklet, 0 }
#define MBC_TASKLET_TABLE(kind)                                                                            \
    MBC_TASKLET_ENTRY(kind, node0), MBC_TASKLET_ENTRY(kind, node1), MBC_TASKLET_ENTRY(kind, node2),        \
    MBC_TASKLET_ENTRY(kind, node3), MBC_TASKLET_ENTRY(kind, node4), MBC_TASKLET_ENTRY(kind, node5),        \
    MBC_TASKLET_ENTRY(kind, node6), MBC_TASKLET_ENTRY(kind, node7), MBC_TASKLET_ENTRY(kind, node8),        \
    MBC_TASKLET_ENTRY(kind, node9), MBC_TASKLET_ENTRY(kind, node10), MBC_TASKLET_ENTRY(kind, node11),      \
    MBC_TASKLET_ENTRY(kind, node12), MBC_TASKLET_ENTRY(kind, node13), MBC_TASKLET_ENTRY(kind, node14),     \
    MBC_TASKLET_ENTRY(kind, node15), MBC_TASKLET_ENTRY(kind, cmuc0), MBC_TASKLET_ENTRY(kind, cmuc1),       \
    MBC_TASKLET_ENTRY(kind, cmuc2), MBC_TASKLET_ENTRY(kind, cmuc3), MBC_TASKLET_ENTRY(kind, cmuc4),        \
    MBC_TASKLET_ENTRY(kind, cmuc5), MBC_TASKLET_ENTRY(kind, cmuc6), MBC_TASKLET_ENTRY(kind, cmuc7),        \
    MBC_TASKLET_ENTRY(kind, bobc)

MBC_TASKLET_FAMILY(dma)
MBC_TASKLET_FAMILY(i2cblk)

struct mbc_ch_tasklet {
    struct tasklet_struct* tasklet;
    void (*func)(struct tasklet_struct*);
    u32 mask;
};
static struct tasklet_struct mbc_dma_tasklet_queue[MBC_CH_MAX];
static struct tasklet_struct mbc_i2cblk_tasklet_queue[MBC_CH_MAX];
static struct mbc_ch_tasklet mbc_dma_tasklet_tbl[MBC_CH_MAX + 1] = { MBC_TASKLET_TABLE(dma), { NULL, NULL, 0 } };
static struct mbc_ch_tasklet mbc_i2cblk_tasklet_tbl[MBC_CH_MAX + 1] = { MBC_TASKLET_TABLE(i2cblk), { NULL, NULL, 0 } };

void mbc_dma_init(void)
{
    int ch;
    memset(mbc_dma_ch_info, 0, sizeof(mbc_dma_ch_info));
    memset(mbc_dma_interrupt, 0, sizeof(mbc_dma_interrupt));
    memset(mbc_dma_busy, 0, sizeof(mbc_dma_busy));
    memset(mbc_dma_miss_detect, 0, sizeof(mbc_dma_miss_detect));
    memset(mbc_i2cblk_miss_detect, 0, sizeof(mbc_i2cblk_miss_detect));
    mbc_dma_ch_use = 0;
    WRITE_ONCE(mbc_dma_stop_flag, 0);
    sema_init(&mbc_dma_stop_mutex, 1);
    spin_lock_init(&mbc_ch_use_lock);
    spin_lock_init(&mbc_busy_lock);
    spin_lock_init(&mbc_count_lock);
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        spin_lock_init(&mbc_ch_res_lock[ch]);
        INIT_LIST_HEAD(&mbc_ch_wait_list[ch]);
        mbc_dma_tasklet_tbl[ch].tasklet = &mbc_dma_tasklet_queue[ch];
        mbc_dma_tasklet_tbl[ch].mask = MBC_INT_DMA;
        tasklet_setup(&mbc_dma_tasklet_queue[ch], mbc_dma_tasklet_tbl[ch].func);
        mbc_i2cblk_tasklet_tbl[ch].tasklet = &mbc_i2cblk_tasklet_queue[ch];
        mbc_i2cblk_tasklet_tbl[ch].mask = MBC_INT_I2CBLK;
        tasklet_setup(&mbc_i2cblk_tasklet_queue[ch], mbc_i2cblk_tasklet_tbl[ch].func);
    }
}

void mbc_dma_tasklets_kill(void)
{
    int ch;
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        tasklet_kill(&mbc_dma_tasklet_queue[ch]);
        tasklet_kill(&mbc_i2cblk_tasklet_queue[ch]);
    }
}

void mbc_dma_schedule(int ch) { tasklet_schedule(mbc_dma_tasklet_tbl[ch].tasklet); }
void mbc_i2cblk_schedule(int ch) { tasklet_schedule(mbc_i2cblk_tasklet_tbl[ch].tasklet); }

/* The statistics (module parameters, read without a lock). */
static void mbc_count_locked(int* counter, int add)
{
    int v = READ_ONCE(*counter);
    WRITE_ONCE(*counter, v >= 0x7FFFFFFF ? 0 : v + add);
}

static void mbc_count(int* counter, int add)
{
    unsigned long flags;
    spin_lock_irqsave(&mbc_count_lock, flags);
    mbc_count_locked(counter, add);
    spin_unlock_irqrestore(&mbc_count_lock, flags);
}

/* One more request of `length` bytes: the request count wraps at 2^31 - 1
 * to 0, the byte count to what passes it. */
static void mbc_count_request(u32 length)
{
    unsigned long flags;
    u32 bytes;
    spin_lock_irqsave(&mbc_count_lock, flags);
    mbc_count_locked(&mbc_dma_req_cnt, 1);
    bytes = (u32)READ_ONCE(mbc_dma_datalen_cnt) + length;
    WRITE_ONCE(mbc_dma_datalen_cnt, (int)(bytes > 0x7FFFFFFEu ? bytes - 0x7FFFFFFFu : bytes));
    spin_unlock_irqrestore(&mbc_count_lock, flags);
}

/* ---- completion flag: 0 running, 1 ended, 2 failed ----------------------- */
u8 mbc_dma_intr_state(u32 ch)
{
    unsigned long flags;
    u8 s;
    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
    s = mbc_dma_interrupt[ch];
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    return s;
}

/* The flag, reset to 0 when it was set: the end is taken once. */
u8 mbc_dma_intr_take(u32 ch)
{
    unsigned long flags;
    u8 s;
    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
    s = mbc_dma_interrupt[ch];
    mbc_dma_interrupt[ch] = 0;
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    return s;
}

void mbc_dma_intr_clear(u32 ch)
{
    (void)mbc_dma_intr_take(ch);
}

/* ---- busy bytes: one user transfer per channel --------------------------- */
int mbc_busy_take(u32 ch)
{
    unsigned long flags;
    int taken = 0;
    spin_lock_irqsave(&mbc_busy_lock, flags);
    if (!mbc_dma_busy[ch]) {
        mbc_dma_busy[ch] = 1;
        taken = 1;
    }
    spin_unlock_irqrestore(&mbc_busy_lock, flags);
    return taken;
}

void mbc_busy_drop(u32 ch)
{
    unsigned long flags;
    spin_lock_irqsave(&mbc_busy_lock, flags);
    mbc_dma_busy[ch] = 0;
    spin_unlock_irqrestore(&mbc_busy_lock, flags);
}

u32 mbc_busy_bits(void)
{
    unsigned long flags;
    u32 bits = 0;
    int ch;
    spin_lock_irqsave(&mbc_busy_lock, flags);
    for (ch = 0; ch < MBC_CH_MAX; ch++)
        if (mbc_dma_busy[ch])
            bits |= 1u << ch;
    spin_unlock_irqrestore(&mbc_busy_lock, flags);
    return bits;
}

/* ---- element pool ------------------------------------------------------- */
static struct mbc_priv* mbc_new_elem(void)
{
    struct mbc_priv* e = NULL;
    int i;
    for (i = 0; i < MBC_ALLOC_TRIES && e == NULL; i++) {
        e = kmalloc(sizeof(*e), GFP_ATOMIC);
        if (e == NULL)
            msleep(1);
    }
    if (e == NULL) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x01, 0xE1), "err: kmalloc fail. size=%d", (u32)sizeof(*e));
        panic("kmalloc error. (size=0x%08x)", (u32)sizeof(*e));
    }
    memset(e, 0, sizeof(*e));
    e->err.channel = 0xFF;
    e->req.granted_ch = 255;
    INIT_LIST_HEAD(&e->list);
    return e;
}

int mbc_alloc_private_data(struct file* fp, int count)
{
    struct mbc_open_data* od = fp->private_data;
    unsigned long flags;
    int i;
    for (i = 0; i < count; i++) {
        struct mbc_priv* e = mbc_new_elem();
        spin_lock_irqsave(&od->lock, flags);
        list_add(&e->list, &od->free);
        spin_unlock_irqrestore(&od->lock, flags);
    }
    return 0;
}

void mbc_free_private_data(struct file* fp)
{
    struct mbc_open_data* od = fp->private_data;
    struct list_head *pos, *n;
    if (od == NULL)
        return;
    list_for_each_safe(pos, n, &od->used) {
        list_del(pos);
        kfree(list_entry(pos, struct mbc_priv, list));
    }
    list_for_each_safe(pos, n, &od->free) {
        list_del(pos);
        kfree(list_entry(pos, struct mbc_priv, list));
    }
}

int mbc_prepare_private_data(struct file* fp, u32 cmd, u32 ch, struct mbc_priv** elem, u32* tid)
{
    struct mbc_open_data* od = fp->private_data;
    struct mbc_dmareq* cur;
    struct mbc_priv* e;
    unsigned long flags;
    int t = mbc_task_pid_vnr();
    int remain = 0;

    if (t == 0) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x02, 0xE1), "err: thread id get failed. thread id:%d(cmd=%08x)", (u32)t, cmd);
        return -EFAULT;
    }
    *tid = (u32)t;
    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    cur = mbc_dma_ch_info[ch].req;
    if (cur && cur->priv && cur->tid == (u32)t) {
        remain = 1;
        if (cur->priv->err_flag == 1)
            MBC_TRACE_ERR(MBC_TID(0x51, 0x02, 0xE2),
                          "err: ch#%d remain EIO oper=%08x Detail(%08x %08x) target=%08x size=%08x pid=%d tid=%d", ch,
                          cur->direction, cur->detail0, cur->detail1, cur->target_ch, cur->length, cur->pid,
                          cur->tid_user);
    }
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
    if (remain)
        return -EIO;

    spin_lock_irqsave(&od->lock, flags);
    if (list_empty(&od->free)) {
        spin_unlock_irqrestore(&od->lock, flags);
        e = mbc_new_elem();
        mbc_count(&mbc_private_data_cnt, 1);
        MBC_TRACE(MBC_TID(0x51, 0x02, 0x01), "alloc: private data reallocated. count:%d", (u32)mbc_private_data_cnt);
        spin_lock_irqsave(&od->lock, flags);
        list_add(&e->list, &od->free);
    }
    e = list_first_entry(&od->free, struct mbc_priv, list);
    memset(&e->err, 0, sizeof(e->err));
    e->err.channel = 0xFF;
    e->err_flag = 0;
    list_move(&e->list, &od->used);
    spin_unlock_irqrestore(&od->lock, flags);
    MBC_TRACE_DBG(MBC_TID(0x51, 0x02, 0x02), "alloc: private data. %x", MBC_PTRW(e));
    *elem = e;
    return 0;
}
EXPORT_SYMBOL(mbc_prepare_private_data);

void mbc_put_used_private_data(struct mbc_priv* elem, struct file* fp)
{
    struct mbc_open_data* od = fp->private_data;
    unsigned long flags;
    spin_lock_irqsave(&od->lock, flags);
    list_move(&elem->list, &od->free);
    spin_unlock_irqrestore(&od->lock, flags);
    MBC_TRACE_DBG(MBC_TID(0x51, 0x03, 0x01), "release: private data. %x", MBC_PTRW(elem));
}
EXPORT_SYMBOL(mbc_put_used_private_data);

void mbc_dma_request_set(struct mbc_priv* elem, struct mbc_dmareq* req, struct file* fp, struct inode* ip, u32 tid,
                         void __user* data, u32 length, u32 timeout)
{
    memset(req, 0, sizeof(*req));
    INIT_LIST_HEAD(&req->list);
    init_waitqueue_head(&req->sync_mutex);
    init_waitqueue_head(&req->wait_resource);
    req->fp = fp;
    req->ip = ip;
    req->tid = tid;
    req->data = data;
    req->length = length;
    req->timeout = timeout;
    req->priv = elem;
    req->granted_ch = 255;
}
EXPORT_SYMBOL(mbc_dma_request_set);

/* ---- channels ----------------------------------------------------------- */
/* The channel's entry for req (resource lock held). */
static void mbc_ch_fill(u32 ch, struct mbc_dmareq* req)
{
    struct mbc_dma_ch_info* ci = &mbc_dma_ch_info[ch];
    unsigned long flags;
    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
    ci->type_dir = req->type | req->direction;
    ci->minor = req->ip ? iminor(req->ip) : 0;
    ci->state = MBC_ST_ALLOC;
    ci->remain = (req->length + 3) & ~3u;
    ci->buf = mbc_dma_data_buffer[ch];
    ci->start = 0;
    ci->channel = ch;
    ci->req = req;
    ci->pos = 0;
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    req->granted_ch = ch;
}

/* An internal request (a cancel) on the channel its failed transfer still
 * holds: the entry points at it, the state stays. */
void mbc_ch_take_internal(struct mbc_dmareq* req, u32 remain)
{
    u32 ch = req->target_ch;
    struct mbc_dma_ch_info* ci = &mbc_dma_ch_info[ch];
    unsigned long flags, cflags;
    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], cflags);
    ci->type_dir = req->type | req->direction;
    ci->buf = mbc_dma_data_buffer[ch];
    ci->remain = remain;
    ci->pos = 0;
    ci->channel = ch;
    ci->req = req;
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], cflags);
    req->granted_ch = ch;
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
}

/* The channel's transfer state (0 allocated, 1 running, 2 ended, 3 failed). */
void mbc_ch_state_set(u32 ch, u8 state)
{
    unsigned long flags;
    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    mbc_dma_ch_info[ch].state = state;
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
}

static u32 mbc_ch_use_bits(void)
{
    unsigned long flags;
    u32 bits;
    spin_lock_irqsave(&mbc_ch_use_lock, flags);
    bits = mbc_dma_ch_use;
    spin_unlock_irqrestore(&mbc_ch_use_lock, flags);
    return bits;
}

static void mbc_ch_use_set(u32 ch, int on)
{
    unsigned long flags;
    spin_lock_irqsave(&mbc_ch_use_lock, flags);
    if (on)
        mbc_dma_ch_use |= 1u << ch;
    else
        mbc_dma_ch_use &= ~(1u << ch);
    spin_unlock_irqrestore(&mbc_ch_use_lock, flags);
}

/* Whether the channel is held, and by which request (NULL: by none). */
int mbc_ch_holder(u32 ch, struct mbc_dmareq** reqp)
{
    unsigned long flags;
    int used;
    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    used = (mbc_ch_use_bits() & (1u << ch)) != 0;
    *reqp = used ? mbc_dma_ch_info[ch].req : NULL;
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
    return used;
}

int mbc_dma_alloc_ch(struct mbc_dmareq* req, u32* chp)
{
    u32 ch = req->target_ch;
    unsigned long flags;
    u32 use;
    long w;

    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    use = mbc_ch_use_bits();
    if (!(use & (1u << ch))) {
        mbc_ch_use_set(ch, 1);
        mbc_ch_fill(ch, req);
        spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
        *chp = ch;
        return 0;
    }
    MBC_TRACE_ERR(MBC_TID(0x52, 0x01, 0xE1), "err: target ch busy: use ch:0x%08x ch#%d", use, ch);
    list_add_tail(&req->list, &mbc_ch_wait_list[ch]);
    mbc_count(&mbc_wait_list_cnt, 1);
    req->granted = 0;
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
    MBC_TRACE(MBC_TID(0x52, 0x01, 0x01), "ch alloc: wait. (timer(msec):%d) tid:%d", (u32)MBC_CH_WAIT_MS, req->tid);

    w = wait_event_interruptible_timeout(req->wait_resource, READ_ONCE(req->granted), msecs_to_jiffies(MBC_CH_WAIT_MS));

    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    if (!req->granted) {
        /* Time-out or signal: leave the wait list, the channel is not ours. */
        list_del_init(&req->list);
        spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
        if (w < 0) {
            MBC_TRACE_ERR(MBC_TID(0x52, 0x01, 0xE3), "err: ch#%d wait interrupted tid:%d", ch, req->tid);
            return -ERESTARTSYS;
        }
        MBC_TRACE_ERR(MBC_TID(0x52, 0x01, 0xE2), "err: ch#%d timer(msec):%d Detail(0x%08x %08x %08x %08x)", ch,
                      (u32)MBC_CH_WAIT_MS, req->detail0, req->detail1, MBC_PTRW(req->data), req->length);
        return -ETIMEDOUT;
    }
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
    MBC_TRACE(MBC_TID(0x52, 0x01, 0x02), "ch alloc: restart. (ch:%d) (Time left(msec):%d tid:%d", ch,
              (u32)jiffies_to_msecs(w > 0 ? w : 0), req->tid);
    *chp = ch;
    return 0;
}

/* Resource lock held. */
void rels_ch_proc(u32 ch)
{
    struct mbc_dmareq* r = mbc_dma_ch_info[ch].req;
    unsigned long flags;
    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
    memset(&mbc_dma_ch_info[ch], 0, sizeof(mbc_dma_ch_info[ch]));
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    mbc_ch_use_set(ch, 0);
    if (r) {
        r->granted_ch = 255;
        wake_up_interruptible(&r->sync_mutex);
    }
    MBC_TRACE_DBG(MBC_TID(0x52, 0x02, 0x01), "ch rels: released.  (ch:%d)", ch);
    if (!list_empty(&mbc_ch_wait_list[ch])) {
        struct mbc_dmareq* n = list_first_entry(&mbc_ch_wait_list[ch], struct mbc_dmareq, list);
        list_del_init(&n->list);
        mbc_ch_use_set(ch, 1);
        mbc_ch_fill(ch, n);
        WRITE_ONCE(n->granted, 1);   /* read by its waiter without the lock */
        wake_up_interruptible(&n->wait_resource);
    }
}

void mbc_dma_purge_waiters(struct file* fp)
{
    struct list_head *pos, *n;
    unsigned long flags;
    int ch;
    for (ch = 0; ch < MBC_CH_MAX; ch++) {
        spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
        list_for_each_safe(pos, n, &mbc_ch_wait_list[ch]) {
            struct mbc_dmareq* r = list_entry(pos, struct mbc_dmareq, list);
            if (r->fp == fp) {
                list_del_init(&r->list);
                wake_up_interruptible(&r->wait_resource);
            }
        }
        spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
    }
}

/* The failed request that fp may read the error of: the channel's request
 * when the channel is in the failed state and the request belongs to fp.
 * The table entry and the request's owner are read under the channel's
 * resource lock, which every release takes too, so a purge at another
 * file's close cannot free the request in between. Returns 0 with *reqp
 * set, -1 when the channel has not failed, -2 when another file owns it;
 * *state and *owner say what was found. */
int mbc_dma_failed_req(u32 ch, struct file* fp, struct mbc_dmareq** reqp, u32* state, struct file** owner)
{
    unsigned long flags;
    struct mbc_dmareq* req;
    int rc;

    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    req = mbc_dma_ch_info[ch].req;
    *state = mbc_dma_ch_info[ch].state;
    *owner = req ? req->fp : NULL;
    if (*state != MBC_ST_FAIL || req == NULL)
        rc = -1;
    else if (req->fp != fp)
        rc = -2;
    else
        rc = 0;
    *reqp = rc == 0 ? req : NULL;
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
    return rc;
}

void mbc_dma_rels_ch(u32 ch)
{
    unsigned long flags;
    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    rels_ch_proc(ch);
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
}

/* A request that ends with an error other than -EIO must not leave its
 * channel pointing at it: the element goes back to the pool right after.
 * A transfer still running in the controller is halted first. */
void mbc_release_held(struct mbc_dmareq* req)
{
    u32 ch = req->target_ch;
    unsigned long flags;
    if (ch >= MBC_CH_MAX)
        return;
    spin_lock_irqsave(&mbc_ch_res_lock[ch], flags);
    if (mbc_dma_ch_info[ch].req == req) {
        if (mbc_dma_ch_info[ch].state == MBC_ST_RUN && req->type == MBC_TYPE_DMA)
            mbc_wr32(mbc_ch_reg(ch, MBC_REG_DMA_CTRL), 0x10000000);
        MBC_TRACE_ERR(MBC_TID(0x52, 0x03, 0xE1), "err: ch#%d released after failed request tid:%d", ch, req->tid);
        rels_ch_proc(ch);
    }
    spin_unlock_irqrestore(&mbc_ch_res_lock[ch], flags);
}

void mbc_dma_halt_io(struct mbc_priv* elem, u32 ch)
{
    mbc_wr32(mbc_ch_reg(ch, MBC_REG_DMA_CTRL), 0x10000000);
    MBC_TRACE(MBC_TID(0x46, 0x01, 0x01), "ch#%d Halt I/O. Control(0x%02x)", ch, 0x10000000u);
    if (elem) {
        elem->err.channel = (u8)ch;
        elem->err_flag = 1;
    }
}

/* ---- data movers (channel interrupt lock held) --------------------------- */
static void mbc_dma_setreg_read(u32 ch)
{
    struct mbc_dma_ch_info* ci = &mbc_dma_ch_info[ch];
    u32 moved = 0;
    if (ci->remain % 4) {
        MBC_TRACE_ERR(MBC_TID(0x46, 0x02, 0xE1), "err: invalid remain_size=%d", ci->remain);
        return;
    }
    while (ci->remain && moved < MBC_BLOCK_MAX) {
        u32 v = mbc_rd32(mbc_ch_reg(ch, MBC_REG_DMA_DATA));
        memcpy(ci->buf + ci->pos, &v, 4);
        ci->remain -= 4;
        ci->pos += 4;
        moved += 4;
    }
}

static void mbc_dma_setreg_write(u32 ch)
{
    struct mbc_dma_ch_info* ci = &mbc_dma_ch_info[ch];
    u32 moved = 0;
    if (ci->remain % 4) {
        MBC_TRACE_ERR(MBC_TID(0x46, 0x03, 0xE1), "err: invalid remain_size=%d", ci->remain);
        return;
    }
    while (ci->remain && moved < MBC_BLOCK_MAX) {
        u32 v;
        memcpy(&v, ci->buf + ci->pos, 4);
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_DMA_DATA), v);
        ci->remain -= 4;
        ci->pos += 4;
        moved += 4;
    }
}

/* ---- tasklet ------------------------------------------------------------ */
static void mbc_dma_tasklet_intr_abend(u32 ch, u8 f)
{
    struct mbc_dmareq* req = mbc_dma_ch_info[ch].req;
    struct mbc_priv* e = req->priv;
    u16 es, is;
    mbc_dma_halt_io(e, ch);
    e->err.dma_int_status = f & 0x20;
    mbc_wr8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT), f);
    es = mbc_rd16(mbc_ch_reg(ch, MBC_REG_ERR_STAT));
    MBC_TRACE_DBG(MBC_TID(0x56, 0x01, 0x01), "Block Access exec:   start ch#%d", ch);
    MBC_TRACE_ERR(MBC_TID(0x56, 0x01, 0xE1), "Block Access exec: * ch#%d Detail(0x%08x %08x %08x %08x) Target(0x%08x) Data Size(0x%08x)",
                  ch, req->detail0, req->detail1, MBC_PTRW(req->data), req->length, req->target_ch, req->length);
    MBC_TRACE_ERR(MBC_TID(0x56, 0x01, 0xE2), "SBC transfer task: ch#%d Err Stat(0x%04x) pid=%d tid=%d", ch, (u32)es,
                  req->pid, req->tid_user);
    is = mbc_rd16(mbc_ch_reg(ch, MBC_REG_I2C_STAT));
    MBC_TRACE_ERR(MBC_TID(0x56, 0x01, 0xE3), "I2C Status Reg: %04x", (u32)is);
    e->err.i2c_status_hi = (u8)(is >> 8);
    e->err.i2c_status_lo = (u8)is;
    e->err.channel = (u8)ch;
    e->err.err_status = es;
    mbc_dma_interrupt[ch] = 2;
}

static void mbc_dma_tasklet(int ch)
{
    unsigned long flags;
    struct mbc_dmareq* req;
    u8 st, mk, f;
    u32 e;

    spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
    req = mbc_dma_ch_info[ch].req;
    if (req == NULL) {
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        MBC_TRACE_ERR(MBC_TID(0x56, 0x02, 0xE1), "err: ch=%d dma request is not exist", (u32)ch);
        return;
    }
    st = mbc_rd8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT));
    mk = mbc_rd8(mbc_ch_reg(ch, MBC_REG_DMA_INT_MASK));
    MBC_TRACE_DBG(MBC_TID(0x56, 0x02, 0x01), "Data transfer task:   ch#%d Intr(0x%02x) Intr Mask(0x%02x)", (u32)ch,
                  (u32)st, (u32)mk);
    f = st & mk;
    if (f & 0x20) {
        mbc_dma_tasklet_intr_abend(ch, f);
    } else if (f & 0x80) {
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT), f);
        mbc_dma_interrupt[ch] = 1;
    } else if (f & 0x02) {
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT), f);
        MBC_TRACE_DBG(MBC_TID(0x56, 0x02, 0x02), "SBC transfer task:RDY_TO_WRITE. ch#%d", (u32)ch);
        mbc_dma_setreg_write(ch);
    } else if (f & 0x01) {
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT), f);
        MBC_TRACE_DBG(MBC_TID(0x56, 0x02, 0x03), "SBC transfer task:RDY_TO_READ. ch#%d", (u32)ch);
        MBC_TRACE_DBG(MBC_TID(0x56, 0x02, 0x04), "SBC transfer task:ch#%d Detail(0x%08x %08x)", (u32)ch, req->detail0,
                      req->detail1);
        mbc_dma_setreg_read(ch);
    }
    e = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
    mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), e | MBC_INT_DMA);
    if (f & 0xA0)
        wake_up_interruptible(&req->sync_mutex);
    spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
}

/* ---- transfer ----------------------------------------------------------- */
static int mbc_dma_exec_intr(struct mbc_dmareq* req, struct mbc_priv* e, long w)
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
        u32 f, en;
        u8 st;
        if (!mbc_dma_miss_detect[ch]) {
            mbc_dma_miss_detect[ch] = 1;
            spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
            f = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_FACT));
            en = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
            spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
            if ((f & MBC_INT_DMA) && !(en & MBC_INT_DMA)) {
                MBC_TRACE_ERR(MBC_TID(0x51, 0x04, 0xE1), "err: dma timeout miss-detect error! ch=%d timeout=%d INT_STAT/MASK=%08x/%08x",
                              ch, (u32)w, f, en);
                printk(KERN_WARNING "0x51002111 err: dma timeout miss-detect error! ch=%d timeout=%d INT_STAT/MASK=%08x/%08x\n",
                       ch, (int)w, f, en);
                return (int)(ch | 0x1000);
            }
        }
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        req->end_code = MBC_END_FORCED;
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        MBC_TRACE_ERR(MBC_TID(0x51, 0x04, 0xE2), "err: dma error! ch=%d timeout=%d detail=%08x %08x", ch, (u32)w,
                      req->detail0, req->detail1);
        if (w != 0 && READ_ONCE(mbc_dma_halt) == 0)
            mbc_dma_halt_io(e, ch);
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        en = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
        st = mbc_rd8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT));
        if (w == 0) {
            u16 es, is;
            MBC_TRACE_ERR(MBC_TID(0x51, 0x04, 0xE3), "err: dma timeout! ch=%d GPIO_GPDI=%02x GPIO_GPEVST=%02x", ch,
                          (u32)mbc_gpio_rd8(MBC_GPIO_GPDI), (u32)mbc_gpio_rd8(MBC_GPIO_GPEVST));
            MBC_TRACE_ERR(MBC_TID(0x51, 0x04, 0xE4),
                          "err: dma timeout! ch=%d FPGA_INT/MASK=%08x/%08x INT_STAT/MASK=%08x/%08x ACCESS_INT=%02x", ch,
                          mbc_rd32(MBC_FPGA_INTR), mbc_rd32(MBC_FPGA_INTR_MASK),
                          mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_FACT)), en, (u32)st);
            es = mbc_rd16(mbc_ch_reg(ch, MBC_REG_ERR_STAT));
            is = mbc_rd16(mbc_ch_reg(ch, MBC_REG_I2C_STAT));
            MBC_TRACE_ERR(MBC_TID(0x51, 0x04, 0xE5), "err: dma timeout! ch=%d Error Status Reg=0x%04x I2C Status Reg=0x%04x",
                          ch, (u32)es, (u32)is);
            e->err.i2c_status_hi = (u8)(is >> 8);
            e->err.i2c_status_lo = (u8)is;
            e->err.err_status = es;
            e->err.dma_int_status = st;
            e->err.timeout = 1;
            e->err.channel = (u8)ch;
        }
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), en & ~MBC_INT_DMA);
        mbc_wr8(mbc_ch_reg(ch, MBC_REG_DMA_INT_STAT), st);
        mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), en | MBC_INT_DMA);
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
        mbc_ch_state_set(ch, MBC_ST_FAIL);
        e->err_flag = 1;
        e->err.forced_ch = (u8)ch;
        return -EIO;
    }
    mbc_ch_state_set(ch, MBC_ST_END);
    if (mbc_dma_miss_detect[ch]) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x04, 0xE6), "err: dma timeout miss-detect retry rescue ok! ch=%d timeout=%d", ch,
                      (u32)w);
        printk(KERN_WARNING "0x5100211f err: dma timeout miss-detect retry rescue ok! ch=%d timeout=%d\n", ch, (int)w);
    }
    return 0;
}

int mbc_dma_exec(struct mbc_dmareq* req)
{
    int internal = (req->direction & 0xF0) != 0;
    u32 dir = req->direction & 0xF;
    struct mbc_dma_ch_info* ci;
    unsigned long flags;
    u32 ch, len4, ctrl;
    int rc;

    if (req->length > MBC_DMA_LEN_MAX) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x05, 0xE1), "err: parameter error. counter=%d. Detail(%08x %08x) pid=%d tid=%d",
                      req->length, req->detail0, req->detail1, req->pid, req->tid_user);
        return -EINVAL;
    }
    if (internal) {
        ch = req->target_ch;
        mbc_ch_take_internal(req, (req->length + 3) & ~3u);
    } else {
        rc = mbc_dma_alloc_ch(req, &ch);
        if (rc)
            return rc;
    }
    ci = &mbc_dma_ch_info[ch];
    len4 = (req->length + 3) & ~3u;
    memset(ci->buf, 0, len4);
    if (dir == MBC_DIR_WRITE && req->length && copy_from_user(ci->buf, req->data, req->length)) {
        mbc_dma_rels_ch(ch);
        MBC_TRACE_ERR(MBC_TID(0x51, 0x05, 0xE2), "err: Bad address. arg:%x Detail(0x%08x %08x) pid=%d tid=%d",
                      MBC_PTRW(req->data), req->detail0, req->detail1, req->pid, req->tid_user);
        return -EFAULT;
    }
    mbc_wr32(mbc_ch_reg(ch, MBC_REG_DMA_CMD), req->detail0);
    mbc_wr32(mbc_ch_reg(ch, MBC_REG_DMA_ADDR), req->detail1);
    ci->start = jiffies;
    mbc_dma_intr_clear(ch);
    MBC_TRACE_DBG(MBC_TID(0x56, 0x03, 0x01), "Block Access exec:   start ch#%d", ch);
    MBC_TRACE(MBC_TID(0x56, 0x03, 0x02), "Block Access exec: * ch#%d Control(0x%02x) Detail(0x%08x %08x)", ch, 0u,
              req->detail0, req->detail1);
    MBC_TRACE(MBC_TID(0x56, 0x03, 0x03), "Block Access exec: ch#%d Target(0x%08x) Data Size(0x%08x) tid:%d pid:%d timer(msec):%d",
              ch, req->target_ch, req->length, req->tid_user, req->pid, req->timeout);
    MBC_TRACE_DBG(MBC_TID(0x56, 0x03, 0x04), "Block Access exec:  fp:%x ip:%x dmareq_p:%x mbc_priv:%x", MBC_PTRW(req->fp),
                  MBC_PTRW(req->ip), MBC_PTRW(req), MBC_PTRW(req->priv));
    mbc_count_request(req->length);
    mbc_ch_state_set(ch, MBC_ST_RUN);
    ctrl = 0x80000000u | (dir == MBC_DIR_READ ? 0 : 0x40000000u) | (req->length & 0xFFFFF);
    mbc_wr32(mbc_ch_reg(ch, MBC_REG_DMA_CTRL), ctrl);
    if (!internal && dir == MBC_DIR_WRITE) {
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        mbc_dma_setreg_write(ch);
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    }

    mbc_dma_miss_detect[ch] = 0;
    for (;;) {
        long w = wait_event_interruptible_timeout(req->sync_mutex, mbc_dma_intr_state(ch) != 0,
                                                  msecs_to_jiffies(req->timeout));
        if (READ_ONCE(mbc_dma_stop_flag)) {
            if (down_interruptible(&mbc_dma_stop_mutex))
                return -ERESTARTSYS;
        }
        rc = mbc_dma_exec_intr(req, req->priv, w);
        if (rc < 0)
            return rc;
        if (rc == 0)
            break;
        MBC_TRACE_ERR(MBC_TID(0x51, 0x05, 0xE3), "err: dma timeout miss-detect retry! ch=%d", ch);
        printk(KERN_WARNING "0x51002211 err: dma timeout miss-detect retry! ch=%d\n", ch);
        spin_lock_irqsave(&mbc_rupt_ch_lock[ch], flags);
        {
            u32 f = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_FACT));
            u32 en = mbc_rd32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE));
            if ((f & MBC_INT_DMA) && !(en & MBC_INT_DMA)) {
                en |= MBC_INT_DMA;
                mbc_wr32(mbc_ch_reg(ch, MBC_REG_INT_ENABLE), en);
                MBC_TRACE_ERR(MBC_TID(0x51, 0x05, 0xE4),
                              "err: dma timeout miss-detect retry done! ch=%d timeout=%d INT_STAT/MASK=%08x/%08x", ch,
                              (u32)msecs_to_jiffies(req->timeout), f, en);
                printk(KERN_WARNING "0x51002212 err: dma timeout miss-detect retry done! ch=%d timeout=%d INT_STAT/MASK=%08x/%08x\n",
                       ch, (int)msecs_to_jiffies(req->timeout), f, en);
            }
        }
        spin_unlock_irqrestore(&mbc_rupt_ch_lock[ch], flags);
    }
    if (!internal && req->type == MBC_TYPE_DMA) {
        if (dir == MBC_DIR_READ && req->length && copy_to_user(req->data, ci->buf, req->length)) {
            mbc_dma_rels_ch(ch);
            MBC_TRACE_ERR(MBC_TID(0x51, 0x05, 0xE5), "err: Bad address. arg:%x pid=%d tid=%d", MBC_PTRW(req->data),
                          req->pid, req->tid_user);
            return -EFAULT;
        }
        mbc_dma_rels_ch(ch);
    }
    return 0;
}
EXPORT_SYMBOL(mbc_dma_exec);

int mbc_ioctl_dma_read_write(struct inode* ip, struct file* fp, unsigned int cmd, unsigned long arg)
{
    struct mbc_dma_req rec;
    struct mbc_priv* e;
    struct mbc_dmareq* req;
    u32 ch, tid;
    int rc;

    if (copy_from_user(&rec, (void __user*)arg, sizeof(rec))) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x06, 0xE1), "err: Bad address. arg:%x", MBC_PTRW(arg));
        return -EFAULT;
    }
    if (rec.length > MBC_DMA_LEN_MAX) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x06, 0xE2), "err: parameter error. counter=%x. pid=%d tid=%d", rec.length, rec.pid,
                      rec.tid);
        return -EINVAL;
    }
    rc = mbc_board_from_arg(&ch, &rec.target.arg, cmd);
    if (rc)
        return rc;
    if (!mbc_busy_take(ch)) {
        MBC_TRACE_ERR(MBC_TID(0x51, 0x06, 0xE3), "err_sbc_io_sngl: busy ch value=%d bit=0x%08x", ch, mbc_busy_bits());
        return -EIO;
    }
    rc = mbc_prepare_private_data(fp, cmd, ch, &e, &tid);
    if (rc) {
        mbc_busy_drop(ch);
        return rc;
    }
    req = &e->req;
    mbc_dma_request_set(e, req, fp, ip, tid, rec.data, rec.length, rec.timeout);
    req->pid = rec.pid;
    req->tid_user = rec.tid;
    req->type = MBC_TYPE_DMA;
    /* The direction follows the request number, so a request value with
     * other direction or size bits still runs (and releases) normally. */
    req->direction = (cmd & 0xFF) == MBC_IOCTL_DMA_READ_NUM ? MBC_DIR_READ : MBC_DIR_WRITE;
    req->target_ch = ch;
    req->detail0 = rec.detail0;
    req->detail1 = rec.detail1;
    rc = mbc_dma_exec(req);

    mbc_board_to_arg(&rec.target.arg, &req->target_ch);
    if (copy_to_user((void __user*)arg, &rec, sizeof(rec)) && rc == 0) {
        mbc_put_used_private_data(e, fp);
        MBC_TRACE_ERR(MBC_TID(0x51, 0x06, 0xE4), "err: Bad address. arg:%x pid=%d tid=%d", MBC_PTRW(arg), rec.pid, rec.tid);
        mbc_busy_drop(ch);
        return -EFAULT;
    }
    if (rc != -EIO) {
        mbc_release_held(req);
        mbc_put_used_private_data(e, fp);
    }
    mbc_busy_drop(ch);
    return rc;
}
