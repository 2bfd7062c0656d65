/*
 * Forwards the stream operators to the virtual read and write, so derived classes define the
 * format.
 */
#include "objtree/SystemObject.h"

namespace sp::sysobj {

std::istream& operator>>(std::istream& in, SystemObject& obj)
{
    obj.read(in);
    return in;
}

std::ostream& operator<<(std::ostream& out, SystemObject& obj)
{
    obj.write(out);
    return out;
}

} // namespace sp::sysobj
