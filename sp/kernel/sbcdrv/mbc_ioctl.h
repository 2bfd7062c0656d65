/*
 * Board controller driver: the user-space contract of the devices
 * /dev/sbc_io (minor 0), /dev/sbc_as (minor 1) and /dev/sbc_env (minor 2),
 * character device "drvsbc", major 243.
 *
 * One header for the driver (kernel and simulator builds) and for user
 * code. Records keep their defined layouts on the 32-bit service processor;
 * pointer fields take the native pointer width, so on a 64-bit host the
 * records that carry pointers are longer (the request values below stay the
 * same: the driver looks at the whole value, never at its size bits).
 *
 * Channels: 0-15 node controllers, 16-23 CMU controllers, 24 the BoB
 * controller. Multi-byte fields are in the service processor's native
 * (little-endian) order.
 */
#pragma once

#ifdef __KERNEL__
#include <linux/types.h>
#include <linux/stddef.h>
typedef __u8 mbc_u8;
typedef __u16 mbc_u16;
typedef __u32 mbc_u32;
#define MBC_UPTR void __user *
#else
#include <stddef.h>
#include <stdint.h>
typedef uint8_t mbc_u8;
typedef uint16_t mbc_u16;
typedef uint32_t mbc_u32;
#define MBC_UPTR void *
#endif

#ifdef __cplusplus
#define MBC_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define MBC_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#define MBC_DEVICE_NAME "drvsbc"
#define MBC_MAJOR_NO 243
#define MBC_MINOR_IO 0
#define MBC_MINOR_AS 1
#define MBC_MINOR_ENV 2
#define MBC_DEV_IO "/dev/sbc_io"
#define MBC_DEV_AS "/dev/sbc_as"
#define MBC_DEV_ENV "/dev/sbc_env"

#define MBC_IOC_TYPE 'B'
#define MBC_CH_MAX 25        /* channels 0..24 */
#define MBC_CH_NODE0 0
#define MBC_CH_CMUC0 16
#define MBC_CH_BOBC 24
#define MBC_NODE_MAX 16
#define MBC_CMUC_MAX 8
#define MBC_BOARD_FMT 7      /* the only record format this driver accepts */

/* Cabinets (physical windows) of the register requests. */
enum mbc_cabinet {
    MBC_CABINET_BASE = 0,    /* 64 MiB board controller window */
    MBC_CABINET_GPIO = 1,    /* 256-byte GPIO block of the service processor */
    MBC_MAX_CABINET = 2
};

#define MBC_CAB0_SIZE 0x04000000u
#define MBC_CAB1_SIZE 0x00000100u
#define MBC_SLICE_SIZE 0x00200000u
#define MBC_REG_RW_MAX 0x8000u
#define MBC_DMA_LEN_MAX 0x100000u
#define MBC_I2CBLK_LIST_MAX 0x4000u
#define MBC_I2CBLK_READ_MAX 0x8000u

/* Slice base of a channel inside cabinet 0. */
#define MBC_CH_BASE(ch) ((mbc_u32)(ch) << 21)

