#include "objtree/Configuration.h"

#include "objtree/Resource.h"

#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace sp::sysobj {

namespace {
uint32_t getBE(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void putBE(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
// No record of the tree comes near this; a larger length is a damaged frame.
constexpr uint32_t MAX_PAYLOAD = 64u * 1024u * 1024u;
} // namespace

int Configuration::getNextRevision() const
{
    return revision_ == 0x7fffffff ? 0 : (revision_ + 1 < 0 ? 0 : revision_ + 1);
}

void Configuration::notify(int event)
{
    for (EventListener* l : listeners_)
        l->update(this, event);
}

void Configuration::readValue(std::istream& in, int& value)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4))
        return;
    value = static_cast<int>(getBE(b));
}

void Configuration::writeValue(std::ostream& out, int value)
{
    unsigned char b[4];
    putBE(b, static_cast<uint32_t>(value));
    out.write(reinterpret_cast<const char*>(b), 4);
}

unsigned Configuration::load()
{
    const unsigned result = loadRecord();
    // Listeners run after the resource's lock is let go: they may look up
    // units, which takes the tree's process-local lock, and that lock is
    // always taken before the resource's, never inside it.
    if (result != 0)
        notify(0);
    return result;
}

bool Configuration::holdsStoredRevision()
{
    if (!resource_ || revision_ < 0)
        return false;
    unsigned char b[4];
    return resource_->read(key_, b, 4) == 4 && static_cast<int>(getBE(b)) == revision_;
}

unsigned Configuration::loadRecord()
{
    std::vector<unsigned char> buf(bufferSize_, 0);
    ResourceLock hold(resource_);
    int n = resource_->read(key_, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 8)
        return 0;
    const int stored = static_cast<int>(getBE(buf.data()));
    if (stored == revision_)
        return 0;
    const uint32_t length = getBE(buf.data() + 4);
    if (length > MAX_PAYLOAD)
        return 0;  // a damaged frame: keep what this process holds
    unsigned result = 8;
    if (length != 0) {
        if (static_cast<uint64_t>(n) < uint64_t(length) + 8) {
            buf.assign(size_t(length) + 8, 0);
            n = resource_->read(key_, buf.data(), static_cast<unsigned>(buf.size()));
            if (n < 8 || static_cast<uint64_t>(n) < uint64_t(length) + 8)
                return 0;  // the store failed or the record shrank under us
        }
        std::istringstream in(std::string(reinterpret_cast<const char*>(buf.data()) + 8, length));
        read(in);
        result = length + 8;
    }
    if (buf.size() > bufferSize_)
        bufferSize_ = static_cast<unsigned>(buf.size());
    revision_ = stored;
    modified_ = false;
    return result;
}

unsigned Configuration::save()
{
    if (!modified_)
        return 0;
    revision_ = getNextRevision();
    std::ostringstream out;
    write(out);
    const std::string payload = out.str();
    std::string record(8, '\0');
    putBE(reinterpret_cast<unsigned char*>(&record[0]), static_cast<uint32_t>(revision_));
    putBE(reinterpret_cast<unsigned char*>(&record[4]), static_cast<uint32_t>(payload.size()));
    record += payload;
    int n = 0;
    {
        ResourceLock hold(resource_);
        n = resource_->write(key_, record.data(), static_cast<unsigned>(record.size()));
    }
    if (record.size() > bufferSize_)
        bufferSize_ = static_cast<unsigned>(record.size());
    modified_ = false;
    notify(0);  // outside the resource's lock, as after a load
    return n > 0 ? static_cast<unsigned>(n) : 0u;
}

} // namespace sp::sysobj
