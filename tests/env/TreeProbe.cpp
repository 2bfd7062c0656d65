// Run inside a scripts/spenv shell: starts the component tree of its root,
// takes the HAP lock semaphore of board-controller channel 25 without
// waiting, writes the given value to PROP_CURRENT_COMMON_INFO of
// /SYSTEM#0/NODE#3 and prints "written"; then waits for a line on standard
// input, reads the property back and prints "read". Two shells that run it
// at once each hold the semaphore and each read back their own value only
// when they share neither /dev/shm nor the tree's System V objects.
//   spenv_tree_probe VALUE      exit 0 when the value read back is VALUE

#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

using sp::sysobj::Component;

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: spenv_tree_probe VALUE\n");
        return 2;
    }
    const int value = static_cast<int>(strtoul(argv[1], nullptr, 0));
    try {
        ModelSysobjFactory factory;
        sp::model::startTree(factory);
        Component* node = sp::sysobj::TreePath("/SYSTEM#0/NODE#3").getComponent();
        if (node == nullptr) {
            printf("no /SYSTEM#0/NODE#3 in the tree\n");
            return 1;
        }
        sem_t* sem = sem_open("/hcelock_sbc_ch_v0x19", O_CREAT, 0600, 1);
        if (sem == SEM_FAILED) {
            printf("sem_open: %s\n", strerror(errno));
            return 1;
        }
        if (sem_trywait(sem) != 0) {
            printf("channel 25 semaphore held by another process\n");
            return 1;
        }
        {
            Component::WriteLock lock(node);
            node->setProperty(PROP_CURRENT_COMMON_INFO, value);
        }
        printf("written 0x%08x\n", static_cast<unsigned>(value));
        fflush(stdout);
        char line[16];
        if (fgets(line, sizeof line, stdin) == nullptr) {
            printf("no go line\n");
            return 1;
        }
        int got = 0;
        {
            Component::ReadLock lock(node);
            got = node->getProperty(PROP_CURRENT_COMMON_INFO);
        }
        printf("read 0x%08x\n", static_cast<unsigned>(got));
        sem_post(sem);
        sem_close(sem);
        return got == value ? 0 : 1;
    } catch (const std::exception& e) {
        printf("tree: %s\n", e.what());
    } catch (...) {
        printf("tree: failed\n");
    }
    return 1;
}