/* Per-controller registers (offsets inside a controller's slice). */
#define MBC_REG_DMA_CMD 0x10         /* 32: command word */
#define MBC_REG_DMA_ADDR 0x14        /* 32: address word */
#define MBC_REG_DMA_CTRL 0x20        /* 32: start / halt */
#define MBC_REG_DMA_INT_STAT 0x30    /* 8: W1C 0x01 rdy read, 0x02 rdy write, 0x20 abend, 0x80 end */
#define MBC_REG_DMA_INT_MASK 0x32    /* 8 */
#define MBC_REG_ERR_STAT 0x38        /* 16: IO access error status */
#define MBC_REG_DMA_DATA 0x100       /* 32: data window */
#define MBC_REG_SETUP 0x800          /* 16: controller setup */
#define MBC_REG_I2CBLK_INT_STAT 0x18002  /* 8: W1C 0x80 end, 0x40 error */
#define MBC_REG_I2CBLK_INT_MASK 0x18012  /* 8 */
#define MBC_REG_I2CBLK_CTRL 0x18100  /* 16: 0x8083 starts a command list */
#define MBC_REG_I2CBLK_CANCEL 0x18102    /* 8: 0x02 cancels */
#define MBC_REG_I2CBLK_SETUP 0x18104 /* 16 */
#define MBC_REG_I2CBLK_CMD_STAT 0x18108  /* 32 */
#define MBC_REG_I2CBLK_ERR 0x18200   /* 16 x 32: error status words */
#define MBC_REG_DEBUG_SETUP 0x18300  /* 8 */
#define MBC_REG_I2CBLK_CMDLIST 0x20000   /* command list window, 0x4000 bytes */
#define MBC_REG_I2CBLK_RDATA 0x30000 /* read data window, 0x8000 bytes */
#define MBC_REG_INT_FACT 0x40100     /* 32: interrupt factor */
#define MBC_REG_INT_ENABLE 0x40180   /* 32: interrupt enable */
#define MBC_REG_EMG_STATE 0x400C0    /* 32: emergency active state */
#define MBC_REG_EMG_MASK 0x400C4     /* 32: emergency active state mask */
#define MBC_REG_I2C_STAT 0x120000    /* 16: I2C status */

/* Interrupt factor / enable bit classes. */
#define MBC_INT_DMA 0x0001u
#define MBC_INT_I2CBLK 0x0002u
#define MBC_INT_NEVER_CLOSED 0x0038u
#define MBC_INT_AS 0x0300u
#define MBC_INT_ENV 0xD800u

/* FPGA registers in cabinet 0 (inside the BoB slice). */
#define MBC_FPGA_VERSION 0x3100000u  /* 16 */
#define MBC_FPGA_INTR 0x3180000u     /* 32: one source bit per controller */
#define MBC_FPGA_INTR_MASK 0x3180080u    /* 32 */
#define MBC_FPGA_RESET_FACT 0x3180600u   /* bits 0xC0, W1C */
#define MBC_FPGA_WDT 0x3180610u      /* 16 */
#define MBC_FPGA_SRC_BOBC 31         /* source bit of the BoB controller */

/* GPIO block (cabinet 1) byte registers used by the driver. */
#define MBC_GPIO_CTRL4 4
#define MBC_GPIO_GPDI 9
#define MBC_GPIO_GPEVST 11

