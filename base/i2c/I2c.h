#pragma once
// I2C transfers on the service processor's own buses (libi2c of the base
// software). Each call opens the bus device "/dev/i2c-<bus>" through the
// device layer, runs one combined transfer with the Linux I2C_RDWR request
// and closes the device again (sp_dev_request: with vchassisd one exchange
// on the calling thread's kept connection); on a chassis that is the kernel's I2C
// adapter, in the simulator the bus of vchassisd (or of the in-process
// chassis).
//
// Addresses are 7-bit. Results: 0 on success; negative on failure
// (-errno: -ENXIO / -EREMOTEIO when the device did not acknowledge,
// -ETIMEDOUT when the bus timed out, -EINVAL for bad arguments, -ENOENT for
// a bus that does not exist).

#ifdef __cplusplus
extern "C" {
#endif

// Writes wlen bytes (the command, may be 0) and, after a repeated start,
// reads rlen bytes (may be 0: a plain write) into rbuf.
int i2c_writeread_on_bus(int bus, unsigned char addr7, unsigned char* wbuf, unsigned char* rbuf, int wlen,
                         int rlen);
// Writes len bytes in one transaction.
int i2c_master_write_on_bus(int bus, unsigned char addr7, unsigned char* buf, int len);

#ifdef __cplusplus
}
#endif
