#pragma once
// The hardware access API: the one way a HAP reaches the hardware.
//
// A process makes one HAPAPIImpl with new and hands it to the engine
// (HCE::setHAPAPI). A HAP reaches it through its execution context:
//   auto* api = static_cast<sp::hce::hapapi::HAPAPIImpl*>(info->getAPI());
//   if (api->hapi_sbc_intnl_read32(info, __FILE__, __LINE__, sbc, 0x10, &v, 4) < 0) return -1;
// The virtual operations of HAPAPI go through the object's table; every
// other operation is a plain member that the plug-in binds by symbol to
// libzq_hapapi in the host process.
//
// Every operation works for the HAP running in `info`. Its board-controller
// channel (get_sbc_ch_value: 0-15 node controllers, 16-23 CMU controllers,
// 24 the chassis controller, -1 when the HAP's units give none) is the trace
// region of its records (102 + channel, module 130) and the channel recorded
// in its errors. An operation that fails records the API error record
// (HAPI_API_ERR_T) in the context's HCEError, sets the context's API return
// value to -1 and returns -1; an operation that can fail sets the return
// value to 0 on entry.
//
// Channel locks: the engine calls hapi_lock before and hapi_unlock after
// every outermost HAP. The locks are System V semaphores taken with undo
// (see semhelp/ZqSem.h): a process killed inside a HAP gives its channels
// back. They are taken in ascending channel order and given back in
// descending order, so executions that share channels never wait on each
// other in a cycle. An execution whose hapi_lock failed (its units give no
// channel) runs its HAP, but every hardware access of it is refused
// (HAPI_PGCOND_CEI): a HAP never touches the hardware unlocked.

#include "hapapibase/HAPAPI.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include <vector>

// The debug flags: the first 256 bytes of the root's setup data.
struct debug_flags_t {
    uint32_t debug_flag[64];
};
static_assert(sizeof(debug_flags_t) == 256, "debug flags are 256 bytes");

// The API error record stored in HCEError (little-endian, 0x20f0 bytes).
struct HAPI_API_ERR_T {
    uint32_t code;          // HAPI_* code
    uint8_t channel;        // 0xff for none
    uint8_t kind;           // 1 SBC I/O single, 2 SBC I/O block, 3 SBC register, 4 SP I2C, 5 SP GPIO, 0xff
    uint16_t index;         // access index
    uint32_t detail[5];     // detail words 1-5
    uint16_t detailHalf;
    uint8_t errnoByte;
    uint8_t direction;      // 1 read, 0 write
    uint8_t status1;
    uint8_t status2;
    uint16_t reserved1;     // 0xffff
    uint32_t extra;
    uint16_t status[4];
    uint64_t wide;
    uint8_t reserved2[8];   // 0xff
    uint8_t history[0x20b0];
};
static_assert(sizeof(HAPI_API_ERR_T) == 0x20f0, "API error record is 0x20f0 bytes");
static_assert(offsetof(HAPI_API_ERR_T, channel) == 4 && offsetof(HAPI_API_ERR_T, kind) == 5 &&
                  offsetof(HAPI_API_ERR_T, index) == 6 && offsetof(HAPI_API_ERR_T, detail) == 8 &&
                  offsetof(HAPI_API_ERR_T, detailHalf) == 28 && offsetof(HAPI_API_ERR_T, errnoByte) == 30 &&
                  offsetof(HAPI_API_ERR_T, direction) == 31 && offsetof(HAPI_API_ERR_T, status1) == 32 &&
                  offsetof(HAPI_API_ERR_T, status2) == 33 && offsetof(HAPI_API_ERR_T, reserved1) == 34 &&
                  offsetof(HAPI_API_ERR_T, extra) == 36 && offsetof(HAPI_API_ERR_T, status) == 40 &&
                  offsetof(HAPI_API_ERR_T, wide) == 48 && offsetof(HAPI_API_ERR_T, reserved2) == 56 &&
                  offsetof(HAPI_API_ERR_T, history) == 64,
              "API error record layout");