/* Request numbers. */
enum mbc_ioctl_num {
    MBC_IOCTL_LOCK_NUM = 0, MBC_IOCTL_UNLOCK_NUM, MBC_IOCTL_CHECK_LOCK_NUM,
    MBC_IOCTL_DMA_READ_NUM, MBC_IOCTL_DMA_WRITE_NUM, MBC_IOCTL_DMA_ASYNC_READ_NUM,
    MBC_IOCTL_DMA_ASYNC_WRITE_NUM, MBC_IOCTL_DMA_ASYNC_COMP_NUM, MBC_IOCTL_PIO_READ_NUM,
    MBC_IOCTL_PIO_WRITE_NUM, MBC_IOCTL_READ_ERROR_NUM /* 10 */, MBC_IOCTL_READ_TARGET_ERROR_NUM,
    MBC_IOCTL_READ_FMEM_BANK_NO_NUM, MBC_IOCTL_READ_RESET_FACT_NUM, MBC_IOCTL_CLEAR_RESET_FACT_NUM,
    MBC_IOCTL_READ_BANK_CHANGE_NUM, MBC_IOCTL_WRITE_BANK_CHANGE_NUM, MBC_IOCTL_WRITE_FRESET_NUM,
    MBC_IOCTL_WRITE_SRESET_NUM, MBC_IOCTL_WRITE_MRESET_NUM, MBC_IOCTL_READ_WDT_NUM /* 20 */,
    MBC_IOCTL_WRITE_WDT_NUM, MBC_IOCTL_RETURN_WDT_NUM, MBC_IOCTL_READ_UPC_NUM, MBC_IOCTL_WRITE_UPC_NUM,
    MBC_IOCTL_READ_MODEL_NUM, MBC_IOCTL_READ_DUAL_NUM, MBC_IOCTL_WRITE_DUAL_NUM,
    MBC_IOCTL_READ_PRESENT_NUM, MBC_IOCTL_READ_FACT_AS_NUM, MBC_IOCTL_CLEAR_FACT_AS_NUM /* 30 */,
    MBC_IOCTL_READ_FACT_MEM_NUM, MBC_IOCTL_CLEAR_FACT_MEM_NUM, MBC_IOCTL_READ_FACT_ENV_NUM,
    MBC_IOCTL_CLEAR_FACT_ENV_NUM, MBC_IOCTL_READ_FACT_CMD_NUM, MBC_IOCTL_CLEAR_FACT_CMD_NUM,
    MBC_IOCTL_READ_FACT_PRESENT_NUM, MBC_IOCTL_READ_FACT_UPC_NUM, MBC_IOCTL_READ_FACT_DUAL_NUM,
    MBC_IOCTL_READ_FACT_TTY_NUM /* 40 */, MBC_IOCTL_CLEAR_FACT_TTY_NUM, MBC_IOCTL_READ_MASK_NUM,
    MBC_IOCTL_ORSET_MASK_NUM, MBC_IOCTL_ANDSET_MASK_NUM, MBC_IOCTL_READ_AS_MASK_NUM,
    MBC_IOCTL_ORSET_AS_MASK_NUM, MBC_IOCTL_ANDSET_AS_MASK_NUM, MBC_IOCTL_READ_MEM_MASK_NUM,
    MBC_IOCTL_ORSET_MEM_MASK_NUM, MBC_IOCTL_ANDSET_MEM_MASK_NUM /* 50 */, MBC_IOCTL_READ_ENV_MASK_NUM,
    MBC_IOCTL_ORSET_ENV_MASK_NUM, MBC_IOCTL_ANDSET_ENV_MASK_NUM, MBC_IOCTL_READ_CMD_MASK_NUM,
    MBC_IOCTL_ORSET_CMD_MASK_NUM, MBC_IOCTL_ANDSET_CMD_MASK_NUM, MBC_IOCTL_READ_PRESENT_MASK_NUM,
    MBC_IOCTL_ORSET_PRESENT_MASK_NUM, MBC_IOCTL_ANDSET_PRESENT_MASK_NUM,
    MBC_IOCTL_READ_UPC_MASK_NUM /* 60 */, MBC_IOCTL_ORSET_UPC_MASK_NUM, MBC_IOCTL_ANDSET_UPC_MASK_NUM,
    MBC_IOCTL_READ_DUAL_MASK_NUM, MBC_IOCTL_ORSET_DUAL_MASK_NUM, MBC_IOCTL_ANDSET_DUAL_MASK_NUM,
    MBC_IOCTL_READ_ERROR_MASK_NUM, MBC_IOCTL_ORSET_ERROR_MASK_NUM, MBC_IOCTL_ANDSET_ERROR_MASK_NUM,
    MBC_IOCTL_READ_TTY_MASK_NUM, MBC_IOCTL_ORSET_TTY_MASK_NUM /* 70 */, MBC_IOCTL_ANDSET_TTY_MASK_NUM,
    MBC_IOCTL_SET_TIMER_NUM, MBC_IOCTL_STOP_NUM, MBC_IOCTL_RESTART_NUM, MBC_IOCTL_STEPGO_NUM,
    MBC_IOCTL_VERSION_NUM, MBC_IOCTL_READ_REGISTER_NUM, MBC_IOCTL_WRITE_REGISTER_NUM,
    MBC_IOCTL_READ_LINK_STATUS_NUM, MBC_IOCTL_WRITE_LINK_STATUS_NUM /* 80 */,
    MBC_IOCTL_READ_VOLTAGE_MARGIN_NUM, MBC_IOCTL_WRITE_VOLTAGE_MARGIN_NUM, MBC_IOCTL_READ_TTY_LINK_NUM,
    MBC_IOCTL_WRITE_TTY_LINK_NUM, MBC_IOCTL_READ_TTY_LINK_ERROR_FACT_NUM, MBC_IOCTL_PREAD_REGISTER_NUM,
    MBC_IOCTL_PWRITE_DATA_NUM, MBC_IOCTL_PREAD_DATA_NUM, MBC_IOCTL_PCOMP_REGISTER_NUM,
    MBC_IOCTL_PREAD_DMA_NUM /* 90 */, MBC_IOCTL_PWRITE_DMA_NUM, MBC_IOCTL_PSET_IRQ_NUM,
    MBC_IOCTL_PSET_REAL_NUM, MBC_IOCTL_PSEUDO_ENABLE_NUM, MBC_IOCTL_PSEUDO_DISABLE_NUM,
    MBC_IOCTL_READ_ONLY_TTY_LINK_ERROR_FACT_NUM, MBC_IOCTL_CLEAR_TTY_LINK_ERROR_FACT_NUM,
    MBC_IOCTL_READ_BOARD_STATUS_NUM, MBC_IOCTL_ORSET_BOARD_STATUS_NUM,
    MBC_IOCTL_ANDSET_BOARD_STATUS_NUM /* 100 */, MBC_IOCTL_CLEAR_LINK_ERROR_NUM,
    MBC_IOCTL_SP_BOARD_W_NUM, MBC_IOCTL_SP_BOARD_R_NUM, MBC_IOCTL_SETLINK_TTY_NUM,
    MBC_IOCTL_GETLINK_TTY_NUM, MBC_IOCTL_READ_BOARD_TTY_NUM, MBC_IOCTL_BROADCAST_READ_SYNC_NUM,
    MBC_IOCTL_BROADCAST_READ_ASYNC_NUM, MBC_IOCTL_READ_INIT_MODE_NUM, MBC_IOCTL_WAIT_I2CBLK_NUM /* 110 */,
    MBC_IOCTL_READ_FACT_BB_CONTROL_NUM, MBC_IOCTL_CLEAR_FACT_BB_CONTROL_NUM,
    MBC_IOCTL_ORSET_BB_CONTROL_MASK_NUM, MBC_IOCTL_ANDSET_BB_CONTROL_MASK_NUM,
    MBC_IOCTL_CMDIF_BB_CONTROL_NUM, MBC_IOCTL_WRITE_BB_CONTROL_NUM, MBC_IOCTL_NOTIFY_PANIC_NUM,
    MBC_IOCTL_LDC_MBOX_INTR_NUM, MBC_IOCTL_LDC_MBOX_MASK_NUM, MBC_IOCTL_LDC_QUEUE_INTR_NUM /* 120 */,
    MBC_IOCTL_LDC_WRITE_STATUS_NUM, MBC_IOCTL_LDC_CLEAR_STATUS_NUM, MBC_IOCTL_LDC_READ_QUEUE_NUM,
    MBC_IOCTL_LDC_WRITE_QUEUE_NUM, MBC_IOCTL_LDC_READ_LDC_NUM, MBC_IOCTL_LDC_WRITE_LDC_NUM,
    MBC_IOCTL_READ_PCIBOX_NUM, MBC_IOCTL_READ_PCIBOX_MASK_NUM, MBC_IOCTL_ORSET_PCIBOX_MASK_NUM,
    MBC_IOCTL_ANDSET_PCIBOX_MASK_NUM /* 130 */, MBC_IOCTL_I2CBLK_ACCESS_NUM, MBC_IOCTL_SP_BOARD_OW_NUM,
    MBC_IOCTL_SP_BOARD_AW_NUM,
    MBC_IOCTL_NR_MAX_NUM /* 134 */
};

