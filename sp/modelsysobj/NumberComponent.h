#pragma once
// Model action "NumberComponent": gives the own sub-units of a type the unit
// numbers by which the hardware access API and the plug-ins address them
// (the expanders of a CMU are 0, 1, 10, 11; the chassis board's 80 and 81),
// where the builder numbers them 0, 1, 2 ... Attributes: owner type name;
// owner number (-1: every owner among the acting unit's sub-units); sub-unit
// type name; then one number per own sub-unit of that type, in creation
// order (sub-units beyond the list keep their numbers).

#include "objtree/Action.h"

#include <vector>

class NumberComponent : public sp::sysobj::Action {
public:
    int setAttribute(sp::sysobj::NameResolver* resolver, const std::vector<std::string>& attributes) override;
    void execute(sp::sysobj::Component* component, int actionId, const void* in, unsigned inLength, void* out,
                 unsigned outLength) override;
    std::string toString() override { return "NumberComponent"; }

private:
    int ownerType_ = -1;
    int ownerNumber_ = -1;
    int childType_ = -1;
    std::vector<int> numbers_;
};
