#pragma once
// Physical register access of the service processor (libmmap of the base
// software): one access of the given width at a physical address, through
// "/dev/mem" (the device layer). 0 on success, -1 on failure.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int mmap_read32(unsigned long phys, uint32_t* value);
int mmap_write16(unsigned long phys, uint16_t value);
int mmap_read16(unsigned long phys, uint16_t* value);
int mmap_write32(unsigned long phys, uint32_t value);

/* Reads `len` bytes from physical address `phys` + `offset`, one byte at a
 * time, into `buf`. 0, or -1 at the first byte that cannot be read (the
 * bytes not read are left zero). */
int zqlib_mmap_read_mem(unsigned long phys, unsigned long offset, void* buf, unsigned long len);

#ifdef __cplusplus
}
#endif
