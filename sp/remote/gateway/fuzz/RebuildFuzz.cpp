// The receiving side's rebuild walk on arbitrary blocks, for every record
// kind and request table: a block either fails or rebuilds into values that
// marshal again within the block's size.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "remote/gateway/ZugMarshal.h"

namespace {

struct Kind {
    ZugSizeFunc size;
    ZugSetFunc set;
    ZugParamFunc param;
};

#define K(name) Kind{get_##name##_Size, set_##name##_Value, set_##name##_Param}
const Kind kKinds[] = {
    K(int), K(str), K(pstr), K(zu_env_site2), K(zu_timezone), K(zu_env_sw), K(zu_env_gssvr), K(zu_env_sendfile),
    K(zu_env_http), K(zu_env_email2), K(zu_env_operate), K(zu_schedule), K(zu_env_firm), K(zu_env_gcmm),
    K(zu_env_gbsc), K(zu_siteinfo), K(zu_extinfo2), K(zu_firmsche), K(zu_getfile), K(zu_errfile), K(zu_ret_notify),
    K(zu_customer2), K(zu_email), K(zu_rc_ext2), K(connect), K(zu_connectinfo), K(zu_extagentinfo), K(zu_extitem),
    K(agentinfo),
};
#undef K

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Kind& k = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    const size_t len = size - 1;
    std::unique_ptr<char[]> block(new char[len ? len : 1]);
    memcpy(block.get(), data + 1, len);
    std::vector<char> dest(len + 8);
    int32_t count = 3;
    const bool list = k.param == set_pstr_Param;
    ZugParamFunc table[2] = {set_int_Param, k.param};
    void* fields[2];
    // A list takes its count from the field before it.
    if (ZUG_RebuildFields(list ? table : table + 1, list ? 2 : 1, block.get(), len, dest.data(), len, fields) == 0) {
        void* value = fields[list ? 1 : 0];
        if (list && fields[0])
            memcpy(&count, fields[0], 4);
        if (value && k.size != get_pstr_Size) {
            int slots = 0;
            const int bytes = k.size(value, &slots, k.size == get_connect_Size ? 3 : (k.size == get_agentinfo_Size ? 2 : 0));
            if (bytes < 0 || static_cast<size_t>(bytes) + 8u * static_cast<size_t>(slots) > len + 64)
                abort();
        }
    }
    return 0;
}
