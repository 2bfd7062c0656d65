/*
 * Turns the text of a command line into units and word buffers, and brings up the component tree
 * and the engine that use them. The setters print their own message and throw ArgumentError. PARA
 * and DATA take the same route, from a hexadecimal list or from a binary file, into vectors that
 * para and data then point into. Units are looked up in the component tree, so buildTree() comes
 * before setUnitList(), and initHCE() needs a manager set beforehand because the API object comes
 * from it.
 */
#include "tools/hapcmd/HCEExec.h"

#include "hapapibase/HAPAPI.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/Strtoul32.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/ModelTypes.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Builder.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/RegularFile.h"
#include "tools/hapcmd/HAPAPIManager.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>

namespace sp::cmd::hcecmd {

bool g_paraFromFile = false;
bool g_dataFromFile = false;

namespace {
// Gives the next multiple of 4: 5 becomes (5 + 3) & ~3 = 8, and 8 stays 8.
uint32_t roundUp4(uint32_t n)
{
    return (n + 3u) & ~3u; // callers keep n <= MAX_ARG_BUFFER
}

// Leaves the store all zero and at least MIN_ARG_BUFFER bytes long. The storage may move, so a
// pointer into it has to be taken again afterwards.
void allocate(std::vector<unsigned int>& store, uint32_t bytes)
{
    uint32_t size = std::max(roundUp4(bytes), MIN_ARG_BUFFER);
    store.assign(size / 4, 0u);
}
} // namespace

// ------------------------------------------------------------- StopWatch

StopWatch::StopWatch()
{
    std::memset(&startTime, 0, sizeof startTime);
    std::memset(&stopTime, 0, sizeof stopTime);
}
StopWatch::~StopWatch() = default;

void StopWatch::start()
{
    gettimeofday(&startTime, nullptr);
    // An all-zero stopTime marks a watch that is still running; elapsed() tests for it and takes
    // the current time instead.
    std::memset(&stopTime, 0, sizeof stopTime);
}

void StopWatch::stop()
{
    gettimeofday(&stopTime, nullptr);
}

void StopWatch::elapsed(long& sec, long& usec) const
{
    struct timeval end = stopTime;
    if (end.tv_sec == 0 && end.tv_usec == 0)
        gettimeofday(&end, nullptr);
    sec = static_cast<long>(end.tv_sec - startTime.tv_sec);
    usec = static_cast<long>(end.tv_usec - startTime.tv_usec);
    // Borrows a second when the microseconds went backwards: from 10 s 900000 to 12 s 100000 gives
    // 2 s and -800000, which becomes 1 s and 200000.
    if (usec < 0) {
        --sec;
        usec += 1000000;
    }
}

// --------------------------------------------------------------- HCEExec

HCEExec::HCEExec() : hce(sp::hce::hce::HCE::getInstance()) {}

HCEExec::~HCEExec()
{
    releaseManager();
}

HCEExec& HCEExec::getInstance()
{
    // Built at the first call and destroyed at a normal exit, which is when the manager is
    // released.
    static HCEExec instance;
    return instance;
}

// The executor owns the manager it is given. Setting the same pointer again must not delete it,
// hence the comparison.
void HCEExec::setManager(HAPAPIManager* m)
{
    if (manager != m)
        delete manager;
    manager = m;
}

void HCEExec::releaseManager()
{
    delete manager;
    manager = nullptr;
}

void HCEExec::buildTree(sp::sysobj::Factory* factory)
{
    try {
        // The cast gives null for a factory of another kind; the tree is then built without
        // registering databases. Registration has to precede the build, which works with this
        // factory.
        if (auto* model = dynamic_cast<ModelSysobjFactory*>(factory))
            sp::model::registerDatabases(*model);
        sp::sysobj::Builder builder;
        builder.setFactory(factory);
        builder.load("//sp/etc/sysobj.prop", "//sp/etc/action_sysobj_init.csv");
        builder.build();
    } catch (const std::exception& e) {
        fprintf(stderr, " *error:Initialization failure of SystemObject.\n");
        // What failed, when the tree says (a file and its line).
        if (std::strcmp(e.what(), "SPException") != 0)
            fprintf(stderr, " *error:%s\n", e.what());
        throw;
    } catch (...) {
        fprintf(stderr, " *error:Initialization failure of SystemObject.\n");
        throw;
    }
}

void HCEExec::initHCE()
{
    using sp::hce::hce::HCEException;
    try {
        // The inner handlers print the particular cause and rethrow; the outer one adds the
        // general line for every failure, including one from hce->start(), which has no handler of
        // its own.
        try {
            stopWatch.start();
            hce->load(true);
            stopWatch.stop();
        } catch (const HCEException& e) {
            reportException(e);
            throw;
        } catch (...) {
            fprintf(stderr, " *exception: unknown exception!!\n");
            throw;
        }
        try {
            if (!manager) {
                fprintf(stderr, " *error:HAPAPIManager unset.\n");
                throw ArgumentError();
            }
            hce->setHAPAPI(manager->createHAPAPI());
            // Reached only when setHAPAPI() has returned. If creating or installing the object
            // throws, the manager's ownership flag is left as it was.
            manager->handOver(); // the engine owns the object from now on
        } catch (const HCEException& e) {
            reportException(e);
            throw;
        } catch (const ArgumentError&) {
            // The message is already printed; without this handler the catch-all below would also
            // report an unknown exception.
            throw;
        } catch (...) {
            fprintf(stderr, " *exception: unknown exception!!\n");
            throw;
        }
        hce->start();
    } catch (...) {
        fprintf(stderr, " *error:Initialization failure of HCE.\n");
        throw;
    }
}

// ------------------------------------------------------------ parsing

std::vector<std::string> splitList(const std::string& text)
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
    // The last token is added even when empty, so an empty text gives one empty token and "a,,b"
    // gives three.
    out.push_back(cur);
    return out;
}

