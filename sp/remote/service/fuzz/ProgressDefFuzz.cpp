// The progress definition "zusprogress.def" read from arbitrary text: a
// result of 0 or -1, and every loaded step name ends within its field.

#include "FuzzRoot.h"

#include "remote/service/ZuProgress.h"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace sp::remote::zu::fuzz;
    fuzzRoot();
    writeInput("/opt/QZKPrlib/etc/zusprogress.def", data, size);
    G_prog.def_loaded = 0;
    memset(G_prog.def, 0, sizeof G_prog.def);
    const int rc = ZU_GetProgressDef();
    if (rc != 0 && rc != -1)
        abort();
    if (rc == 0) {
        if (!G_prog.def_loaded)
            abort();
        for (const auto& d : G_prog.def)
            if (!memchr(d.name, '\0', sizeof d.name))
                abort();
    }
    return 0;
}
