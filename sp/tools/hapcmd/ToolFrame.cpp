/*
 * Carries a hapinvoke or haptableinvoke run from the raw arguments to the exit code. Help requests
 * and stray options are answered first; then argument files are read, the channel lock is taken,
 * signal handlers and devices are set up, and the tree and engine are built before the request is
 * parsed and run. The parsing helpers fill the shared HCEExec instance and report a bad command
 * line by throwing UsageRequest, which runTool turns into the usage text and exit code 1. Every
 * return after the lock goes through finish, which gives the lock back and ends the trace.
 */
#include "tools/hapcmd/ToolFrame.h"

#include "sbcfd/SbcFd.h"
#include "sptrace/sptrace.h"
#include "tools/hapcmd/HAPAPIManager.h"
#include "tools/hapcmd/HCECmdSysObjFactory.h"
#include "tools/hapcmd/HCEExec.h"
#include "tools/hapcmd/Logger.h"
#include "tools/hapcmd/SemFunctions.h"
#include "tools/hapcmd/SignalRecovery.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sp::cmd::hcecmd {

const char* const HAPTABLEINVOKE_USAGE =
    "Usage: haptableinvoke unit table\n"
    "\n"
    "  unit   : unit of compornent tree (/XXX/YYY/ZZZ#n,/XXX/YYY/ZZZ#m,...)\n"
    "  table  : HAP-Table name\n"
    "\n"
    "Example:\n"
    "  haptableinvoke /NODE#0 NODE_ON\n"
    "  haptableinvoke /CMUC#3 CMUC_OFF\n";

// The Japanese lines say that the values are all hexadecimal with an optional 0x, and that PARA
// and DATA each get at least 256 kByte of memory even when Bytesize is smaller.
const char* const HAPINVOKE_USAGE =
    "Usage: hapinvoke unit hap [OPTION]...\n"
    "\n"
    "  unit   : unit of compornent tree (/XXX/YYY/ZZZ#n,/XXX/YYY/ZZZ#m,...  SYSTEM#0は省略)\n"
    "  hap    : HAP name\n"
    "  [OPTION]\n"
    "  -m mode                       : MODE of HAP argument.\n"
    "  -P para0,para1,... [Bytesize] : PARA[](32bit-input)        of HAP argument by console.\n"
    "  -D data0,data1,... [Bytesize] : DATA[](32bit-input/output) of HAP argument by console.\n"
    "  -p filename [Bytesize]        : PARA[](32bit-input)        of HAP argument by binary data file.\n"
    "  -d filename [Bytesize]        : DATA[](32bit-input/output) of HAP argument by binary data file.\n"
    "   (-P,-D,-p,-d は全てHEX指定. 頭に付ける文字の0xは省略可. Bytesizeは省略可)\n"
    "   (PARA,DATAそれぞれで,Bytesizeが256kByteに満たない場合,自動的に256kByteまでメモリ確保される)\n"
    "\n"
    "Example:\n"
    "  hapinvoke /NODE#7 BOB_HAPI_SELECT -m HAPI_I2C_READ     -P "
    "0x00000050,0x00000000,0x00000002,0x00000008,0x00000000 -D 0x00000000,0x00000000\n"
    "  hapinvoke /BOBC#0 BOB_HAPI_SELECT -m HAPI_SBC_IO_WRITE -P 0x70000000,0x00000000,0x00000008                "
    "       -D 0x00000000,0x00000000\n";

