// The node firmware's OEM requests under libFuzzer, on a simulated chassis
// in this process with the board controller plug-in behind the engine
// interface: the request fields and the SBC RAM the node fills are the
// input. The first byte chooses the request, the next eight are its two
// words, the rest is put into the node's SBC RAM where that request reads
// (the download path, the dump notice and chunk, the error-log block); the
// firmware version line is parsed from the same bytes. One choice hands the
// bytes as they come to the IPMI stand-in's NetFn 0x38 dispatch with the
// shipped command table (command, requesting instance, request bytes), so
// every command's request decoding runs with its entry.
//
// Beyond the sanitizers: a download that was accepted reads a regular file
// inside the download folder, the files outside the allowed folders keep
// their content, and the dump folder holds only what the dump table names.

#include "ChassisTarget.h"
#include "FuzzSupport.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/SRAMData.h"
#include "ipmi/nodecmd/Transfers.h"
#include "VChassis.h"
#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/DummyIpmi.h"
#include "ipmistack/IpmiStack.h"
#include "log/errreg/Splogger.h"
#include "model/Chassis.h"
#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kNode = 5;
sp::test::EngineOnChassis* g_engine = nullptr;
std::string g_root;

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "node_oem_fuzz: %s\n", what);
        std::abort();
    }
}

using fuzz_support::slurp;

void write(const std::string& systemPath, const std::string& text)
{
    fuzz_support::writeUnder(g_root, systemPath, text);
}

uint32_t word(const uint8_t*& p, size_t& n)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(n > 0 ? *p : 0) << (8 * i);
        if (n > 0) {
            ++p;
            --n;
        }
    }
    return v;
}

void putRam(uint32_t address, const uint8_t* p, size_t n)
{
    auto& m = g_engine->chassis().model();
    std::lock_guard<std::recursive_mutex> g(m.mutex());
    std::vector<uint8_t> zero(0x10000, 0);
    m.controller(kNode).ramWrite(address, zero.data(), zero.size());
    m.controller(kNode).ramWrite(address, p, n < zero.size() ? n : zero.size());
}

uint32_t sum(const uint8_t* p, size_t n)
{
    uint32_t s = 0xAAAAAAAAu;
    for (size_t i = 0; i < n; i += 4) {
        uint32_t w = 0;
        for (size_t k = 0; k < 4 && i + k < n; ++k)
            w |= static_cast<uint32_t>(p[i + k]) << (8 * k);
        s += w;
    }
    return s;
}

