#pragma once
// A resource that keeps whole values under text keys: record (key, sub) is
// the text "sysobj<key>" followed by ".<sub>" when sub is not 0.

#include "objtree/Resource.h"

#include <string>

namespace sp::sysobj {

class Database : public Resource {
public:
    int readMethod(int key, int sub, long offset, void* buf, unsigned len) override;
    int writeMethod(int key, int sub, long offset, const void* buf, unsigned len) override;
    void clearMethod(int key, int sub) override;

    // Leaves `value` untouched when the key holds nothing.
    virtual void getValue(const std::string& key, std::string& value) = 0;
    virtual void setValue(const std::string& key, const std::string& value) = 0;
    virtual void clearValue(const std::string& key) = 0;

    static std::string toKey(int key, int sub);
};

} // namespace sp::sysobj
