#pragma once
// A named byte store of the component tree, addressed by key, sub key (0:
// none) and byte offset. Concrete stores implement the three *Method
// operations; callers use only read, write and clear, which never let a
// store's exception escape: they answer 0 and mark the resource invalid, so
// a caller tells an absent record (0 bytes, isValid() true) from a failed
// store (0 bytes, isValid() false).

#include <stdint.h>

#include <string>

namespace sp::sysobj {

class Resource {
public:
    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    virtual int readMethod(int key, int sub, long offset, void* buf, unsigned len) = 0;
    virtual int writeMethod(int key, int sub, long offset, const void* buf, unsigned len) = 0;
    virtual void clearMethod(int key, int sub) = 0;
    virtual ~Resource() = default;
    virtual std::string toString() = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual void initialize(const std::string& name) = 0;
    // A mark that changes whenever the store's contents may have changed,
    // in any process: the store's identity and a count of its writes. False
    // when the store keeps none (its contents must then be read each time).
    virtual bool changeMark(uint64_t& identity, uint64_t& count)
    {
        (void)identity;
        (void)count;
        return false;
    }

    int read(int key, void* buf, unsigned len) { return read(key, 0, 0L, buf, len); }
    int read(int key, long offset, void* buf, unsigned len) { return read(key, 0, offset, buf, len); }
    int read(int key, int sub, long offset, void* buf, unsigned len);
    int write(int key, const void* buf, unsigned len) { return write(key, 0, 0L, buf, len); }
    int write(int key, long offset, const void* buf, unsigned len) { return write(key, 0, offset, buf, len); }
    int write(int key, int sub, long offset, const void* buf, unsigned len);
    void clear(int key, int sub);

    bool isValid() const { return valid_; }

private:
    bool valid_ = true;
};

// Holds a resource's lock() for a scope.
class ResourceLock {
public:
    explicit ResourceLock(Resource* r) : r_(r)
    {
        if (r_)
            r_->lock();
    }
    ~ResourceLock()
    {
        if (r_) {
            try {
                r_->unlock();
            } catch (...) {
            }
        }
    }
    ResourceLock(const ResourceLock&) = delete;
    ResourceLock& operator=(const ResourceLock&) = delete;

private:
    Resource* r_;
};

} // namespace sp::sysobj