namespace {

using sp::ccmd_hce::Logger;
using sp::ccmd_hce::traceError;
using sp::ccmd_hce::traceInfo;

constexpr int CLI_CHANNEL = 25;
constexpr int CLI_CALLER = -102;

// Fatal signals in the order their handlers are installed.
const int FATAL_SIGNALS[] = {SIGHUP, SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2};

// Carries no data: its type alone lets runTool tell a usage error (usage text, record base + 7)
// from other exceptions (record base + 8).
struct UsageRequest {};

// Joins the arguments after the program name with single spaces and writes them in pieces of 32
// bytes under one id; 70 bytes give records of 32, 32 and 6.
void traceCommandLine(unsigned long id, int argc, char** argv)
{
    if (argc < 2)
        return;
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    for (size_t off = 0; off < text.size(); off += 32) {
        // strncpy adds no NUL when it copies the full 32 bytes, so the zeroed 33rd byte ends the
        // string.
        char chunk[33] = {};
        std::strncpy(chunk, text.c_str() + off, 32);
        Logger::getLogger().info(0, id, chunk);
    }
}

// The command line of hapinvoke after the unit list and the HAP name.
void parseHapOptions(HCEExec& ex, int argc, char** argv)
{
    // Upper and lower case share one flag because both fill the same list: "-P 1 -p file" is
    // refused as a repetition.
    bool paraGiven = false;
    bool dataGiven = false;
    int i = 3;
    while (i < argc) {
        // Counts the arguments left, the option itself included, so 1 means that its value is
        // missing.
        const int n = argc - i;
        const std::string opt = argv[i];
        if (opt == "-m") {
            if (n == 1)
                throw UsageRequest();
            ex.setMode(argv[i + 1]);
            i += 2;
            continue;
        }
        const bool isPara = opt == "-p" || opt == "-P";
        const bool isData = opt == "-d" || opt == "-D";
        if (!isPara && !isData)
            throw UsageRequest();
        if (n == 1 || (isPara && paraGiven) || (isData && dataGiven))
            throw UsageRequest();
        const char* value = argv[i + 1];
        const char* size = nullptr;
        int used = 2;
        // A third argument is taken as the size unless it starts with '-'. In "-P 1,2 20 -m X" the
        // 20 is the size and i moves on by 3 to -m; in "-P 1,2 -m X" it moves by 2. The value
        // before it is not tested for '-', so "-P -1" passes -1 on as a list.
        if (n >= 3 && argv[i + 2][0] != '-') {
            size = argv[i + 2];
            used = 3;
        }
        try {
            if (opt == "-P") {
                ex.setParaList(value, size);
            } else if (opt == "-D") {
                ex.setDataList(value, size);
            } else if (opt == "-p") {
                g_paraFromFile = true;
                ex.setParaFile(value, size);
            } else {
                g_dataFromFile = true;
                ex.setDataFile(value, size);
            }
        } catch (const ArgumentError&) {
            // Only ArgumentError becomes a usage error; other exceptions travel on to runTool's
            // general catch.
            throw UsageRequest();
        }
        if (isPara)
            paraGiven = true;
        else
            dataGiven = true;
        i += used;
    }
    try {
        // A list not given becomes zeros. The size is hexadecimal, so "10" means 16 bytes, or four
        // 32-bit words.
        if (!paraGiven)
            ex.setParaList("0", "10");
        if (!dataGiven)
            ex.setDataList("0", "10");
    } catch (const ArgumentError&) {
        throw UsageRequest();
    }
}

// Unit list and name of both tools; throws UsageRequest.
void parseUnits(HCEExec& ex, int argc, char** argv)
{
    if (argc < 2)
        throw UsageRequest();
    // Tested before the check for a missing name, so a lone argument without '/' still prints
    // "Unit Error" ahead of the usage text.
    if (argv[1][0] != '/') {
        puts("Unit Error");
        throw UsageRequest();
    }
    if (argc < 3)
        throw UsageRequest();
    try {
        ex.setUnitList(argv[1]);
    } catch (...) {
        puts("Unit Error");
        throw UsageRequest();
    }
}

} // namespace

