#pragma once
// A level of a device model (an error line, a pending bit) that drives a
// factor of the chassis. Its state is guarded by the model's own mutex;
// the listener is told of a change after that mutex is released, since the
// chassis lock comes before a model's.

#include <functional>
#include <mutex>
#include <utility>

namespace sp::sim {

class LevelLine {
public:
    template <class Mutex>
    void listen(Mutex& modelMutex, std::function<void()> fn)
    {
        listen(modelMutex, std::function<void(bool)>([fn = std::move(fn)](bool) {
                   if (fn)
                       fn();
               }));
    }
    // A listener told the new level.
    template <class Mutex>
    void listen(Mutex& modelMutex, std::function<void(bool)> fn)
    {
        std::lock_guard<Mutex> lock(modelMutex);
        listener_ = std::move(fn);
    }
    // The level last looked at (under the model's mutex).
    bool level() const { return level_; }
    // Looks at the level (`now` runs under the model's mutex) and calls the
    // listener, with the mutex released, when it changed.
    template <class Mutex, class Now>
    void update(Mutex& modelMutex, Now now)
    {
        std::function<void(bool)> fn;
        bool v = false;
        {
            std::lock_guard<Mutex> lock(modelMutex);
            v = now();
            if (v == level_)
                return;
            level_ = v;
            fn = listener_;
        }
        if (fn)
            fn(v);
    }

private:
    std::function<void(bool)> listener_;
    bool level_ = false;
};

} // namespace sp::sim
