// zumc_send: sends one file by mail through ZUM_SendEMail, as the service
// library does, for trying the transport by hand. The AUTH password is read
// from the environment variable ZUMC_AUTH_PASSWORD, never from the command
// line.
//
//   zumc_send --server HOST --to ADDR --from ADDR --file PATH [--port N]
//             [--subject TEXT] [--text TEXT] [--split 0|1] [--ssl 0|1|2]
//             [--auth-user NAME --auth-type 1|2|4|255] [--ca SYSTEM-PATH]
//             [--no-verify] [--progress]

#include "platform/Help.h"
#include "remote/mail/ZumMail.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

const char* const kUsage =
    "Usage: zumc_send --server HOST --to ADDR --from ADDR --file PATH [--port N]\n"
    "                 [--subject TEXT] [--text TEXT] [--split 0|1] [--ssl 0|1|2]\n"
    "                 [--auth-user NAME --auth-type 1|2|4|255] [--ca SYSTEM-PATH]\n"
    "                 [--no-verify] [--progress]\n"
    "Sends one file by mail through the mail transport, as the service library does.\n"
    "The AUTH password is read from the environment variable ZUMC_AUTH_PASSWORD.\n";

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv))
        return sp::platform::printHelp(kUsage);
    std::map<std::string, std::string> opt = {{"--port", "0"},  {"--subject", "Report"}, {"--text", "Mirkano Quellaro"},
                                              {"--split", "0"}, {"--ssl", "0"},          {"--auth-type", "255"}};
    bool noVerify = false;
    bool progress = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-verify") {
            noVerify = true;
        } else if (a == "--progress") {
            progress = true;
        } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
            opt[a] = argv[++i];
        } else {
            fprintf(stderr, "zumc_send: unexpected argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    for (const char* need : {"--server", "--to", "--from", "--file"}) {
        if (opt.count(need) == 0) {
            fprintf(stderr, "zumc_send: %s is required\n%s", need, kUsage);
            return 2;
        }
    }
    ZumSecurity sec;
    ZUM_GetSecurity(&sec);
    sec.verifyPeer = noVerify ? 0 : 1;
    if (opt.count("--ca")) {
        snprintf(sec.caFile, sizeof(sec.caFile), "%s", opt["--ca"].c_str());
    }
    ZUM_SetSecurity(&sec);

    std::string to = opt["--to"];
    std::string text = opt["--text"] + "\r\n";
    std::string file = opt["--file"];
    AddressList al = {TYPE_ADDRESS, 0, &to[0]};
    MailDataList md[2] = {{TYPE_LMEMORY, 0, &text[0]}, {TYPE_FILE, 0, &file[0]}};
    MailEnv env{};
    env.port = atoi(opt["--port"].c_str());
    Ipv6Info ipv6 = {0, 0, 0};
    AuthCertInfo auth{};
    CertInfo cert{CERT_TYPE_AUTH, 0, &auth};
    CertInfo* pcert = nullptr;
    if (opt.count("--auth-user")) {
        const char* pw = getenv("ZUMC_AUTH_PASSWORD");
        auth.type = atoi(opt["--auth-type"].c_str());
        snprintf(auth.user, sizeof(auth.user), "%s", opt["--auth-user"].c_str());
        snprintf(auth.passwd, sizeof(auth.passwd), "%s", pw != nullptr ? pw : "");
        pcert = &cert;
    }
    if (progress) {
        ZUM_start_progress(getpid(), 1);
    }
    char err[256] = "";
    int rc = ZUM_SendEMail(&al, 1, md, 2, opt["--from"].c_str(), opt["--subject"].c_str(), opt["--server"].c_str(),
                           atoi(opt["--split"].c_str()), &env, nullptr, pcert, &ipv6, atoi(opt["--ssl"].c_str()), err);
    if (progress) {
        ZUM_end_progress(rc);
        printf("progress: %d%%\n", ZUM_get_progress(getpid()));
        ZUM_delete_progress(getpid());
    }
    printf("ZUM_SendEMail: %d%s%s\n", rc, err[0] != '\0' ? " " : "", err);
    return rc == 0 ? 0 : 1;
}
