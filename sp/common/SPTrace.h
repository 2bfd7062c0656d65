#pragma once
// The trace client of the object-oriented libraries. Every overload packs
// its arguments into one record and makes exactly one sp_trace_write call
// with the object's region and module; there is no level filtering here
// (the trace library decides what it keeps). Defined wholly in this header.
//
//   levels: error 0x8002, info 0x8001, debug 0x0801, debug2 0x0001
//   four or eight values -> 16 or 32 bytes of 32-bit words, argument order
//   (pointers by their address value, cut to 32 bits on a 64-bit host);
//   text -> the characters and the NUL; raw -> the caller's bytes.

#include "sptrace/sptrace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

class SPTrace {
public:
    explicit SPTrace(int region = 0, unsigned short module = 0) : region_(region), module_(module) {}
    SPTrace(const SPTrace& o) : region_(o.region_.load()), module_(o.module_) {}
    SPTrace& operator=(const SPTrace& o)
    {
        region_.store(o.region_.load());
        module_ = o.module_;
        return *this;
    }
    virtual ~SPTrace() = default;

    int getRegion() const { return region_.load(std::memory_order_relaxed); }
    unsigned short getModule() const { return module_; }

#define SP_TRACE_U4(name, level)                                                                           \
    virtual int name(unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d)  \
    {                                                                                                       \
        return words(getRegion(), level, id, {w(a), w(b), w(c), w(d)});                                    \
    }
#define SP_TRACE_U8(name, level)                                                                           \
    virtual int name(unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d,  \
                     unsigned long e, unsigned long f, unsigned long g, unsigned long h)                    \
    {                                                                                                       \
        return words(getRegion(), level, id, {w(a), w(b), w(c), w(d), w(e), w(f), w(g), w(h)});              \
    }
#define SP_TRACE_I4(name, level)                                                                           \
    virtual int name(unsigned long id, int a, int b, int c, int d)                                          \
    {                                                                                                       \
        return words(getRegion(), level, id, {w(a), w(b), w(c), w(d)});                                    \
    }
#define SP_TRACE_I8(name, level)                                                                           \
    virtual int name(unsigned long id, int a, int b, int c, int d, int e, int f, int g, int h)              \
    {                                                                                                       \
        return words(getRegion(), level, id, {w(a), w(b), w(c), w(d), w(e), w(f), w(g), w(h)});              \
    }
#define SP_TRACE_RAW(name, level)                                                                          \
    virtual int name(unsigned long id, const unsigned char* data, int length) const                         \
    {                                                                                                       \
        return emit(getRegion(), level, id, data, length);                                                  \
    }
#define SP_TRACE_TEXT(name, level)                                                                         \
    virtual int name(unsigned long id, const char* text) const { return textRecord(getRegion(), level, id, text); }
#define SP_TRACE_P1(name, level)                                                                           \
    virtual int name(unsigned long id, const void* a, unsigned long b, unsigned long c, unsigned long d) const \
    {                                                                                                       \
        return words(getRegion(), level, id, {w(a), w(b), w(c), w(d)});                                    \
    }
#define SP_TRACE_P2(name, level)                                                                           \
    virtual int name(unsigned long id, const void* a, const void* b, unsigned long c, unsigned long d) const \
    {                                                                                                       \
        return words(getRegion(), level, id, {w(a), w(b), w(c), w(d)});                                    \
    }
#define SP_TRACE_P3(name, level)                                                                           \
    virtual int name(unsigned long id, const void* a, const void* b, const void* c, unsigned long d) const  \
    {                                                                                                       \
        return words(getRegion(), level, id, {w(a), w(b), w(c), w(d)});                                    \
    }
#define SP_TRACE_P4(name, level)                                                                           \
    virtual int name(unsigned long id, const void* a, const void* b, const void* c, const void* d) const    \
    {                                                                                                       \
        return words(getRegion(), level, id, {w(a), w(b), w(c), w(d)});                                    \
    }
#define SP_TRACE_GROUP(form)                                                                               \
    form(error, SP_TRACE_LEVEL_ERROR) form(info, SP_TRACE_LEVEL_INFO) form(debug, SP_TRACE_LEVEL_DEBUG)     \
        form(debug2, SP_TRACE_LEVEL_DEBUG2)

