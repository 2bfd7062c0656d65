#pragma once
// The platform start-up on a test root: the shipped catalogs and sensor
// tables, the IPMI stack, the sensor save area and the log service, on the
// scaled clock. The ready queue, the log semaphores and the start-up error
// buffer are cleared at the end.

#include "platform/init/PlatInit.h"

#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"

#include <string>
#include <vector>

namespace platinit_test {

class Fixture : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static int selCount(int inst);
    // The SEL records of an instance, oldest first.
    static std::vector<SELEventRecord_T> sel(int inst);
    // Empties the start-up error buffer without registering it.
    static void dropBuffer();
    // Buffered RAS codes, in buffer order.
    static std::vector<std::string> buffered();
    // A minute of real time for the log-save threads, whatever the scale.
    static bool idle();
};

} // namespace platinit_test
