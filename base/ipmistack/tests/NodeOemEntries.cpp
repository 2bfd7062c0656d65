// Node OEM entries as the node command library exports them, one of each
// argument shape the tests use: the boot node status answers fixed values
// and the node's number; the error-log notices record their arguments in a
// file under the root; the time answers four bytes, the download notice a
// 32-bit word.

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

void SetNodeErrorLogShort(uint8_t* cc, uint32_t size, uint8_t extra, uint8_t node)
{
    SetNodeErrorLog(cc, size, extra, node);
}

void GetTimeOfDay(uint8_t* cc, uint8_t* time)
{
    for (uint8_t i = 0; i < 4; ++i)
        time[i] = static_cast<uint8_t>(0xA0 + i);
    *cc = 0;
}

void FileDownloadReadyNotice(uint8_t* cc, uint32_t nameLength, uint32_t checksum, uint32_t* fileSize, uint8_t node)
{
    *fileSize = nameLength + checksum + node;
    *cc = 0;
}
}
