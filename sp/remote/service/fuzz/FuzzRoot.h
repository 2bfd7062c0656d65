/*
 * Gives a fuzz process a directory tree of its own under /tmp and points SP_ROOT at it. The first
 * call of fuzzRoot() builds the tree, and later calls return the same path. writeInput() places a
 * file below it, taking the path as the service library sees it, without the root.
 */
#pragma once
// A private root for the service library's fuzz targets: the scheduler
// definition file and the service directories, made once per process.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "remote/service/ZuService.h"

namespace sp::remote::zu::fuzz {

inline const std::string& fuzzRoot()
{
    static const std::string root = [] {
        char tmpl[] = "/tmp/zcmfuzz.XXXXXX";
        std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("SP_ROOT", dir.c_str(), 1);
        // Parents stand before their children, since mkdir creates one level at a time.
        for (const char* d : {"/opt", "/opt/zumra", "/opt/zumra/zumra_def", "/opt/zumra/zumra_def/deffile",
                              "/opt/zumra/zumra_def/deffile/def", "/opt/QZKPrlib", "/opt/QZKPrlib/etc", "/var",
                              "/var/tmp", "/var/opt", "/var/opt/QZKPrlib", "/var/opt/QZKPrlib/log"})
            mkdir((dir + d).c_str(), 0700);
        // Static because the exit handler can't capture, and constructed before the handler is
        // registered, so it is destroyed after the handler has run.
        static const std::string removeAtExit = dir;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        std::ofstream(dir + "/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def")
            << "[Component]\nDataDir=/opt/QZKPrlib/etc/\nTempDir=/var/tmp/\nLogDir=/var/opt/QZKPrlib/log/\n"
               "ChkSumFlag=1\n";
        return dir;
    }();
    return root;
}

// Replaces the former content; the temporary stream closes at the end of the statement, so the
// data can be read on return.
inline void writeInput(const std::string& sysPath, const uint8_t* data, size_t size)
{
    std::ofstream(fuzzRoot() + sysPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace sp::remote::zu::fuzz
