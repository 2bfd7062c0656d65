// A scan_rc_rt file is read back from an error's folder: the record walk
// takes any bytes, ends on a record that runs past the end or cannot hold
// its length word, and never reads outside the file's bytes.

#include "ras/hwerrlog/HLogDataManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using sp::hardlog::HLogDataManager;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t total = 0, last = 0;
    const int rc = HLogDataManager::walkScanRecords(data, size, [&](const unsigned char* rec, uint32_t len, size_t end) {
        uint32_t head;
        memcpy(&head, rec, 4);
        if (head != len || len < 4 || end > size || end != last + len) {
            __builtin_trap();
        }
        total += rec[len - 1];
        last = end;
        return true;
    });
    if ((rc == 0) != (last == size)) {
        __builtin_trap();
    }
    return total == 1 ? 1 : 0;
}
