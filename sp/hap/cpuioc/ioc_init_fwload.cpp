// Initialisation, first step of each attempt: the firmware of the PCIe
// SerDes ring. By default the SPICO start entry does it; the debug paths
// load the SBus master and the SerDes here over the mailbox's SBus, from
// the board controller's firmware area or from the debug image file.

#include "hap/cpuioc/ioc_init.h"

#include <memory>
#include <vector>

namespace ioc {

namespace {

constexpr unsigned kStoreWords = 0x10000;   // the firmware area, in words
constexpr unsigned kPolls = 100;
constexpr unsigned kCrcReads = 17;
constexpr unsigned kChunkWords = 2048;      // words per paged read of the firmware area

uint32_t beWord(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

bool fromFile(const Init& s) { return s.f.flagBit(DBGW_CPUIOCHAP, 2); }

// Reads `bytes` of the debug image file at `offset`; a short read stops
// the load (the API has recorded it).
int readFile(Init& s, unsigned offset, unsigned char* buf, unsigned bytes, char what)
{
    const int n = s.f.api->hapi_read_file(s.info, s.f.file, __LINE__, kDebugImageFile, offset, buf, bytes);
    if (s.f.failed())
        return -1;
    if (n != static_cast<int>(bytes)) {
        s.f.print(__LINE__, "READ_FILE %c size error !! \n", what);
        return -1;
    }
    return 0;
}

int directory(Init& s, uint32_t* dir, uint64_t& sourceWords)
{
    if (s.f.flagBit(DBGW_CPUIOCHAP, 1) && fromFile(s)) {
        s.f.print(__LINE__, "SPICO FILE_LOAD");
        unsigned char raw[kFwDirBytes] = {};
        if (readFile(s, 0, raw, kFwDirBytes, 'D') < 0)
            return -1;
        for (unsigned k = 0; k < kFwDirWords; ++k)
            dir[k] = beWord(raw + 4 * k);
        sourceWords = 0;   // known per image: each read checks its own end
        return 1;
    }
    s.f.print(__LINE__, "SPICO_LOAD");
    unsigned int words[kFwDirWords] = {};
    if (s.f.api->hapi_sbc_intnl_read32(s.info, s.f.file, __LINE__, s.sbcb[0], kFwDirAddress, words, kFwDirBytes) < 0 ||
        s.f.failed())
        return -1;
    for (unsigned k = 0; k < kFwDirWords; ++k)
        dir[k] = words[k];
    sourceWords = kStoreWords;
    return 0;
}

// The words of an image for the word-by-word load.
int imageWords(Init& s, ImageRef r, bool file, std::vector<uint32_t>& out)
{
    out.clear();
    if (r.len == 0)
        return 0;
    if (file) {
        // The directory may name up to 256 KiB that the file does not
        // hold: the buffer is only filled by the read, and the words are
        // made once it is whole.
        const unsigned bytes = r.len * 4u;
        std::unique_ptr<unsigned char[]> raw(new unsigned char[bytes]);
        if (readFile(s, 4 * r.ptr, raw.get(), bytes, 'I') < 0)
            return -1;
        out.reserve(r.len);
        for (uint32_t i = 0; i < r.len; ++i)
            out.push_back(beWord(raw.get() + 4 * i));
        return 0;
    }
    out.assign(r.len, 0);
    // The firmware area is larger than the board controller's window:
    // the paged access reaches every word.
    for (uint32_t done = 0; done < r.len;) {
        const uint32_t n = r.len - done < kChunkWords ? r.len - done : kChunkWords;
        if (s.f.api->hapi_jtag_sbus_buf_read(s.info, s.f.file, __LINE__, s.sbcb[0], r.ptr + done,
                                             reinterpret_cast<unsigned char*>(out.data() + done), n) < 0 ||
            s.f.failed())
            return -1;
        done += n;
    }
    return 0;
}

int download(Init& s, ImageRef r, uint8_t rcv, uint8_t reg, bool file)
{
    if (!s.f.flagBit(DBGW_CPUIOCHAP, 1)) {
        // The node's board controller scans into the receiver and data
        // register named in its register 0x130010: set for this image, not
        // left as the last load had it.
        unsigned int sel = rcv == 0xFD ? 0x14FD01u : 0xAFF01u;
        IccUnits sbcn;
        if (s.f.units("SBC_N", s.nodes, sbcn) < 0)
            return -1;
        if (sbcn.empty())
            return s.f.fail(__LINE__, HAP_ARG_UNIT_CEI, {kInitUnits});
        if (s.f.api->hapi_sbc_intnl_write32(s.info, s.f.file, __LINE__, sbcn[0], 0x130010, &sel, 4) < 0 ||
            s.f.failed())
            return -1;
        const int rc = s.f.api->hapi_jtag_sbus_scan_in(s.info, s.f.file, __LINE__, s.cpus[0], 0x2A1,
                                                       static_cast<unsigned short>(r.ptr),
                                                       static_cast<unsigned short>(r.len));
        return rc < 0 || s.f.failed() ? -1 : 0;
    }
    std::vector<uint32_t> words;
    if (imageWords(s, r, file, words) < 0)
        return -1;
    const uint32_t address = static_cast<uint32_t>(rcv) << 8 | reg;
    for (uint32_t w : words)
        if (sbusWrite(s.f, s.ioc, address, w) < 0)
            return -1;
    return 0;
}

int write(Init& s, uint8_t rcv, uint8_t reg, uint32_t v, const char* text)
{
    s.f.print(__LINE__, "%s", text);
    return sbusWrite(s.f, s.ioc, static_cast<uint32_t>(rcv) << 8 | reg, v);
}

int list(Init& s, uint32_t count, const uint32_t* addr, const uint32_t* data, unsigned slots)
{
    for (unsigned i = 0; i < bounded(count, slots); ++i) {
        const unsigned int in[2] = {addr[i] & 0xFFFFu, 1};
        unsigned int d[1] = {data[i]};
        if (LOCAL_IOC_SBUS_RW(s.info, s.ioc, in, d) < 0 || s.f.failed())
            return -1;
        s.f.print(__LINE__, "addr32[0] wdt32[0] =  %08x %08x", in[0], d[0]);
    }
    return 0;
}

// The SBus master's CRC check after a load made here: interrupt 2, the
// answer 1 when the image is intact.
int crcCheck(Init& s)
{
    if (write(s, 0xFD, 0x02, 2, "Check CRC") < 0 || sbusWrite(s.f, s.ioc, 0xFD07u, 1) < 0)
        return -1;
    for (unsigned n = 0; n < kCrcReads; ++n) {
        const unsigned int in[2] = {0xFD08u, 2};
        unsigned int d[1] = {0};
        if (LOCAL_IOC_SBUS_RW(s.info, s.ioc, in, d) < 0 || s.f.failed())
            return -1;
        if (!(d[0] & 0x8000u)) {
            s.f.print(__LINE__, " INTERRUPT_DATA_OUT %x", d[0] >> 16);
            if ((d[0] >> 16) != 1)
                return s.fail(__LINE__, HAP_HW_UNEXP_DATA_UE, kInitCrc);
            return 0;
        }
    }
    return s.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, kInitCrc);
}

int debugLoad(Init& s)
{
    uint32_t dir[kFwDirWords] = {};
    uint64_t sourceWords = 0;
    const int file = directory(s, dir, sourceWords);
    if (file < 0)
        return -1;
    const ImageRef sbm = imageRef(dir[sbusMasterOffset(s.rev) / 4]);
    const ImageRef sds = imageRef(dir[serdesOffset(s.rev) / 4]);
    const char* src = file ? "FILE" : "SBC";
    s.f.print(__LINE__, "*** %s Read *** pci_sbm_ptr=%x,pci_sbm_len=%x", src, sbm.ptr, sbm.len);
    s.f.print(__LINE__, "*** %s Read *** pci_sds_ptr=%x,pci_sds_len=%x", src, sds.ptr, sds.len);
    // An image the directory places outside its source is not loaded.
    const bool wordsFromFile = s.f.flagBit(DBGW_CPUIOCHAP, 1) && fromFile(s);
    if (!wordsFromFile && (!imageInside(sbm, kStoreWords) || !imageInside(sds, kStoreWords)))
        return s.fail(__LINE__, HAP_HW_UNEXP_DATA_UE, kInitImage);
    if (blockStart(s.f) < 0)
        return -1;
    s.f.print(__LINE__, "BLOCK_START");
    if (s.f.flagBit(DBGW_CPUIOCHAP, 6)) {
        s.f.print(__LINE__, "pe all reset");
        if (write32(s.f, s.ioc, 0x00, 0xAB000000u) < 0)
            return -1;
    }
    s.f.print(__LINE__, "core_sbus_rcv_data_val id_sel = 1 ");
    if (write64(s.f, s.ioc, 0x56, 1) < 0)
        return -1;
    s.f.print(__LINE__, "i_pcs_interrupt disable = 1 ");
    if (write32(s.f, s.ioc, 0x02, 0x0000FFFFu) < 0)
        return -1;
    s.f.print(__LINE__, "phy_async_reset = 0 ");
    if (write32(s.f, s.ioc, 0x00, 0xA3000000u) < 0)
        return -1;
    s.f.print(__LINE__, "CORE_SBUS_RESET = 0 ");
    if (write32(s.f, s.ioc, 0x00, 0x83000000u) < 0 || blockEnd(s.f) < 0)
        return -1;
    bool idle = false;
    for (unsigned i = 0; i < kPolls && !idle; ++i) {
        uint64_t v = 0;
        if (read64(s.f, s.ioc, 0x58, v) < 0)
            return -1;
        idle = !((v >> 36) & 1u);
    }
    if (!idle)
        return s.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, kInitSbusBusy);
    const gen_ioc_info_t& g = *s.g;
    if (list(s, g.sm_reg_setting_num, g.sm_reg_setting_addr, g.sm_reg_setting_data, kIocSmRegSlots) < 0 ||
        write(s, 0xFD, 0x05, 1, "Halt Processor") < 0 ||
        write(s, 0xFD, 0x01, 0xC0, "place spico into Reset and Enable off") < 0 ||
        write(s, 0xFD, 0x01, 0x240, "remove reset, enable off, IMEM_CNTL_EN") < 0 ||
        write(s, 0xFD, 0x05, 0, "Remove Halt Processor") < 0 ||
        write(s, 0xFD, 0x03, 0x80000000u, "set starting IMEM address for burst download") < 0 ||
        download(s, sbm, 0xFD, 0x14, wordsFromFile) < 0 || write(s, 0xFD, 0x01, 0x40, " IMEM_CNTL_EN off") < 0 ||
        write(s, 0xFD, 0x16, 0x000C0000u, " turn ECC on") < 0 || write(s, 0xFD, 0x01, 0x140, " spico enable on") < 0 ||
        crcCheck(s) < 0)
        return -1;
    if (list(s, g.sd_reg_setting_num, g.sd_reg_setting_addr, g.sd_reg_setting_data, kIocSdRegSlots) < 0 ||
        write(s, 0xFF, 0x07, 0x11, "Place SerDes in Reset & disable SPICO ") < 0 ||
        write(s, 0xFF, 0x07, 0x10, "Remove SerDes Reset ") < 0 ||
        write(s, 0xFF, 0x00, 0x40000000u, "Assert IMEM override ") < 0 ||
        download(s, sds, 0xFF, 0x0A, wordsFromFile) < 0 || write(s, 0xFF, 0x00, 0, "Assert IMEM override off") < 0 ||
        write(s, 0xFF, 0x0B, 0x000C0000u, "Turn ECC on ") < 0 || write(s, 0xFF, 0x07, 0x2, "Turn SPICO Enable on ") < 0 ||
        write(s, 0xFF, 0x08, 0, "Enable core and hardware interrupts ") < 0 ||
        list(s, g.sd_reg_set_aft_num, g.sd_reg_set_aft_addr, g.sd_reg_set_aft_data, kIocSdAftRegSlots) < 0)
        return -1;
    for (unsigned pass = 0; pass < kPolls; ++pass) {
        bool all = true;
        for (unsigned k = 0; k < 8; ++k) {
            uint64_t v = 0;
            if (read64(s.f, s.ioc, static_cast<uint8_t>(0x78 + k), v) < 0)
                return -1;
            all = all && (v & 0x20u) && ((v >> 32) & 0x20u);
        }
        if (all)
            return 0;
    }
    return s.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, kInitCoreStatus);
}

} // namespace

int initFirmwareLoad(Init& s)
{
    if (s.f.flagBit(DBGW_CPUIOCHAP, 0))
        return debugLoad(s);
    s.f.print(__LINE__, "core_sbus_rcv_data_val id_sel = 1 ");
    if (write64(s.f, s.ioc, 0x56, 1) < 0)
        return -1;
    s.f.print(__LINE__, "ICC_HAP_CALLED.... PCIe SerDes Only");
    // The router of this node: the list is taken by node number, so one
    // that does not reach it is a unit error.
    if (s.node >= s.routers.size())
        return s.f.fail(__LINE__, HAP_ARG_UNIT_CEI, {kInitUnits});
    // With the node beside it: the router alone does not lead to the CPU.
    IccUnits units{s.routers[s.node], s.nodes[0]};
    s.f.api->hapi_exec_hap(s.info, units, "CPUIOC_T_SPICO_START", "", s.para, s.data);
    return s.f.failed() ? -1 : 0;
}

} // namespace ioc
