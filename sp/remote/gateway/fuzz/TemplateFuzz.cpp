// The template engine on fixed templates with fuzzed request parameters and
// page slots: never a crash, and a definition value that no template names
// never reaches the page unless the input wrote it (parameters and slots
// are not read as tags).

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "WebFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugWebGui.h"

using namespace sp::remote::zug::fuzz;

namespace {

const char* const kTemplates[] = {
    "<p>%PRM:a%</p>\n<p title='%PRM:b%'>%FILE:/opt/T.def:Main_:Title%</p>\n",
    "%LOOP:/opt/T.def:Loop:Count%\n<li>%PRM:a%%LOOPCNT%</li>\n%LOOPEND%\n%FILE:/opt/T.def:Val:Slot%\n",
    "<a href=\"x?k=%PRM:k%\">%PRM:a% %PRM:a%</a>\n%LOOPEND%\n",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string root = webFuzzRoot();
    if (size < 1)
        return 0;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    input = input.substr(0, strnlen(input.c_str(), input.size()));
    // The first part the parameters, the rest the slot texts.
    const size_t cut = input.find('\n');
    std::string params = input.substr(0, cut), slot = cut == std::string::npos ? "" : input.substr(cut + 1);
    if (params.size() >= ZUG_CGI_PRM_SIZE)
        params.resize(ZUG_CGI_PRM_SIZE - 1);
    snprintf(cgi_prm_buf, sizeof cgi_prm_buf, "%s", params.c_str());
    cgi_prm = cgi_prm_buf;
    slot.resize(std::min<size_t>(slot.size(), 1023));
    CGI_Buf[3] = slot.data();
    const std::string tpl = "/opt/zumra/zumra_def/deffile/template/F.tpl";
    std::ofstream(root + tpl) << kTemplates[data[0] % 3];
    const std::string out = root + "/var/tmp/page.out";
    fflush(stdout);
    const int saved = dup(1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    ::close(fd);
    TplMain(tpl.c_str());
    fflush(stdout);
    dup2(saved, 1);
    ::close(saved);
    CGI_Buf[3] = nullptr;
    std::ifstream in(out, std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The input can write the secret itself: the slot value is put between
    // the definition's own brackets, and parameters are percent-decoded.
    const bool inputCanWrite = input.find("secret") != std::string::npos || input.find('%') != std::string::npos;
    if (!inputCanWrite && page.find("<!secret!>") != std::string::npos)
        abort();
    return 0;
}
