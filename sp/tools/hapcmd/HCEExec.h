#pragma once
// The executor of the hardware control command-line tools: holds the parsed
// command line (units, HAP or table name, mode, PARA and DATA), builds the
// component tree and the engine, runs the request and reports its outcome.
// One process-wide instance (getInstance).

#include "hce/HAPTable.h"

#include <stdint.h>
#include <sys/time.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace sp::sysobj {
class Component;
class Factory;
}
namespace sp::hce::hce {
class HCE;
class HCEInfo;
class HCEException;
}

namespace sp::cmd::hcecmd {

class HAPAPIManager;
using sp::sysobj::Component;

// Smallest PARA and DATA buffer. A HAP has a fixed contract and is passed
// no length, so the buffer must hold what the largest contract writes;
// every buffer gets at least this much, also one read from a file.
constexpr uint32_t MIN_ARG_BUFFER = sp::hce::hce::HAP_DATA_MAX_BYTES;
// Largest PARA or DATA size accepted (byte size option or file).
constexpr uint32_t MAX_ARG_BUFFER = 0x1000000;

// Thrown by the setters after they printed their message.
struct ArgumentError : std::exception {
    const char* what() const noexcept override { return "invalid argument"; }
};

class StopWatch {
public:
    StopWatch();
    virtual ~StopWatch();
    void start();
    void stop();
    // Elapsed time; the current time stands for a stop never recorded.
    void elapsed(long& sec, long& usec) const;
    struct timeval startTime;
    struct timeval stopTime;
};

// Process-wide flags of hapinvoke: PARA or DATA came from a file.
extern bool g_paraFromFile;
extern bool g_dataFromFile;

class HCEExec {
public:
    static HCEExec& getInstance();
    ~HCEExec();
    HCEExec(const HCEExec&) = delete;
    HCEExec& operator=(const HCEExec&) = delete;

    void setManager(HAPAPIManager* m);
    void releaseManager();
    HAPAPIManager* getManager() const { return manager; }

    // Builds or joins the component tree; prints and rethrows on failure.
    void buildTree(sp::sysobj::Factory* factory);
    // Loads the engine, installs the API object, starts the engine.
    void initHCE();

    // ---- command line (all throw ArgumentError after their message) ----
    void setUnitList(const std::string& list);
    void setHAPName(const std::string& name) { hapName = name; }
    void setTableName(const std::string& name) { tableName = name; }
    void setMode(const std::string& m) { mode = m; }
    void setParaList(const char* list, const char* size);
    void setDataList(const char* list, const char* size);
    void setParaFile(const char* path, const char* size);
    void setDataFile(const char* path, const char* size);

    // ---- run and report ----
    void runTable();
    void runHAP();
    static int unitChannel(const std::vector<Component*>& list);
    static void reportException(const sp::hce::hce::HCEException& e);
    void reportTableError(sp::hce::hce::HCEInfo& info, int channel);
    void reportErrorInfo(sp::hce::hce::HCEInfo& info, int channel);
    static void writeDvtFile(int channel, const char* kind, const void* bytes, size_t length, bool append);
    void printExecTime();

    // Name of an exception / error code as the reports print it.
    static const char* exceptionCodeName(uint32_t code);
    static const char* errorCodeName(uint32_t code);

    // ---- parsed state ----
    sp::hce::hce::HCE* hce;
    std::vector<Component*> units;
    std::string hapName;
    std::string tableName;
    std::string mode;
    unsigned int* para = nullptr;
    unsigned int* data = nullptr;
    uint32_t paraLength = 0;  // bytes of the PARA buffer
    uint32_t dataLength = 0;  // bytes of the DATA buffer (0: none)
    uint32_t paraBytes = 0;   // bytes given on the command line
    uint32_t dataBytes = 0;
    std::string paraFile;
    std::string dataFile;
    bool dataChanged = false;
    bool errDisable = false;
    StopWatch stopWatch;
    HAPAPIManager* manager = nullptr;

    // Word storage behind para and data (at least MIN_ARG_BUFFER bytes).
    std::vector<unsigned int> paraStore;
    std::vector<unsigned int> dataStore;

private:
    HCEExec();
    void writeBackDataFile();
    void printOutput();
};

// Splits at every ',' (a trailing ',' gives a last, empty token).
std::vector<std::string> splitList(const std::string& text);
// Reads an optional byte size (hexadecimal, 0 = none). Prints and throws
// ArgumentError when the text is not a number or the size is above
// MAX_ARG_BUFFER.
uint32_t parseByteSize(const char* text);
// The word list of -P/-D into store; returns the byte count.
uint32_t parseHexList(const char* list, const char* size, std::vector<unsigned int>& store);
// A binary file into store; returns the buffer size in bytes (before
// rounding). An output (DATA) file that cannot be opened, given with a
// size, gives a zeroed buffer (the run writes it); a PARA file that cannot
// be opened is refused with or without a size.
uint32_t readBinaryFile(const char* path, const char* size, std::vector<unsigned int>& store, bool output);
// Reads a parameter or data file ahead, before the tool takes any lock, for
// readBinaryFile to use (what it says about the file is said then).
void preloadArgumentFile(const char* path);

// Word dump "  NAME[iiii-jjjj]: xxxxxxxx ..." of count bytes (whole words).
void wordDump(FILE* out, const char* name, const unsigned int* words, uint32_t count);
// Byte dump of 16-byte rows.
void byteDump(FILE* out, const char* name, const unsigned char* bytes, uint32_t count);

} // namespace sp::cmd::hcecmd