void HCEExec::setUnitList(const std::string& list)
{
    std::vector<std::string> tokens = splitList(list);
    // std::unique drops only neighbouring duplicates, so the list is sorted first. The units
    // therefore end up in text order, not in the order given.
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());

    sp::sysobj::TreePath rootPath;
    Component* root = Component::getRoot();
    if (root)
        root->getTreePath(rootPath);
    const std::string rootText = rootPath.toString();

    std::vector<Component*> result;
    for (const std::string& t : tokens) {
        // Any one-character token stands for the root itself; a longer one is appended to the
        // root's path as plain text.
        std::string full = t.size() == 1 ? rootText : rootText + t;
        printf("ComponentName : %s\n", full.c_str());
        Component* c = nullptr;
        try {
            c = sp::sysobj::TreePath(full).getComponent();
        } catch (...) {
            // A path that cannot be parsed or resolved is reported like an unknown unit.
            c = nullptr;
        }
        if (!c) {
            fprintf(stderr, " *error:Invalid parameter => unknown unit \"%s\"\n", full.c_str());
            throw ArgumentError();
        }
        int type = c->getType();
        // These are the four types unitChannel() can map to a bit; a type added here needs a case
        // there too.
        if (type != COMPO_ROUTER && type != COMPO_NODE && type != COMPO_CMUC && type != COMPO_BOBC) {
            fprintf(stderr, " *error:Invalid parameter unit \"%s\"\n", full.c_str());
            throw ArgumentError();
        }
        result.push_back(c);
    }
    // Assigned only once every token has passed, so a refused list leaves the earlier units in
    // place.
    units = result;
}

uint32_t parseByteSize(const char* text)
{
    if (!text)
        return 0;
    // strtoull sets errno only on failure, so a stale ERANGE would refuse a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 16);
    // A sign or blank in front would make strtoull accept "-1" as a huge
    // number; a byte size is plain hexadecimal.
    bool plain = text[0] != '\0' && text[0] != '-' && text[0] != '+' && text[0] != ' ' && text[0] != '\t';
    // The whole text must be a number: "20" gives 32, while "2g" stops at the g and is refused. An
    // empty text is refused too, but a null pointer means 0.
    if (!plain || errno == ERANGE || end == text || *end != '\0') {
        fprintf(stderr, " *error:Invalid parameter => size of PARA or DATA\n");
        throw ArgumentError();
    }
    if (v > MAX_ARG_BUFFER) {
        fprintf(stderr, " *error:Invalid parameter => size of PARA or DATA (0x%llx bytes, at most 0x%x)\n", v,
                MAX_ARG_BUFFER);
        throw ArgumentError();
    }
    return static_cast<uint32_t>(v);
}

uint32_t parseHexList(const char* list, const char* size, std::vector<unsigned int>& store)
{
    uint32_t given = parseByteSize(size);
    std::vector<std::string> tokens = splitList(list ? list : "");
    // Computed in 64 bits so that the product cannot wrap before it is compared with the limit.
    uint64_t tokenBytes = 4ull * tokens.size();
    if (tokenBytes > MAX_ARG_BUFFER) {
        fprintf(stderr, " *error:Invalid parameter => size of PARA or DATA (0x%llx bytes, at most 0x%x)\n",
                static_cast<unsigned long long>(tokenBytes), MAX_ARG_BUFFER);
        throw ArgumentError();
    }
    // The size can lengthen the list but never cut it: one word with size 6 gives max(8, 4) = 8
    // bytes, the second word being zero, and three words with size 4 give 12.
    uint32_t bytes = std::max(roundUp4(given), static_cast<uint32_t>(tokenBytes));
    std::vector<unsigned int> buf;
    allocate(buf, bytes);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t.empty())
            continue; // an empty token is the word 0
        // As the service processor's 32-bit strtoul reads it: "-1" is
        // ffffffff, more than 32 bits give ffffffff.
        bool whole = false;
        uint32_t v = sp::hce::hce::strtoul32(t, 16, &whole);
        if (!whole) {
            fprintf(stderr, " *error:Invalid parameter => value of PARA or DATA\n");
            throw ArgumentError();
        }
        buf[i] = v;
    }
    // The store is replaced only after every token was accepted.
    store.swap(buf);
    return bytes;
}

