#include "i2c/I2c.h"

#include "devlayer/DevLayer.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// The longest transfer this library hands to a bus (SMBus block plus PEC and
// the PMBus extras fit many times).
constexpr int kMaxLen = 256;

// vchassisd needs the message array and each message's buffer of an
// I2C_RDWR request, not just the record.
bool marshalI2c(unsigned long request, void* arg, std::vector<sp::dev::UserBuffer>& out)
{
    if (request != I2C_RDWR || arg == nullptr) {
        return false;
    }
    auto* rw = static_cast<i2c_rdwr_ioctl_data*>(arg);
    out.push_back({rw, sizeof *rw, sp::dev::kIn});
    if (rw->msgs == nullptr || rw->nmsgs == 0 || rw->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) {
        return true;
    }
    out.push_back({rw->msgs, sizeof(i2c_msg) * rw->nmsgs, sp::dev::kIn});
    for (unsigned i = 0; i < rw->nmsgs; ++i) {
        const i2c_msg& m = rw->msgs[i];
        if (m.buf != nullptr && m.len > 0) {
            out.push_back({m.buf, m.len, (m.flags & I2C_M_RD) ? sp::dev::kOut : sp::dev::kIn});
        }
    }
    return true;
}

struct Registrar {
    Registrar() { sp::dev::registerMarshaller(static_cast<unsigned char>((I2C_RDWR >> 8) & 0xFF), marshalI2c); }
};
const Registrar registrar;

int transfer(int bus, unsigned char addr7, i2c_msg* msgs, unsigned n)
{
    if (bus < 0 || addr7 > 0x7F) {
        return -EINVAL;
    }
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%d", bus);
    i2c_rdwr_ioctl_data rw{msgs, n};
    errno = 0;
    if (sp_dev_request(path, O_RDWR, I2C_RDWR, &rw) < 0) {
        return -(errno ? errno : EIO);
    }
    return 0;
}

} // namespace

extern "C" int i2c_writeread_on_bus(int bus, unsigned char addr7, unsigned char* wbuf, unsigned char* rbuf, int wlen,
                                    int rlen)
{
    if (wlen < 0 || rlen < 0 || wlen > kMaxLen || rlen > kMaxLen || (wlen > 0 && !wbuf) || (rlen > 0 && !rbuf) ||
        (wlen == 0 && rlen == 0)) {
        return -EINVAL;
    }
    i2c_msg msgs[2];
    unsigned n = 0;
    if (wlen > 0) {
        msgs[n++] = i2c_msg{addr7, 0, static_cast<__u16>(wlen), wbuf};
    }
    if (rlen > 0) {
        msgs[n++] = i2c_msg{addr7, I2C_M_RD, static_cast<__u16>(rlen), rbuf};
    }
    return transfer(bus, addr7, msgs, n);
}

extern "C" int i2c_master_write_on_bus(int bus, unsigned char addr7, unsigned char* buf, int len)
{
    if (len <= 0 || len > kMaxLen || buf == nullptr) {
        return -EINVAL;
    }
    i2c_msg m{addr7, 0, static_cast<__u16>(len), buf};
    return transfer(bus, addr7, &m, 1);
}