/* Request values. Where the driver compares the whole value these are
 * fixed; the others follow the usual encoding (direction, size, 'B', nr). */
#define MBC_IOC(dir, size, nr) \
    ((mbc_u32)(((mbc_u32)(dir) << 30) | ((mbc_u32)(size) << 16) | ((mbc_u32)MBC_IOC_TYPE << 8) | (mbc_u32)(nr)))
#define MBC_IOCTL_LOCK MBC_IOC(0, 0, MBC_IOCTL_LOCK_NUM)
#define MBC_IOCTL_UNLOCK MBC_IOC(0, 0, MBC_IOCTL_UNLOCK_NUM)
#define MBC_IOCTL_CHECK_LOCK MBC_IOC(0, 0, MBC_IOCTL_CHECK_LOCK_NUM)
#define MBC_IOCTL_DMA_READ 0xC0384203u
#define MBC_IOCTL_DMA_WRITE 0x40384204u
#define MBC_IOCTL_READ_ERROR 0x80F8420Au
#define MBC_IOCTL_READ_RESET_FACT MBC_IOC(2, 4, MBC_IOCTL_READ_RESET_FACT_NUM)
#define MBC_IOCTL_CLEAR_RESET_FACT MBC_IOC(2, 4, MBC_IOCTL_CLEAR_RESET_FACT_NUM)
#define MBC_IOCTL_READ_WDT MBC_IOC(2, 8, MBC_IOCTL_READ_WDT_NUM)
#define MBC_IOCTL_WRITE_WDT MBC_IOC(1, 8, MBC_IOCTL_WRITE_WDT_NUM)
#define MBC_IOCTL_RETURN_WDT MBC_IOC(0, 0, MBC_IOCTL_RETURN_WDT_NUM)
#define MBC_IOCTL_READ_FACT_AS 0x8068421Du
#define MBC_IOCTL_CLEAR_FACT_AS 0x0000421Eu
#define MBC_IOCTL_READ_FACT_ENV MBC_IOC(2, 104, MBC_IOCTL_READ_FACT_ENV_NUM)
#define MBC_IOCTL_CLEAR_FACT_ENV MBC_IOC(0, 0, MBC_IOCTL_CLEAR_FACT_ENV_NUM)
#define MBC_IOCTL_READ_AS_MASK 0x8068422Du
#define MBC_IOCTL_ORSET_AS_MASK 0x4068422Eu
#define MBC_IOCTL_ANDSET_AS_MASK 0x4068422Fu   /* only this value clears enables */
#define MBC_IOCTL_READ_MEM_MASK MBC_IOC(2, 104, MBC_IOCTL_READ_MEM_MASK_NUM)
#define MBC_IOCTL_ORSET_MEM_MASK MBC_IOC(1, 104, MBC_IOCTL_ORSET_MEM_MASK_NUM)
#define MBC_IOCTL_ANDSET_MEM_MASK MBC_IOC(1, 104, MBC_IOCTL_ANDSET_MEM_MASK_NUM) /* ORs */
#define MBC_IOCTL_READ_ENV_MASK 0x80684233u
#define MBC_IOCTL_ORSET_ENV_MASK 0x40684234u
#define MBC_IOCTL_ANDSET_ENV_MASK 0x40684235u  /* only this value clears enables */
#define MBC_IOCTL_STOP MBC_IOC(0, 0, MBC_IOCTL_STOP_NUM)
#define MBC_IOCTL_RESTART MBC_IOC(0, 0, MBC_IOCTL_RESTART_NUM)
#define MBC_IOCTL_STEPGO MBC_IOC(0, 0, MBC_IOCTL_STEPGO_NUM)
#define MBC_IOCTL_VERSION MBC_IOC(2, 4, MBC_IOCTL_VERSION_NUM)
#define MBC_IOCTL_READ_REGISTER 0xC010424Du    /* only this value reads */
#define MBC_IOCTL_WRITE_REGISTER 0x4010424Eu   /* only this value writes */
#define MBC_IOCTL_SP_BOARD_W 0xC0104266u
#define MBC_IOCTL_SP_BOARD_R 0xC0104267u
#define MBC_IOCTL_I2CBLK_ACCESS 0x40104283u    /* size field 16, record is the whole mbc_i2cblk_req */
#define MBC_IOCTL_SP_BOARD_OW 0xC0104284u
#define MBC_IOCTL_SP_BOARD_AW 0xC0104285u      /* only this value ANDs */

