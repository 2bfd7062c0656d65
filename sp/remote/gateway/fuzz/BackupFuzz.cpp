// The checks of uploaded backup files on arbitrary uploads, in both
// languages: the answer is 0 or -200, a refused upload is gone, and an
// accepted one is in its clean form (checking it again keeps it as it is).

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"

using namespace sp::remote::zug::fuzz;
namespace fs = std::filesystem;

namespace {

// The definition files behind the language link, with the login settings.
void languageLinks()
{
    static const bool done = [] {
        const std::string base = fuzzRoot() + "/opt/zumra/zumra_def/";
        for (const char* lang : {"deffile_JP", "deffile_ENG"}) {
            fs::create_directories(base + lang);
            fs::copy(base + "deffile/def", base + lang + "/def", fs::copy_options::recursive |
                                                                   fs::copy_options::skip_existing);
            std::ofstream(base + lang + "/def/ZUG_Login.def") << "[Login]\nIPv6Flag=1\n";
        }
        fs::remove_all(base + "deffile");
        fs::create_directory_symlink("deffile_JP", base + "deffile");
        return true;
    }();
    (void)done;
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzzRoot();
    languageLinks();
    const bool customer = data[0] & 1;
    const std::string link = fuzzRoot() + "/opt/zumra/zumra_def/deffile";
    fs::remove(link);
    fs::create_directory_symlink((data[0] & 2) ? "deffile_ENG" : "deffile_JP", link);
    const std::string sysPath = customer ? "/var/tmp/zu_bkcus.def" : "/var/tmp/zu_bkenv.def";
    writeInput(sysPath, data + 1, size - 1);
    auto check = [&] { return customer ? PRMCheck_custfile(sysPath.c_str()) : PRMCheck_envfile(sysPath.c_str()); };
    const int rc = check();
    const std::string real = fuzzRoot() + sysPath;
    if (rc == -200) {
        if (fs::exists(real))
            abort();
        return 0;
    }
    if (rc != 0)
        abort();
    // (An upload without one known key is rewritten empty, and an empty
    // upload is refused: only a non-empty clean form is checked again.)
    const std::string clean = contents(real);
    if (!clean.empty() && (check() != 0 || contents(real) != clean))
        abort();
    ::unlink(real.c_str());
    return 0;
}
