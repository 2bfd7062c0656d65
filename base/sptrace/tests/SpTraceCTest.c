/* The trace header is C-callable: the kernel simulator and C code use it. */
#include "sptrace/sptrace.h"

#include <string.h>

struct c_count {
    int records;
    int texts;
};

static void count_fn(const struct sp_trace_record_hdr* hdr, const void* payload, void* ctx)
{
    struct c_count* c = (struct c_count*)ctx;
    c->records++;
    if (hdr->kind == SP_TRACE_KIND_TEXT && strcmp((const char*)payload, "c 7 ok") == 0) {
        c->texts++;
    }
}

/* Writes two records from C and reads them back; returns the number of
 * records found, or a negative step number on failure. */
int sptrace_c_roundtrip(void)
{
    unsigned int words[4] = {1, 2, 3, 4};
    struct c_count c = {0, 0};
    if (sp_trace_write(13, SP_TRACE_LEVEL_INFO, 37, 0x100, words, (int)sizeof words) != 0) {
        return -1;
    }
    if (sp_trace2(SP_TRACE_LEVEL_DEBUG, 43, 6, 0x200, "c %d %s", 7, 0, 0, 0) != 0) {
        return -2;
    }
    if (sp_trace_read(NULL, count_fn, &c) < 0) {
        return -3;
    }
    /* "%s" without a string argument prints "(null)", so the text differs. */
    return c.records * 10 + c.texts;
}
