/*
 * Keeps the component tree's node table, two association tables and revision history in step
 * between processes and threads. The outermost lock() takes the inter-process lock and loads the
 * tables, and its matching unlock() saves and releases; calls nested inside only count. refresh()
 * updates the copy without the exclusive lock when there is nothing to save. readLock() and
 * writeLock() are a separate layer that guards the copy among the threads of this process.
 */
#include "objtree/TreeConfig.h"

#include "objtree/LockObject.h"
#include "objtree/Resource.h"
#include "objtree/SysobjException.h"
#include "objtree/TreePath.h"
#include "objtree/TreeTrace.h"
#include "common/ReadFile.h"
#include "platform/RootPath.h"

#include <arpa/inet.h>
#include <stdio.h>

#include <exception>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

namespace sp::sysobj {

namespace {
// Record keys handed to assign(), one for the tree itself and one for each table. They have to
// differ because all four share one Resource.
constexpr int KEY_OWN = 1;
constexpr int KEY_ADDED = 2;
constexpr int KEY_TREE = 4;
constexpr int KEY_NODES = 5;

bool timeEqual(const timeval& a, const timeval& b) { return a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec; }
bool timeBefore(const timeval& a, const timeval& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

// History file fields are 32-bit on the service processor.
struct FileEntry {
    int32_t revision;
    int32_t seconds;
    int32_t microseconds;
};
static_assert(sizeof(FileEntry) == 12, "history revision entry");
} // namespace

// --- Node --------------------------------------------------------------------

void TreeConfig::Node::hton()
{
    // Converts in place, so the node is fit only for writing afterwards. The casts keep the bits,
    // so a parent of -1 comes back as -1 from ntoh().
    id = static_cast<int32_t>(htonl(static_cast<uint32_t>(id)));
    revision = static_cast<int32_t>(htonl(static_cast<uint32_t>(revision)));
    type = static_cast<int32_t>(htonl(static_cast<uint32_t>(type)));
    number = static_cast<int32_t>(htonl(static_cast<uint32_t>(number)));
    parent = static_cast<int32_t>(htonl(static_cast<uint32_t>(parent)));
}

void TreeConfig::Node::ntoh()
{
    id = static_cast<int32_t>(ntohl(static_cast<uint32_t>(id)));
    revision = static_cast<int32_t>(ntohl(static_cast<uint32_t>(revision)));
    type = static_cast<int32_t>(ntohl(static_cast<uint32_t>(type)));
    number = static_cast<int32_t>(ntohl(static_cast<uint32_t>(number)));
    parent = static_cast<int32_t>(ntohl(static_cast<uint32_t>(parent)));
}

std::string TreeConfig::Node::toString() const
{
    char buf[128];
    snprintf(buf, sizeof(buf), "ID:%d rev:%d type:%d num:%d parent:%d", id, revision, type, number, parent);
    return buf;
}

// --- NodeConfig --------------------------------------------------------------

bool TreeConfig::NodeConfig::getNode(int id, Node& out) const
{
    // Ids below kIndexed are answered from byId_ without searching the map, and an empty slot
    // there means that the node does not exist. Code that adds to nodes_ therefore has to call
    // index() as well.
    if (id >= 0 && id < kIndexed) {
        const Node* n = static_cast<size_t>(id) < byId_.size() ? byId_[static_cast<size_t>(id)] : nullptr;
        if (n == nullptr)
            return false;
        out = *n;
        return true;
    }
    auto it = nodes_.find(id);
    if (it == nodes_.end())
        return false;
    out = it->second;
    return true;
}

void TreeConfig::NodeConfig::index(int id, const Node& stored)
{
    if (id < 0 || id >= kIndexed)
        return;
    // Grows just far enough: id 7 on an empty table gives eight slots, the first seven null. The
    // slots point into nodes_, so both containers have to be emptied together, as read() does.
    if (byId_.size() <= static_cast<size_t>(id))
        byId_.resize(static_cast<size_t>(id) + 1, nullptr);
    byId_[static_cast<size_t>(id)] = &stored;
}

void TreeConfig::NodeConfig::setNode(const Node& node)
{
    Node& stored = nodes_[node.id];
    // An existing node is overwritten where it stands, so a pointer already held in byId_ stays
    // right.
    stored = node;
    index(node.id, stored);
    setModified(true);
}

// Type 0 marks a free id. Free ids are grouped by age, the current revision less their own, and
// the oldest group is used first: at revision 10, id 3 freed at 4 (age 6) goes before id 8 freed
// at 9 (age 1). Unsigned subtraction keeps the ages right when revisions wrap. An id leaves the
// list when handed out, and the list is rebuilt only once it is empty; -1 means that no id is
// free.
int TreeConfig::NodeConfig::getUnusedNodeId()
{
    if (freeIds_.empty()) {
        const uint32_t current = static_cast<uint32_t>(getRevision());
        for (const auto& kv : nodes_)
            if (kv.second.type == 0)
                freeIds_[current - static_cast<uint32_t>(kv.second.revision)].push_back(kv.first);
        if (freeIds_.empty())
            return -1;
    }
    auto oldest = std::prev(freeIds_.end());
    const int id = oldest->second.front();
    oldest->second.pop_front();
    if (oldest->second.empty())
        freeIds_.erase(oldest);
    return id;
}

std::istream& TreeConfig::NodeConfig::read(std::istream& in)
{
    nodes_.clear();
    byId_.clear();
    freeIds_.clear();
    int count = 0;
    readValue(in, count);
    // A negative count leaves the table empty and marks it modified.
    if (count < 0) {
        setModified(true);
        return in;
    }
    int readRecords = 0;
    for (int i = 0; i < count; ++i) {
        Node n;
        if (!in.read(reinterpret_cast<char*>(&n), sizeof(n)))
            break;
        // Counts every complete record, even one dropped just below, because the total shows
        // whether the payload really backs the stored count.
        ++readRecords;
        n.ntoh();
        if (n.id < 0 || n.revision < 0 || n.type < 0)
            continue;
        nodes_[n.id] = n;
    }
    if (count > 0) {
        const int highest = nodes_.empty() ? -1 : nodes_.rbegin()->first;
        // A count that the payload does not back is damage, not a size.
        const int claimed = readRecords == count ? count : 0;
        const int limit = std::max(highest + 1, claimed);
        // Missing ids are filled in as free nodes. Count 3 with ids 0, 1 and 5 gives a limit of 6,
        // so 2, 3 and 4 are added. Count 1000 with only ids 0 and 1 present gives a limit of 2, so
        // nothing is added. Either way the table is marked modified.
        if (highest + 1 != count) {
            const int rev = getNextRevision();
            for (int id = 0; id < limit; ++id) {
                if (nodes_.count(id))
                    continue;
                nodes_[id] = Node(id, rev, 0, -1, -1);
                trace::info(0x20380, id, 0);
            }
            setModified(true);
        }
    }
    // Runs after the gaps are filled, so the added nodes are indexed too.
    for (const auto& kv : nodes_)
        index(kv.first, kv.second);
    return in;
}

std::ostream& TreeConfig::NodeConfig::write(std::ostream& out)
{
    // The ages in this list refer to the revision at which it was built, so it is dropped and
    // built afresh when next needed.
    freeIds_.clear();
    writeValue(out, static_cast<int>(nodes_.size()));
    for (const auto& kv : nodes_) {
        // hton() converts in place, so it works on a copy and the table keeps host order.
        Node n = kv.second;
        n.hton();
        out.write(reinterpret_cast<const char*>(&n), sizeof(n));
    }
    return out;
}

// --- History -----------------------------------------------------------------

void TreeConfig::History::add(const Node& node)
{
    // An empty path turns the history off: add, save and load then do nothing.
    if (path_.empty())
        return;
    records_.push_back(node);
    pending_ = true;
}

void TreeConfig::History::update()
{
    // All nodes added since the last save share one log entry, which carries the revision of the
    // newest record. Without new nodes the log stays as it is.
    if (!pending_)
        return;
    Entry e;
    e.revision = records_.empty() ? -1 : records_.back().revision;
    gettimeofday(&e.time, nullptr);
    // Waits for the clock to move on, so that two neighbouring entries never carry the same time
    // and getRevision can tell them apart.
    while (!log_.empty() && timeEqual(e.time, log_.back().time))
        gettimeofday(&e.time, nullptr);
    log_.push_back(e);
    if (log_.size() > MAX_LOG) {
        log_.erase(log_.begin());
        if (!records_.empty()) {
            // The oldest log entry leaves together with the leading records of one revision: of
            // records at revisions 4, 4 and 5, both 4s go.
            const int first = records_.front().revision;
            size_t n = 0;
            while (n < records_.size() && records_[n].revision == first)
                ++n;
            records_.erase(records_.begin(), records_.begin() + static_cast<long>(n));
        }
    }
    pending_ = false;
}

std::ostream& TreeConfig::History::write(std::ostream& out)
{
    // The layout is a count, the log entries, a second count and the node records. Unlike the node
    // table, everything is written in host byte order.
    const uint32_t r = static_cast<uint32_t>(log_.size());
    out.write(reinterpret_cast<const char*>(&r), 4);
    for (const auto& e : log_) {
        FileEntry f{e.revision, static_cast<int32_t>(e.time.tv_sec), static_cast<int32_t>(e.time.tv_usec)};
        out.write(reinterpret_cast<const char*>(&f), sizeof(f));
    }
    const uint32_t m = static_cast<uint32_t>(records_.size());
    out.write(reinterpret_cast<const char*>(&m), 4);
    for (const auto& n : records_)
        out.write(reinterpret_cast<const char*>(&n), sizeof(n));
    return out;
}

std::istream& TreeConfig::History::read(std::istream& in)
{
    // Counts are checked against what the file holds, so a damaged count
    // cannot ask for more memory than the file's size.
    const std::streampos start = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg() - start;
    in.seekg(start);
    std::vector<Entry> log;
    std::vector<Node> records;
    uint32_t r = 0;
    // The 8 stands for the two counts: two log entries need 2 * 12 + 8 = 32 bytes. The sum is done
    // in 64 bits so that a huge count cannot wrap to a small one. If only the second count is too
    // large, the log is kept and the records stay empty.
    if (in.read(reinterpret_cast<char*>(&r), 4) && uint64_t(r) * sizeof(FileEntry) + 8 <= uint64_t(size)) {
        log.resize(r);
        for (auto& e : log) {
            FileEntry f{};
            in.read(reinterpret_cast<char*>(&f), sizeof(f));
            e.revision = f.revision;
            e.time.tv_sec = f.seconds;
            e.time.tv_usec = f.microseconds;
        }
        uint32_t m = 0;
        if (in.read(reinterpret_cast<char*>(&m), 4) &&
            uint64_t(m) * sizeof(Node) + uint64_t(r) * sizeof(FileEntry) + 8 <= uint64_t(size)) {
            records.resize(m);
            for (auto& n : records)
                in.read(reinterpret_cast<char*>(&n), sizeof(n));
        }
    }
    // A read that fell short drops both lists, so a partly filled one is never taken over.
    if (!in) {
        log.clear();
        records.clear();
    }
    log_ = std::move(log);
    records_ = std::move(records);
    return in;
}

unsigned TreeConfig::History::save()
{
    if (path_.empty())
        return 0;
    // Has to come before write(), so that the log entry for this save is in the data.
    update();
    std::ostringstream s;
    write(s);
    const std::string data = s.str();
    // Written apart and renamed, so a crash leaves the old history whole.
    const std::string target = sp::platform::rootPath(path_);
    const std::string tmp = target + ".tmp";
    {
        // The inner block ends the stream's life, so the file is closed before it is renamed.
        std::ofstream f(tmp, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!f.is_open())
            return 0;
        f.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!f)
            return 0;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return 0;
    return static_cast<unsigned>(data.size());
}

// Returns the size of what was taken over, or 0 when both lists are empty, so a missing file and
// an empty history look the same to the caller.
unsigned TreeConfig::History::load()
{
    if (path_.empty())
        return 0;
    // A missing file reads as empty; so does anything that is not a regular
    // file (never a blocking open or an endless read), with a record naming it.
    std::string bytes, why;
    const auto got = sp::util::detail::readWholeFile(sp::platform::rootPath(path_), bytes, why);
    if (got != sp::util::detail::ReadResult::Ok) {
        if (got == sp::util::detail::ReadResult::ReadFailed)
            trace::errorText(0x2038f, why);
        log_.clear();
        records_.clear();
        return 0;
    }
    std::istringstream f(bytes, std::ios::in | std::ios::binary);
    read(f);
    unsigned n = 4 + 4 + static_cast<unsigned>(log_.size() * sizeof(FileEntry) + records_.size() * sizeof(Node));
    return log_.empty() && records_.empty() ? 0 : n;
}

// Finds the node as it stood at the given revision, from its newest record that is not later.
// Distances are measured back from the newest record: with newest 10 and revision 7 wanted, the
// distance is 3, so a record at 9 (distance 1) is too new and one at 6 (distance 4) fits. A
// revision beyond the newest wraps to a huge distance and matches nothing.
bool TreeConfig::History::get(int id, int revision, Node& out) const
{
    if (records_.empty())
        return false;
    const uint32_t newest = static_cast<uint32_t>(records_.back().revision);
    const uint32_t want = newest - static_cast<uint32_t>(revision);
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        if (it->id != id)
            continue;
        if (want <= newest - static_cast<uint32_t>(it->revision)) {
            out = *it;
            return true;
        }
    }
    return false;
}

// Returns the revision of the last save strictly before t. With saves at 100 s (revision 4) and
// 200 s (revision 6), 150 s gives 4 and exactly 100 s gives -1, as does an empty log.
int TreeConfig::History::getRevision(const timeval& t) const
{
    if (log_.empty())
        return -1;
    if (t.tv_sec > log_.back().time.tv_sec)
        return log_.back().revision;
    for (auto it = log_.rbegin(); it != log_.rend(); ++it)
        if (timeBefore(it->time, t))
            return it->revision;
    return -1;
}

// --- TreeConfig --------------------------------------------------------------

TreeConfig::TreeConfig()
{
    pthread_rwlock_init(&localLock_, nullptr);
}

TreeConfig::~TreeConfig()
{
    // Sections still open are closed first, so the inter-process lock is not left held. unlock()
    // can throw when the save fails; since an exception must not leave a destructor, the count is
    // cleared instead.
    while (lockCount_.count() > 0) {
        trace::error(0x20381, 0, 0);
        try {
            unlock();
        } catch (...) {
            lockCount_.clear();
            break;
        }
    }
    delete lockObject_;
    pthread_rwlock_destroy(&localLock_);
}

// Takes ownership of the lock: it is deleted here when replaced, or in the destructor. Passing the
// same pointer again keeps it, and null means working without an inter-process lock.
void TreeConfig::assign(Resource* resource, LockObject* lock)
{
    if (lockObject_ != lock)
        delete lockObject_;
    lockObject_ = lock;
    Configuration::assign(resource, KEY_TREE);
    nodes_.assign(resource, KEY_NODES);
    associations_[0].assign(resource, KEY_OWN);
    associations_[1].assign(resource, KEY_ADDED);
}

// The stream supplies only the marker; the tables and the history are loaded from their own
// places.
std::istream& TreeConfig::read(std::istream& in)
{
    int marker = 0;
    in >> marker;
    nodes_.load();
    associations_[0].load();
    associations_[1].load();
    history_.load();
    return in;
}

std::ostream& TreeConfig::write(std::ostream& out)
{
    // Saves the tables and the history before the marker goes into the tree's own record.
    // refresh() looks at the revision of that record alone to decide whether anything changed.
    nodes_.save();
    associations_[0].save();
    associations_[1].save();
    history_.save();
    out << MARKER;
    return out;
}

// Only the outermost call locks and loads, and it returns the load's result; a nested call returns
// its depth.
int TreeConfig::lock()
{
    const int depth = lockCount_.up();
    if (depth != 1)
        return depth;
    return enterAndLoad(false);
}

int TreeConfig::enterAndLoad(bool shared)
{
    // The calling thread's nesting count is already 1 here.
    try {
        if (lockObject_)
            shared ? lockObject_->readLock() : lockObject_->writeLock();
    } catch (...) {
        // Nothing is held if taking the lock failed, so only the count is undone. When the load
        // fails instead, leave() gives back both. After an exception the caller must therefore not
        // call unlock().
        lockCount_.down();
        throw;
    }
    const auto leave = [this, shared] {
        if (lockObject_)
            shared ? lockObject_->readUnlock() : lockObject_->writeUnlock();
        lockCount_.down();
    };
    try {
        return static_cast<int>(load());
    } catch (const std::exception& e) {
        trace::error(0x20382, 0, 0);
        trace::errorText(0x20383, e.what());
        leave();
        throw;
    } catch (...) {
        trace::error(0x20384, 0, 0);
        leave();
        throw;
    }
}

// The history has no flag of its own here; setNodeInfo marks the tree whenever it adds a record.
bool TreeConfig::anyModified() const
{
    return isModified() || nodes_.isModified() || associations_[0].isModified() ||
           associations_[1].isModified();
}

int TreeConfig::refresh()
{
    // A thread inside the section already holds the current tables. The
    // count taken here also makes a listener's own section calls during
    // the reload nested ones, as under lock().
    if (lockCount_.up() != 1) {
        lockCount_.down();
        return 0;
    }
    // Changes of this process not saved yet go out the usual way.
    if (anyModified()) {
        lockCount_.down();
        const int loaded = lock();
        unlock();
        return loaded;
    }
    // The tree's own record is written last by every save and its revision
    // counts the saves: while it is the one this copy was loaded with, no
    // other process has finished a change, and there is nothing to read. A
    // change finished before this call has moved it and is loaded below.
    if (holdsStoredRevision()) {
        lockCount_.down();
        return 0;
    }
    // Nothing to save, so the reload only reads the store: the shared side
    // of the inter-process lock is enough. Every save happens under the
    // exclusive side, so the records read here are all of one save; reading
    // processes no longer wait for each other.
    const int loaded = enterAndLoad(true);
    // Only the successful path gets here, as enterAndLoad has already released everything when it
    // throws.
    if (lockObject_)
        lockObject_->readUnlock();
    lockCount_.down();
    return loaded;
}

int TreeConfig::unlock()
{
    // The count is tested before it drops, so the save runs with the count still at 1 and the lock
    // held. If the save throws, lock and count are released before the exception goes on, and the
    // caller must not unlock again.
    if (lockCount_.count() != 1)
        return lockCount_.down();
    try {
        save();
    } catch (const std::exception& e) {
        trace::error(0x20385, 0, 0);
        trace::errorText(0x20386, e.what());
        if (lockObject_)
            lockObject_->writeUnlock();
        lockCount_.down();
        throw;
    } catch (...) {
        trace::error(0x20387, 0, 0);
        if (lockObject_)
            lockObject_->writeUnlock();
        lockCount_.down();
        throw;
    }
    if (lockObject_)
        lockObject_->writeUnlock();
    return lockCount_.down();
}

// Only the thread's first call touches the rwlock, so reading inside the thread's own write lock
// just counts. Taking the rwlock again there would fail or block the thread on itself.
void TreeConfig::readLock()
{
    if (localCount_.up() == 1)
        pthread_rwlock_rdlock(&localLock_);
}

void TreeConfig::writeLock()
{
    // A thread's first call decides the mode and nested calls only count.
    // A write lock asked for inside the thread's own read lock would then
    // change the tree while other threads read it; the shared lock cannot
    // be upgraded without letting another writer in between, so the request
    // is refused.
    if (localCount_.count() > 0 && localExclusive_.count() == 0) {
        trace::error(0x20388, localCount_.count(), 0);
        throwSysobj("TreeConfig", "writeLock", __LINE__,
                    "the tree's write lock was asked for inside this thread's read lock.");
    }
    if (localCount_.up() == 1) {
        pthread_rwlock_wrlock(&localLock_);
        // Records that the thread's outermost lock is the exclusive one, which is how a nested
        // writeLock() is told from one inside a read lock.
        localExclusive_.up();
    }
}

void TreeConfig::readUnlock()
{
    // One pthread call releases either mode, so both unlock methods share this code. What matters
    // is that each lock call is matched by one unlock.
    if (localCount_.count() == 1) {
        localExclusive_.clear();
        pthread_rwlock_unlock(&localLock_);
    }
    localCount_.down();
}

void TreeConfig::writeUnlock()
{
    readUnlock();
}

int TreeConfig::getNodeRevision(int id) const
{
    Node n;
    return nodes_.getNode(id, n) ? n.revision : -1;
}

// An unknown id gives 0, the type that also marks a free node, so callers cannot tell the two
// apart here.
int TreeConfig::getNodeType(int id) const
{
    Node n;
    return nodes_.getNode(id, n) ? n.type : 0;
}

int TreeConfig::getNodeNumber(int id) const
{
    Node n;
    return nodes_.getNode(id, n) ? n.number : -1;
}

// The parent is taken from the first association table, so the association has to be in place
// before this call or the node is stored with its former parent. The table and the history get the
// same record under the same revision.
int TreeConfig::setNodeInfo(int id, int type, int number)
{
    const int revision = nodes_.getNextRevision();
    const int parent = associations_[0].getSrc(id);
    const Node n(id, revision, type, number, parent);
    nodes_.setNode(n);
    history_.add(n);
    setModified(true);
    return revision;
}

bool TreeConfig::getTreePath(int revision, int id, TreePath& path)
{
    return pathAt(revision, id, path, 0);
}

// The history is asked first and the current table second. The recursion goes up to the root
// before it adds anything, so the path runs from root to node, and a failure anywhere in the chain
// leaves it untouched.
bool TreeConfig::pathAt(int revision, int id, TreePath& path, int depth)
{
    // A parent chain longer than the table is a loop in damaged data.
    if (depth > nodes_.count() + 1)
        return false;
    Node n;
    if (!history_.get(id, revision, n)) {
        if (!nodes_.getNode(id, n))
            return false;
        const uint32_t current = static_cast<uint32_t>(nodes_.getRevision());
        // The table holds only the latest state, which is no use if it is newer than the revision
        // wanted. With current 10, a node changed at 9 and revision 7 wanted, 3 > 1 refuses it;
        // for revision 9, 1 > 1 is false and the node is used.
        if (current - static_cast<uint32_t>(revision) > current - static_cast<uint32_t>(n.revision))
            return false;
    }
    if (n.parent != -1 && !pathAt(revision, n.parent, path, depth + 1))
        return false;
    path.add(n.type, n.number);
    return true;
}

// Raises the tree's own flag along with the table's, which ties the change to the tree record
// whose revision refresh() compares. Every method that changes an association has to call it.
void TreeConfig::markFrom(Association& a)
{
    if (a.isModified())
        setModified(true);
}

void TreeConfig::get(int id, std::vector<int>& out, int index)
{
    association(index).get(id, out);
}

void TreeConfig::getSrcs(int id, std::vector<int>& out)
{
    associations_[0].getSrcs(id, out);
    associations_[1].getSrcs(id, out);
}

// Only the first association table defines the parent, the same one that setNodeInfo reads.
int TreeConfig::getSrc(int id)
{
    return associations_[0].getSrc(id);
}

void TreeConfig::getAll(std::set<int>& out)
{
    associations_[0].getAll(out);
}

// Takes no lock itself, so the caller needs writeLock() when other threads may be reading the
// tables.
void TreeConfig::add(int src, int dst, int index)
{
    association(index).add(src, dst);
    markFrom(association(index));
}

void TreeConfig::add(int src, std::vector<int>& dsts, int index)
{
    association(index).add(src, dsts);
    markFrom(association(index));
}

void TreeConfig::remove(int src, int dst, int index)
{
    association(index).remove(src, dst);
    markFrom(association(index));
}

// Drops the id's links in both tables but leaves its node record, which changes only through
// setNodeInfo.
void TreeConfig::removeAll(int id)
{
    for (auto& a : associations_) {
        a.removeAll(id);
        markFrom(a);
    }
}

// Empties the associations only; the nodes and the history stay.
void TreeConfig::clear()
{
    for (auto& a : associations_) {
        a.clear();
        markFrom(a);
    }
}

} // namespace sp::sysobj
