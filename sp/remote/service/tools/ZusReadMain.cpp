// zus_read FILE [OUTDIR]: prints a transfer file as the support centre reads
// it (header, message record, archived files); with OUTDIR the archived
// files are written there under their names. Exit 0, or 1 naming what is
// wrong with the file.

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
            "files); with OUTDIR the archived files are written there under their names.\n");
    }
    if (sp::platform::optionRefused(argc, argv, "zus_read"))
        return 2;
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "Usage: zus_read FILE [OUTDIR]\n");
        return 2;
    }
    try {
        const rd::TransferFile t = rd::read(argv[1]);
        printf("transfer file %s: %u bytes, version %u, machine code %u, pieces %u, checksum %06x\n", argv[1],
               t.totalLength, t.version, t.machineChar, t.pieces, t.checksum);
        printf("message: device %s, host %s, time %s %s\n", t.devId.c_str(), t.host.c_str(), t.time.c_str(),
               t.zone.c_str());
        printf("text: %s\n", t.text.c_str());
        if (!t.extra.empty())
            printf("extra: %s\n", std::string(t.extra.begin(), t.extra.end()).c_str());
        for (const rd::Entry& e : t.entries) {
            printf("file %u: %s type %u attribute %u flags 0x%02x part %u/%u, %zu bytes\n", e.fileNo,
                   e.name.c_str(), e.type, e.attribute, e.flags, e.part, e.parts, e.data.size());
            if (argc == 3)
                rd::writeEntry(argv[2], e);
        }
    } catch (const std::exception& ex) {
        fprintf(stderr, "zus_read: %s\n", ex.what());
        return 1;
    }
    return 0;
}
