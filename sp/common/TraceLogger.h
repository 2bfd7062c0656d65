#pragma once
// Building blocks of the libraries' Logger singletons: an SPTrace that also
// prints text lines on standard output, and one whose overloads choose the
// trace region per call (base + offset). Each library derives its own
// Logger from one of them, for example:
//
//   namespace sp::sysobj {
//   class Logger : public sp::util::TraceLogger {   // region 13, module 37
//   public:
//       static Logger& getLogger() { static Logger l; return l; }
//       ...
//   private:
//       Logger() : TraceLogger(13, 37) {}
//   };
//   }
//   namespace sp::clib_hce {
//   class Logger : public sp::util::RegionTraceLogger { // 102 + r, module 7
//       Logger() : RegionTraceLogger(102, 7) {}
//   };
//   }

#include "common/SPTrace.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>

namespace sp::util {

// Labels of the text overloads, as printed between the brackets.
struct TraceLabels {
    const char* error = "error";
    const char* info = "info ";
    const char* debug = "debug";
    const char* debug2 = "debug2";
};

class TraceLogger : public SPTrace {
public:
    // `separator` follows the closing bracket: " " for most libraries
    // ("[info ] ready"), ":" for some ("[info ]:ready").
    TraceLogger(int region, unsigned short module, TraceLabels labels = {}, const char* separator = " ")
        : SPTrace(region, module), out(&std::cout), labels_(labels), separator_(separator)
    {
    }

    using SPTrace::debug;
    using SPTrace::debug2;
    using SPTrace::error;
    using SPTrace::info;

    // Text lines: "[" label "]" separator message, newline, flushed.
    virtual void error(const std::string& message) { logging(labels_.error, message); }
    virtual void info(const std::string& message) { logging(labels_.info, message); }
    virtual void debug(const std::string& message) { logging(labels_.debug, message); }
    virtual void debug2(const std::string& message) { logging(labels_.debug2, message); }

    void logging(const std::string& label, const std::string& message)
    {
        *out << "[" << label << "]" << separator_ << message << std::endl;
    }

    // printf-style debug line "[trace] text"; at most 510 characters of
    // text; nothing for an empty result or a failed format.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (format == nullptr) {
            return;
        }
        char buf[512] = {};
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(buf, 511, format, ap);
        va_end(ap);
        if (n <= 0) {
            return;
        }
        std::printf("[trace] %s\n", buf);
        std::fflush(stdout);
    }

protected:
    std::ostream* out;
    TraceLabels labels_;
    const char* separator_;
};

// Records whose region is chosen per call: region = base + offset. The
// offset is the board-controller channel of the work in hand, or -1 for
// records without one.
class RegionTraceLogger : public TraceLogger {
public:
    RegionTraceLogger(int regionBase, unsigned short module, TraceLabels labels = {}, const char* separator = " ")
        : TraceLogger(0, module, labels, separator), regionBase_(regionBase)
    {
    }

    using TraceLogger::debug;
    using TraceLogger::debug2;
    using TraceLogger::error;
    using TraceLogger::info;

    void setRegion(int offset) { region_.store(regionBase_ + offset, std::memory_order_relaxed); }

#define SP_RTRACE_U4(name, level)                                                                          \
    virtual int name(int r, unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d) \
    {                                                                                                       \
        int reg = select(r);                                                                                \
        return words(reg, level, id, {w(a), w(b), w(c), w(d)});                                             \
    }
#define SP_RTRACE_U8(name, level)                                                                          \
    virtual int name(int r, unsigned long id, unsigned long a, unsigned long b, unsigned long c,            \
                     unsigned long d, unsigned long e, unsigned long f, unsigned long g, unsigned long h)    \
    {                                                                                                       \
        int reg = select(r);                                                                                \
        return words(reg, level, id, {w(a), w(b), w(c), w(d), w(e), w(f), w(g), w(h)});                     \
    }
#define SP_RTRACE_I4(name, level)                                                                          \
    virtual int name(int r, unsigned long id, int a, int b, int c, int d)                                   \
    {                                                                                                       \
        int reg = select(r);                                                                                \
        return words(reg, level, id, {w(a), w(b), w(c), w(d)});                                             \
    }
#define SP_RTRACE_I8(name, level)                                                                          \
    virtual int name(int r, unsigned long id, int a, int b, int c, int d, int e, int f, int g, int h)       \
    {                                                                                                       \
        int reg = select(r);                                                                                \
        return words(reg, level, id, {w(a), w(b), w(c), w(d), w(e), w(f), w(g), w(h)});                     \
    }
#define SP_RTRACE_TEXT(name, level)                                                                        \
    virtual int name(int r, unsigned long id, const char* text)                                             \
    {                                                                                                       \
        int reg = select(r);                                                                                \
        return textRecord(reg, level, id, text);                                                            \
    }
#define SP_RTRACE_GROUP(form)                                                                              \
    form(error, SP_TRACE_LEVEL_ERROR) form(info, SP_TRACE_LEVEL_INFO) form(debug, SP_TRACE_LEVEL_DEBUG)     \
        form(debug2, SP_TRACE_LEVEL_DEBUG2)

    SP_RTRACE_GROUP(SP_RTRACE_U4)
    SP_RTRACE_GROUP(SP_RTRACE_U8)
    SP_RTRACE_GROUP(SP_RTRACE_I4)
    SP_RTRACE_GROUP(SP_RTRACE_I8)
    SP_RTRACE_GROUP(SP_RTRACE_TEXT)

    // Mixed argument types: the same words through the unsigned overloads.
#define SP_RTRACE_ANY4(name, level)                                                                        \
    template <class A, class B, class C, class D>                                                           \
    int name(int r, unsigned long id, A a, B b, C c, D d)                                                   \
    {                                                                                                       \
        return name(r, id, ul(a), ul(b), ul(c), ul(d));                                                     \
    }
#define SP_RTRACE_ANY8(name, level)                                                                        \
    template <class A, class B, class C, class D, class E, class F, class G, class H>                       \
    int name(int r, unsigned long id, A a, B b, C c, D d, E e, F f, G g, H h)                               \
    {                                                                                                       \
        return name(r, id, ul(a), ul(b), ul(c), ul(d), ul(e), ul(f), ul(g), ul(h));                         \
    }
    SP_RTRACE_GROUP(SP_RTRACE_ANY4)
    SP_RTRACE_GROUP(SP_RTRACE_ANY8)

#undef SP_RTRACE_ANY4
#undef SP_RTRACE_ANY8
#undef SP_RTRACE_U4
#undef SP_RTRACE_U8
#undef SP_RTRACE_I4
#undef SP_RTRACE_I8
#undef SP_RTRACE_TEXT
#undef SP_RTRACE_GROUP

protected:
    // Stores the region for later plain overloads and returns it for this
    // record.
    int select(int offset)
    {
        int reg = regionBase_ + offset;
        region_.store(reg, std::memory_order_relaxed);
        return reg;
    }

    int regionBase_;
};

} // namespace sp::util
