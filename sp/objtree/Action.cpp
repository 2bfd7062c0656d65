/*
 * Implements the actions that run on components of the tree: building it, passing actions on to
 * selected components, printing and waiting. An action is first given its text parameters through
 * setAttribute(), which returns how many it used, and is then run with execute() on a component.
 * Parameters name component types and actions, which the resolver turns into numbers at that first
 * step, so execute() works on numbers. The control actions share one sequence in
 * ControlTarget::execute(), whose steps their variants replace. Input and output buffers are
 * passed through unchanged from the caller down to the targets.
 */
#include "objtree/Action.h"

#include <stdlib.h>

#include <iostream>

#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "objtree/TreePath.h"
#include "objtree/TreeTrace.h"
#include "platform/Clock.h"

namespace sp::sysobj {

namespace {

// Text without a leading number gives 0 and trailing text is ignored, so "12x" gives 12. No error
// is reported.
int decimal(const std::string& text)
{
    return static_cast<int>(strtol(text.c_str(), nullptr, 10));
}

// Without a resolver the type is 0, whereas actionOf() answers -1, so the two fallbacks must not
// be tested alike.
int typeOf(NameResolver* r, const std::string& name)
{
    return r ? r->getComponentType(name) : 0;
}

int actionOf(NameResolver* r, const std::string& name)
{
    return r ? r->getActionId(name) : -1;
}

} // namespace

int Action::setAttribute(NameResolver*, const std::vector<std::string>&)
{
    return 0;
}

std::string Action::toString()
{
    return "";
}

// ---------------------------------------------------------------------------

ActionList::~ActionList()
{
    // The list owns its actions. Each must come from new and be added to one list once; the shared
    // NullAction instance must not be added, since it is a static object.
    for (Action* a : actions_)
        delete a;
}

void ActionList::execute(Component* c, int actionId, const void* in, unsigned inLength, void* out,
                         unsigned outLength)
{
    // Actions run in the order they were added and all get the same output buffer, so a later one
    // can overwrite what an earlier one stored.
    for (Action* a : actions_)
        a->execute(c, actionId, in, inLength, out, outLength);
}

std::string ActionList::toString()
{
    std::string s = "ActionList[";
    for (Action* a : actions_)
        s += a->toString() + ",";
    // Replaces the comma after the last action, so actions A and B give "ActionList[A,B]".
    s.back() = ']';
    return s;
}

void ActionList::addAction(Action* action)
{
    if (action)
        actions_.push_back(action);
}

void ActionList::addAction(const std::vector<Action*>& actions)
{
    // Goes through the single-action overload so that null entries are dropped here too.
    for (Action* a : actions)
        addAction(a);
}

// ---------------------------------------------------------------------------

ActionWrapper::ActionWrapper() : wrapped_(NullAction::getInstance()) {}

int ActionWrapper::setAttribute(NameResolver*, const std::vector<std::string>&)
{
    return 0;
}

std::string ActionWrapper::toString()
{
    return wrapped_ ? wrapped_->toString() : "";
}

// ---------------------------------------------------------------------------

int AddComponent::setAttribute(NameResolver* r, const std::vector<std::string>& a)
{
    // With too few parameters nothing is stored and 0 is returned, so the fields keep their
    // earlier values.
    if (a.size() < 5)
        return 0;
    // "-" selects the component the action runs on as the parent; parentType_ and parentNumber_
    // then play no part.
    self_ = a[0] == "-";
    if (!self_)
        parentType_ = typeOf(r, a[0]);
    parentNumber_ = decimal(a[1]);
    childType_ = typeOf(r, a[2]);
    first_ = decimal(a[3]);
    count_ = decimal(a[4]);
    return 5;
}

// Deals the candidates out to the parents in consecutive groups of count_, starting at index
// first_. With first_ 1, count_ 2, six candidates and three parents, the parents get candidates 1
// and 2, 3 and 4, and then 5 alone.
void AddComponent::execute(Component* c, int, const void*, unsigned, void*, unsigned)
{
    if (!c)
        return;
    std::vector<Component*> parents;
    if (self_) {
        parents.push_back(c);
    } else if (parentNumber_ == -1) {
        // Number -1 means every component of the parent type, not one with that number.
        c->getComponent(parentType_, parents);
    } else if (Component* p = c->getComponent(parentType_, parentNumber_)) {
        parents.push_back(p);
    }
    std::vector<Component*> candidates;
    c->findComponent(childType_, candidates, false);
    size_t pos = first_ < 0 ? 0 : size_t(first_);
    if (parents.empty() || count_ <= 0)
        return;
    for (Component* p : parents) {
        if (pos >= candidates.size())
            break;  // never past the last candidate: later parents get none
        size_t end = pos + size_t(count_);
        if (end > candidates.size())
            end = candidates.size();
        std::vector<Component*> give(candidates.begin() + long(pos), candidates.begin() + long(end));
        p->addComponent(give);
        pos = end;
    }
}

// ---------------------------------------------------------------------------

int ShareComponent::setAttribute(NameResolver* r, const std::vector<std::string>& a)
{
    if (a.size() < 5)
        return 0;
    sharerType_ = typeOf(r, a[0]);
    sharerNumber_ = decimal(a[1]);
    targetType_ = typeOf(r, a[2]);
    first_ = decimal(a[3]);
    count_ = decimal(a[4]);
    return 5;
}

// The call runs from target to sharer: each sharer is added to count_ consecutive targets, and the
// next sharer continues where the last one stopped. With first_ 0, count_ 2 and two sharers, the
// first goes to targets 0 and 1, the second to 2 and 3.
void ShareComponent::execute(Component* c, int, const void*, unsigned, void*, unsigned)
{
    if (!c)
        return;
    std::vector<Component*> sharers;
    std::vector<Component*> targets;
    c->getComponent(sharerType_, sharers);
    c->getComponent(targetType_, targets);
    if (sharers.empty() || first_ < 0 || count_ < 0)
        return;
    // All or nothing: the example above needs four targets, and with three no component is
    // changed. The check also keeps the index in the loop below within the vector.
    if (long(first_) + long(count_) * long(sharers.size()) > long(targets.size()))
        return;
    size_t pos = size_t(first_);
    for (Component* s : sharers) {
        for (int j = 0; j < count_; ++j)
            targets[pos + size_t(j)]->addComponent(s);
        pos += size_t(count_);
    }
}

// ---------------------------------------------------------------------------

int ControlTarget::setAttribute(NameResolver* r, const std::vector<std::string>& a)
{
    if (a.size() < 2)
        return 0;
    actionId_ = actionOf(r, a[0]);
    targetType_ = typeOf(r, a[1]);
    return 2;
}

// Fixed sequence: collect targets, filter them, act on what is left, then look at the result.
// sort() must come before control(), because it removes the components that are not to be acted
// on.
void ControlTarget::execute(Component* c, int, const void* in, unsigned inLength, void* out, unsigned outLength)
{
    if (!c)
        return;
    std::vector<Component*> targets;
    std::vector<Component*> others;
    get(c, targets, in, inLength, out, outLength);
    sort(targets, others, in, inLength, out, outLength);
    control(targets, in, inLength, out, outLength);
    evaluate(targets, in, inLength, out, outLength);
}

// Adds to the vector it is given; a variant may find its targets in another way, as
// ControlOnComponents does.
void ControlTarget::get(Component* c, std::vector<Component*>& targets, const void*, unsigned, void*, unsigned)
{
    c->getFeatured(targetType_, targets);
}

void ControlTarget::sort(std::vector<Component*>&, std::vector<Component*>&, const void*, unsigned, void*,
                         unsigned)
{
}

void ControlTarget::control(std::vector<Component*>& targets, const void* in, unsigned inLength, void* out,
                            unsigned outLength)
{
    for (Component* t : targets)
        t->doAction(actionId_, in, inLength, out, outLength);
}

void ControlTarget::evaluate(std::vector<Component*>&, const void*, unsigned, void*, unsigned) {}

int ControlComponents::setAttribute(NameResolver* r, const std::vector<std::string>& a)
{
    // The third parameter is optional. The return value tells the caller which form was read: 3
    // here, or 2 (0 if too few) from the base.
    if (a.size() >= 3) {
        ControlTarget::setAttribute(r, a);
        redundant_ = decimal(a[2]);
        return 3;
    }
    return ControlTarget::setAttribute(r, a);
}

// Splits the targets by isTarget() and keeps their order. Accepted ones replace the content of
// targets, the rest are appended to others.
void ControlComponents::sort(std::vector<Component*>& targets, std::vector<Component*>& others, const void*,
                             unsigned, void*, unsigned)
{
    std::vector<Component*> kept;
    for (Component* t : targets) {
        if (isTarget(t))
            kept.push_back(t);
        else
            others.push_back(t);
    }
    targets.swap(kept);
}

bool ControlComponents::isTarget(Component*)
{
    return true;
}

int ControlSubset::setAttribute(NameResolver* r, const std::vector<std::string>& a)
{
    if (a.size() >= 4) {
        ControlTarget::setAttribute(r, a);
        firstNumber_ = decimal(a[2]);
        numberCount_ = decimal(a[3]);
        return 4;
    }
    return ControlTarget::setAttribute(r, a);
}

bool ControlSubset::isTarget(Component* c)
{
    if (!c)
        return false;
    // The range is half open: with firstNumber_ 4 and numberCount_ 2, numbers 4 and 5 give 0 and 1
    // and pass, while 3 gives -1 and 6 gives 2 and both fail.
    const int n = c->getNo() - firstNumber_;
    return n >= 0 && n < numberCount_;
}

int ControlOnComponents::setAttribute(NameResolver* r, const std::vector<std::string>& a)
{
    if (a.size() >= 3) {
        ControlTarget::setAttribute(r, a);
        intermediateType_ = typeOf(r, a[2]);
        return 3;
    }
    return ControlTarget::setAttribute(r, a);
}

// Finds targets in two steps, first the components of the intermediate type and then the targets
// below each of them. The same vector is passed every time, so the results add up. An intermediate
// type of -1 yields no targets.
void ControlOnComponents::get(Component* c, std::vector<Component*>& targets, const void*, unsigned, void*,
                              unsigned)
{
    if (intermediateType_ == -1)
        return;
    std::vector<Component*> middle;
    c->getComponent(intermediateType_, middle);
    for (Component* m : middle)
        m->getComponent(targetType_, targets);
}

// ---------------------------------------------------------------------------

int PrintMessage::setAttribute(NameResolver*, const std::vector<std::string>& a)
{
    // Takes every string it is given, so no parameters for another action can follow in the same
    // vector.
    texts_ = a;
    return static_cast<int>(a.size());
}

// Without texts the line is the component's path and the action's name; with texts it is those
// alone, each followed by a comma, so "a" and "b" give "a,b,".
std::string PrintMessage::line(Component* c, int actionId)
{
    std::string s;
    if (texts_.empty()) {
        TreePath path;
        if (c)
            c->getTreePath(path);
        NameResolver* r = Component::getNameResolver();
        s = "[" + path.toString() + "] " + (r ? r->getActionName(actionId) : std::string());
    } else {
        for (const auto& t : texts_)
            s += t + ",";
    }
    return s;
}

void PrintMessage::execute(Component* c, int actionId, const void*, unsigned, void*, unsigned)
{
    std::cout << line(c, actionId) << std::endl;
}

// ---------------------------------------------------------------------------

int Sleep::setAttribute(NameResolver*, const std::vector<std::string>& a)
{
    if (a.empty())
        return 0;
    ms_ = decimal(a[0]);
    return 1;
}

void Sleep::execute(Component*, int, const void*, unsigned, void*, unsigned)
{
    // Zero and negative times return at once. The test must precede the cast, which would turn -1
    // into an enormous unsigned wait. Otherwise the calling thread is blocked for the whole time.
    if (ms_ > 0)
        sp::platform::clock::sleepMs(static_cast<uint64_t>(ms_));
}

// ---------------------------------------------------------------------------

NullAction* NullAction::instance = nullptr;

// The object is a function-local static, built on the first call and shared by all callers, so
// nobody may delete it. ActionWrapper starts out with it so that it has a valid action before a
// real one is set.
NullAction* NullAction::getInstance()
{
    static NullAction one;
    instance = &one;
    return instance;
}

void NullAction::execute(Component* c, int actionId, const void*, unsigned, void*, unsigned)
{
    // Does nothing to the component but leaves a trace entry, with -1 standing in for the id when
    // there is no component.
    trace::info(0x50000, c ? c->getComponentId() : -1, actionId);
}

} // namespace sp::sysobj
