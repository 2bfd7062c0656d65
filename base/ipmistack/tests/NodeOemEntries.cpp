// Two node OEM entries as the node command library exports them: the boot
// node status answers fixed values and the node's number; the error-log
// notice records its arguments in a file under the root.

#include "platform/RootPath.h"

#include <stdint.h>
#include <stdio.h>

extern "C" {
void GetBootNodeStatus(uint8_t* cc, uint8_t* status, uint8_t* selfType, uint8_t node)
{
    *status = 0x0A;
    *selfType = node;
    *cc = 0;
}

void SetNodeErrorLog(uint8_t* cc, uint32_t size, uint32_t checksum, uint8_t node)
{
    const std::string path = sp::platform::rootPath("/var/log/node_error_log_calls.txt");
    FILE* f = fopen(path.c_str(), "a");
    if (!f) {
        *cc = 0xFF;
        return;
    }
    fprintf(f, "%u 0x%08x %u\n", size, checksum, node);
    fclose(f);
    *cc = size > 640 ? 0xCC : 0;
}
}