/* Register access record. */
struct mbc_reg_rw {
    mbc_u32 cabinet;
    mbc_u32 address;
    mbc_u32 size;        /* at most 0x8000 */
    MBC_UPTR data;
};

/* One word per controller; format 7 only. */
struct mbc_intr_quorva {
    mbc_u32 bobc;
    mbc_u32 cmuc[MBC_CMUC_MAX];
    mbc_u32 node[MBC_NODE_MAX];
};
struct mbc_intr {
    int fmt;
    union {
        struct mbc_intr_quorva quorva;
        mbc_u8 raw[100];
    } u;
};
struct mbc_as_intr {
    struct mbc_intr intr;
};
struct mbc_env_intr {
    struct mbc_intr intr;
};

/* Controller selector: format 7 and exactly one target bit (= channel). */
struct mbc_board_arg {
    mbc_u32 fmt;
    mbc_u32 target;
};
/* A target field: the selector and 20 bytes the driver never touches. */
struct mbc_board_target {
    struct mbc_board_arg arg;
    mbc_u8 rsv[20];
};

struct mbc_dma_req {
    mbc_u32 pid;         /* traced only */
    mbc_u32 tid;         /* traced only */
    struct mbc_board_target target;
    mbc_u32 detail0;     /* command word */
    mbc_u32 detail1;     /* address word */
    MBC_UPTR data;
    mbc_u32 length;      /* bytes, at most 0x100000; moved as whole words */
    mbc_u32 timeout;     /* milliseconds */
};

