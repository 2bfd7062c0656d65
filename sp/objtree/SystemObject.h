#pragma once
// Stream base of the tree's objects (Component derives from it).

#include <istream>
#include <ostream>

namespace sp::sysobj {

class SystemObject {
public:
    virtual ~SystemObject() = default;
    virtual std::istream& read(std::istream& in) { return in; }
    virtual std::ostream& write(std::ostream& out) { return out; }
};

std::istream& operator>>(std::istream& in, SystemObject& obj);
std::ostream& operator<<(std::ostream& out, SystemObject& obj);

} // namespace sp::sysobj
