#pragma once
// The simulated chassis with its kernel: the hardware model, the user-space
// kernel and the board controller driver loaded on it. One per process:
// vchassisd runs one behind its socket; a test program runs one in-process
// (installInProcess) so the device layer reaches it with no daemon.
//
// Device nodes: "/dev/sbc_io", "/dev/sbc_as", "/dev/sbc_env" are the
// driver's. Other device models add theirs with addDevice.

#include "devlayer/DevLayer.h"
#include "kernel/SimKernel.h"
#include "model/Chassis.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace sp::sim {

// One open file of a simulated device node. The destructor is the close.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    // The ioctl in the calling thread's task context; >= 0 or -errno.
    virtual long ioctl(unsigned cmd, unsigned long arg) = 0;
    // One poll pass; `wake` is called (never blocking) when a waiter of the
    // file is woken, until the file is closed.
    virtual unsigned poll(std::function<void()> wake) = 0;
};
using DeviceFactory = std::function<std::unique_ptr<DeviceFile>(int flags, int& err)>;

class VChassis;
// Device models of other parts of the chassis hook themselves in here:
// every chassis built afterwards calls each extension once, in name order,
// after the driver is loaded (to attach I2C devices, add register hooks and
// I/O commands, add device nodes). A source file of sp_vchassis (or of a
// library linked into vchassisd and the tests) registers with a static
//   static sp::sim::ChassisExtensionRegistrar reg("psu", [](VChassis& c) { ... });
using ChassisExtension = std::function<void(VChassis&)>;
void registerChassisExtension(const std::string& name, ChassisExtension ext);
struct ChassisExtensionRegistrar {
    ChassisExtensionRegistrar(const std::string& name, ChassisExtension ext)
    {
        registerChassisExtension(name, std::move(ext));
    }
};

class VChassis {
public:
    VChassis();
    ~VChassis();
    VChassis(const VChassis&) = delete;
    VChassis& operator=(const VChassis&) = delete;

    Chassis& model() { return model_; }
    // Opens a device node; null with err = -errno on failure.
    std::unique_ptr<DeviceFile> open(const std::string& path, int flags, int& err);
    void addDevice(const std::string& path, DeviceFactory f);
    // Opens minor `minor` of the driver's character device directly.
    std::unique_ptr<DeviceFile> openMinor(unsigned minor, int& err);

    // Makes the device layer of this process use this chassis in-process.
    void installInProcess();
    // Waits until no interrupt or tasklet work is pending.
    bool settle() { return sp::sim::kernel::waitIdle(); }

private:
    class InProcessBackend;
    Chassis model_;
    std::mutex mutex_;
    std::map<std::string, DeviceFactory> devices_;
    std::unique_ptr<InProcessBackend> backend_;
};

} // namespace sp::sim
