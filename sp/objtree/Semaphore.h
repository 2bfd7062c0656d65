#pragma once
// System V semaphore sets of the component tree: one set (created and
// initialised safely by several processes at once), and a list of
// semaphores spread over as many sets as the system's per-set limit needs.

#include <sys/sem.h>

#include <memory>
#include <vector>

namespace sp::sysobj {

class Semaphore {
public:
    // IPC_CREAT | IPC_EXCL | 0600: every process of the system runs as one
    // user, and no other user may take or block the tree's semaphores.
    static constexpr int DEFAULT_FLAGS = 1920;

    // The system's semaphore limits (the semaphore information request).
    struct Limits {
        int semmap, semmni, semmns, semmnu, semmsl, semopm, semume, semusz, semvmx, semaem;
    };
    static_assert(sizeof(Limits) == 40, "limits record is 40 bytes");

    // An ordered list of semaphore operations for one call.
    class Buffer {
    public:
        // Throws SysobjException "buffer overflow." beyond the system's
        // operations per call.
        void add(int num, short op, short flags);
        sembuf* data() { return more_.empty() ? few_ : more_.data(); }
        size_t size() const { return n_; }
        void clear()
        {
            n_ = 0;
            more_.clear();
        }

    private:
        // A lock or unlock takes one to three operations: those stay here,
        // so a call allocates nothing; a longer list moves to more_.
        static constexpr size_t kFew = 4;
        sembuf few_[kFew] = {};
        size_t n_ = 0;
        std::vector<sembuf> more_;
    };

    Semaphore();
    Semaphore(int key, unsigned short* values, unsigned n);
    virtual ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Attaches to the set of `key`, or creates it with n semaphores holding
    // `values`. A process that loses the race to create the set attaches to
    // the winner's set. Throws SysobjException on failure.
    void initialize(int key, unsigned short* values, unsigned n);
    void setFlag(int flags) { flags_ = flags; }
    static const Limits& getInfo();
    // All operations in one call; false on failure (interrupted calls are
    // repeated).
    bool operate(Buffer& buffer);
    bool operate(int num, short op, short flags);
    void remove();
    int id() const { return id_; }

private:
    int id_;
    int flags_;
};

class SemaphoreList {
public:
    SemaphoreList();
    SemaphoreList(int key, unsigned short* values, unsigned n);
    virtual ~SemaphoreList();
    SemaphoreList(const SemaphoreList&) = delete;
    SemaphoreList& operator=(const SemaphoreList&) = delete;

    // ceil(n / per-set limit) sets with the keys key + k * key offset.
    void initialize(int key, unsigned short* values, unsigned n);
    void setFlag(int flags);
    void setKeyOffset(unsigned offset) { keyOffset_ = static_cast<int>(offset); }
    bool operate(int number, short op, short flags);
    void remove();
    size_t setCount() const { return sets_.size(); }

private:
    std::vector<std::unique_ptr<Semaphore>> sets_;
    int flags_;
    int keyOffset_;
    int per_;
};

} // namespace sp::sysobj