namespace {

// A parameter or data file as read before the tool takes any lock.
struct ArgumentFile {
    int rc = -1;
    // The errno of the failed read, kept because the message may be printed much later.
    int err = 0;
    bool openFailed = false;
    std::string data;
};
std::map<std::string, ArgumentFile>& argumentFiles()
{
    // Keyed by the path text exactly as passed. Entries stay for the life of the process, so each
    // later readBinaryFile() of that text gets the contents read ahead.
    static std::map<std::string, ArgumentFile> files;
    return files;
}

ArgumentFile readArgumentFile(const char* path)
{
    ArgumentFile f;
    // Never waits on a FIFO and never reads a device without end: only a
    // regular file of at most MAX_ARG_BUFFER bytes is read.
    f.rc = sp::platform::readRegularFile(path, f.data, MAX_ARG_BUFFER, nullptr, &f.openFailed);
    f.err = f.rc == 0 ? 0 : errno;
    return f;
}

} // namespace

void preloadArgumentFile(const char* path)
{
    if (path)
        argumentFiles()[path] = readArgumentFile(path);
}

uint32_t readBinaryFile(const char* path, const char* size, std::vector<unsigned int>& store, bool output)
{
    uint32_t given = parseByteSize(size);
    // Builds a std::string key from path, which therefore must not be null.
    const auto pre = argumentFiles().find(path);
    // A result read ahead wins even when it is a failure, so the file is not tried a second time.
    const ArgumentFile f = pre != argumentFiles().end() ? pre->second : readArgumentFile(path);
    if (f.rc != 0 && f.openFailed) {
        fprintf(stderr, " *error:Cannot open file [%s] :", path);
        fflush(stderr);
        // The output calls above may change errno, so the saved value is put back for perror().
        errno = f.err;
        perror("");
        // PARA is input only: a HAP run on zeros in place of a file that
        // cannot be read is a run nobody asked for.
        if (given == 0 || !output)
            throw ArgumentError();
        // DATA with a size: the HAP runs on zeros and its output is
        // written here.
        allocate(store, given);
        return given;
    }
    if (f.rc != 0 && f.err == EFBIG) {
        // The size is looked up for the message only; if stat fails, one byte above the limit is
        // shown.
        struct stat st {};
        const unsigned long long fileSize =
            ::stat(path, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : MAX_ARG_BUFFER + 1ull;
        fprintf(stderr, " *error:Invalid parameter => size of PARA or DATA (file [%s] has 0x%llx bytes, at most 0x%x)\n",
                path, fileSize, MAX_ARG_BUFFER);
        throw ArgumentError();
    }
    if (f.rc != 0) {
        fprintf(stderr, " *error:Cannot read file [%s] : %s\n", path,
                f.err == EINVAL ? "not a regular file" : std::strerror(f.err));
        fflush(stderr);
        throw ArgumentError();
    }
    const uint32_t fileSize = static_cast<uint32_t>(f.data.size());
    // The size option may enlarge the buffer but not shorten the file: 10 bytes with size 20
    // (hexadecimal) give 32, the last 22 being zero.
    uint32_t bytes = std::max(given, fileSize);
    std::vector<unsigned int> buf;
    allocate(buf, bytes);
    if (fileSize)
        std::memcpy(buf.data(), f.data.data(), fileSize);
    store.swap(buf);
    return bytes;
}

void HCEExec::setParaList(const char* list, const char* size)
{
    paraBytes = parseHexList(list, size, paraStore);
    // The parser swapped in new storage, so the pointer is taken again.
    para = paraStore.data();
    // paraLength covers the whole padded buffer, while paraBytes is only the part that came from
    // the list and its size, which is what runHAP() dumps.
    paraLength = static_cast<uint32_t>(paraStore.size() * 4);
}

void HCEExec::setDataList(const char* list, const char* size)
{
    dataBytes = parseHexList(list, size, dataStore);
    data = dataStore.data();
    dataLength = static_cast<uint32_t>(dataStore.size() * 4);
}

void HCEExec::setParaFile(const char* path, const char* size)
{
    paraFile = path;
    paraLength = readBinaryFile(path, size, paraStore, false);
    para = paraStore.data();
}

void HCEExec::setDataFile(const char* path, const char* size)
{
    dataFile = path;
    // Not rounded up, because writeBackDataFile() writes exactly this many bytes: a 10-byte file
    // given without a size stays 10 bytes long.
    dataLength = readBinaryFile(path, size, dataStore, true);
    data = dataStore.data();
}

} // namespace sp::cmd::hcecmd
