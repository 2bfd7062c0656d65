// sptrace-demo: writes a few records of every form, as the libraries do.

#include "platform/Help.h"
#include "sptrace/sptrace.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Ends with 2 for an unexpected argument and 1 when the history ring cannot be mapped.
int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp("Usage: sptrace-demo\n"
                                       "Writes six trace records of every form into the trace file under the root,\n"
                                       "as the libraries do; read them back with sptrace-dump.\n");
    }
    if (argc > 1) {
        std::fprintf(stderr, "sptrace-demo: takes no arguments (see sptrace-demo --help)\n");
        return 2;
    }
    if (sp_trace_start() != 0) {
        std::fprintf(stderr, "sptrace-demo: the trace file cannot be opened\n");
        return 1;
    }
    const uint32_t words[4] = {1234, 1235, 5, 0};
    // The bytes of 1234 include 0x04, which is no text character, so the reader shows this record
    // as four words, starting 0x000004d2.
    sp_trace_write(13, SP_TRACE_LEVEL_ERROR, 37, 0x40301, words, sizeof words);
    const char text[] = "abc";
    // sizeof counts the NUL: these four bytes read back as text, while three without it would
    // print as raw bytes.
    sp_trace_write(105, SP_TRACE_LEVEL_INFO, 130, 0x12001, text, sizeof text);
    // The text is stored unformatted, behind its four words.
    sp_trace1(SP_TRACE_LEVEL_INFO, 44, 132, 2, "zqlib_proc_initialize:initialize started", 0, 0, 0, 0);
    sp_trace2(SP_TRACE_LEVEL_INFO, 43, 6, 0x2010000, "ZQPDK_PlatformInit():start node=%d mask=0x%08x", 3, 0xff00);
    sp_trace4(SP_TRACE_LEVEL_ERROR, 40, 158, 0x54003010, "check_psu_redundancy():psu redundancy lost. ras_code=%s",
              "BFW_CFG_PSU_4");
    // All eight arguments are formatted before storing: nameID=0x21 count=2 partLayer=1 0 3 0 0 0.
    sp_trace28(SP_TRACE_LEVEL_INFO, 40, 158, 0x1002102,
               "[PowerLogTask] pwr_zumra_change_parts_notice():nameID=0x%02x count=%d partLayer=%d %d %d %d %d %d",
               0x21, 2, 1, 0, 3, 0, 0, 0);
    sp_trace_end();
    std::printf("sptrace-demo: wrote 6 records\n");
    return 0;
}
