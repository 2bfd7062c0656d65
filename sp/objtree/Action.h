/*
 * Declares operations that run on a Component behind one polymorphic interface, so a caller needs
 * no knowledge of the concrete kind. An action is configured first, through setAttribute(), and
 * then run through execute(), which gets the component, the action identifier and raw input and
 * output buffers. ControlTarget adds virtual steps for finding, sorting, controlling and
 * evaluating targets; its derived classes here inherit execute() and replace single steps or add a
 * selection test. ActionList owns the actions it groups, while ActionWrapper merely points at one.
 */
#pragma once
// Actions: operations that a component class offers under an action
// identifier. Built while the tree is built from the action list file
// (sections "TYPE::ACTION" or "::ACTION", entry "action": a class name and
// its attributes per row).

#include <string>
#include <vector>

namespace sp::sysobj {

class Component;
class NameResolver;

class Action {
public:
    // Virtual because owners such as ActionList hold plain Action pointers: deleting through one
    // must run the derived destructor.
    virtual ~Action() = default;
    // Takes the attributes (the cells after the class name); returns how
    // many it used, 0 when there are too few.
    virtual int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes);
    // The buffers are untyped and described by their lengths alone, so an implementation has to
    // compare inLength and outLength with what it reads and writes.
    virtual void execute(Component* component, int actionId, const void* in, unsigned inLength, void* out,
                         unsigned outLength) = 0;
    virtual std::string toString();
};

class ActionList : public Action {
public:
    ~ActionList() override;
    void execute(Component* c, int actionId, const void* in, unsigned inLength, void* out,
                 unsigned outLength) override;
    std::string toString() override;
    // The action belongs to the list from here on: the caller must not delete it or put the same
    // object into a second list.
    void addAction(Action* action);
    void addAction(const std::vector<Action*>& actions);
    // Refers to the list's own vector, so a later addAction() can invalidate iterators taken from
    // it.
    const std::vector<Action*>& actions() const { return actions_; }

private:
    std::vector<Action*> actions_;  // owned
};

// Base of wrapper actions that other code derives.
class ActionWrapper : public Action {
public:
    // wrapped_ has no initializer of its own, so its starting value is this constructor's
    // business. execute() stays pure virtual here, which means a derived class must supply it
    // before an object can be made.
    ActionWrapper();
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    std::string toString() override;
    // Replaces the pointer without deleting the earlier action. The wrapped action must outlive
    // its use through this wrapper.
    void wrap(Action* action) { wrapped_ = action; }

protected:
    Action* wrapped_;  // not owned
};

class AddComponent : public Action {
public:
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    void execute(Component* c, int actionId, const void* in, unsigned inLength, void* out,
                 unsigned outLength) override;
    std::string toString() override { return "AddComponent"; }

private:
    bool self_ = false;
    // Types start at -1 here but at 0 in ShareComponent, so one test for "not set" does not fit
    // both classes.
    int parentType_ = -1;
    int parentNumber_ = -1;
    int childType_ = -1;
    int first_ = 0;
    int count_ = 0;
};

class ShareComponent : public Action {
public:
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    void execute(Component* c, int actionId, const void* in, unsigned inLength, void* out,
                 unsigned outLength) override;
    std::string toString() override { return "ShareComponent"; }

private:
    int sharerType_ = 0;
    int sharerNumber_ = -1;
    int targetType_ = 0;
    int first_ = 0;
    int count_ = 0;
};

class ControlTarget : public Action {
public:
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    void execute(Component* c, int actionId, const void* in, unsigned inLength, void* out,
                 unsigned outLength) override;
    std::string toString() override { return "ControlTarget"; }
    // The one step that is handed the component itself; sort(), control() and evaluate() see just
    // the target lists and the buffers. An override that depends on the component must therefore
    // use it here.
    virtual void get(Component* c, std::vector<Component*>& targets, const void* in, unsigned inLength, void* out,
                     unsigned outLength);
    // Both lists are passed by mutable reference, so an override can move components from one to
    // the other.
    virtual void sort(std::vector<Component*>& targets, std::vector<Component*>& others, const void* in,
                      unsigned inLength, void* out, unsigned outLength);
    virtual void control(std::vector<Component*>& targets, const void* in, unsigned inLength, void* out,
                         unsigned outLength);
    virtual void evaluate(std::vector<Component*>& targets, const void* in, unsigned inLength, void* out,
                          unsigned outLength);
    // The identifier stored in this object, distinct from the actionId argument that execute()
    // receives.
    int getActionId() const { return actionId_; }
    int getTargetType() const { return targetType_; }

protected:
    int actionId_ = 0;
    int targetType_ = 0;
};

class ControlComponents : public ControlTarget {
public:
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    std::string toString() override { return "ControlComponents"; }
    void sort(std::vector<Component*>& targets, std::vector<Component*>& others, const void* in,
              unsigned inLength, void* out, unsigned outLength) override;
    // Introduced by this class, not by ControlTarget. ControlSubset has a virtual of the same
    // signature, but the two are unrelated and neither can be called through a ControlTarget
    // pointer.
    virtual bool isTarget(Component* c);
    int getRedundant() const { return redundant_; }

protected:
    // True when a derived class brings its own selection.
    virtual bool selects() const { return false; }

private:
    // Private without a setter: derived classes can read it through getRedundant() but cannot
    // change it directly.
    int redundant_ = -1;
};

class ControlSubset : public ControlTarget {
public:
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    std::string toString() override { return "ControlSubset"; }
    virtual bool isTarget(Component* c);

private:
    int firstNumber_ = 0;
    int numberCount_ = 0;
};

class ControlOnComponents : public ControlTarget {
public:
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    std::string toString() override { return "ControlOnComponents"; }
    // Replaces just the finding of targets; sorting, control and evaluation remain those of
    // ControlTarget.
    void get(Component* c, std::vector<Component*>& targets, const void* in, unsigned inLength, void* out,
             unsigned outLength) override;

private:
    int intermediateType_ = -1;
};

class PrintMessage : public Action {
public:
    PrintMessage() = default;
    // Starts with exactly one text, whereas the default constructor leaves texts_ empty, so code
    // using texts_ must cope with no entries.
    explicit PrintMessage(const std::string& text) : texts_{text} {}
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    void execute(Component* c, int actionId, const void* in, unsigned inLength, void* out,
                 unsigned outLength) override;
    std::string toString() override { return "PrintMessage"; }
    // The line execute() prints (without its newline).
    std::string line(Component* c, int actionId);

private:
    std::vector<std::string> texts_;
};

class Sleep : public Action {
public:
    int setAttribute(NameResolver* resolver, const std::vector<std::string>& attributes) override;
    void execute(Component* c, int actionId, const void* in, unsigned inLength, void* out,
                 unsigned outLength) override;
    std::string toString() override { return "Sleep"; }
    int getTime() const { return ms_; }

private:
    int ms_ = 0;
};

class NullAction : public Action {
public:
    void execute(Component* c, int actionId, const void* in, unsigned inLength, void* out,
                 unsigned outLength) override;
    std::string toString() override { return "NullAction"; }
    // Being static, it needs no object. The implicit constructor is still public, so other
    // NullAction objects can exist and comparing with this pointer does not recognise them.
    static NullAction* getInstance();

private:
    static NullAction* instance;
};

} // namespace sp::sysobj