int runTool(Tool tool, int argc, char** argv)
{
    // Keeps the two tools' trace ids apart: a usage error is 0x3000007 for hapinvoke and 0x4000007
    // for haptableinvoke.
    const unsigned long base = tool == Tool::HapInvoke ? 0x3000000ul : 0x4000000ul;
    const char* const usage = tool == Tool::HapInvoke ? HAPINVOKE_USAGE : HAPTABLEINVOKE_USAGE;
    const char* const name = tool == Tool::HapInvoke ? "hapinvoke" : "haptableinvoke";

    // "--help", or an option, in place of the unit list: answered before
    // the frame (trace, HAP lock, devices), so that it needs no root and
    // no chassis; an option there is none the tools know (exit code 2).
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        puts(usage);
        return 0;
    }
    if (argc >= 2 && argv[1][0] == '-') {
        fprintf(stderr, "%s: unknown option %s (see %s --help)\n", name, argv[1], name);
        return 2;
    }

    // The parameter and data files are read before any lock is taken: a
    // file that is slow to read (or a FIFO in its place) must not hold the
    // lock every other tool of the chassis waits for.
    if (tool == Tool::HapInvoke) {
        // Starts behind the unit list and HAP name, as parseHapOptions does, and stops one short
        // of the end because a last argument has no file name after it.
        for (int i = 3; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "-p") == 0 || std::strcmp(argv[i], "-d") == 0)
                preloadArgumentFile(argv[i + 1]);
        }
    }

    // 1. Trace start; the channel-25 HAP lock, held for the whole run.
    const int traceResult = sp_trace_start();
    zqlib_sem_lock_(CLI_CHANNEL, CLI_CALLER);
    sp::ccmd_hce::prepareSignalRecovery();
    // Flushes before unlocking, so this tool's buffered output is written before the next tool can
    // get the lock. The code is passed through for use in a return statement.
    auto finish = [](int code) {
        fflush(stdout);
        fflush(stderr);
        zqlib_sem_unlock_(CLI_CHANNEL, CLI_CALLER);
        sp_trace_end();
        return code;
    };

    if (traceResult != 0) {
        printf(tool == Tool::HapInvoke ? "sp_trace_start() result = %d\n" : "sp_trace_start() result=%d\n",
               traceResult);
        traceError(base + 0x00, static_cast<unsigned long>(traceResult));
        return finish(1);
    }

    // 3, 4. First phase of signal handling.
    for (int sig : {SIGINT, SIGQUIT}) {
        if (sp::ccmd_hce::installHandler(sig, sp::ccmd_hce::hapcmdIgnoreHandler, true) != 0) {
            printf("signal error %d!!\n", sig);
            traceError(base + 0x01, static_cast<unsigned long>(sig));
            return finish(1);
        }
    }
    // These handlers end the process with _exit, so finish does not run after such a signal; the
    // handler releases the semaphores itself.
    for (int sig : FATAL_SIGNALS) {
        if (sp::ccmd_hce::installHandler(sig, sp::ccmd_hce::hapcmdFatalHandler, false) != 0) {
            printf("signal error %d!!\n", sig);
            traceError(base + 0x02, static_cast<unsigned long>(sig));
            return finish(1);
        }
    }

    // 5. The command line.
    traceCommandLine(base + 0x03, argc, argv);

    // 6. The driver's device nodes.
    if (sbcfd_open_devices() != 0) {
        printf("global_sbcfd error!! io=%d env=%d as=%d\n", global_sbcfd_io, global_sbcfd_env, global_sbcfd_as);
        traceError(base + 0x04, static_cast<unsigned long>(global_sbcfd_io),
                   static_cast<unsigned long>(global_sbcfd_env), static_cast<unsigned long>(global_sbcfd_as));
        return finish(1);
    }

    HCEExec* exec = nullptr;
    // Captures exec by reference and so sees its later value; it is still null if getInstance
    // throws, and then there is no manager to release.
    auto failure = [&]() {
        if (exec)
            exec->releaseManager();
        traceError(base + 0x0a);
        return finish(1);
    };

    // 7. Tree and engine.
    try {
        exec = &HCEExec::getInstance();
        exec->setManager(new ProductHAPAPIManager());
        HCECmdSysObjFactory factory;
        exec->buildTree(&factory);
        exec->initHCE();
    } catch (...) {
        // failure adds its own record, so a failed hapinvoke start-up leaves 0x3000005 followed by
        // 0x300000a.
        traceError(base + 0x05);
        return failure();
    }

    // 8. From now on an interrupt ends the tool through the fatal handler.
    for (int sig : {SIGINT, SIGQUIT}) {
        if (sp::ccmd_hce::installHandler(sig, sp::ccmd_hce::hapcmdFatalHandler, false) != 0) {
            printf("signal error %d!!\n", sig);
            traceError(base + 0x06, static_cast<unsigned long>(sig));
            return finish(1);
        }
    }

    // 9. The request.
    try {
        // Parsing needs the instance set up above, so a wrong unit list is reported only after the
        // tree is built.
        parseUnits(*exec, argc, argv);
        if (tool == Tool::HapTableInvoke) {
            exec->setTableName(argv[2]);
        } else {
            exec->setHAPName(argv[2]);
            parseHapOptions(*exec, argc, argv);
        }
    } catch (const UsageRequest&) {
        puts(usage);
        traceError(base + 0x07);
        return failure();
    } catch (...) {
        traceError(base + 0x08);
        return failure();
    }
    try {
        if (tool == Tool::HapTableInvoke)
            exec->runTable();
        else
            exec->runHAP();
    } catch (...) {
        traceError(base + 0x08);
        return failure();
    }
    // Released before finish, while the channel lock is still held.
    exec->releaseManager();
    traceInfo(base + 0x09);
    return finish(0);
}

} // namespace sp::cmd::hcecmd
