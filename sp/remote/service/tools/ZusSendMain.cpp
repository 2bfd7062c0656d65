// zus_send [--dataid N] [--text TEXT] FILE: initialises the service library
// from its settings (zidurar.dft of the data directory) and sends FILE to
// the support centre as one file report (DataID 258, a configuration file,
// by default) through the centre mail. Prints the result and exits 0 when
// the report was sent, 1 when it was not, 2 on a usage error.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/Help.h"

#include "remote/service/ZuCenterMail.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"
#include "remote/service/ZuTransfer.h"

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(
            "Usage: zus_send [--dataid N] [--text TEXT] FILE\n"
            "Sends FILE to the support centre as one file report (DataID 258, a configuration file,\n"
            "by default) through the centre mail, with the settings of zidurar.dft. Exit status 0\n"
            "when the report was sent, 1 when it was not, 2 on a usage error.\n");
    }
    unsigned long dataid = 258;
    std::string text = "ZUS0019I configuration";
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--dataid") == 0 && i + 1 < argc) {
            char* end = nullptr;
            dataid = strtoul(argv[++i], &end, 0);
            if (!end || *end || dataid > 0xFFFF) {
                fprintf(stderr, "zus_send: bad DataID %s\n", argv[i]);
                return 2;
            }
        } else if (strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
            text = argv[++i];
        } else if (argv[i][0] != '-' && !file) {
            file = argv[i];
        } else {
            file = nullptr;
            break;
        }
    }
    if (!file) {
        fprintf(stderr, "Usage: zus_send [--dataid N] [--text TEXT] FILE\n");
        return 2;
    }
    // The site record from the settings file's own keys.
    std::string settings;
    zu_def_key keys[3] = {{"MntID", nullptr}, {"CharacterCode", nullptr}, {"MachineChar", nullptr}};
    char* buffer = nullptr;
    if (sp::remote::zu::settingsFilePath(nullptr, "zidurar.dft", settings) != 0
        || ZU_ReadDefaultFile("Common", settings.c_str(), 0, keys, 3, &buffer) != 0 || !keys[0].value) {
        fprintf(stderr, "zus_send: no MntID in the settings file %s\n", settings.c_str());
        free(buffer);
        return 1;
    }
    std::string mnt = keys[0].value;
    zu_env_site2 site {nullptr, mnt.data(), keys[1].value ? atoi(keys[1].value) : 16,
                       static_cast<int16_t>(keys[2].value ? atoi(keys[2].value) : 19), nullptr};
    free(buffer);
    int rc = ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0) {
        fprintf(stderr, "zus_send: the service settings cannot be loaded (%d); see the service debug log\n", rc);
        return 1;
    }
    const char* files[1] = {file};
    rc = ZU_CommFile(static_cast<uint32_t>(dataid), &ZU_SiteInfo, &ZU_FTPInfo, 0, 1, files, nullptr, text.c_str(),
                     nullptr);
    printf("zus_send: DataID %lu, %s to %s at %s: %d\n", dataid, file, ZU_EmailInfo.mail_to ? ZU_EmailInfo.mail_to : "",
           ZU_EmailInfo.mail_svr ? ZU_EmailInfo.mail_svr : "", rc);
    ZU_Terminate();
    return rc == 0 ? 0 : 1;
}
