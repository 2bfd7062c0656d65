#pragma once
// The engine with the product hardware access API on a simulated chassis in
// this process, built as the command-line tools build it, for benchmarks and
// fuzz targets (no GoogleTest needed): a private root with the default tree
// configuration and the given plug-ins in its library folder, the chassis
// model in place of the device layer, the board controller device open.
// One per process; the destructor stops the chassis, removes the tree's
// stores and semaphores and the root. Run the program in a namespace of its
// own (scripts/testlaunch): the tree's System V keys are fixed.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sp::sim {
class VChassis;
}
namespace sp::hce::hce {
class HCE;
}

namespace sp::test {

class EngineOnChassis {
public:
    EngineOnChassis();
    // Started at once; a failure to start throws std::runtime_error.
    EngineOnChassis(const std::vector<std::string>& pluginFiles, const char* timeScale);
    ~EngineOnChassis();
    EngineOnChassis(const EngineOnChassis&) = delete;
    EngineOnChassis& operator=(const EngineOnChassis&) = delete;

    // Makes the root, installs the plug-in files (paths of built modules),
    // starts the chassis, the tree and the engine. timeScale is the
    // simulated clock's SP_TIME_SCALE. False, with the reason in *why, when
    // the root cannot be made or the engine does not start.
    bool start(const std::vector<std::string>& pluginFiles, const char* timeScale, std::string* why = nullptr);
    bool started() const { return !root_.empty(); }
    // Further lines of the engine configuration (hce.conf), for a start
    // that has not happened yet, e.g. "hapmodule.exec.exclusion.control=off".
    void setEngineOptions(std::string lines) { engineOptions_ = std::move(lines); }

    struct Result {
        int rc = 0;            // 0, or -1 when the engine reported a failure
        uint32_t code = 0;     // the HAP's error code
        uint32_t detail[8] = {};   // its first detail words
    };
    // Runs a HAP on the unit at path (or the units of "path,path,...").
    // para is resized to at least 8 words.
    Result exec(const std::string& path, const char* hap, const char* mode, std::vector<unsigned int>& para,
                unsigned int* data);

    sp::sim::VChassis& chassis() { return *chassis_; }
    sp::hce::hce::HCE* hce();
    const std::string& root() const { return root_; }

private:
    std::string root_;
    std::string engineOptions_;
    std::unique_ptr<sp::sim::VChassis> chassis_;
};

} // namespace sp::test
