// FRU ROM check of a unit at start-up. This build takes the unit's stored
// FRU copy as read: the trouble status of its board image is the status
// reported, and no ROM is read or compared.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"

#include <cstring>
#include <vector>

using namespace sp::platinit;

extern "C" int zqpdklib_hardware_frurom(int kind, int no, uint32_t* status, uint32_t* option)
{
    if (status)
        *status = 0;
    if (option)
        *option = 0;
    sp::sysobj::Component* c = component(kind, no);
    if (!c)
        return 0;
    std::vector<uint8_t> fru(8192, 0);
    try {
        c->getProperty(PROP_FRU_INFO, fru.data(), static_cast<unsigned>(fru.size()));
    } catch (...) {
        return 0;
    }
    if (status)
        std::memcpy(status, &fru[16], sizeof *status);
    return 0;
}
