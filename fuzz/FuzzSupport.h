#pragma once
// What the fuzz targets on an in-process chassis share: a file read whole,
// a file written under the target's root, the log store's data (the built
// message catalogs and the shipped sensor tables) put under it, and flags
// of the target's own ahead of libFuzzer's command line.

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fuzz_support {

// The whole file ("" when it cannot be read).
inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `bytes` to the system path `path` under `root`, making its folders.
inline void writeUnder(const std::string& root, const std::string& path, const std::string& bytes)
{
    const std::string p = root + path;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The message catalogs from the build's data folder and the sensor tables
// of the 17 BMC instances from the source's, under `root`, and the firmware
// version file the shipped version script leaves at the first error (with
// the script's default text): without it every error's trace dump would
// start the script, a process start per input.
inline void installLogData(const std::string& root, const std::string& builtData, const std::string& sourceData)
{
    writeUnder(root, "/tmp/.bmcfw_version_temp", "SPFW 01.00.00\n");
    for (const char* f : {"/sp/etc/msg/MsgLog.msg", "/sp/etc/msg/MsgNpr.msg", "/sp/etc/msg/MsgSns.msg"})
        writeUnder(root, f, slurp(builtData + f));
    for (int i = 1; i <= 17; ++i) {
        char name[64];
        snprintf(name, sizeof name, "/sp/etc/ipmistack/sensors_inst%02d.txt", i);
        writeUnder(root, name, slurp(sourceData + name));
    }
}

// Puts `flags` (static strings) right after the program name in the
// arguments LLVMFuzzerInitialize is given: libFuzzer takes them as given
// on the command line, where a later flag of the same name wins, so the
// user's own flags still win over these.
inline void defaultFlags(int* argc, char*** argv, std::vector<char*> flags)
{
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (args.empty() ? 0 : 1), flags.begin(), flags.end());
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
}

} // namespace fuzz_support
