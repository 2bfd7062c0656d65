/*
 * Gives reader and writer locks on units of the component tree, built from groups of four
 * semaphores. A lock call enters the thread as in progress, lists the groups from the unit up to
 * the root and runs a table of semaphore steps; the unlock returns the shares kept and removes the
 * entry. In a group, S0 is held by lockers of the unit itself, S1 counts readers and S2 writers at
 * or below it, and S3 counts waiting writers. Two tables map component ids to groups, and
 * startLock() switches them only when no lock is in progress.
 */
#include "objtree/SemLockProvider.h"

#include <sys/sem.h>

#include <algorithm>

#include "objtree/Component.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"

namespace sp::sysobj {

namespace {
constexpr const char* SOURCE = "SemLockProvider";
}

SemLockProvider::SemLockProvider() : lockCount_(LOCK_COUNT), current_(0), switchPending_(false)
{
    semaphores_.setFlag(Semaphore::DEFAULT_FLAGS);
    semaphores_.setKeyOffset(KEY_OFFSET);
}

SemLockProvider::~SemLockProvider() = default;

void SemLockProvider::initialize()
{
    std::vector<unsigned short> values(size_t(lockCount_) * 4);
    for (int i = 0; i < lockCount_; ++i) {
        // A free group has 100 shares in each of S0 to S2: a reader takes 1, a writer takes all
        // 100 and so waits for everyone else.
        values[size_t(i) * 4 + 0] = 100;
        values[size_t(i) * 4 + 1] = 100;
        values[size_t(i) * 4 + 2] = 100;
        values[size_t(i) * 4 + 3] = 0;
    }
    semaphores_.initialize(KEY, values.data(), static_cast<unsigned>(values.size()));
    std::lock_guard<std::mutex> g(tableMutex_);
    tables_[current_].clear();
    // Until a configured table is switched in, every unit is locked through group 0.
    tables_[current_][0] = 0;  // the root has identifier 0
}

void SemLockProvider::configure()
{
    Component* root = Component::getRoot();
    std::vector<Component*> featured;
    root->findFeatured(1, featured, false);
    std::vector<int> ids;
    for (Component* c : featured)
        ids.push_back(c->getComponentId());
    if (std::find(ids.begin(), ids.end(), root->getComponentId()) == ids.end())
        ids.push_back(root->getComponentId());
    if (ids.size() > size_t(lockCount_)) {
        trace::error(0x40500, static_cast<int>(ids.size()), lockCount_);
        throwSysobj(SOURCE, "configure", __LINE__, "lack of semaphore.");
    }
    // A unit's group is its place among the sorted ids: 0, 7 and 12 get groups 0, 1 and 2.
    // Processes that see the same ids thus agree on the shared semaphores.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::lock_guard<std::mutex> g(tableMutex_);
    // Fills the idle table, as locks in progress still need the current one for their unlock.
    int other = 1 - current_;
    tables_[other].clear();
    for (size_t i = 0; i < ids.size(); ++i)
        tables_[other][ids[i]] = static_cast<int>(i);
    switchPending_ = true;
    trace::info(0x40501, other, 0);
}

void SemLockProvider::startLock()
{
    std::lock_guard<std::mutex> g(progressMutex_);
    // Switching while a lock is held would make its unlock give shares back to other groups than
    // it took them from.
    if (inProgress_.empty() && switchPending_) {
        std::lock_guard<std::mutex> t(tableMutex_);
        current_ = 1 - current_;
        switchPending_ = false;
        trace::info(0x40502, current_, 0);
    }
    inProgress_.push_back(static_cast<pid_t>(trace::tid()));
}

void SemLockProvider::endUnlock()
{
    std::lock_guard<std::mutex> g(progressMutex_);
    auto it = std::find(inProgress_.begin(), inProgress_.end(), static_cast<pid_t>(trace::tid()));
    // Removes a single entry: a thread that holds two locks is listed twice.
    if (it != inProgress_.end())
        inProgress_.erase(it);
}

int SemLockProvider::currentLockOf(int componentId)
{
    std::lock_guard<std::mutex> g(tableMutex_);
    auto it = tables_[current_].find(componentId);
    return it == tables_[current_].end() ? -1 : it->second;
}

void SemLockProvider::getLockIdList(Component* c, std::vector<int>& ids)
{
    int depth = 0;
    // Units without a group are skipped, so ids[0] is the nearest group found. The limit of 64
    // levels ends the walk even if parent links form a loop.
    for (Component* cur = c; cur && depth < 64; cur = cur->getParent(), ++depth) {
        int lock = currentLockOf(cur->getComponentId());
        if (lock >= 0)
            ids.push_back(lock);
    }
    if (ids.empty())
        ids.push_back(0);  // the root's group
}

bool SemLockProvider::operate(int lock, access_t access, short op)
{
    return semaphores_.operate(getSemNum(lock, access), op, SEM_UNDO);
}

void SemLockProvider::run(const std::vector<Step>& steps, const char* function)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        if (operate(steps[i].lock, steps[i].access, steps[i].op))
            continue;
        // Put back what the steps before took (a wait for zero took nothing).
        for (size_t k = i; k-- > 0;)
            if (steps[k].op != 0)
                operate(steps[k].lock, steps[k].access, static_cast<short>(-steps[k].op));
        throwSysobj(SOURCE, function, __LINE__, "semop failed.");
    }
}

