// zus_read FILE [OUTDIR]: prints a transfer file as the support centre reads
// it (header, message record, archived files); with OUTDIR the archived
// files are written there under their names. Texts of the file are printed
// with control bytes escaped. Each archived file is decoded a block at a
// time straight to its output, bounded by its full length and all of them
// by the reader's cap. Exit 0, or 1 naming what is wrong with the file.

#include <stdio.h>

#include <stdexcept>
#include <string>

#include "platform/Help.h"
#include "remote/service/tools/ZusReader.h"

namespace rd = sp::remote::zu::reader;

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(
            "Usage: zus_read FILE [OUTDIR]\n"
            "Prints a transfer file as the support centre reads it (header, message record, archived\n"
            "files); with OUTDIR the archived files are written there under their names. Texts of the\n"
            "file are printed with control bytes as \\xNN. Each archived file may decode to at most its\n"
            "full length, and all of them together to at most 256 MiB.\n");
    }
    if (sp::platform::optionRefused(argc, argv, "zus_read"))
        return 2;
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "Usage: zus_read FILE [OUTDIR]\n");
        return 2;
    }
    try {
        const rd::TransferFile t = rd::readScanned(argv[1]);
        printf("transfer file %s: %u bytes, version %u, machine code %u, pieces %u, checksum %06x\n", argv[1],
               t.totalLength, t.version, t.machineChar, t.pieces, t.checksum);
        printf("message: device %s, host %s, time %s %s\n", rd::printable(t.devId).c_str(),
               rd::printable(t.host).c_str(), rd::printable(t.time).c_str(), rd::printable(t.zone).c_str());
        printf("text: %s\n", rd::printable(t.text, true).c_str());
        if (!t.extra.empty())
            printf("extra: %s\n", rd::printable(std::string(t.extra.begin(), t.extra.end())).c_str());
        for (const rd::Entry& e : t.entries) {
            const uint64_t bytes =
                argc == 3 ? rd::extractEntry(argv[2], t, e) : rd::streamEntry(t, e, [](const uint8_t*, size_t) {});
            printf("file %u: %s type %u attribute %u flags 0x%02x part %u/%u, %llu bytes\n", e.fileNo,
                   rd::printable(e.name).c_str(), e.type, e.attribute, e.flags, e.part, e.parts,
                   static_cast<unsigned long long>(bytes));
        }
    } catch (const std::exception& ex) {
        fprintf(stderr, "zus_read: %s\n", ex.what());
        return 1;
    }
    return 0;
}
