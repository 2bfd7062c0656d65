#pragma once
// The engine's configuration: the path configuration "/sp/etc/sppath.conf"
// names the engine configuration (key "path.hce.conf"), which lists the
// plug-in and table files and sets error modes, nesting limits, the
// engine-wide exclusion and the WAIT handler. Read anew on every
// HCE::load, under the engine's load gate.

#include "common/CppProperties.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace sp::hce::hce {

constexpr const char* SPPATH_CONF = "/sp/etc/sppath.conf";
constexpr const char* SPPATH_KEY_HCE_CONF = "path.hce.conf";

// Reader of the path configuration.
class SPPathConf {
public:
    SPPathConf();
    virtual ~SPPathConf();
    sp::util::config::CppProperties props;
};

class HCEConfig {
public:
    // The largest plug-in or table count a configuration may give.
    static constexpr long long MAX_FILE_COUNT = 4096;
    // The largest nesting limit: each nested run of a HAP or table takes
    // stack of the thread that runs the outermost.
    static constexpr long long MAX_NEST_LIMIT = 100;

    static HCEConfig& getInstance();
    virtual ~HCEConfig();

    // Reads the path configuration, then the engine configuration; throws
    // HCEException 0x70004.
    void load();
    void loadHCEConf(const std::string& path);
    void loadBooleanDefinition(sp::util::config::CppProperties& props, const std::string& key, bool& flag,
                               const std::string& falseValue, bool defaultValue);
    void loadNestExecLimit(sp::util::config::CppProperties& props, const std::string& key, uint32_t& limit);
    void loadFilePathList(sp::util::config::CppProperties& props, const std::string& numberKey,
                          const std::string& filePrefix, std::vector<std::string>& list, bool errMode);

    bool hapLoadErrMode = true;
    std::vector<std::string> hapFiles;
    uint32_t hapNestLimit = 10;
    bool tblLoadErrMode = true;
    std::vector<std::string> tblFiles;
    uint32_t tblNestLimit = 10;
    bool waitHandlerEngine = true;
    bool execExclusion = false;

private:
    HCEConfig();
};

} // namespace sp::hce::hce