    SP_TRACE_GROUP(SP_TRACE_U4)
    SP_TRACE_GROUP(SP_TRACE_U8)
    SP_TRACE_GROUP(SP_TRACE_I4)
    SP_TRACE_GROUP(SP_TRACE_I8)
    SP_TRACE_GROUP(SP_TRACE_RAW)
    SP_TRACE_GROUP(SP_TRACE_TEXT)
    SP_TRACE_GROUP(SP_TRACE_P1)
    SP_TRACE_GROUP(SP_TRACE_P2)
    SP_TRACE_GROUP(SP_TRACE_P3)
    SP_TRACE_GROUP(SP_TRACE_P4)

    // Mixed argument types (an int with a size_t, a plain pointer with
    // numbers) would make the overloads above ambiguous; these take any
    // mix of integers, enums and pointers and hand the same words to the
    // four- or eight-word overload, so a subclass override still sees them.
#define SP_TRACE_ANY4(name, level)                                                                         \
    template <class A, class B, class C, class D>                                                           \
    int name(unsigned long id, A a, B b, C c, D d)                                                          \
    {                                                                                                       \
        return name(id, ul(a), ul(b), ul(c), ul(d));                                                        \
    }
#define SP_TRACE_ANY8(name, level)                                                                         \
    template <class A, class B, class C, class D, class E, class F, class G, class H>                       \
    int name(unsigned long id, A a, B b, C c, D d, E e, F f, G g, H h)                                      \
    {                                                                                                       \
        return name(id, ul(a), ul(b), ul(c), ul(d), ul(e), ul(f), ul(g), ul(h));                            \
    }
    SP_TRACE_GROUP(SP_TRACE_ANY4)
    SP_TRACE_GROUP(SP_TRACE_ANY8)

#undef SP_TRACE_ANY4
#undef SP_TRACE_ANY8
#undef SP_TRACE_U4
#undef SP_TRACE_U8
#undef SP_TRACE_I4
#undef SP_TRACE_I8
#undef SP_TRACE_RAW
#undef SP_TRACE_TEXT
#undef SP_TRACE_P1
#undef SP_TRACE_P2
#undef SP_TRACE_P3
#undef SP_TRACE_P4
#undef SP_TRACE_GROUP

    // Any integer, enum or pointer as the value the word overloads take.
    template <class T>
    static unsigned long ul(T v)
    {
        if constexpr (std::is_pointer_v<T>) {
            return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(v));
        } else {
            static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "trace words are integers or pointers");
            return static_cast<unsigned long>(v);
        }
    }

protected:
    // A 32-bit word of a record (signed values by their two's complement).
    static uint32_t w(unsigned long v) { return static_cast<uint32_t>(v); }
    static uint32_t w(int v) { return static_cast<uint32_t>(v); }
    static uint32_t w(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

    // The one place that calls the trace library, with the region the
    // caller computed (so a concurrent setRegion cannot change the record).
    int emit(int region, unsigned level, unsigned long id, const void* data, int length) const
    {
        return sp_trace_write(region, level, module_, id, data, length);
    }
    int words(int region, unsigned level, unsigned long id, std::initializer_list<uint32_t> v) const
    {
        uint32_t buf[8] = {};
        size_t n = 0;
        for (uint32_t x : v) {
            if (n < 8) {
                buf[n++] = x;
            }
        }
        return emit(region, level, id, buf, static_cast<int>(n * sizeof(uint32_t)));
    }
    int textRecord(int region, unsigned level, unsigned long id, const char* text) const
    {
        if (text == nullptr) {
            return emit(region, level, id, "", 1);
        }
        return emit(region, level, id, text, static_cast<int>(std::strlen(text) + 1));
    }

    std::atomic<int> region_;
    unsigned short module_;
};

// The caller's process and kernel thread identifiers, the first two words of
// the component tree's error records.
template <typename T>
struct SPTraceUtil {
    T pid;
    T tid;
    SPTraceUtil() : pid(static_cast<T>(sp_trace_pid())), tid(static_cast<T>(sp_trace_tid())) {}
};
