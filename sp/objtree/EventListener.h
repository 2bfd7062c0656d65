#pragma once
// Receiver of change notices of a configuration record (the tree
// configuration notifies its listeners after every reload or save that
// changed it: event 0).

namespace sp::sysobj {

class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void update(void* source, int event) = 0;
};

} // namespace sp::sysobj
