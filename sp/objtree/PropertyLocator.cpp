/*
 * Moves property bytes between a caller's buffer and the resource that stores them. A locator
 * picks the first accessor registered for the key and hands the call on; the accessor checks the
 * offset, resolves the resource and holds that resource's lock during the transfer. An unknown
 * key, offset or resource is thrown, while a failure inside the store comes back as a count of 0.
 */
#include "objtree/PropertyLocator.h"

#include "objtree/Resource.h"
#include "objtree/ResourceManager.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"

#include <string.h>

#include <algorithm>
#include <sstream>

namespace sp::sysobj {

Resource* PropertyAccessor::getResource(int componentId) const
{
    ResourceManager& rm = ResourceManager::getInstance();
    Resource* r = key_ <= 255 ? rm.getResource(resourceId_) : rm.getResource(componentId, resourceId_);
    if (!r)
        SYSOBJ_THROW("PropertyLocator", "Invalid resource.");
    return r;
}

unsigned PropertyAccessor::getSize(long offset)
{
    if (offset < 0) {
        trace::error(0x20201, static_cast<int>(offset), 0);
        SYSOBJ_THROW("PropertyLocator", "Invalid param.");
    }
    // An offset equal to the size is refused too, so the result is at least 1: size 8 accepts
    // offsets 0 to 7, and offset 6 leaves 2.
    if (static_cast<unsigned long>(offset) >= size_) {
        trace::error(0x20202, static_cast<int>(offset), static_cast<int>(size_));
        SYSOBJ_THROW("PropertyLocator", "Invalid param.");
    }
    return size_ - static_cast<unsigned>(offset);
}

int PropertyAccessor::read(int componentId, long offset, void* buf, unsigned len)
{
    const unsigned n = getSize(offset);
    // Resolved before the lock is taken: from key 256 the lookup may enter the tree, which comes
    // before resource locks in the lock order.
    Resource* r = getResource(componentId);
    ResourceLock hold(r);
    int got = r->read(recordKey(componentId), key_, offset, buf, std::min(n, len));
    // isValid() must be read while the lock is held, because the next operation on the resource
    // sets the flag anew. A failed store keeps its 0.
    if (got == 0 && r->isValid()) {
        // Never written: the property reads as zeros, for the caller's length.
        memset(buf, 0, len);
        got = static_cast<int>(len);
    }
    return got;
}

int PropertyAccessor::write(int componentId, long offset, const void* buf, unsigned len)
{
    const unsigned n = getSize(offset);
    Resource* r = getResource(componentId);
    ResourceLock hold(r);
    return r->write(recordKey(componentId), key_, offset, buf, std::min(n, len));
}

void PropertyAccessor::clear(int componentId)
{
    // Clearing a component leaves its records with keys up to 255 as they are.
    if (key_ <= 255)
        return;
    Resource* r = getResource(componentId);
    ResourceLock hold(r);
    r->clear(recordKey(componentId), key_);
}

int PropertyAccessor::readRaw(int componentId, void* buf, unsigned len)
{
    Resource* r = getResource(componentId);
    ResourceLock hold(r);
    // Skips getSize(), so the registered size plays no part here.
    return r->read(recordKey(componentId), key_, 0L, buf, len);
}

std::string PropertyAccessor::toString() const
{
    std::ostringstream s;
    s << "[" << ResourceManager::getInstance().getResourceName(resourceId_) << "[key=" << key_ << ",size=" << size_
      << "],]";
    return s.str();
}

void PropertyLocator::addProperty(int resourceId, int key, unsigned size)
{
    // May move the accessors in memory: a reference from getAccessor() must not be kept across
    // this call.
    accessors_.emplace_back(resourceId, key, size);
}

PropertyAccessor& PropertyLocator::getAccessor(int key)
{
    for (auto& a : accessors_)
        if (a.getKey() == key)
            return a;
    trace::error(0x20200, key, 0);
    SYSOBJ_THROW("PropertyLocator", "Invalid key.");
}

int PropertyLocator::readProperty(int componentId, int key, long offset, void* buf, unsigned len)
{
    return getAccessor(key).read(componentId, offset, buf, len);
}

int PropertyLocator::writeProperty(int componentId, int key, long offset, const void* buf, unsigned len)
{
    return getAccessor(key).write(componentId, offset, buf, len);
}

int PropertyLocator::readData(int componentId, int key, void* buf, unsigned len)
{
    return getAccessor(key).readRaw(componentId, buf, len);
}

void PropertyLocator::clearProperties(int componentId)
{
    for (auto& a : accessors_)
        a.clear(componentId);
}

void PropertyLocator::getPropertyKeys(std::vector<int>& keys)
{
    // Appends to what the caller passes in; a key registered twice appears twice.
    for (const auto& a : accessors_)
        keys.push_back(a.getKey());
}

unsigned PropertyLocator::getPropertySize(int key)
{
    for (const auto& a : accessors_)
        if (a.getKey() == key)
            return a.getSize();
    // An unknown key gives 0 here, where getAccessor() would throw.
    return 0;
}

std::string PropertyLocator::toString()
{
    std::string s = "PropertyLocator=[";
    for (const auto& a : accessors_)
        s += "=[" + a.toString() + "]";
    return s + "]";
}

} // namespace sp::sysobj
