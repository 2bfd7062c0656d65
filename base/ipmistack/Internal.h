#pragma once
// Shared pieces of the stack: owner-only files under the root, robust
// process-shared mutexes and the debug log.

#include <pthread.h>

#include <string>

struct SensorInfo_T;
struct GetSensorReadingRes_T;

namespace ipmistack {

// Opens (creating owner-only, 0600, with 0700 folders) a system path under
// the root. Returns the descriptor or -1 with errno set.
int openOwnerOnly(const std::string& systemPath, int flags);

// Initialises a process-shared robust mutex in shared memory.
void initSharedMutex(pthread_mutex_t* m);
// Takes it, taking over from a dead holder. 0 or an error number.
int lockShared(pthread_mutex_t* m);

class SharedLock {
public:
    explicit SharedLock(pthread_mutex_t* m) : m_(m), ok_(lockShared(m) == 0) {}
    ~SharedLock()
    {
        if (ok_)
            pthread_mutex_unlock(m_);
    }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;
    bool ok() const { return ok_; }

private:
    pthread_mutex_t* m_;
    bool ok_;
};

// Holds an flock on a descriptor for its life.
class FileLock {
public:
    explicit FileLock(int fd);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_;
};

// Appends one line to the stack's debug log.
void debugLine(int level, const char* file, int line, const std::string& text);

bool validInst(int BMCInst);

// The Get Sensor Reading answer for a sensor (called under its mutex).
void readingOf(const SensorInfo_T& s, GetSensorReadingRes_T& res);

// Loads the sensor tables of every instance into the (locked, fresh) mapping.
void loadSensorTables();

} // namespace ipmistack
