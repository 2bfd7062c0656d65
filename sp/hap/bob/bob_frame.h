#pragma once
// Frame of the BoB plug-in, shared by every entry and routine: unit kinds
// and error codes, the automatic-return rule, the one-unit entry prologue,
// diagnostic prints, debug flags, RAS-coded error records, and the I2C
// primitive through which every I2C and PMBus access of the plug-in passes.

#include "hap/bob/bob_hapi.h"
#include "hap/bob/bob_pmbus_format.h"
#include "hapapibase/HAPAPI.h"
#include "hce/HCEInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <vector>

using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

// A router together with its node (beyond the component type range).
constexpr int BOB_KIND_ROUTERNODE = 312;

// HAP error codes recorded by the plug-in.
constexpr unsigned int HAP_ARG_UNIT_CEI = 0x1020000;
constexpr unsigned int HAP_ARG_MODE_CEI = 0x1020001;
constexpr unsigned int HAP_ARG_PARA_CEI = 0x1020002;
constexpr unsigned int HAP_HW_ACCESS_UE = 0x4020000;
constexpr unsigned int HAP_HW_ACCESS_CEI = 0x4020001;
constexpr unsigned int HAP_HW_UNEXP_STATE_UE = 0x4020005;
constexpr unsigned int HAP_HW_SPECIFIC_ERR = 0x4020007;

// Transfer options of the API's I2C operations.
constexpr uint8_t BOB_I2C_PLAIN = 0;
constexpr uint8_t BOB_I2C_BLOCK_PEC = 3;
constexpr uint8_t BOB_I2C_PMBUS = 5;

namespace bob {

sp::hce::hapapi::HAPAPI* api(HCEInfo* info);

// The automatic-return rule: true when the last API call failed and
// automatic return is on (the caller then returns -1 at once).
inline bool autoRtn(HCEInfo* info)
{
    return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1;
}
// An entry's result: -1 by the automatic-return rule, else 0.
inline int entryResult(HCEInfo* info)
{
    return autoRtn(info) ? -1 : 0;
}

// hapi_print with printf formatting.
void print(HCEInfo* info, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Debug-flag word n (0 to 63); 0 when the API offers none.
uint32_t debugWord(HCEInfo* info, unsigned int n);
// Board test mode (debug word 1, mask 0x2): the PSU hardware is absent.
bool boardTestMode(HCEInfo* info);

// hapi_get_target and the automatic-return rule. Returns the count, or -1
// when the call failed under automatic return.
int target(HCEInfo* info, const char* file, int line, const char* kind, std::vector<Component*>& list,
           unsigned int required = 0, unsigned int excluded = 0);
// The one-unit prologue: exactly one unit of `kind`, else "NG",
// HAP_ARG_UNIT_CEI, the list as error units (when pushUnits), -1.
int targetOne(HCEInfo* info, const char* file, int line, const char* kind, std::vector<Component*>& list,
              bool pushUnits = true);
// Mode dispatch: the index of the first of `names` that the HAP's mode
// matches (checkMode, in the given order), -1 when none does. The caller
// answers -1 with argError(HAP_ARG_MODE_CEI, ...).
int modeIndex(HCEInfo* info, const char* mode, std::initializer_list<const char*> names);
// "NG" and an argument error (code), with the list as error units when
// one is given. Returns -1.
int argError(HCEInfo* info, const char* file, int line, unsigned int code, std::vector<Component*>* units);

// Records a RAS-coded hardware error (HAP_HW_SPECIFIC_ERR): positions of
// 6 bytes each (null: zero), 16 extra bytes (null: zero). Returns -1.
int rasError(HCEInfo* info, const char* file, int line, const char* rasCode, const uint8_t* position1,
             const uint8_t* position2, const uint8_t* extra);
// A 6-byte unit position from a 4-byte and a 2-byte value.
void position(uint8_t out[6], uint32_t word, uint16_t half);
// Little-endian store of a 32-bit value.
void putLe32(uint8_t* out, uint32_t v);

// Board controller internal registers (list form: the first unit).
int sbcRead(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t offset,
            uint32_t& value, unsigned int bytes);
int sbcWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t offset,
             uint32_t value, unsigned int bytes);
int wait(HCEInfo* info, const char* file, int line, unsigned int ms);
// Service processor GPIO output byte of line (port, bit), list form.
int gpioOut(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint8_t port, uint8_t bit,
            uint8_t& byte, bool read);
// The chassis controller's SBus buffer.
int sbusBuf(HCEInfo* info, const char* file, int line, Component* unit, uint32_t wordAddress, uint8_t* buffer,
            uint32_t words, bool read);
// The CMU of the HAP's units (a router's through its CMU controller):
// the count, -1 when the call failed under automatic return.
int cmuOfTarget(HCEInfo* info, std::vector<Component*>& cmus);
// One SBC I/O write request to the first unit's board controller.
int sbcIoWrite(HCEInfo* info, const char* file, int line, std::vector<Component*>& units, uint32_t command,
               uint32_t address, uint8_t* buffer, uint32_t length);
// Setup data (PROP_SETUP_INFO) and current hardware data of a unit.
int setupData(HCEInfo* info, const char* file, int line, Component* unit, uint8_t* buffer, uint32_t size);
int currentHardData(HCEInfo* info, const char* file, int line, Component* unit, uint8_t* buffer, uint32_t size);
// One-byte register access of a plain register device (one-byte offset,
// option 0): 0 or the API's failure code.
int regRead(HCEInfo* info, const char* file, int line, Component* unit, uint8_t reg, uint8_t& value);
int regWrite(HCEInfo* info, const char* file, int line, Component* unit, uint8_t reg, uint8_t value);

// Runs an entry's body; an exception (a tree or API failure) never leaves
// the entry: it is printed and recorded as HAP_HW_ACCESS_UE, and the entry
// fails.
int guard(HCEInfo* info, const char* hap, int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*),
          const char* mode, const unsigned int* para, unsigned int* data);

} // namespace bob

