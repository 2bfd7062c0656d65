// Bytes: netfn, lun, cmd, then the request data.
#include "ipmistack/DummyIpmi.h"
#include "ipmistack/IpmiStack.h"
#include "testsupport/TestRoot.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

bool setUp()
{
    // A root of the run's own, removed at its end.
    static sp::test::TempRoot root;
    return ipmistack_attach() == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready || size < 3)
        return 0;
    // Clearing or filling the SEL is allowed; keep the store bounded.
    ipmistack::handleIpmiRequest(17, data[0], data[1], data[2], data + 3, size - 3);
    return 0;
}
