/*
 * Builds a scratch tree on first use, points SP_ROOT at it and seeds the scheduler and log
 * settings. Targets hand the code under test plain system paths such as /var/tmp/x, and put
 * fuzzRoot() in front only when they open the file themselves. The tree lasts for the whole
 * process, so a file left by one input is still there for the next unless it is rewritten.
 */
#pragma once
// A private root for the gateway's fuzz targets: the definition-file
// directory and the gateway's temporary and log directories with their
// settings, made once per process.

#include <stdint.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace sp::remote::zug::fuzz {

inline const std::string& fuzzRoot()
{
    static const std::string root = [] {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/zugfuzz.XXXXXX";
        std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("SP_ROOT", dir.c_str(), 1);
        for (const char* d : {"/opt/zumra/zumra_def/deffile/def", "/opt/zumra/scheduler/daemon", "/opt/QZKPrlib/etc",
                              "/var/tmp", "/var/opt/zumra/log", "/var/opt/QZKPrlib/log"})
            std::filesystem::create_directories(dir + d);
        // atexit takes a plain function, so the lambda can capture nothing and the path must be
        // static. Being built before the registration, it is destroyed only after the handler has
        // run.
        static const std::string removeAtExit = dir;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        std::ofstream(dir + "/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def")
            << "[Component]\nDataDir=/opt/QZKPrlib/etc/\nTempDir=/var/tmp/\nLogDir=/var/opt/QZKPrlib/log/\n"
               "ChkSumFlag=1\n";
        std::ofstream(dir + "/opt/zumra/zumra_def/deffile/def/ZUG_LogInfo.def")
            << "[LogParam]\nDir=/var/opt/zumra/log/\nLogFileName=ZUG_Gw.log\nLogSize=1024\nLogLevel=0\n"
               "EvtLogFileName=ZUG_Evt.log\n";
        std::ofstream(dir + "/opt/zumra/zumra_def/deffile/def/ZUG_LogVersion.txt")
            << "[Version]\nformat_version=1\nmagic=ZUGL\n";
        return dir;
    }();
    return root;
}

inline void writeInput(const std::string& sysPath, const uint8_t* data, size_t size)
{
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller goes on. Truncation drops the tail of a longer earlier input.
    std::ofstream(fuzzRoot() + sysPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace sp::remote::zug::fuzz
