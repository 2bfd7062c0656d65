// Bytes: a log type row, a direction and a search position, then the head
// file's contents.
#include "log/eventlog/SplogFile.h"
#include "testsupport/TestRoot.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A root of the run's own, removed at its end.
sp::test::TempRoot& root()
{
    static sp::test::TempRoot r;
    return r;
}
int g_sem = -1;

bool setUp()
{
    mkdir(root().path("/logs/Node0").c_str(), 0700);
    return splog_semaphore_create(SPLOG_SEMKEY_NODE, &g_sem, 1) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready || size < 11)
        return 0;
    const splog_file& row = splog_file_info[data[0] % SPLOG_FILE_TYPE_NUM];
    // Big ring heads are written only in part: the rest stays zero.
    splog_file f;
    if (splog_file_get_file_info(row.type, 1, &f) != 0 || f.head_size > (1u << 20))
        return 0;
    std::vector<uint8_t> head(f.head_size + (data[1] & 1), 0); // sometimes one byte long
    memcpy(head.data(), data + 11, std::min(head.size(), size - 11));
    const std::string path = root().path(f.head_path);
    const int w = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (w < 0 || write(w, head.data(), head.size()) != static_cast<ssize_t>(head.size()))
        abort();
    close(w);

    const int fd = splog_file_open(&f);
    void* map = splog_file_map(fd, &f);
    if (map) {
        const uint32_t rec = f.record_size ? f.record_size : 16;
        std::vector<uint8_t> buf(size_t(rec) * 4 + rec);
        splog_search_time range{};
        range.to.tv_sec = 0x7fffffff;
        memcpy(&range.log_id, data + 2, 2);
        splog_search_info pos;
        memcpy(&pos, data + 3, sizeof pos);
        unsigned long found = 0;
        if (data[1] & 2)
            splog_file_search_data(1, map, &f, buf.data(), range, &pos, data[1] >> 7, 4, &found);
        else
            splog_file_search_data(1, map, &f, buf.data(), range, nullptr, data[1] >> 7, 4, &found);
        splog_file_read_data(1, map, &f, buf.data(), data[3], data[4], data[5] % 5);
        splog_file_unmap(map, &f);
    }
    splog_file_close(fd, &f);
    return 0;
}
