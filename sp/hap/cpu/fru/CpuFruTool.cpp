// cpufru: gives every CPU of the chassis its FRU internal-use area and marks
// the node's units installed, from "/sp/etc/cpu_fru.conf" under the root or
// the file named, until platform start-up does it from the CMU FRU data.
// Run after the generation data load. Exit code 0, 1 on a bad file or tree.
//
// cpufru --repair-path N: sets the soft-repair path the next power-on's HBM
// repair takes (1 wrapper, 2 PHY firmware, 0 none; bits 27-24 of
// temp_parameter[0]) in every CPU's generation block in the tree, and says
// the paths they had. The generation data files are left as they are.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "hap/cpu/fru/CpuFruFixture.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"
#include "platform/Help.h"
#include "platform/RootPath.h"

namespace {

const char* const kUsage =
    "Usage: cpufru [FILE]\n"
    "       cpufru --repair-path N\n"
    "Gives every CPU of the chassis its FRU internal-use area and marks the node's units\n"
    "installed, from FILE (default /sp/etc/cpu_fru.conf under the root).\n"
    "--repair-path N: the soft-repair path of the next power-on's HBM repair in every CPU's\n"
    "generation block in the tree (1 wrapper, 2 PHY firmware, 0 none); the files stay as they are.\n";

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv))
        return sp::platform::printHelp(kUsage);
    const bool repair = argc == 3 && std::string(argv[1]) == "--repair-path";
    unsigned long path = 0;
    if (repair) {
        char* end = nullptr;
        path = std::strtoul(argv[2], &end, 0);
        if (!*argv[2] || *end || path > 15) {
            std::fprintf(stderr, "cpufru: a soft-repair path is 0 to 15: %s\n", argv[2]);
            return 2;
        }
    } else if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "cpufru: unexpected arguments\n%s", kUsage);
        return 2;
    }
    const std::string file = argc == 2 ? argv[1] : sp::platform::rootPath("/sp/etc/cpu_fru.conf");
    auto startTree = []() {
        try {
            static ModelSysobjFactory factory;
            sp::model::startTree(factory);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cpufru: the component tree: %s\n", e.what());
            return false;
        }
        return true;
    };
    if (repair) {
        if (!startTree())
            return 1;
        const std::vector<unsigned> old = cpu::fru::setRepairPath(static_cast<unsigned>(path));
        std::printf("cpufru: soft-repair path %lu set in %zu CPUs (they had:", path, old.size());
        for (unsigned p : old)
            std::printf(" %u", p);
        std::printf(")\n");
        sp::sysobj::Component::deleteAll();
        return 0;
    }
    cpu::fru::Fixture f;
    std::string error;
    if (!cpu::fru::parse(file, f, &error)) {
        std::fprintf(stderr, "cpufru: %s\n", error.c_str());
        return 1;
    }
    if (!startTree())
        return 1;
    std::printf("cpufru: %d CPUs given the FRU internal-use area of %s\n", cpu::fru::apply(f), file.c_str());
    sp::sysobj::Component::deleteAll();
    return 0;
}
