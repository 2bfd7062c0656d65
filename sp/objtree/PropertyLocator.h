#pragma once
// Where the properties of one component class live. Property K of the
// component with id C is record (C + 3, K) of the accessor's resource: keys
// up to 255 always use the registered resource, keys from 256 the resource
// it stands for at the component's place in the tree (redirections).

#include <string>
#include <vector>

namespace sp::sysobj {

class Resource;

class PropertyAccessor {
public:
    PropertyAccessor() = default;
    PropertyAccessor(int resourceId, int key, unsigned size) : resourceId_(resourceId), key_(key), size_(size) {}
    virtual ~PropertyAccessor() = default;
    PropertyAccessor(const PropertyAccessor&) = default;
    PropertyAccessor& operator=(const PropertyAccessor&) = default;

    // Bytes delivered; a record never written reads as `len` zero bytes.
    virtual int read(int componentId, long offset, void* buf, unsigned len);
    virtual int write(int componentId, long offset, const void* buf, unsigned len);
    virtual void clear(int componentId);
    // The stored bytes as they are: no clipping, no zero fill.
    virtual int readRaw(int componentId, void* buf, unsigned len);

    // The resource used for the component; throws SysobjException when the
    // resource id names no registered resource.
    Resource* getResource(int componentId) const;
    // Bytes from offset to the property's end; "Invalid param." outside.
    unsigned getSize(long offset);

    int getResourceId() const { return resourceId_; }
    void setResourceId(int id) { resourceId_ = id; }
    int getKey() const { return key_; }
    void setKey(int key) { key_ = key; }
    unsigned getSize() const { return size_; }
    void setSize(unsigned size) { size_ = size; }
    std::string toString() const;

    // The record key of component `componentId`'s properties.
    static int recordKey(int componentId) { return componentId + 3; }

private:
    int resourceId_ = -1;
    int key_ = 0;
    unsigned size_ = 0;
};

class PropertyLocator {
public:
    PropertyLocator() = default;
    virtual ~PropertyLocator() = default;
    PropertyLocator(const PropertyLocator&) = delete;
    PropertyLocator& operator=(const PropertyLocator&) = delete;

    virtual std::string toString();
    virtual int readProperty(int componentId, int key, long offset, void* buf, unsigned len);
    virtual int writeProperty(int componentId, int key, long offset, const void* buf, unsigned len);
    virtual void clearProperties(int componentId);
    virtual int readData(int componentId, int key, void* buf, unsigned len);
    virtual void getPropertyKeys(std::vector<int>& keys);
    virtual unsigned getPropertySize(int key);

    void addProperty(int resourceId, int key, unsigned size);
    // The first accessor with the key; "Invalid key." when none.
    PropertyAccessor& getAccessor(int key);

private:
    std::vector<PropertyAccessor> accessors_;
};

} // namespace sp::sysobj
