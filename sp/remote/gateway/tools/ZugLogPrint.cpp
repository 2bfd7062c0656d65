// zug_logprint: prints the gateway log with its message texts.
//
//   zug_logprint [FILE]
//     FILE  a gateway log (default: Dir and LogFileName of ZUG_LogInfo.def)
//
// One line per record: "yyyy/mm/dd hh:mm:ss [pid] L component module key:
// text", the text being the message of ZUG_Msg.def with $1.. filled from
// the record's comma-separated parameters; a record without a message
// number prints its free text. Exit status 1 when the file cannot be read,
// 2 when it is no gateway log (its file head is not the format of
// ZUG_LogVersion.txt) or is damaged (a record head that is not one, such as
// a time that is not a packed-BCD date: the records before it are printed).

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Help.h"
#include "platform/RootPath.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugLogFormat.h"

namespace lf = sp::remote::zug::logfmt;

namespace {

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string messageOf(const lf::Record& r)
{
    char key[16];
    snprintf(key, sizeof key, "ZUG_%04u", r.message);
    std::vector<std::string> params = r.hasText ? split(r.text) : std::vector<std::string> {};
    std::vector<char*> p;
    for (std::string& s : params)
        p.push_back(s.data());
    p.push_back(nullptr);
    char text[2048] = {0};
    if (SetMessage(key, p.data(), static_cast<int>(params.size()), sizeof text, text) == 0)
        return text;
    return std::string(key) + (r.hasText ? " (" + r.text + ")" : "");
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(
            "Usage: zug_logprint [FILE]\n"
            "Prints the gateway log (default: Dir and LogFileName of ZUG_LogInfo.def under the root),\n"
            "one line per record with its message text. Exit status 1 when the file cannot be read,\n"
            "2 when it is no gateway log or is damaged (the records before the damage are printed).\n");
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        fprintf(stderr, "Usage: zug_logprint [FILE]\n");
        return 2;
    }
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        char dir[1024], name[1024];
        if (GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "Dir", sizeof dir, dir) != 0
            || GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "LogFileName", sizeof name, name) != 0) {
            fprintf(stderr, "zug_logprint: %s not read\n", ZUG_LOGINFO_DEF);
            return 1;
        }
        path = sp::platform::rootPath(std::string(dir) + (dir[0] && dir[strlen(dir) - 1] == '/' ? "" : "/") + name);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "zug_logprint: %s not readable\n", path.c_str());
        return 1;
    }
    std::ostringstream s;
    s << in.rdbuf();
    int version = 0;
    std::string magic;
    std::vector<lf::Record> records;
    const bool whole = lf::decode(s.str(), version, magic, records);
    // The file head names the format (ZUG_LogVersion.txt): a file of
    // another kind is said to be one, not printed as records.
    char wantVersion[32] = {0}, wantMagic[32] = {0};
    if (s.str().size() >= lf::kFileHeadSize &&
        GetDefFileData(ZUG_DEFDIR "ZUG_LogVersion.txt", "Version", "format_version", sizeof wantVersion,
                       wantVersion) == 0 &&
        GetDefFileData(ZUG_DEFDIR "ZUG_LogVersion.txt", "Version", "magic", sizeof wantMagic, wantMagic) == 0 &&
        (version != (atoi(wantVersion) & 0xFF) || magic != std::string(wantMagic).substr(0, 4))) {
        fprintf(stderr, "zug_logprint: %s is not a gateway log (its head says version %d \"%s\", the log format is %s \"%s\")\n",
                path.c_str(), version, magic.c_str(), wantVersion, std::string(wantMagic).substr(0, 4).c_str());
        return 2;
    }
    for (const lf::Record& r : records) {
        printf("%04d/%02d/%02d %02d:%02d:%02d [%d] %c %s %u ", r.time.year, r.time.month, r.time.day, r.time.hour,
               r.time.minute, r.time.second, r.pid, r.level, r.component.c_str(), r.module);
        if (r.message == 0)
            printf("%s\n", r.text.c_str());
        else
            printf("%s\n", messageOf(r).c_str());
    }
    if (!whole) {
        fprintf(stderr, "zug_logprint: %s is damaged after %zu records\n", path.c_str(), records.size());
        return 2;
    }
    return 0;
}
