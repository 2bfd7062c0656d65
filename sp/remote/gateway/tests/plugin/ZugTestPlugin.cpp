// A plug-in library for the gateway's tests: one function per executor
// shape, one that hangs and one that fails. Calls are recorded in
// /var/opt/zumra/peers/plugin.log of the root.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/RootPath.h"

namespace {

void record(const std::string& line)
{
    sp::platform::makeDirs(sp::platform::rootPath("/var/opt/zumra/peers"), 0700);
    std::ofstream(sp::platform::rootPath("/var/opt/zumra/peers/plugin.log"), std::ios::app) << line << "\n";
}

} // namespace

extern "C" {

int tp_GetInfo(void*, char* a, char* b)
{
    strcpy(a, "INFO-A");
    strcpy(b, "INFO-B");
    return 0;
}

// Fills both 128-byte buffers to their last byte.
int tp_GetInfoFull(void*, char* a, char* b)
{
    memset(a, 'a', 127);
    a[127] = '\0';
    memset(b, 'b', 127);
    b[127] = '\0';
    return 0;
}

int tp_GetConfig(void*, char* buf)
{
    strcpy(buf, "CONFIG-1 rest");
    return 0;
}

// The hardware agent's configuration as a file it wrote.
int tp_GetConfigFile(void*, char* buf)
{
    strcpy(buf, "/var/tmp/hconfig.txt");
    return 0;
}

// The hardware configuration as a file the plug-in writes itself; its
// system path.
int tp_MakeConfigFile(void*, char* buf)
{
    const char* path = "/var/opt/zumra/peers/hw.cfg";
    sp::platform::makeDirs(sp::platform::rootPath("/var/opt/zumra/peers"), 0700);
    std::ofstream(sp::platform::rootPath(path)) << "hardware configuration of the test plug-in\n";
    strcpy(buf, path);
    return 0;
}

int tp_Order(const char* devid, int order, const char* text)
{
    // An archive handed over is kept for the test to look into.
    const std::string t = text ? text : "";
    if (t.size() > 16 && t.compare(t.size() - 16, 16, "InfraDown.tar.gz") == 0) {
        std::ifstream in(sp::platform::rootPath(t), std::ios::binary);
        std::ofstream out(sp::platform::rootPath("/var/opt/zumra/peers/handed.tar.gz"), std::ios::binary);
        out << in.rdbuf();
    }
    record(std::string("order ") + (devid ? devid : "-") + " " + std::to_string(order) + " " + (text ? text : "-"));
    return 0;
}

int tp_Common(void*)
{
    record("common " + std::to_string(getpid()));
    return 0;
}

int tp_GetIDList(char** list)
{
    *list = static_cast<char*>(malloc(80));
    memcpy(*list, "ABSERIES000001FACT00000001IASERIAL000001", 40);
    memcpy(*list + 40, "ABSERIES000002FACT00000002IASERIAL000002", 40);
    return 2;
}

int tp_GetOneID(char** list)
{
    *list = static_cast<char*>(malloc(40));
    memcpy(*list, "ABSERIES000001FACT00000001IASERIAL000001", 40);
    return 1;
}

int tp_GetDualInfo(int kind, int* out)
{
    out[0] = kind;
    out[1] = 9;
    return 0;
}

int tp_SendGuiSession(void*, int v, void*, void*, void*) { return v; }
int tp_SendGuiSessionExt(void*, int v, void*) { return v; }
int tp_Session(void*, int v) { return v; }

int tp_GetAgentLV(char* text)
{
    strcpy(text, "AGENT-LV 1.0");
    return 0;
}

int tp_GetHReport(void*, void*, char** list)
{
    *list = static_cast<char*>(malloc(16));
    memcpy(*list, "r1\0report2\0", 11);
    return 2;
}

int tp_CnvNetIF(int, void*, char* buf)
{
    strcpy(buf, "eth0");
    return 0;
}

int tp_GetCustFileName(char* text)
{
    strcpy(text, "ZUG_Customer.def");
    return 0;
}

int tp_Hang(void*)
{
    for (;;)
        pause();
}

int tp_Fail(void*) { return -7; }

// Busy for a while (15 s): a caller killed meanwhile leaves nothing behind
// for long.
int tp_Busy(void*)
{
    sleep(15);
    return 0;
}

} // extern "C"
