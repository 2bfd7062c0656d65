/*
 * Builds a simulated chassis with its driver loaded and turns device paths into open files. A path
 * goes through a table of factories; for the driver's nodes the factory makes a file whose ioctl
 * and poll enter the driver through the simulated kernel, unless an armed register fault answers
 * first. The in-process backend puts real descriptors in front of these files for callers in the
 * same process. The kernel's bus and the driver module are process-wide state, so construction and
 * teardown depend on their order.
 */
#include "VChassis.h"

#include "kernel/sbcdrv/mbc_ioctl.h"
#include "model/devices/Devices.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

extern "C" int sbcdrv_module_init(void);
extern "C" void sbcdrv_module_exit(void);

namespace sp::sim {
namespace {

class DriverFile : public DeviceFile {
public:
    explicit DriverFile(Chassis& chassis) : chassis_(chassis) {}
    ~DriverFile() override
    {
        if (open_) {
            sp::sim::kernel::fileRelease(of_);
        }
    }
    int openMinor(unsigned minor)
    {
        // Only a successful open sets open_, so the destructor never releases a file the driver
        // refused.
        int rc = sp::sim::kernel::fileOpen(of_, MBC_MAJOR_NO, minor);
        open_ = rc == 0;
        return rc;
    }
    long ioctl(unsigned cmd, unsigned long arg) override
    {
        if (cmd == MBC_IOCTL_SP_BOARD_R || cmd == MBC_IOCTL_READ_REGISTER) {
            // An armed register-read fault: the controller does not answer.
            mbc_reg_rw r{};
            // The copy reads through the calling thread's task scope. If it fails, no fault is
            // consumed and the driver gets the request as it came.
            if (copy_from_user(&r, reinterpret_cast<const void*>(arg), sizeof r) == 0 &&
                chassis_.takeRegisterReadFault(r.address, r.size)) {
                return -EIO;
            }
        }
        if (cmd == MBC_IOCTL_SP_BOARD_W || cmd == MBC_IOCTL_WRITE_REGISTER) {
            mbc_reg_rw r{};
            if (copy_from_user(&r, reinterpret_cast<const void*>(arg), sizeof r) == 0 &&
                chassis_.takeRegisterWriteFault(r.address, r.size)) {
                return -EIO;
            }
        }
        return sp::sim::kernel::fileIoctl(of_, cmd, arg);
    }
    unsigned poll(std::function<void()> wake) override { return sp::sim::kernel::filePoll(of_, std::move(wake)); }

private:
    Chassis& chassis_;
    sp::sim::kernel::OpenFile of_;
    bool open_ = false;
};

// A function-local static is built on first use, so registrars running during static
// initialisation of other source files find it ready.
std::mutex& extMutex()
{
    static std::mutex m;
    return m;
}
std::map<std::string, ChassisExtension>& extensions()
{
    static std::map<std::string, ChassisExtension> e;
    return e;
}

} // namespace

void registerChassisExtension(const std::string& name, ChassisExtension ext)
{
    std::lock_guard<std::mutex> lk(extMutex());
    // A second registration under the same name replaces the first.
    extensions()[name] = std::move(ext);
}

// The in-process device layer backend: each open file gets a socket pair;
// the caller holds one end, the other end receives a byte per wake-up.
class VChassis::InProcessBackend : public sp::dev::Backend {
public:
    explicit InProcessBackend(VChassis& c) : c_(c) {}
    ~InProcessBackend() override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        for (auto& [fd, e] : files_) {
            // The file goes before its descriptors because its wake-ups write to peer.
            e.file.reset();
            ::close(e.peer);
            ::close(fd);
        }
    }