void checkConfinement()
{
    check(slurp(g_root + "/etc/shadow") == "root:secret\n", "a file outside the allowed folders changed");
    check(slurp(g_root + "/conf/sp/download/ramboot.img") == "image", "the download folder changed");
    const DLFileData& d = dlData[kNode];
    if (d.stream) {
        char link[64], real[PATH_MAX] = {};
        snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(d.stream));
        const ssize_t n = readlink(link, real, sizeof real - 1);
        check(n > 0, "the download stream has no file");
        const std::string dir = g_root + "/conf/sp/download/";
        check(std::string(real).compare(0, dir.size(), dir) == 0, "a download outside the download folder");
    }
    // What the dump upload made under /var/tmp: only the file the table
    // names and the node's marker naming it (other libraries keep their own
    // folders there, and the log store an error's trace dump while its save
    // thread archives it).
    char marker[32];
    snprintf(marker, sizeof marker, ".osdump_n%02u", static_cast<unsigned>(kNode));
    for (const auto& e : std::filesystem::directory_iterator(g_root + "/var/tmp")) {
        const std::string name = e.path().filename();
        if (e.is_directory() && !e.is_symlink())
            continue;
        if (name.compare(0, 15, "sp_trace_dump_n") == 0)
            continue;
        if (!e.is_regular_file() || e.is_symlink() ||
            (dumpData[kNode].dumpFile != "/var/tmp/" + name && name != marker)) {
            fprintf(stderr, "node_oem_fuzz: /var/tmp/%s\n", name.c_str());
            check(false, "a dump file the table does not name");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::chassisScheduleFlags(argc, argv);
    fuzz_support::tightTimerSlack();
    g_engine = new sp::test::EngineOnChassis;
    std::atexit([] {
        delete g_engine;
        g_engine = nullptr;
    });
    std::string why;
    if (!g_engine->start({SBC_PLUGIN_PATH}, "1000", &why)) {
        fprintf(stderr, "node_oem_fuzz: no engine: %s\n", why.c_str());
        std::abort();
    }
    g_root = g_engine->root();
    fuzz_support::installLogData(g_root, SP_DATA_BUILD_DIR, SP_DATA_SOURCE_DIR);
    write(NODE_OEM_COMMAND_TABLE, slurp(std::string(SP_DATA_SOURCE_DIR) + NODE_OEM_COMMAND_TABLE));
    write("/etc/shadow", "root:secret\n");
    write("/conf/sp/download/ramboot.img", "image");
    std::filesystem::create_directories(g_root + "/var/tmp");
    std::filesystem::create_directories(g_root + "/logs");
    std::filesystem::create_symlink(g_root + "/etc/shadow", g_root + "/conf/sp/download/shadow");
    check(zqlib_hce_init() == 0, "no engine interface");
    check(ipmistack_attach() == 0, "no IPMI stack");
    check(ZQAPI_MemSensorAreaInit() == 0, "no sensor area");
    check(zqpdklib_log_start() == 0, "no log service");
    ipmistack::loadNodeOemTable();
    // The dispatch finds the library's entries (time of day: four bytes).
    const ipmistack::IpmiAnswer t = ipmistack::handleIpmiRequest(kNode + 1, 0x38, 0, 0x20, nullptr, 0);
    check(t.ccode == 0 && t.data.size() == 4, "the NetFn 0x38 dispatch does not reach the node command entries");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p, size_t n)
{
    if (n < 1)
        return 0;
    const uint8_t which = p[0];
    ++p;
    --n;
    {
        // The version line of the base firmware, from the same bytes.
        std::string line(reinterpret_cast<const char*>(p), n < 92 ? n : 92);
        line = "FW_VERSION=" + line.substr(0, line.find('\0'));
        int major = 0, minor = 0;
        nodecmd::parseFwVersion(line.c_str(), major, minor);
    }
    const uint32_t a = word(p, n);
    const bool goodSum = which & 0x80;
    unsigned char cc = 0x55;
    switch (which & 7) {
    case 0: { // download: path in SBC RAM 0, then chunks
        putRam(0, p, n);
        unsigned size = 0;
        const uint32_t len = a & 0x1FF;
        FileDownloadReadyNotice(&cc, len, goodSum ? sum(p, std::min<size_t>(len, n)) : a, &size, kNode);
        checkConfinement();
        for (int i = 0; i < 3 && cc == 0; ++i)
            FileDownloadStart(&cc, kNode);
        FileDownloadEnd(&cc, kNode);
        break;
    }
    case 1: { // dump notice at 0x800000, then one chunk from the same bytes
        putRam(0x800000, p, n);
        const uint32_t len = a & 0x1FF;
        DumpUploadReadyNotice(&cc, len, goodSum ? sum(p, std::min<size_t>(len, n)) : a, kNode);
        checkConfinement();
        if (cc == 0) {
            DumpUploadStart(&cc, kNode);
            checkConfinement();
        }
        DumpUploadEnd(&cc, kNode);
        break;
    }
    case 2:
    case 3: { // error-log block at 0 or 0x800000
        const bool os = which & 1;
        putRam(os ? 0x800000 : 0, p, n);
        const uint32_t size = (which & 0x40) ? a : a % 700;
        const uint32_t s = goodSum ? sum(p, std::min<size_t>(size, n)) : a;
        if (os)
            SetNodeOSErrorLog(&cc, size, s, kNode);
        else
            SetNodeErrorLog(&cc, size, s, kNode);
        break;
    }
    case 4:
        SystemStatusReport(&cc, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16));
        break;
    case 5: {
        unsigned char s = 0, t = 0;
        GetBootNodeStatus(&cc, &s, &t, static_cast<uint8_t>(a));
        CPUFirmwareAliveCheckStart(&cc, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a));
        break;
    }
    case 6: { // a NetFn 0x38 request: command, instance 0-18, request bytes
        putRam(0, p, n);
        putRam(0x800000, p, n);
        const uint8_t cmd = static_cast<uint8_t>(a);
        const int inst = static_cast<int>((a >> 8) % 19);
        const size_t len = std::min<size_t>(n, ipmistack::DUMMY_MAX_DATA);
        const ipmistack::IpmiAnswer r = ipmistack::handleIpmiRequest(inst, 0x38, 0, cmd, p, len);
        check(r.ccode != 0 || r.data.size() <= 8, "an answer longer than its command's outputs");
        break;
    }
    default: {
        FileDownloadStart(&cc, static_cast<uint8_t>(a));
        DumpUploadStart(&cc, static_cast<uint8_t>(a));
        break;
    }
    }
    // The log store's archives of the errors this input registered are
    // made before the next input (and before the program's end, whose
    // static destructors the save threads must not meet); 20 real seconds
    // on this target's clock at most.
    check(sp::splogipmi::linkExceptionsIdle(20000000), "the log store did not save an error's archives");
    checkConfinement();
    fuzz_support::endInput();
    return 0;
}