#define BOB_AT __FILE__, __LINE__

extern "C" {

// The I2C primitive (every I2C and PMBus access of the plug-in) and its
// wrappers. Result: 0 or the API's failure code.
int bob_i2c_rw(HCEInfo* info, Component* unit, uint32_t offset, uint8_t offsetWidth, uint8_t* buffer, uint8_t count,
               uint8_t option, bool read);
int bob_i2c_read(HCEInfo* info, const char* file, int line, Component* unit, uint32_t offset, uint8_t offsetWidth,
                 uint8_t* buffer, uint8_t count, uint8_t option);
int bob_i2c_write(HCEInfo* info, const char* file, int line, Component* unit, uint32_t offset, uint8_t offsetWidth,
                  uint8_t* buffer, uint8_t count, uint8_t option);

// PMBus (bob_pmbus_rw.cpp).
extern const PMBusCmdRow* g_PMBusCmds[256];
extern uint32_t PMBusCmdListInitialized;
// The device caches of VOUT_MODE, one byte per unit number (0xFF: not
// read yet). Sized for every supply, regulator and switch the chassis
// holds; a unit number beyond them is read each time, never cached.
constexpr int BOB_VOUT_MODE_PSU_UNITS = 18;
constexpr int BOB_VOUT_MODE_POL_UNITS = 40;
constexpr int BOB_VOUT_MODE_PSW_UNITS = 40;
extern uint8_t vout_mode_psu[BOB_VOUT_MODE_PSU_UNITS];
extern uint8_t vout_mode_pol[BOB_VOUT_MODE_POL_UNITS];
extern uint8_t vout_mode_psw[BOB_VOUT_MODE_PSW_UNITS];

int bob_pmbus_tbl_init(HCEInfo* info);
int bob_pmbus_read32(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code, uint32_t* value);
int bob_pmbus_write32(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code, uint32_t* value);
int bob_pmbus_read32_mfrspecific(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code,
                                 uint32_t* value, uint8_t count);
int bob_pmbus_write32_mfrspecific(HCEInfo* info, const char* file, int line, Component* unit, uint8_t code,
                                  uint32_t* value, uint8_t count);
int bob_pmbus_read32_str(HCEInfo* info, const char* file, int line, const char* kind, const unsigned int* para,
                         unsigned int* data);
int bob_pmbus_write32_str(HCEInfo* info, const char* file, int line, const char* kind, const unsigned int* para,
                          unsigned int* data);
int bob_pmbus_read32_mfrspecific_str(HCEInfo* info, const char* file, int line, const char* kind,
                                     const unsigned int* para, unsigned int* data);
int bob_pmbus_write32_mfrspecific_str(HCEInfo* info, const char* file, int line, const char* kind,
                                      const unsigned int* para, unsigned int* data);
int bob_pmbus_read_str(HCEInfo* info, const char* file, int line, const char* kind, const unsigned int* para,
                       unsigned int* data);
int bob_pmbus_read_errorstatus_str(HCEInfo* info, const char* file, int line, const char* kind,
                                   const unsigned int* para, unsigned int* data);
int bob_pmbus_read_const_init(HCEInfo* info, Component* unit);
int bob_vout_mode_convert(HCEInfo* info, const char* file, int line, Component* unit, uint32_t* data);
int bob_linear_data_convert32(HCEInfo* info, const char* file, int line, uint32_t* data);
int bob_linear_data_convert32_s(HCEInfo* info, const char* file, int line, uint32_t* data);
int bob_direct_data_convert32(HCEInfo* info, const char* file, int line, uint32_t* data, double coefficient);

// PSU controller (bob_psuc.cpp).
struct psuc_tbl_t {
    uint8_t offset;
    uint8_t bytes;
};
extern const uint32_t psuc_tbl_len[4];
extern const psuc_tbl_t psuc_bob_tbl[13];
extern const psuc_tbl_t psuc_common_tbl[8];
// The register image exchanged by BOB_R_BOBC_PSUC "READ" and "WRITE".
struct psuc_bob_t {
    uint32_t PresentInt, ACOKInt, PWOKInt, PSONInt, PresentMask, ACOKMask, PWOKMask, PSONMask, CheckEnabe,
        FRUStatus, PSONCntl, PSONAndCntl, PWOKCompareEnable;
};
struct psuc_common_t {
    uint32_t PresentSts, ACOKSts, PWOKSts, PSONSts, PWOKCompare, PWOKFilter, Version, BobId;
};
struct psuc_all_t {
    psuc_bob_t bob[3];
    psuc_common_t common;
};
static_assert(sizeof(psuc_bob_t) == 52, "psuc_bob_t is 13 words");
static_assert(sizeof(psuc_common_t) == 32, "psuc_common_t is 8 words");
static_assert(sizeof(psuc_all_t) == 188, "psuc_all_t is 47 words");
static_assert(offsetof(psuc_all_t, common) == 156, "common follows the three groups");
static_assert(offsetof(psuc_bob_t, CheckEnabe) == 32 && offsetof(psuc_bob_t, FRUStatus) == 36 &&
                  offsetof(psuc_bob_t, PSONAndCntl) == 44 && offsetof(psuc_bob_t, PWOKCompareEnable) == 48,
              "psuc_bob_t field offsets");
static_assert(offsetof(psuc_common_t, PWOKCompare) == 16 && offsetof(psuc_common_t, BobId) == 28,
              "psuc_common_t field offsets");

// 18-bit slot mask from a 4-byte status register and back (bytes 0-2).
uint32_t bob_psuc_slotmask(uint32_t statusReg);
uint32_t bob_psuc_slotmask_to_reg(uint32_t slotMask);
int bob_psuc_access(HCEInfo* info, Component* psuc, uint8_t offset, uint32_t& value, uint8_t bytes, bool read);
int bob_psuc_psonoff(HCEInfo* info, bool on);
int bob_psuc_stbyon(HCEInfo* info);

// Board controller signals (bob_sbc.cpp).
int bob_sbc(HCEInfo* info, const char* kind, const char* mode, unsigned int* data);
int bob_sbc_n_sionoff(HCEInfo* info, bool on);
int bob_sbc_n_ponoff(HCEInfo* info, bool on, bool standby);
int bob_sbc_c_ponoff(HCEInfo* info, bool on, bool standby);
int bob_sbc_n_asonoff(HCEInfo* info, bool on);
int bob_sbc_c_asonoff(HCEInfo* info, bool on);
int bob_sbc_b_asonoff(HCEInfo* info, bool on);
int bob_sbc_epo_sigchk(HCEInfo* info, Component* controller, uint32_t mask);
int bob_sbc_epo_chken(HCEInfo* info, Component* controller, bool enable);

// Unit presence (bob_unit_prsnt.cpp).
int bob_unit_prsnt(HCEInfo* info, const char* kind, const char* mode, const unsigned int* para, unsigned int* data);
int bob_stbyon_cmugiou_prsnt(HCEInfo* info, uint16_t* presence);

// Voltage checks and margins (bob_volchk.cpp). Element types of a check.
constexpr uint8_t BOB_ELEM_PSW = 1;
constexpr uint8_t BOB_ELEM_POL = 2;
double bob_maxmgn_chk(HCEInfo* info, double voutSetting, double voutStd);
int bob_volchk(HCEInfo* info, uint8_t element_type, uint8_t element_no, double std_vol_pmchk, double read_vol, bool on,
               bool high, uint8_t& retry);

// ADC voltage monitors (bob_adc.cpp).
int bob_adc_read_vout(HCEInfo* info, Component* adc, uint8_t ain, double divider, uint32_t& vout);
int bob_adc_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int bob_adc_stbyon(HCEInfo* info);

// PSU, POL and PSW commands (bob_psu_pol_psw.cpp).
int bob_psu_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int bob_psw_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int bob_psw_read_vin(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_psw_read_vout(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_psw_read_iout(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_psw_read_temperature(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_psw_read_oe(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_pol_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int bob_pol_read_vout(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_pol_read_iout(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_pol_read_temperature(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_pol_read_oe(HCEInfo* info, const unsigned int* para, unsigned int* data);
uint32_t bob_mp2965_vout2vid(HCEInfo* info, double volts);
int bob_pol_write_vid_by_vout(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_pol_write_default_vid(HCEInfo* info, const unsigned int* para);

// Regulator power sequences (bob_psu_pol_psw_oe.cpp): the step tables and
// the nominal voltages of the CMU's checks.
struct oe_seq_tbl_cmuc_t {
    uint8_t gpio_no, bank, shift, width, seq, on_group, off_group, volchk_num, element_type;
    uint8_t element_no[2];
    uint8_t retry;
};
struct oe_seq_tbl_router_t {
    uint8_t gpio_no, bank, shift, width, seq, on_group, off_group, sigchk_num;
    uint8_t sigchk_bit[2][2];
    uint8_t volchk_num, element_type;
    uint8_t element_no[2];
    uint8_t retry;
};
static_assert(sizeof(oe_seq_tbl_cmuc_t) == 12, "CMU step rows are 12 bytes");
static_assert(sizeof(oe_seq_tbl_router_t) == 17, "router step rows are 17 bytes");
extern const oe_seq_tbl_cmuc_t oe_seq_tbl_cmuc[7];
extern const oe_seq_tbl_router_t oe_seq_tbl_router[9];
extern const double std_vol_tbl_cmuc[7][2];
int bob_pol_psw_cmuc_oe_onoff(HCEInfo* info, bool on, uint8_t seq);
int bob_pol_psw_router_oe_onoff(HCEInfo* info, bool on, uint8_t seq);

// Regulator programming (bob_psu_pol_psw_pon.cpp).
struct bob_tps544_t {
    int16_t trim;
    int16_t margin;
    double x;
};
// Trim and margin of a TPS544 for voltage v and the chip's coefficient.
bob_tps544_t bob_tps544_trim(double v, double coefficient);
int bob_pol_stbyon(HCEInfo* info);
int bob_pol_mp2965_stbyon(HCEInfo* info, Component* pol, double vout_setting, double vout_std);
int bob_pol_pon(HCEInfo* info, int unitKind, uint8_t seq);
int bob_pol_tps544bc20_pon(HCEInfo* info, Component* pol, double vout_setting, double vout_std, double coefficient,
                           uint16_t ocFaultLimit, uint16_t ocWarnLimit);
int bob_pol_tps544b20_pon(HCEInfo* info, Component* pol, double vout_setting, double vout_std, double coefficient);
int bob_pol_tps544c20_pon(HCEInfo* info, Component* pol, double vout_setting, double vout_std, double coefficient);
int bob_pol_mp5023_pon(HCEInfo* info, Component* psw);
int bob_psw_pon(HCEInfo* info, uint8_t seq);

// Unit reset and power sequences (bob_reset.cpp).
int bob_reset(HCEInfo* info, int kind, const char* mode);

// I2C GPIO expanders (bob_i2cgpio.cpp).
struct bob_soc_ctl_t {
    uint8_t unit, bank, bit, offValue, skipOn;
};
extern uint8_t igpio_data_stbyon_tbl[8][4];
extern const bob_soc_ctl_t igpio_soc_ctl_tbl[6];
int bob_i2cgpio_read_input(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_i2cgpio_read_output(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_i2cgpio_read_all(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_i2cgpio_ponoff(HCEInfo* info, bool on);
int bob_i2cgpio_stbyon(HCEInfo* info);
int bob_i2cgpio_read_oe(HCEInfo* info, uint32_t* result, int unitNo, bool bank, uint8_t shift, uint8_t width);
int bob_i2cgpio_write_oe(HCEInfo* info, Component* expander, bool bank, uint8_t shift, uint8_t width, bool on);
int bob_i2cgpio_soc_onoff(HCEInfo* info, bool on);

// Stand-by switches (bob_bmcgpio.cpp).
struct bob_gpiopt8_t {
    uint8_t port, bit;
};
extern const uint32_t gpionum_tbl_stbysw[2];
extern const bob_gpiopt8_t gpiopt_tbl_stbysw[2][8];
int bob_bmcgpio_bobc_stbysw_read(HCEInfo* info, const unsigned int* mask, unsigned int* value);
int bob_bmcgpio_bobc_stbysw_write(HCEInfo* info, const unsigned int* mask, unsigned int* value);
int bob_bmcgpio_stbyon(HCEInfo* info);
int bob_bmcgpio_stbyoff(HCEInfo* info);

// Thermal sensors (bob_thrm.cpp).
int bob_thrm_read_temperature(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_thrm_read_status(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_thrm_read(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_thrm_write(HCEInfo* info, const unsigned int* para, unsigned int* data);
int bob_thrm_single_cmd(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int bob_thrm_stbyon(HCEInfo* info);

// Fan controllers (bob_fanc.cpp).
struct lut_list_t {
    uint8_t max_altitude;
    uint8_t temp_of_step[8];
    uint8_t tach_of_step[8];
};
static_assert(sizeof(lut_list_t) == 17, "lut_list_t is 17 bytes");
extern lut_list_t lut_list[4];
double bob_fanc_inlet_conpensation(double t);
// Speed in rpm of a tach reading: 0 for a stopped fan (high byte 0xFF) and
// for a count of 0.
uint32_t bob_fanc_tach_rpm(uint8_t high, uint8_t low);
int bob_fanc_read_fanspeed(HCEInfo* info, const unsigned int* sel, unsigned int* out, Component* fanc,
                           unsigned int* errmask, int idx);
int bob_fanc_read_temperature(HCEInfo* info, const unsigned int* sel, unsigned int* out, Component* fanc,
                              unsigned int* errmask, int idx);
int bob_fanc_read(HCEInfo* info, const unsigned int* para, unsigned int* out, Component* unit, unsigned int* errmask,
                  int idx);
int bob_fanc_write(HCEInfo* info, const unsigned int* para, unsigned int* out, Component* unit, unsigned int* errmask,
                   int idx);
int bob_fanc_read_intsts(HCEInfo* info, unsigned int* out, Component* unit);
int bob_fanc_read_intsts_(HCEInfo* info, unsigned int* out, Component* unit);
int bob_fanc_read_inten(HCEInfo* info, unsigned int* out, Component* unit);
int bob_fanc_write_inten(HCEInfo* info, unsigned int* in, Component* unit);
int bob_fanc_max_fanspeed(HCEInfo* info, Component* fanc, unsigned int* errmask, int idx);
int bob_fanc_max_fanspeed_all(HCEInfo* info, unsigned int* errmask);
int bob_fanc_lut_fanspeed(HCEInfo* info, Component* fanc, unsigned int* errmask, int idx);
int bob_fanc_lut_fanspeed_all(HCEInfo* info, unsigned int* errmask);
int bob_fanc_base_setting(HCEInfo* info, Component* fanc, lut_list_t lut, unsigned int* errmask, int idx);
int bob_fanc_base_setting_all(HCEInfo* info, unsigned int* errmask);
int bob_fanc_stbyon(HCEInfo* info);

// LEDs (bob_led.cpp): tables indexed by LED unit type * 5 + LED number.
struct bob_gpiopt_t {
    int32_t port, bit;
};
extern const bob_gpiopt_t gpiopt_tbl_cmuc[5];
extern const int32_t led_gpiotype_tbl_cmuc[5];
extern const uint8_t led_blink_tbl_cmuc[5];
extern const bob_gpiopt_t gpiopt_tbl_bobc[25];
extern const int32_t led_gpiotype_tbl_bobc[25];
extern const uint8_t led_blink_tbl_bobc[25];
extern const int32_t led_maxunit_tbl_bobc[5];
int bob_led_cmuc_read(HCEInfo* info, uint32_t* state, int type, int unit, int led, Component* expander);
int bob_led_cmuc_write(HCEInfo* info, const unsigned int* para, Component* expander);
int bob_led_bobc_read(HCEInfo* info, uint32_t* state, int type, int unit, int led, Component* serviceProcessor,
                      Component* expander);
int bob_led_bobc_write(HCEInfo* info, const unsigned int* para, Component* serviceProcessor, Component* expander);

// FRU ROMs (bob_frurom.cpp).
int bob_frurom(HCEInfo* info, uint8_t offsetWidth, bool blockMode, Component* rom, uint16_t writeWaitMs,
               const char* mode, const unsigned int* para, unsigned int* data);

} // extern "C"

// The HAP entries.
extern "C" {
int BOB_R_BOBC_PSUC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_NODE_SBC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUC_SBC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_SBC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_I_CMUC_UNIT_PRSNT(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_I_BOBC_UNIT_PRSNT(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_ROUTER_GPIO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUC_GPIO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_GPIO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_STBYSW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_JTAGSBUS_SCANIN(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_ROUTER_THRM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_FANC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_I_BOBC_FANC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUC_LED(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_LED(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUC_FRUROM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_FRUROM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_PSU(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_ROUTER_POL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUC_POL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_ROUTER_PSW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUC_PSW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUC_ADC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_ADC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_NODE_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_ROUTER_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUC_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_BOBC_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_ROUTERNODE_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_ROUTERCMUC_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
int BOB_R_CMUCRTRT_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
}
