// Re-registers a PE MSI error that a node reported as a PBG minor error:
// rewrites the RAS code and the unit positions of the report's 128-byte
// error registration record in place. No hardware access.

#include "hap/cpuioc/cpuioc.h"

#include <cstring>

namespace {

// Logs a 128-byte error record, overwrites its RAS code and unit position bytes, and logs it
// again. The node check comes first, so a rejected call leaves the record unchanged.
constexpr char kRasCode[] = "IOC_PBG_dMINOR";
// The 14 characters and the terminating zero make 15 bytes. body copies sizeof kRasCode bytes, so
// a text of another length would change which record bytes are overwritten.
static_assert(sizeof kRasCode == 15, "the RAS code and its zero fill bytes 0 to 14");

// Prints 8 rows of 16 bytes, so b must point to at least 128 readable bytes.
void dump(icc::Frame& f, const unsigned char* b, const char* title)
{
    f.print(__LINE__, "-------- -------- -------- --------");
    f.print(__LINE__, "%s", title);
    for (unsigned l = 0; l < 8; ++l) {
        const unsigned char* p = b + 16 * l;
        f.print(__LINE__, "%02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x", p[0], p[1], p[2],
                p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
    }
    f.print(__LINE__, "-------- -------- -------- --------");
}

// Builds the value from the last byte down, which makes it independent of the host's byte order
// and of alignment. Bytes 01 02 followed by six zeros give 0x201.
unsigned long long le64(const unsigned char* p)
{
    unsigned long long v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_PE_MSI.cpp");
    f.trace(__LINE__, para, 4, data, 128, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    IccUnits nodes;
    const int nn = f.target("NODE", nodes);
    if (nn < 0)
        return -1;
    f.print(__LINE__, "CPUIOC_PE_MSI nodeMax = %d", nn);
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x00CFFF00u});
    f.print(__LINE__, "node_number:%d", static_cast<int>(nodes[0]->getNo()));
    unsigned char* rec = reinterpret_cast<unsigned char*>(data);
    dump(f, rec, "PRINT PE_MSI DATA BEFORE");
    f.print(__LINE__, " ERROR LOG WRITE ");
    // These three values lie in bytes 80 to 103, which the rewrite below does not touch.
    f.print(__LINE__, "PBG_ERR :%llx ATU_ERR :%llx IMU_ERR :%llx ", le64(rec + 80), le64(rec + 88), le64(rec + 96));
    memcpy(rec, kRasCode, sizeof kRasCode);
    // Byte 20 becomes 0xFF and the 11 bytes from 21 to 31 become zero. Bytes 15 to 19 and
    // everything from 32 on keep the reported content.
    rec[20] = 0xFF;
    memset(rec + 21, 0, 11);
    dump(f, rec, "PRINT PE_MSI DATA AFTER");
    return 0;
}

} // namespace

extern "C" int CPUIOC_PE_MSI(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_PE_MSI", body, mode, para, data);
}
