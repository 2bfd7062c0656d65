#pragma once
// An object of the tree kept as one versioned record of a resource: a
// big-endian 32-bit revision, a big-endian 32-bit payload length and the
// payload. load() takes the record only when its revision differs from the
// one held; save() writes only modified content, with the next revision.
// Listeners hear event 0 after every load that took a record and every save,
// once the resource's lock is released.

#include "objtree/EventListener.h"

#include <atomic>
#include <iosfwd>
#include <vector>

namespace sp::sysobj {

class Resource;

class Configuration {
public:
    Configuration() = default;
    virtual ~Configuration() = default;
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // Bytes taken from the record; 0 when nothing changed or none is stored.
    virtual unsigned load();
    // True when the stored record has the revision this object holds, so a
    // load() would take nothing. Only the revision word is read (under the
    // resource's own lock, which every write takes); false when no record
    // is stored or the store fails.
    bool holdsStoredRevision();
    // What the resource's write reports; 0 when nothing was saved.
    virtual unsigned save();
    virtual std::istream& read(std::istream& in) = 0;
    virtual std::ostream& write(std::ostream& out) = 0;

    void assign(Resource* resource, int key)
    {
        resource_ = resource;
        key_ = key;
    }
    Resource* getResource() const { return resource_; }
    int getKey() const { return key_; }
    bool isModified() const { return modified_; }
    void setModified(bool m) { modified_ = m; }
    int getRevision() const { return revision_.load(std::memory_order_relaxed); }
    // revision + 1, wrapping from the largest int to 0.
    int getNextRevision() const;

    void addListener(EventListener* l) { listeners_.push_back(l); }
    void notify(int event);

    // A 32-bit int as four big-endian bytes; readValue leaves `value`
    // unchanged when the stream fails.
    static void readValue(std::istream& in, int& value);
    static void writeValue(std::ostream& out, int value);

    unsigned getBufferSize() const { return bufferSize_; }

private:
    unsigned loadRecord();

    // Read without the resource's lock (Component::getTreeStamp).
    std::atomic<int> revision_{-1};
    bool modified_ = false;
    unsigned bufferSize_ = 8;
    Resource* resource_ = nullptr;
    int key_ = -1;
    std::vector<EventListener*> listeners_;
};

} // namespace sp::sysobj
