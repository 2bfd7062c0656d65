#include "hce/Logger.h"

#include <cstddef>

namespace sp::clib_hce {

// Region 102 + r per record, module 7.
Logger::Logger() : RegionTraceLogger(102, 7) {}
Logger::~Logger() = default;

Logger& Logger::getLogger()
{
    static Logger logger;
    return logger;
}

} // namespace sp::clib_hce

namespace sp::hce::hce::trace {

using sp::clib_hce::Logger;

// Records without a board-controller channel go to region 101.
constexpr int kRegion = -1;

void error(unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    Logger::getLogger().error(kRegion, id, a, b, c, d);
}

void info(unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    Logger::getLogger().info(kRegion, id, a, b, c, d);
}

void debug(unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    Logger::getLogger().debug(kRegion, id, a, b, c, d);
}

void debug2(unsigned long id, unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    Logger::getLogger().debug2(kRegion, id, a, b, c, d);
}

void error8(unsigned long id, const unsigned long (&w)[8])
{
    Logger::getLogger().error(kRegion, id, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

void errorText(unsigned long id, const std::string& text)
{
    Logger::getLogger().error(kRegion, id, text.c_str());
}

void infoText(unsigned long id, const std::string& text)
{
    Logger::getLogger().info(kRegion, id, text.c_str());
}

void debugText(unsigned long id, const std::string& text)
{
    Logger::getLogger().debug(kRegion, id, text.c_str());
}

void debug2Text(unsigned long id, const std::string& text)
{
    Logger::getLogger().debug2(kRegion, id, text.c_str());
}

namespace {
constexpr size_t kChunk = 47;
}

void debugTextChunks(unsigned long id, const std::string& text)
{
    for (size_t at = 0; at < text.size(); at += kChunk)
        debugText(id, text.substr(at, kChunk));
}

void errorTextChunks(unsigned long id, const std::string& text)
{
    for (size_t at = 0; at < text.size(); at += kChunk)
        errorText(id, text.substr(at, kChunk));
}

} // namespace sp::hce::hce::trace
