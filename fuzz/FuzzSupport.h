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

// libFuzzer's input schedule for a target whose inputs run the plug-ins
// on the simulated chassis, ahead of `more` (also static strings); the
// command line still wins.
// - A feature stops counting as rare once it has been seen 16 times
//   (instead of 255). An input that reaches a HAP runs some thousands of
//   features through the chassis, and a run of a few thousand inputs never
//   gets most of them past 255: the schedule then looked every one of them
//   up in a list of all the features seen so far after every input, a sixth
//   to a fifth of the whole CPU time of a run.
// - An input gets less time the longer it runs: a request on all routers,
//   or an I/O controller load with its self-test, costs several times what
//   the others cost, and without this a few of them in the corpus took most
//   of a run. They still run, and still reach what they reach.
inline void chassisScheduleFlags(int* argc, char*** argv, std::vector<char*> more = {})
{
    static char rare[] = "-entropic_feature_frequency_threshold=16";
    static char byTime[] = "-entropic_scale_per_exec_time=1";
    std::vector<char*> flags{rare, byTime};
    flags.insert(flags.end(), more.begin(), more.end());
    defaultFlags(argc, argv, flags);
}

} // namespace fuzz_support
