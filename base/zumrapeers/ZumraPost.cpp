// zumra-post KIND PARAM [DATA]: posts one message of any kind on the remote
// support process's queue by hand. DATA is a text ("path" for kind 2), or
// with the prefix "hex:" bytes in hexadecimal ("hex:31000000" for a unit
// identifier). Exit status 0 when posted, 1 on a bad argument, 2 when the
// queue is missing or refused the message.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <string>

#include "platform/Help.h"
#include "platform/RootPath.h"

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(
            "Usage: zumra-post KIND PARAM [TEXT | hex:BYTES]\n"
            "Posts one message of KIND with PARAM on the remote support process's queue; its data is\n"
            "TEXT, or with the prefix \"hex:\" bytes in hexadecimal. Exit status 0 when posted, 1 on a\n"
            "bad argument, 2 when the queue is missing or refused the message, or for an unknown option.\n");
    }
    if (sp::platform::optionRefused(argc, argv, "zumra-post"))
        return 2;
    struct {
        long mtype;
        int32_t pid;
        int32_t kind;
        int32_t param;
        uint8_t data[256];
    } m;
    memset(&m, 0, sizeof m);
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: zumra-post KIND PARAM [TEXT | hex:BYTES]\n");
        return 1;
    }
    char* end = nullptr;
    m.kind = static_cast<int32_t>(strtol(argv[1], &end, 0));
    if (*end)
        return 1;
    m.param = static_cast<int32_t>(strtol(argv[2], &end, 0));
    if (*end)
        return 1;
    if (argc == 4) {
        const std::string d = argv[3];
        if (d.rfind("hex:", 0) == 0) {
            const std::string h = d.substr(4);
            if (h.size() % 2 || h.size() / 2 > sizeof m.data)
                return 1;
            for (size_t i = 0; i < h.size() / 2; ++i) {
                const std::string byte = h.substr(2 * i, 2);
                m.data[i] = static_cast<uint8_t>(strtoul(byte.c_str(), &end, 16));
                if (*end)
                    return 1;
            }
        } else {
            if (d.size() >= sizeof m.data)
                return 1;
            memcpy(m.data, d.data(), d.size());
        }
    }
    m.mtype = 1;
    m.pid = static_cast<int32_t>(getpid());
    const key_t key = ftok(sp::platform::rootPath("/sp/zumra/hardap/conf/zu_msgq_token").c_str(), 1);
    const int q = key == static_cast<key_t>(-1) ? -1 : msgget(key, 0);
    if (q < 0 || msgsnd(q, &m, 268, IPC_NOWAIT) != 0) {
        fprintf(stderr, "zumra-post: %s\n", strerror(errno));
        return 2;
    }
    return 0;
}
