// Identity strings of the FRU areas (no tree, no I/O: the fuzz target of
// the decoders builds this file alone).

#include "platform/init/FruArea.h"

#include <cstring>

namespace sp::platinit {

namespace {

// Copies at most `max` characters of a field, stopping at a blank (and,
// when asked, at any character that is not printable).
size_t copyField(char* to, const uint8_t* from, size_t len, size_t max, bool printableOnly)
{
    size_t n = 0;
    while (n < len && n < max) {
        const uint8_t c = from[n];
        if (c == ' ' || c == 0 || (printableOnly && (c < 0x21 || c > 0x7e)))
            break;
        to[n] = static_cast<char>(c);
        ++n;
    }
    to[n] = '\0';
    return n;
}

} // namespace

void get_board_info(board_str_info_t* out, const board_area_t* area)
{
    std::memset(out, 0, sizeof *out);
    const size_t pnField = area->partNumberType & 0x3f;
    const size_t pnLen = pnField < sizeof area->partNumber ? pnField : sizeof area->partNumber;
    const size_t pn = copyField(out->PN, area->partNumber, pnLen, sizeof out->PN - 1, false);
    // The revision follows the one blank after the part number.
    if (pn < pnLen && area->partNumber[pn] == ' ')
        copyField(out->RV, area->partNumber + pn + 1, pnLen - (pn + 1), sizeof out->RV - 1, false);
    const size_t snField = area->serialNumberType & 0x3f;
    copyField(out->SN, area->serialNumber, snField < sizeof area->serialNumber ? snField : sizeof area->serialNumber,
              sizeof out->SN - 1, false);
}

void get_psu_info(board_str_info_t* out, const psu_product_area_t* area)
{
    std::memset(out, 0, sizeof *out);
    auto field = [](char* to, size_t cap, const uint8_t* from, size_t size, uint8_t length) {
        const size_t len = length & 0x3f;
        copyField(to, from, len < size ? len : size, cap - 1, true);
    };
    field(out->PN, sizeof out->PN, area->partModelNumber, sizeof area->partModelNumber, area->partModelNumberLength);
    field(out->SN, sizeof out->SN, area->serialNumber, sizeof area->serialNumber, area->serialNumberLength);
    field(out->RV, sizeof out->RV, area->version, sizeof area->version, area->versionLength);
}

char* space_cut(char* buff, const void* orig, int len)
{
    if (len < 0)
        len = 0;
    std::memset(buff, 0, static_cast<size_t>(len) + 1);
    const char* from = static_cast<const char*>(orig);
    for (int i = 0; i < len && from[i] != ' ' && from[i] != '\0'; ++i)
        buff[i] = from[i];
    return buff;
}

} // namespace sp::platinit
