#pragma once
// Prints the component tree as indented text: a line per component (option
// bit 0) and a line per property with the resource it uses there (bit 1).

#include "objtree/ComponentClass.h"

#include <iosfwd>

namespace sp::sysobj {

class ConfigurationWriter : public AbstractVisitor {
public:
    ConfigurationWriter();
    ConfigurationWriter(bool ownOnly, std::ostream& out);
    ~ConfigurationWriter() override = default;

    void setOption(unsigned long options) { options_ = options; }
    bool doTopDown(Component* c) override;
    bool doBottomUp(Component* c) override;
    void writeComponent(Component* c);
    void writeProperties(Component* c);
    int getDepth() const { return depth_; }

private:
    unsigned long options_ = 3;
    std::ostream* out_;
    int depth_ = 0;
};

} // namespace sp::sysobj
