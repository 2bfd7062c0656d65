// The ISO-2022-JP converter on arbitrary bytes: header mode into a small
// buffer (cut at its end), body mode streamed in rounds through the
// buffer with its reserve; no write outside the buffers, and the streamed
// body equals a one-shot conversion into a large buffer.
#include "remote/mail/MailInternal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> small(64);
    kanji_convert_text(0, data, size, small.data(), small.size());

    std::vector<unsigned char> big(size * 16 + 64);
    size_t n = kanji_convert_text(1, data, size, big.data(), big.size());
    std::string oneShot(reinterpret_cast<char*>(big.data()), n);

    KanjiState st;
    kanji_init(&st, 0, 1);
    st.in = data;
    st.inLeft = size;
    std::string streamed;
    for (int rounds = 0; rounds < 100000; ++rounds) {
        std::vector<unsigned char> buf(64 + 512);
        st.out = buf.data();
        st.outRoom = buf.size();
        st.reserve = 512;
        kanji_set_current(&st);
        int done = kanji_convert();
        streamed.append(reinterpret_cast<char*>(buf.data()), buf.size() - st.outRoom);
        if (done) {
            break;
        }
    }
    if (streamed != oneShot) {
        abort();
    }
    return 0;
}