void SemLockProvider::readLock(Component* c)
{
    if (!c)
        throwSysobj(SOURCE, "readLock", __LINE__, "null component.");
    startLock();
    try {
        std::vector<int> ids;
        getLockIdList(c, ids);
        const int own = ids[0];
        std::vector<Step> s;
        // New readers stand back while a writer is waiting in one of the groups.
        for (int l : ids)
            s.push_back({l, S3, 0});
        // Needs all 100 shares, so it waits until no writer is left at or below the unit; a writer
        // below keeps one.
        s.push_back({own, S2, -100});
        // Blocks while a writer holds an ancestor, whose S0 is then 0. These shares go back once
        // the S1 shares show the reader to the ancestors.
        for (size_t i = 1; i < ids.size(); ++i)
            s.push_back({ids[i], S0, -1});
        s.push_back({own, S0, -1});
        for (int l : ids)
            s.push_back({l, S1, -1});
        for (size_t i = ids.size(); i-- > 1;)
            s.push_back({ids[i], S0, 1});
        s.push_back({own, S2, 100});
        run(s, "readLock");
    } catch (...) {
        // Without this the failed attempt would stay listed and hold off a table switch for good.
        endUnlock();
        throw;
    }
}

void SemLockProvider::readUnlock(Component* c)
{
    if (!c)
        throwSysobj(SOURCE, "readUnlock", __LINE__, "null component.");
    // The list is built again, so the unit's chain of parents must be the same as when it was
    // locked.
    std::vector<int> ids;
    getLockIdList(c, ids);
    std::vector<Step> s;
    for (size_t i = ids.size(); i-- > 0;)
        s.push_back({ids[i], S1, 1});
    s.push_back({ids[0], S0, 1});
    try {
        run(s, "readUnlock");
    } catch (...) {
        endUnlock();
        throw;
    }
    endUnlock();
}

void SemLockProvider::writeLock(Component* c)
{
    if (!c)
        throwSysobj(SOURCE, "writeLock", __LINE__, "null component.");
    startLock();
    try {
        std::vector<int> ids;
        getLockIdList(c, ids);
        const int own = ids[0];
        std::vector<Step> s;
        for (int l : ids)
            s.push_back({l, S3, 1});
        // All of S2 and then S1: no writer and no reader may remain at or below the unit.
        s.push_back({own, S2, -100});
        s.push_back({own, S1, -100});
        // Waits for readers and writers that hold an ancestor itself. Those in other branches hold
        // no S0 there once their lock call is done, so they do not block.
        for (size_t i = 1; i < ids.size(); ++i)
            s.push_back({ids[i], S0, -100});
        s.push_back({own, S0, -100});
        // The share kept in each ancestor's S2 stops others from locking that ancestor while this
        // writer is below it.
        for (size_t i = 1; i < ids.size(); ++i)
            s.push_back({ids[i], S2, -1});
        s.push_back({own, S1, 100});
        // Returns 99 of the 100 taken: the share kept marks this writer in its own group, as the
        // -1 does in the ancestors.
        s.push_back({own, S2, 99});
        for (size_t i = ids.size(); i-- > 1;)
            s.push_back({ids[i], S0, 100});
        for (size_t i = ids.size(); i-- > 1;)
            s.push_back({ids[i], S3, -1});
        s.push_back({own, S3, -1});
        run(s, "writeLock");
    } catch (...) {
        endUnlock();
        throw;
    }
}

void SemLockProvider::writeUnlock(Component* c)
{
    if (!c)
        throwSysobj(SOURCE, "writeUnlock", __LINE__, "null component.");
    std::vector<int> ids;
    getLockIdList(c, ids);
    std::vector<Step> s;
    // One share for every group, the unit's own included, brings S2 from 99 back to 100 when no
    // other writer is below.
    for (size_t i = ids.size(); i-- > 0;)
        s.push_back({ids[i], S2, 1});
    s.push_back({ids[0], S0, 100});
    try {
        run(s, "writeUnlock");
    } catch (...) {
        endUnlock();
        throw;
    }
    endUnlock();
}

} // namespace sp::sysobj