// Elapsed time of hapi_stopwatch.
struct HAPI_STOPWATCH_T {
    int32_t sec;
    int32_t usec;
};

// API error codes.
constexpr unsigned int HAPI_ARG_UNIT_CEI = 0x1040000;
constexpr unsigned int HAPI_ARG_PARA_CEI = 0x1040001;
constexpr unsigned int HAPI_ARG_DATA_CEI = 0x1040002;
constexpr unsigned int HAPI_PGCOND_CEI = 0x1040003;
constexpr unsigned int HAPI_RSC_DB_UE = 0x2040000;
constexpr unsigned int HAPI_RSC_FILE_UE = 0x2040001;
constexpr unsigned int HAPI_HW_ACCESS_UE = 0x4040000;
constexpr unsigned int HAPI_HW_DIAG_UE = 0x4040001;

extern "C" {
// Packers of the HAP error detail words.
void conv_rno(unsigned int* out, const char* text);
void rconv_rno(char* out, unsigned int* in);
void conv_pos(unsigned int* out, unsigned char* position);
void conv_dtl(unsigned int* out, unsigned char* bytes);
// The channel semaphores by channel (0-25); the trace region is channel +
// offset. A failure of the semaphore functions ends the process.
void zqlib_sem_lock_(int channel, int regionOffset);
void zqlib_sem_unlock_(int channel, int regionOffset);
}

namespace sp::hce::hapapi {

using UnitList = std::vector<Component*>;

class HAPAPIImpl : public HAPAPI {
public:
    // API identifiers (index of the call counters).
    enum ApiId {
        I2C_READ = 0, I2C_READ_LOOP, I2C_WRITE, WAIT, I2C_BLOCK_START, I2C_BLOCK_END, I2CHIS_DUMP_RLS,
        JTAG_SCAN_OUT, JTAG_SCAN_IN, JTAG_SBUS_BUF_RD, JTAG_SBUS_BUF_WR, JTAG_SBUS_SCANIN, SBCRAM_READ,
        SBCRAM_WRITE, SBC_IO_READ, SBC_IO_WRITE, SBC_INTNL_RD, SBC_INTNL_WR, SBC_INTNL_ANDWR, SBC_INTNL_ORWR,
        GPIO_DATAO_READ, GPIO_DATAO_WRITE, GPIO_DATAI_READ, GET_TARGET, GET_UNITS, GET_TARGET_RCSV,
        GET_UNITS_RCSV, GET_TARGET_ARG, GET_STATUS, GET_SETUP_DATA, GET_CRHARD_DATA, GET_CRHAP_DATA,
        SET_FRUHAP_DATA, SET_HAP_DATA, GET_DEBUG_FLAGS, TRACE_HAP_ARG, TRACE_UNIT_LIST, PRINT, GET_UNIT_BITMAP,
        READ_FILE, STOPWATCH, API_COUNT
    };

    HAPAPIImpl();
    ~HAPAPIImpl() override;

