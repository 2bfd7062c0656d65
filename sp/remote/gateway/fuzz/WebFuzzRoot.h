#pragma once
// The fuzz root of the gateway with what the web pages read: the login
// settings, a definition file for template tags and the script files whose
// dates the pages carry.

#include "GatewayFuzzRoot.h"

namespace sp::remote::zug::fuzz {

inline const std::string& webFuzzRoot()
{
    static const std::string root = [] {
        const std::string dir = fuzzRoot();
        std::filesystem::create_directories(dir + "/opt/zumra/gui/cgi_bin");
        std::filesystem::create_directories(dir + "/opt/zumra/zumra_def/deffile/template");
        for (const char* js : {"check_data", "check_smtpcert", "custdata_check", "next_win", "schedule_data"})
            std::ofstream(dir + "/opt/zumra/gui/cgi_bin/" + js + ".js") << "//\n";
        std::ofstream(dir + "/opt/zumra/zumra_def/deffile/def/ZUG_Login.def")
            << "[Login]\nLoginFlag=1\nWinFlag=0\nSKeyName=ZUGSESSION;ZUGOTHER\nIPCheckFlag=1\n[AutoOff]\nTime=60\n";
        std::ofstream(dir + "/opt/T.def") << "[Loop]\nCount=3\n[Main_]\nTitle=main\n[Val]\nSlot=<%CGI:3%>\n"
                                             "[Secret]\nKey=<!secret!>\n";
        return dir;
    }();
    return root;
}

} // namespace sp::remote::zug::fuzz
