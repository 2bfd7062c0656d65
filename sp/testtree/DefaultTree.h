#pragma once
// The default chassis' component tree for test and benchmark programs (no
// GoogleTest needed): its configuration under a temporary root, and the
// start-up every host program makes.

#include <string>
#include <utility>
#include <vector>

namespace sp::test {

// Removes the shared stores a tree of an earlier test left behind (the node
// table and the setup and FRU databases), so the next start builds afresh.
void removeTreeStores();

// Removes the tree's System V objects an earlier test left behind: the
// section semaphore set and the lock area segment.
void removeTreeIpc();

// Installs the default chassis' tree configuration under <rootDir>/sp/etc
// and removes the stores of an earlier tree.
void prepareDefaultTree(const std::string& rootDir);

// Builds the tree from the installed configuration, or joins the one another
// process built, as a host program does at start-up; one model factory
// serves the whole process (it lives as long as the tree).
void startDefaultTree();

// Installs plug-in modules for the engine of the host process under
// <rootDir>: each {built module, installed name} is linked into /sp/lib and
// named in /sp/etc/hce.conf (through /sp/etc/sppath.conf), with the job
// exclusion off, ready for zqlib_hce_init.
void installEnginePlugins(const std::string& rootDir,
                          const std::vector<std::pair<std::string, std::string>>& plugins);

} // namespace sp::test
