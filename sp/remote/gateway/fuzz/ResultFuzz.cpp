// The result block readers on arbitrary blocks: what reaches the caller's
// record stays within its buffers.

#include <string.h>

#include <vector>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sp::remote::zug::fuzz::fuzzRoot();   // the readers log what they refuse
    std::vector<char> block(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    const int len = static_cast<int>(block.size());
    uint32_t dataId = 0x201;
    int32_t second = 0, count = 1, extSize = 32;
    static char evt[ZUG_EVTTEXT_SIZE], err[ZUG_EVTTEXT_SIZE];
    char extText[32];
    int32_t pair[2];
    zu_extinfo2 ext;
    // extSize repeats the size of extText, 32, and the two must change together. This one ext
    // serves all the readers below, so each meets what the one before left in it.
    init_extinfo2(&ext, extText, sizeof extText, pair);
    // The entries after err are null through the initialiser. The id in slot 0 equals the low 16
    // bits of the command: 0x201 for 0x50201, and 0x302 for 0x50302 below.
    void* comm[16] = {&dataId, &second, &count, nullptr, nullptr, evt, &ext, &extSize, err};
    prm_CommEvent(0x50201, block.data(), len, comm);
    // A firmware-list result rebuilt into a buffer it must not leave.
    uint32_t listId = 0x302;
    // listCap must equal the size of list, as it is the limit the reader is given.
    int32_t listCap = 256;
    alignas(8) static char list[256];
    void* firm[16] = {&listId, &second, &listCap, list, nullptr, evt, &ext, &extSize, err};
    prm_CommEvent(0x50302, block.data(), len, firm);
    int32_t part = 0, kind = 0;
    char text[1024];
    // The place of ext differs by record: slot 6 in comm and firm, 3 here, 2 in setRec and 4 in
    // reg. part is shared with setRec, so a value stored here is still there in the next call.
    void* autoRec[7] = {nullptr, nullptr, text, &ext, &extSize, nullptr, &part};
    prm_Common(21, block.data(), len, autoRec);
    void* setRec[5] = {&part, &kind, &ext, &extSize, nullptr};
    prm_Common(20, block.data(), len, setRec);
    uint32_t state = 0, detail = 0;
    void* status[2] = {&state, &detail};
    prm_GetStatusSSAgent(block.data(), len, status);
    void* reg[6] = {&kind, nullptr, nullptr, nullptr, &ext, &extSize};
    prm_OverSeaRegist2(block.data(), len, reg);
    // This reader gets start and end pointers instead of a length; a block of 7 bytes is skipped,
    // one of 8 is read.
    if (len >= 8)
        get_extinfo2Param(block.data(), block.data() + len, &ext, extSize);
    return 0;
}
