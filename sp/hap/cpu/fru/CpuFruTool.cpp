// cpufru: gives every CPU of the chassis its FRU internal-use area and marks
// the node's units installed, from "/sp/etc/cpu_fru.conf" under the root or
// the file named, until platform start-up does it from the CMU FRU data.
// Run after the generation data load. Exit code 0, 1 on a bad file or tree.

#include <cstdio>
#include <exception>
#include <string>

#include "hap/cpu/fru/CpuFruFixture.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: cpufru [FILE]\n");
        return 2;
    }
    const std::string path = argc == 2 ? argv[1] : sp::platform::rootPath("/sp/etc/cpu_fru.conf");
    cpu::fru::Fixture f;
    std::string error;
    if (!cpu::fru::parse(path, f, &error)) {
        std::fprintf(stderr, "cpufru: %s\n", error.c_str());
        return 1;
    }
    try {
        static ModelSysobjFactory factory;
        sp::model::startTree(factory);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cpufru: the component tree: %s\n", e.what());
        return 1;
    }
    std::printf("cpufru: %d CPUs given the FRU internal-use area of %s\n", cpu::fru::apply(f), path.c_str());
    sp::sysobj::Component::deleteAll();
    return 0;
}