struct mbc_i2cblk_req {
    mbc_u32 pid;
    mbc_u32 tid;
    struct mbc_board_target target;  /* channels 0-23 */
    MBC_UPTR cmdlist;
    mbc_u32 cmdlist_size;            /* 1 to 0x4000 */
    MBC_UPTR rdbuff;
    mbc_u32 rdbuff_size;             /* 0 to 0x8000 */
    mbc_u32 timeout;                 /* milliseconds */
};

struct mbc_error_info {
    mbc_u8 channel;          /* in: channel asked for; out: failed channel */
    mbc_u8 rsv1;
    mbc_u16 io_err_status;   /* error status register (0x38) */
    mbc_u8 forced_ch;        /* channel when the driver ended the transfer */
    mbc_u8 dma_int_status;   /* 0x20 abnormal end, whole byte after time-out */
    mbc_u8 rsv6;
    mbc_u8 i2cblk_int_status;
    mbc_u8 i2c_status_hi;
    mbc_u8 i2c_status_lo;
    mbc_u8 timeout;          /* 1 when the transfer timed out */
    mbc_u8 rsv11;
    struct mbc_board_target err_target[6];  /* error status bits 15,14,13,2,1,0 */
    mbc_u32 i2cblk_cmd_status;
    mbc_u32 i2cblk_err[16];  /* word 0: cmd no | list rp << 16; word 1: rdata wp | status << 16 */
};

struct mbc_wdt_arg {
    mbc_u16 enable;      /* read: 0x80 when enabled; write: non-zero enables */
    mbc_u16 rsv;
    mbc_u32 timeout;     /* seconds: (step + 1) x 20 */
};

#ifdef __cplusplus
typedef struct mbc_reg_rw mbc_reg_rw;
typedef struct mbc_intr mbc_intr;
typedef struct mbc_as_intr mbc_as_intr;
typedef struct mbc_env_intr mbc_env_intr;
typedef struct mbc_board_arg mbc_board_arg;
typedef struct mbc_dma_req mbc_dma_req;
typedef struct mbc_i2cblk_req mbc_i2cblk_req;
typedef struct mbc_error_info mbc_error_info;
typedef struct mbc_wdt_arg mbc_wdt_arg;
#endif

