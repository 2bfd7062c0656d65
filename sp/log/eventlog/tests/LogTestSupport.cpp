/*
 * Builds the files and the component tree that a log test starts from, under the test's temporary
 * root. The message catalogs are copied from the binary directory and the unit settings from the
 * source directory, while the head files are generated from splog_file_info and so follow that
 * table.
 */
#include "LogTestSupport.h"

#include "log/eventlog/SplogFile.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "testtree/DefaultTree.h"

#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace sp::test {

namespace {
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

void installDataCatalogs(const TempRoot& root)
{
    for (const char* f : {SPLOG_MSGLOG_FILE, SPLOG_MSGNPR_FILE, SPLOG_MSGSNS_FILE})
        root.writeFile(f, slurp(binaryDir() + "/data" + f));
    root.writeFile(SPLOG_UNIT_SETTINGS_FILE, slurp(sourceDir() + "/data" + SPLOG_UNIT_SETTINGS_FILE));
}

void installFreshHeads(const TempRoot& root)
{
    sp::platform::makeDirs(root.path("/logs/Node0"), 0700);
    for (const auto& row : splog_file_info) {
        std::string bytes(row.head_size, '\0');
        // Zero slots and zero state describe an empty log, so the first save goes to slot 0.
        splog_head h{row.head_size, row.record_size, row.max_entry, 0, 0, 0, 0, 0};
        memcpy(&bytes[0], &h, sizeof h);
        std::string p = row.head_path;
        p.replace(p.find("%d"), 2, "0");
        root.writeFile(p, bytes);
        chmod(root.path(p).c_str(), 0600);
    }
}

ScopedDefaultTree::ScopedDefaultTree(const TempRoot& root)
{
    // IPC objects can outlive their process, so leftovers must go before a new tree starts.
    removeTreeIpc();
    prepareDefaultTree(root.dir());
    startDefaultTree();
}

ScopedDefaultTree::~ScopedDefaultTree()
{
    sp::sysobj::Component::deleteAll();
    removeTreeStores();
    removeTreeIpc();
}

} // namespace sp::test
