// BOB_R_BOBC_JTAGSBUS_SCANIN: the SBus buffer behind the chassis
// controller's JTAG master, each word's bytes swapped unless a debug flag
// says otherwise.

#include "baseutil/sputil.h"
#include "hap/bob/bob_frame.h"

#include <vector>

namespace {

using namespace bob;

constexpr uint32_t kSbusWords = 65536;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (targetOne(info, BOB_AT, "SBC_B", list) < 0)
        return -1;
    const bool noSwap = (debugWord(info, 47) & 0x8) != 0;
    const uint32_t addr = para[0];
    const uint32_t words = para[1];
    const int m = modeIndex(info, mode, {"READ", "WRITE"});
    if (m < 0)
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, &list);
    // The buffer holds 65,536 words: a count of 0 or a range past its end
    // is refused before anything is copied or moved.
    if (words == 0 || addr >= kSbusWords || words > kSbusWords - addr)
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, &list);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
    if (m == 0) {
        sbusBuf(info, BOB_AT, list[0], addr, bytes, words, true);
        if (autoRtn(info))
            return -1;
        if (noSwap)
            print(info, BOB_AT, "Byteswap32 Disable(dbgflg=1)");
        else
            sputil_Byteswap32(bytes, static_cast<int>(words));
        return 0;
    }
    std::vector<uint8_t> copy(bytes, bytes + 4 * static_cast<size_t>(words));
    if (noSwap)
        print(info, BOB_AT, "Byteswap32 Disable(dbgflg=1)");
    else
        sputil_Byteswap32(copy.data(), static_cast<int>(words));
    sbusBuf(info, BOB_AT, list[0], addr, copy.data(), words, false);
    return entryResult(info);
}

} // namespace

extern "C" int BOB_R_BOBC_JTAGSBUS_SCANIN(HCEInfo* info, const char* mode, const unsigned int* para,
                                          unsigned int* data)
{
    return bob::guard(info, "BOB_R_BOBC_JTAGSBUS_SCANIN", body, mode, para, data);
}