/* Layouts: fixed fields everywhere, the whole records on a 32-bit target. */
MBC_STATIC_ASSERT(offsetof(struct mbc_reg_rw, size) == 8, "mbc_reg_rw");
MBC_STATIC_ASSERT(sizeof(struct mbc_intr) == 104, "mbc_intr");
MBC_STATIC_ASSERT(offsetof(struct mbc_intr, u.quorva.bobc) == 4, "mbc_intr bobc");
MBC_STATIC_ASSERT(offsetof(struct mbc_intr, u.quorva.cmuc) == 8, "mbc_intr cmuc");
MBC_STATIC_ASSERT(offsetof(struct mbc_intr, u.quorva.node) == 40, "mbc_intr node");
MBC_STATIC_ASSERT(sizeof(struct mbc_as_intr) == 104 && sizeof(struct mbc_env_intr) == 104, "wrappers");
MBC_STATIC_ASSERT(sizeof(struct mbc_board_arg) == 8 && sizeof(struct mbc_board_target) == 28, "target");
MBC_STATIC_ASSERT(offsetof(struct mbc_dma_req, target) == 8, "dma target");
MBC_STATIC_ASSERT(offsetof(struct mbc_dma_req, detail0) == 36, "dma detail0");
MBC_STATIC_ASSERT(offsetof(struct mbc_dma_req, detail1) == 40, "dma detail1");
MBC_STATIC_ASSERT(offsetof(struct mbc_i2cblk_req, target) == 8, "i2cblk target");
MBC_STATIC_ASSERT(sizeof(struct mbc_error_info) == 248, "mbc_error_info");
MBC_STATIC_ASSERT(offsetof(struct mbc_error_info, io_err_status) == 2, "err 2");
MBC_STATIC_ASSERT(offsetof(struct mbc_error_info, forced_ch) == 4, "err 4");
MBC_STATIC_ASSERT(offsetof(struct mbc_error_info, i2cblk_int_status) == 7, "err 7");
MBC_STATIC_ASSERT(offsetof(struct mbc_error_info, timeout) == 10, "err 10");
MBC_STATIC_ASSERT(offsetof(struct mbc_error_info, err_target) == 12, "err 12");
MBC_STATIC_ASSERT(offsetof(struct mbc_error_info, i2cblk_cmd_status) == 180, "err 180");
MBC_STATIC_ASSERT(offsetof(struct mbc_error_info, i2cblk_err) == 184, "err 184");
MBC_STATIC_ASSERT(sizeof(struct mbc_wdt_arg) == 8 && offsetof(struct mbc_wdt_arg, timeout) == 4, "wdt");
#if defined(__arm__) || (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4)
MBC_STATIC_ASSERT(sizeof(struct mbc_reg_rw) == 16 && offsetof(struct mbc_reg_rw, data) == 12, "mbc_reg_rw 32");
MBC_STATIC_ASSERT(sizeof(struct mbc_dma_req) == 56, "mbc_dma_req 32");
MBC_STATIC_ASSERT(offsetof(struct mbc_dma_req, data) == 44 && offsetof(struct mbc_dma_req, length) == 48
                  && offsetof(struct mbc_dma_req, timeout) == 52, "mbc_dma_req fields 32");
MBC_STATIC_ASSERT(sizeof(struct mbc_i2cblk_req) == 56, "mbc_i2cblk_req 32");
MBC_STATIC_ASSERT(offsetof(struct mbc_i2cblk_req, cmdlist) == 36 && offsetof(struct mbc_i2cblk_req, cmdlist_size) == 40
                  && offsetof(struct mbc_i2cblk_req, rdbuff) == 44 && offsetof(struct mbc_i2cblk_req, rdbuff_size) == 48
                  && offsetof(struct mbc_i2cblk_req, timeout) == 52, "mbc_i2cblk_req fields 32");
#endif

#ifdef __cplusplus
}
#endif
