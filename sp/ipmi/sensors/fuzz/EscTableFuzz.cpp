// Escalation table files decide which sensors an escalation raises: any
// contents (any length) must be read or refused without going outside the
// table or the reader's flags. First 8 bytes: the sensor asked for; the
// rest: the file of instance 5.
#include "ipmi/sensors/zqpdklib_init_sensor.h"
#include "testsupport/TestRoot.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// A root of the run's own, removed at its end.
sp::test::TempRoot& root()
{
    static sp::test::TempRoot r;
    return r;
}

bool setUp()
{
    for (const std::string d : {"/var/nvrdisk", "/var/nvrdisk/current", "/var/nvrdisk/current/sensor"})
        mkdir(root().path(d).c_str(), 0700);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready || size < 8)
        return 0;
    char name[64];
    snprintf(name, sizeof name, SNS_ESC_TABLE_FILE, 5);
    const std::string path = root().path(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    const ssize_t w = write(fd, data + 8, size - 8);
    close(fd);
    if (w != static_cast<ssize_t>(size - 8))
        return 0;
    Esc_Sensor_t in{static_cast<int8_t>(data[0]) % 5, static_cast<int8_t>(data[1]), data[2]};
    Esc_Table_t out{};
    zqpdklib_get_escalation_info(&in, &out);
    for (int i = 0; i < out.esc_count; ++i)
        if (out.esc_list[i].esc_spec != 3 && (out.esc_list[i].BMCInst < 1 || out.esc_list[i].BMCInst > 17))
            abort(); // an escalation instance outside 1 to 17
    free(out.frue_list);
    free(out.esc_list);
    return 0;
}
