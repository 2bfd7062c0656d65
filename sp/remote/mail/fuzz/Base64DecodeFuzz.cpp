// The challenge decoder of SMTP AUTH on arbitrary server text: never reads
// or writes outside its buffers, always ends the output with NUL.
#include "remote/mail/MailInternal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    int room = 1 + data[0] % 64;   // small output rooms reach the limit rule
    std::vector<char> text(data + 1, data + size);
    std::vector<unsigned char> out(static_cast<size_t>(room) + 1);
    int n = mail_base64Decode(text.data(), static_cast<int>(text.size()), out.data(), room);
    if (n < 0 || n >= room + 1 || out[static_cast<size_t>(n)] != 0) {
        abort();
    }
    return 0;
}