    // ---- frame ----
    int hapi_get_debug_flags(debug_flags_t* out);
    static debug_flags_t* hapi_get_debug_flags_s();
    void hapi_trace_hap_arg(HCEInfo* info, const char* file, int line, const unsigned int* para,
                            unsigned int paraSize, const unsigned int* data, unsigned int dataSize, const char* text);
    void hapi_print(HCEInfo* info, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    HAPI_STOPWATCH_T hapi_stopwatch(HCEInfo* info, const char* file, int line);
    void hapi_set_errdetail(unsigned int* detail, const char* rasCode, unsigned char* pos1, unsigned char* pos2,
                            unsigned char* bytes);
    int hapi_check_errdetail_rasno(HCEInfo* info, unsigned int* detail, const char* rasCode);
    int getProductModuleID() override { return 130; }

    // ---- unit selection ----
    int hapi_get_target(HCEInfo* info, const char* file, int line, const char* kind, UnitList& out,
                        unsigned int required, unsigned int excluded) override;
    int hapi_get_units(HCEInfo* info, const char* file, int line, const char* kind, UnitList& parents,
                       UnitList& out, unsigned int required, unsigned int excluded) override;
    int hapi_get_units(HCEInfo* info, const char* file, int line, const char* kind, Component* parent,
                       UnitList& out, unsigned int required, unsigned int excluded);
    int hapi_get_target_rcsv(HCEInfo* info, const char* file, int line, const char* kind, UnitList& out,
                             unsigned int required, unsigned int excluded);
    int hapi_get_units_rcsv(HCEInfo* info, const char* file, int line, const char* kind, UnitList& parents,
                            UnitList& out);
    int hapi_get_units_rcsv(HCEInfo* info, const char* file, int line, const char* kind, Component* parent,
                            UnitList& out);
    int hapi_get_target_arg(HCEInfo* info, const char* file, int line, UnitList& out);
    unsigned long long hapi_get_unit_bitmap(HCEInfo* info, const char* file, int line, UnitList& units,
                                            unsigned int shift);
    unsigned long long hapi_get_unit_bitmap(HCEInfo* info, const char* file, int line, Component*& unit,
                                            unsigned int shift);
    void hapi_trace_unit_list(HCEInfo* info, const char* file, int line, UnitList units);

    // ---- unit data ----
    int hapi_get_setup_data(HCEInfo* info, const char* file, int line, Component* unit, unsigned char* data,
                            unsigned int size);
    int hapi_get_currenthard_data(HCEInfo* info, const char* file, int line, Component* unit, unsigned char* data,
                                  unsigned int size);
    int hapi_get_currenthap_data(HCEInfo* info, const char* file, int line, Component* unit, unsigned char* data,
                                 unsigned int size);
    int hapi_set_fruhap_data(HCEInfo* info, const char* file, int line, Component* unit, unsigned char* part,
                             unsigned int sizeA, unsigned int sizeB, unsigned char* record, unsigned int recordSize);
    int hapi_set_hap_data(HCEInfo* info, const char* file, int line, Component* unit, unsigned char* part,
                          unsigned int sizeA, unsigned int sizeB, unsigned char* record, unsigned int recordSize);
    int hapi_get_status(HCEInfo* info, const char* file, int line, Component* unit, unsigned int* status) override;
    int hapi_read_file(HCEInfo* info, const char* file, int line, const char* path, unsigned int offset,
                       unsigned char* buffer, unsigned int size);

    // ---- channels and their locks ----
    unsigned long long get_rsc_bit(HCEInfo* info);
    int get_sbc_ch_value(HCEInfo* info);
    static int rsc_value_to_sbc_ch_value(int bit);
    unsigned long long get_rsc_bit_blk(HCEInfo* info);
    int hapi_lock(HCEInfo* info) override;
    int hapi_unlock(HCEInfo* info) override;

    // ---- service processor GPIO (unit: COMPO_BMC) ----
    int hapi_gpio_data_out_read(HCEInfo* info, const char* file, int line, Component* unit, unsigned char port,
                                unsigned char bit, unsigned char* data);
    int hapi_gpio_data_out_read(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char port,
                                unsigned char bit, unsigned char* data);
    int hapi_gpio_data_out_write(HCEInfo* info, const char* file, int line, Component* unit, unsigned char port,
                                 unsigned char bit, unsigned char* data);
    int hapi_gpio_data_out_write(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char port,
                                 unsigned char bit, unsigned char* data);
    int hapi_gpio_data_in_read(HCEInfo* info, const char* file, int line, Component* unit, unsigned char port,
                               unsigned char bit, unsigned char* data);
    int hapi_gpio_data_in_read(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char port,
                               unsigned char bit, unsigned char* data);

    // ---- board-controller internal registers (units SBC_N, SBC_C, SBC_B) ----
#define HAPI_SBC_INTNL(name, T)                                                                               \
    int name(HCEInfo* info, const char* file, int line, Component* unit, unsigned int offset, T* data,        \
             unsigned short size);                                                                            \
    int name(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int offset, T* data,        \
             unsigned short size);
    HAPI_SBC_INTNL(hapi_sbc_intnl_read, unsigned char)
    HAPI_SBC_INTNL(hapi_sbc_intnl_read16, unsigned short)
    HAPI_SBC_INTNL(hapi_sbc_intnl_read32, unsigned int)
    HAPI_SBC_INTNL(hapi_sbc_intnl_write, unsigned char)
    HAPI_SBC_INTNL(hapi_sbc_intnl_write16, unsigned short)
    HAPI_SBC_INTNL(hapi_sbc_intnl_write32, unsigned int)
    HAPI_SBC_INTNL(hapi_sbc_intnl_andwrite, unsigned char)
    HAPI_SBC_INTNL(hapi_sbc_intnl_andwrite16, unsigned short)
    HAPI_SBC_INTNL(hapi_sbc_intnl_andwrite32, unsigned int)
    HAPI_SBC_INTNL(hapi_sbc_intnl_orwrite, unsigned char)
    HAPI_SBC_INTNL(hapi_sbc_intnl_orwrite16, unsigned short)
    HAPI_SBC_INTNL(hapi_sbc_intnl_orwrite32, unsigned int)
#undef HAPI_SBC_INTNL
    // Several reads of one unit's registers (`count` offsets, each with its
    // size of 1, 2 or 4 bytes), in order, each made, counted, traced and,
    // when it fails, recorded as its own hapi_sbc_intnl_read* call would
    // be; the reads go to the device together. `values[i]` takes the i-th
    // value. Returns 0 when all were read; -1 when read number `done`
    // failed (the reads before it were made and the ones after it not).
    int hapi_sbc_intnl_read_list(HCEInfo* info, const char* file, int line, UnitList& units,
                                 const unsigned int* offsets, const unsigned char* sizes, unsigned int* values,
                                 size_t count, size_t& done);
    int hapi_jtag_sbus_buf_read(HCEInfo* info, const char* file, int line, Component* unit, unsigned int wordAddr,
                                unsigned char* buffer, unsigned int words);
    int hapi_jtag_sbus_buf_write(HCEInfo* info, const char* file, int line, Component* unit,
                                 unsigned int wordAddr, unsigned char* buffer, unsigned int words);
    int hapi_i2chistory_dump_rls(HCEInfo* info, const char* file, int line);

    // ---- SBC I/O, SBC RAM, JTAG ----
    int hapi_sbc_io_read(HCEInfo* info, const char* file, int line, Component* unit, unsigned int cmd,
                         unsigned int addr, unsigned char* buffer, unsigned int count);
    int hapi_sbc_io_read(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int cmd,
                         unsigned int addr, unsigned char* buffer, unsigned int count);
    int hapi_sbc_io_write(HCEInfo* info, const char* file, int line, Component* unit, unsigned int cmd,
                          unsigned int addr, unsigned char* buffer, unsigned int count);
    int hapi_sbc_io_write(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int cmd,
                          unsigned int addr, unsigned char* buffer, unsigned int count);
    int hapi_sbcram_read(HCEInfo* info, const char* file, int line, Component* unit, unsigned int addr,
                         unsigned char* buffer, unsigned int count);
    int hapi_sbcram_read(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int addr,
                         unsigned char* buffer, unsigned int count);
    int hapi_sbcram_write(HCEInfo* info, const char* file, int line, Component* unit, unsigned int addr,
                          unsigned char* buffer, unsigned int count);
    int hapi_sbcram_write(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int addr,
                          unsigned char* buffer, unsigned int count);
    int hapi_jtag_scan_out(HCEInfo* info, const char* file, int line, Component* unit, unsigned short selector,
                           unsigned char* output, unsigned int bits, unsigned char code);
    int hapi_jtag_scan_out(HCEInfo* info, const char* file, int line, UnitList& units, unsigned short selector,
                           unsigned char* output, unsigned int bits, unsigned char code);
    int hapi_jtag_scan_in(HCEInfo* info, const char* file, int line, Component* unit, unsigned short selector,
                          unsigned char* input, unsigned int bits, unsigned char code);
    int hapi_jtag_scan_in(HCEInfo* info, const char* file, int line, UnitList& units, unsigned short selector,
                          unsigned char* input, unsigned int bits, unsigned char code);
    int hapi_jtag_sbus_scan_in(HCEInfo* info, const char* file, int line, Component* unit, unsigned short first,
                               unsigned short second, unsigned short third);
    int hapi_jtag_sbus_scan_in(HCEInfo* info, const char* file, int line, UnitList& units, unsigned short first,
                               unsigned short second, unsigned short third);

    // ---- I2C blocks ----
    int hapi_i2c_block_start(HCEInfo* info, const char* file, int line);
    int hapi_i2c_block_end(HCEInfo* info, const char* file, int line);
    int hapi_sbc_io_blkaccess(HCEInfo* info, const char* file, int line, unsigned short listLength,
                              unsigned short readLength, unsigned char* list, unsigned char* readArea);

    // ---- I2C and PMBus ----
    int hapi_i2c_read(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev,
                      unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                      unsigned char mode) override;
    int hapi_i2c_read(HCEInfo* info, const char* file, int line, Component* unit, unsigned char dev,
                      unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                      unsigned char mode) override;
    int hapi_i2c_write(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev,
                       unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                       unsigned char mode) override;
    int hapi_i2c_write(HCEInfo* info, const char* file, int line, Component* unit, unsigned char dev,
                       unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                       unsigned char mode) override;
#define HAPI_I2C_WIDTH(name, T)                                                                               \
    int name(HCEInfo* info, const char* file, int line, Component* unit, unsigned char dev, unsigned int cmd,  \
             unsigned char cmdLen, T* data, unsigned char len, unsigned char mode);                           \
    int name(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev, unsigned int cmd,  \
             unsigned char cmdLen, T* data, unsigned char len, unsigned char mode);
    HAPI_I2C_WIDTH(hapi_i2c_read16, unsigned short)
    HAPI_I2C_WIDTH(hapi_i2c_read32, unsigned int)
    HAPI_I2C_WIDTH(hapi_i2c_read64, unsigned long long)
    HAPI_I2C_WIDTH(hapi_i2c_write16, unsigned short)
    HAPI_I2C_WIDTH(hapi_i2c_write32, unsigned int)
    HAPI_I2C_WIDTH(hapi_i2c_write64, unsigned long long)
#undef HAPI_I2C_WIDTH
#define HAPI_I2C_LOOP(name, T)                                                                                \
    int name(HCEInfo* info, const char* file, int line, Component* unit, unsigned char dev, unsigned int cmd,  \
             unsigned char cmdLen, T* data, unsigned char len, unsigned char mode, unsigned int count);       \
    int name(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev, unsigned int cmd,  \
             unsigned char cmdLen, T* data, unsigned char len, unsigned char mode, unsigned int count);
    HAPI_I2C_LOOP(hapi_i2c_read_loop, unsigned char)
    HAPI_I2C_LOOP(hapi_i2c_read_loop16, unsigned short)
    HAPI_I2C_LOOP(hapi_i2c_read_loop32, unsigned int)
    HAPI_I2C_LOOP(hapi_i2c_read_loop64, unsigned long long)
#undef HAPI_I2C_LOOP
    int hapi_wait(HCEInfo* info, const char* file, int line, unsigned short ms);

    // ---- helpers shared with the tests ----
    // Swaps the bytes of each `width`-byte element (0, 2, 4, 8) of the buffer.
    static void lhapi_readswap(int channel, unsigned char* buffer, unsigned int length, unsigned char width);
    static unsigned int apiCounter(int id);
    static unsigned int accessCounter(int index);
    // Whether a block is open on a channel (false for channels outside 0-24).
    static bool blockOpen(int channel);

protected:
    int lhapi_check_unit(HCEInfo* info, int channel, int apiId, UnitList& units);
    int lhapi_check_unit(HCEInfo* info, int channel, int apiId, Component* unit);
    int lhapi_check_data(HCEInfo* info, int channel, UnitList& units, unsigned char* data);
    int lhapi_check_data(HCEInfo* info, int channel, Component* unit, unsigned char* data);
    int lhapi_check_data32(HCEInfo* info, int channel, UnitList& units, unsigned int* data);

    int lhapi_set_error_all(HCEInfo* info, Component* unit, unsigned int code, unsigned char channel,
                            unsigned char kind, unsigned short index, unsigned int d1, unsigned int d2,
                            unsigned int d3, unsigned int d4, unsigned int d5, unsigned short half,
                            unsigned char direction, unsigned char status1, unsigned char status2, unsigned int extra,
                            unsigned short s1, unsigned short s2, unsigned short s3, unsigned short s4,
                            unsigned long long wide);
    int lhapi_set_error_rough(HCEInfo* info, Component* unit, unsigned int code, unsigned char channel);
    int lhapi_set_error_arg_unit_cei(HCEInfo* info, Component* unit, unsigned char channel);
    int lhapi_set_error_arg_para_cei(HCEInfo* info, Component* unit, unsigned char channel);
    int lhapi_set_error_arg_data_cei(HCEInfo* info, Component* unit, unsigned char channel);
    int lhapi_set_error_pgcond_cei(HCEInfo* info, Component* unit, unsigned char channel);
    int lhapi_set_error_rsc_db_ue(HCEInfo* info, Component* unit, unsigned char channel);
    int lhapi_set_error_rsc_file_ue(HCEInfo* info, Component* unit, unsigned char channel);
    int lhapi_set_error_hw_access_ue_bmcgpio(HCEInfo* info, Component* unit, unsigned char channel,
                                             unsigned char direction);
    int lhapi_set_error_rough_eio_ctrl(HCEInfo* info, Component* unit, unsigned int code, unsigned char channel,
                                       unsigned char kind, unsigned char direction);
    int lhapi_set_error_hw_access_ue_sbcintnl(HCEInfo* info, Component* unit, unsigned char channel,
                                              unsigned char read);
    int lhapi_set_error_hw_access_ue_sbciosngl(HCEInfo* info, Component* unit, unsigned char channel,
                                               unsigned int cmd, unsigned int cmdLow, unsigned int addr,
                                               unsigned int count, unsigned char* data, unsigned char direction,
                                               unsigned char timeout, unsigned char factor,
                                               unsigned short status, unsigned short i2cStatus);
    int lhapi_set_error_hw_access_ue_sbcioblk(HCEInfo* info, Component* unit, unsigned char channel,
                                              unsigned short cmdNo, unsigned int cmdWord, unsigned int listLen,
                                              unsigned char* list, unsigned int readLen, unsigned char* readArea,
                                              unsigned short tag, unsigned char direction, unsigned char timeout,
                                              unsigned char status, unsigned int blockStatus, unsigned short s1,
                                              unsigned short s2, unsigned short s3, unsigned short s4,
                                              unsigned long long words);
    int lhapi_set_error_hw_access_ue_sbcioblk_noeio_or_cmdnoerr(HCEInfo* info, Component* unit,
                                                                unsigned char channel, unsigned int listLen,
                                                                unsigned char* list, unsigned int readLen,
                                                                unsigned char* readArea);
    int lhapi_set_error_hw_access_ue_bmci2c(HCEInfo* info, Component* unit, unsigned char channel,
                                            unsigned int header, unsigned int cmdLen, unsigned int cmd,
                                            unsigned int len, unsigned char* data, unsigned char direction);
    int lhapi_set_error_hw_diag_ue_bmci2c(HCEInfo* info, Component* unit, unsigned char channel,
                                          unsigned int header, unsigned int cmdLen, unsigned int cmd,
                                          unsigned int len, unsigned char* data, unsigned char direction);
    void lhapi_printData(int channel, unsigned char* data, unsigned int size);
    void lhapi_traceUnit(int channel, Component* unit);
    void lhapi_traceUnitList(int channel, UnitList& units);

    // Refuses a hardware access of an execution that does not hold its
    // channel locks, or that has no channel where the access needs one.
    int lhapi_check_locked(HCEInfo* info, int channel, Component* unit, bool needChannel);

    // selection
    int lhapi_get_units(HCEInfo* info, int channel, int apiId, const char* kind, UnitList& parents,
                        UnitList& out, unsigned int required, unsigned int excluded);
    int lhapi_push_unit(int channel, Component* unit, UnitList& out, unsigned int required,
                        unsigned int excluded);
    int lhapi_get_data(HCEInfo* info, int apiId, unsigned long base, int key, unsigned int maxSize,
                       const char* name, Component* unit, unsigned char* data, unsigned int size);
    int lhapi_set_fruhaphap_data(HCEInfo* info, int channel, Component* unit, unsigned char* part,
                                 unsigned int sizeA, unsigned int sizeB, unsigned char* record,
                                 unsigned int recordSize, bool store);

    // GPIO
    int lhapi_gpio_dataRW_IF(HCEInfo* info, int channel, Component* unit, bool input, bool read,
                             unsigned char port, unsigned char bit, unsigned char* data, int apiId);

    // SBC registers
    int lhapi_sbc_intnlRW_IF(HCEInfo* info, int channel, Component* unit, bool read, bool andw, bool orw,
                             unsigned int offset, unsigned char* data, unsigned short size, int apiId);
    int lhapi_sbc_intnlRW(HCEInfo* info, int channel, Component* unit, bool read, bool andw, bool orw,
                          unsigned int offset, unsigned char* data, unsigned short size);
    int lhapi_sbc_intnlRW_org(HCEInfo* info, int channel, bool read, unsigned int offset, unsigned char* data,
                              unsigned short size);
    int lhapi_jtag_sbus_buf_rw(HCEInfo* info, int channel, Component* unit, unsigned int wordAddr,
                               unsigned char* buffer, unsigned int words, bool read, int apiId);
    int lhapi_i2chistory_collect(HCEInfo* info, int channel);
    int lhapi_i2chistory_dump_rls(HCEInfo* info, int channel);
    int lhapi_i2chistory_dump_rls_ifautortnmode(HCEInfo* info, int channel);

    // SBC I/O
    int lhapi_sbc_ioRW_IF(HCEInfo* info, int channel, Component* unit, bool read, unsigned int cmd,
                          unsigned int addr, unsigned char* buffer, unsigned int count, int apiId);
    int lhapi_sbc_ioRW(HCEInfo* info, int channel, Component* unit, bool read, unsigned int cmd,
                       unsigned int addr, unsigned char* buffer, unsigned int count, unsigned int chunks);
    Component* lhapi_controllerOf(int channel);

    // blocks
    int lhapi_set_blkaccess_cmd(HCEInfo* info, int channel, Component* unit, unsigned char cmdLen,
                                unsigned short readLen, unsigned char* cmd, unsigned char* dest,
                                unsigned char swap, bool requeue);
    int lhapi_exec_blkaccess_hwtrans(HCEInfo* info, int channel);
    int lhapi_sbc_io_blkaccess(HCEInfo* info, int channel, unsigned short listLen, unsigned short readLen,
                               unsigned char* list, unsigned char* readArea);
    static void lhapi_blkaccess_init(int channel);

    // I2C
    int lhapi_i2cRW_IF(HCEInfo* info, int channel, Component* unit, bool read, unsigned char dev,
                       unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                       unsigned char mode, unsigned short count, unsigned char swap, int apiId);

private:
    // Holds no data: all state is process-wide (shared by every instance).
    class SCANBufferController {
    public:
        virtual ~SCANBufferController() = default;
    };
    SCANBufferController scanBuffer_;
};

} // namespace sp::hce::hapapi
