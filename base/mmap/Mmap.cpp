#include "mmap/Mmap.h"

#include "devlayer/DevLayer.h"
#include "mmap/MmapDev.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A real /dev/mem: map the page and make the one access.
int mapped(int fd, unsigned long phys, unsigned width, bool write, uint32_t& value)
{
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || (phys & (width - 1)) != 0) {
        return -1;
    }
    unsigned long base = phys & ~static_cast<unsigned long>(page - 1);
    void* m = ::mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                     static_cast<off_t>(base));
    if (m == MAP_FAILED) {
        return -1;
    }
    volatile unsigned char* p = static_cast<volatile unsigned char*>(m) + (phys - base);
    if (width == 1) {
        if (write)
            *p = static_cast<unsigned char>(value);
        else
            value = *p;
    } else if (width == 4) {
        if (write)
            *reinterpret_cast<volatile uint32_t*>(p) = value;
        else
            value = *reinterpret_cast<volatile uint32_t*>(p);
    } else {
        if (write)
            *reinterpret_cast<volatile uint16_t*>(p) = static_cast<uint16_t>(value);
        else
            value = *reinterpret_cast<volatile uint16_t*>(p);
    }
    ::munmap(m, static_cast<size_t>(page));
    return 0;
}

int access(unsigned long phys, unsigned width, bool write, uint32_t& value)
{
    int fd = sp_dev_open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        return -1;
    }
    sp_mmap_req r{phys, width, value};
    int rc = sp_dev_ioctl(fd, write ? SP_MMAP_WRITE : SP_MMAP_READ, &r);
    if (rc >= 0) {
        if (!write) {
            value = r.value;
        }
    } else if (errno == ENOTTY || errno == EINVAL) {
        rc = mapped(fd, phys, width, write, value);
    }
    sp_dev_close(fd);
    return rc < 0 ? -1 : 0;
}

} // namespace

extern "C" int mmap_read32(unsigned long phys, uint32_t* value)
{
    if (value == nullptr) {
        return -1;
    }
    uint32_t v = 0;
    if (access(phys, 4, false, v) != 0) {
        return -1;
    }
    *value = v;
    return 0;
}

extern "C" int mmap_read16(unsigned long phys, uint16_t* value)
{
    if (value == nullptr) {
        return -1;
    }
    uint32_t v = 0;
    if (access(phys, 2, false, v) != 0) {
        return -1;
    }
    *value = static_cast<uint16_t>(v);
    return 0;
}

extern "C" int mmap_write16(unsigned long phys, uint16_t value)
{
    uint32_t v = value;
    return access(phys, 2, true, v);
}

extern "C" int mmap_write32(unsigned long phys, uint32_t value)
{
    uint32_t v = value;
    return access(phys, 4, true, v);
}

extern "C" int zqlib_mmap_read_mem(unsigned long phys, unsigned long offset, void* buf, unsigned long len)
{
    if (buf == nullptr && len != 0) {
        return -1;
    }
    unsigned char* out = static_cast<unsigned char*>(buf);
    for (unsigned long i = 0; i < len; ++i) {
        out[i] = 0;
    }
    for (unsigned long i = 0; i < len; ++i) {
        uint32_t v = 0;
        if (access(phys + offset + i, 1, false, v) != 0) {
            return -1;
        }
        out[i] = static_cast<unsigned char>(v);
    }
    return 0;
}
