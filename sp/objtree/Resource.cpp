/*
 * Runs a concrete store's operations and turns their exceptions into the valid flag, which is set
 * anew by each call and so describes only the latest read, write or clear on that resource.
 */
#include "objtree/Resource.h"

namespace sp::sysobj {

int Resource::read(int key, int sub, long offset, void* buf, unsigned len)
{
    valid_ = true;
    try {
        return readMethod(key, sub, offset, buf, len);
    } catch (...) {
        valid_ = false;
        return 0;
    }
}

int Resource::write(int key, int sub, long offset, const void* buf, unsigned len)
{
    valid_ = true;
    try {
        return writeMethod(key, sub, offset, buf, len);
    } catch (...) {
        valid_ = false;
        return 0;
    }
}

void Resource::clear(int key, int sub)
{
    valid_ = true;
    try {
        clearMethod(key, sub);
    } catch (...) {
        valid_ = false;
    }
}

} // namespace sp::sysobj
