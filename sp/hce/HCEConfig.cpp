#include "hce/HCEConfig.h"

#include "hce/HCE.h"
#include "hce/Logger.h"
#include "platform/RootPath.h"

#include <cerrno>
#include <cstdlib>
#include <exception>

namespace sp::hce::hce {

SPPathConf::SPPathConf() : props(false) {}

SPPathConf::~SPPathConf()
{
    props.clear();
}

HCEConfig::HCEConfig() = default;
HCEConfig::~HCEConfig() = default;

HCEConfig& HCEConfig::getInstance()
{
    static HCEConfig instance;
    return instance;
}

void HCEConfig::load()
{
    SPPathConf paths;
    const std::string pathConf = sp::platform::rootPath(SPPATH_CONF);
    try {
        paths.props.load(pathConf);
    } catch (const std::exception& e) {
        trace::error(0x5000000, HCE::getHCEID());
        throw HCEException(EXP_E_CONF_FILE, e.what());
    }
    std::string conf = paths.props.getProperty(SPPATH_KEY_HCE_CONF);
    if (conf.empty()) {
        trace::error(0x5000001, HCE::getHCEID());
        throw HCEException(EXP_E_CONF_FILE, pathConf + ": no " + SPPATH_KEY_HCE_CONF);
    }
    loadHCEConf(conf);
}

void HCEConfig::loadHCEConf(const std::string& path)
{
    sp::util::config::CppProperties props(false);
    const std::string real = sp::platform::rootPath(path);
    try {
        props.load(real);
    } catch (const std::exception& e) {
        trace::errorText(0x5001000, path);
        throw HCEException(EXP_E_CONF_FILE, e.what());
    }
    try {
        loadBooleanDefinition(props, "hapmodule.loading.err.mode", hapLoadErrMode, "continue", true);
        loadFilePathList(props, "hapmodule.number", "hapmodule.file.", hapFiles, hapLoadErrMode);
        loadNestExecLimit(props, "hapmodule.nest.exec.limit", hapNestLimit);
        loadBooleanDefinition(props, "hapmodule.exec.exclusion.control", execExclusion, "off", false);
        loadBooleanDefinition(props, "haptable.loading.err.mode", tblLoadErrMode, "continue", true);
        loadFilePathList(props, "haptable.number", "haptable.file.", tblFiles, tblLoadErrMode);
        loadNestExecLimit(props, "haptable.nest.exec.limit", tblNestLimit);
        loadBooleanDefinition(props, "haptable.tblcmd.wait.handler", waitHandlerEngine, "requester", true);
    } catch (const HCEException& e) {
        // The steps name the key; the file is named here.
        throw HCEException(e.getErrCode(), real + ": " + e.what());
    }
}

void HCEConfig::loadBooleanDefinition(sp::util::config::CppProperties& props, const std::string& key, bool& flag,
                                      const std::string& falseValue, bool defaultValue)
{
    if (!props.exist(key)) {
        trace::debug2Text(0x5002000, key);
        flag = defaultValue;
        return;
    }
    flag = props.getProperty(key) != falseValue;
}

void HCEConfig::loadNestExecLimit(sp::util::config::CppProperties& props, const std::string& key,
                                  uint32_t& limit)
{
    if (!props.exist(key)) {
        limit = 10;
        return;
    }
    const long long value = props.getInt(key);
    if (value < 0 || value > MAX_NEST_LIMIT) {
        throw HCEException(EXP_E_CONF_FILE, key + "=" + props.getProperty(key) + " is out of range 0.." +
                                                std::to_string(MAX_NEST_LIMIT));
    }
    limit = static_cast<uint32_t>(value);
}

void HCEConfig::loadFilePathList(sp::util::config::CppProperties& props, const std::string& numberKey,
                                 const std::string& filePrefix, std::vector<std::string>& list, bool errMode)
{
    list.clear();
    if (!props.exist(numberKey)) {
        trace::errorText(0x5003000, numberKey);
        throw HCEException(EXP_E_CONF_FILE, "no " + numberKey);
    }
    // A count is a decimal number (0 or less: no files) of at most
    // MAX_FILE_COUNT: a damaged value must not hold the load (and the tools'
    // lock) in a loop over keys that do not exist, nor load nothing without
    // a word.
    const std::string text = props.getProperty(numberKey);
    char* end = nullptr;
    errno = 0;
    const long long count = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        trace::errorText(0x5003000, numberKey);
        throw HCEException(EXP_E_CONF_FILE, numberKey + "=" + text + " is not a count");
    }
    if (count > MAX_FILE_COUNT) {
        trace::errorText(0x5003000, numberKey);
        throw HCEException(EXP_E_CONF_FILE, numberKey + "=" + text + " is above " + std::to_string(MAX_FILE_COUNT));
    }
    for (long long n = 0; n < count; ++n) {
        std::string key = filePrefix + std::to_string(n);
        if (props.exist(key)) {
            list.push_back(props.getProperty(key));
        } else if (errMode) {
            trace::errorText(0x5003003, key);
            throw HCEException(EXP_E_CONF_FILE, "no " + key);
        } else {
            trace::debug2Text(0x5003001, key);
            trace::debug2(0x5003002);
        }
    }
}

} // namespace sp::hce::hce
