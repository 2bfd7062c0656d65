#pragma once
// Mapped register access of libmmap as the simulated chassis serves it: the
// memory device "/dev/mem" answers these requests (on a chassis the kernel
// refuses them and libmmap maps the page instead). No pointers in the record.

#include <linux/ioctl.h>
#include <stdint.h>

struct sp_mmap_req {
    uint64_t phys;    // physical address
    uint32_t width;   // 1, 2 or 4 bytes
    uint32_t value;   // in for a write, out for a read
};
static_assert(sizeof(struct sp_mmap_req) == 16, "sp_mmap_req is 16 bytes");

#define SP_MMAP_IOC_TYPE 'M'
#define SP_MMAP_READ _IOWR(SP_MMAP_IOC_TYPE, 1, struct sp_mmap_req)
#define SP_MMAP_WRITE _IOW(SP_MMAP_IOC_TYPE, 2, struct sp_mmap_req)