    int open(const std::string& path, int flags) override
    {
        int err = 0;
        auto f = c_.open(path, flags, err);
        if (!f) {
            return err;
        }
        int sv[2];
        // On failure f goes out of scope here, which closes the device file again.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            return -errno;
        }
        std::lock_guard<std::mutex> lk(mutex_);
        files_[sv[0]] = Entry{std::shared_ptr<DeviceFile>(std::move(f)), sv[1]};
        return sv[0];
    }

    bool owns(int fd) override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return files_.count(fd) != 0;
    }

    int ioctl(int fd, unsigned long request, void* arg) override
    {
        // The shared pointer keeps the file alive through the call without holding the lock, so a
        // sleeping ioctl does not block other descriptors.
        std::shared_ptr<DeviceFile> f = fileOf(fd);
        if (!f) {
            return -EBADF;
        }
        // With null user memory the kernel copies straight from the caller's addresses, which are
        // valid in this process.
        sp::sim::kernel::TaskScope task(sp::dev::callerPid(), sp::dev::callerTid(), nullptr);
        long rc = f->ioctl(static_cast<unsigned>(request), reinterpret_cast<unsigned long>(arg));
        return static_cast<int>(rc);
    }

    int pollQuery(int fd, short) override
    {
        std::shared_ptr<DeviceFile> f;
        int peer = -1;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            auto it = files_.find(fd);
            if (it == files_.end()) {
                return -EBADF;
            }
            f = it->second.file;
            peer = it->second.peer;
        }
        char junk[64];
        // Old wake-up bytes are drained before the poll pass, not after it: a wake-up arriving
        // during the pass then still leaves the descriptor readable.
        while (::recv(fd, junk, sizeof junk, MSG_DONTWAIT) > 0) {
        }
        sp::sim::kernel::TaskScope task(sp::dev::callerPid(), sp::dev::callerTid(), nullptr);
        return static_cast<int>(f->poll([peer] {
            char e = 'E';
            (void)::send(peer, &e, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        }));
    }

    int close(int fd) override
    {
        Entry e;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            auto it = files_.find(fd);
            if (it == files_.end()) {
                return -EBADF;
            }
            // Taking the entry out under the lock makes a second close of fd get -EBADF, while the
            // release itself runs unlocked.
            e = std::move(it->second);
            files_.erase(it);
        }
        e.file.reset();   // release: no more wake-ups after this
        ::close(e.peer);
        ::close(fd);
        return 0;
    }

private:
    // The key in files_ is the caller's end; bytes sent into peer become readable there.
    struct Entry {
        std::shared_ptr<DeviceFile> file;
        int peer = -1;
    };
    std::shared_ptr<DeviceFile> fileOf(int fd)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        auto it = files_.find(fd);
        return it == files_.end() ? nullptr : it->second.file;
    }
    VChassis& c_;
    std::mutex mutex_;
    std::map<int, Entry> files_;
};

VChassis::VChassis()
{
    // The bus must be set before the driver loads, since ioremap returns null without one.
    sp::sim::kernel::setIoBus(&model_);
    sp::sim::kernel::start();
    sbcdrv_module_init();
    auto minorFactory = [this](unsigned minor) {
        return [this, minor](int, int& err) { return openMinor(minor, err); };
    };
    addDevice(MBC_DEV_IO, minorFactory(MBC_MINOR_IO));
    addDevice(MBC_DEV_AS, minorFactory(MBC_MINOR_AS));
    addDevice(MBC_DEV_ENV, minorFactory(MBC_MINOR_ENV));
    std::map<std::string, ChassisExtension> ext;
    {
        std::lock_guard<std::mutex> lk(extMutex());
        // Extensions run from a copy with the lock released, so one that registers another does
        // not deadlock; the newcomer waits for the next chassis.
        ext = extensions();
    }
    for (auto& [name, fn] : ext) {
        fn(*this);
    }
}

VChassis::~VChassis()
{
    // The device layer lets go of the backend before it is destroyed, and the backend's files are
    // released while the driver is still loaded.
    sp::dev::setBackend(nullptr);
    backend_.reset();
    // No transfer ends after the kernel stops (its interrupt would reach
    // the next chassis of this process).
    model().stopTimeline();
    // Waits at most about two real seconds; teardown goes on even if work is still pending.
    sp::sim::kernel::waitIdle(2000);
    sbcdrv_module_exit();
    sp::sim::kernel::stop();
    // Cleared only after the kernel's threads have ended, because their handlers may still reach
    // registers through it.
    sp::sim::kernel::setIoBus(nullptr);
    devices::forgetChassisDevices(*this);
}

std::unique_ptr<DeviceFile> VChassis::openMinor(unsigned minor, int& err)
{
    auto f = std::make_unique<DriverFile>(model());
    err = f->openMinor(minor);
    if (err != 0) {
        return nullptr;
    }
    return f;
}

std::unique_ptr<DeviceFile> VChassis::open(const std::string& path, int flags, int& err)
{
    DeviceFactory f;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        auto it = devices_.find(path);
        if (it == devices_.end()) {
            err = -ENOENT;
            return nullptr;
        }
        // The factory is copied so that it runs unlocked and may itself call addDevice.
        f = it->second;
    }
    err = 0;
    return f(flags, err);
}

void VChassis::addDevice(const std::string& path, DeviceFactory f)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Replaces an earlier factory for the path; files already open are unaffected.
    devices_[path] = std::move(f);
}

void VChassis::installInProcess()
{
    // Repeated calls keep the same backend, so descriptors already handed out stay valid.
    if (!backend_) {
        backend_ = std::make_unique<InProcessBackend>(*this);
    }
    sp::dev::setBackend(backend_.get());
}

} // namespace sp::sim
