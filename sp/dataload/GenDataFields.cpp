#include "dataload/GenDataFields.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dataload/HardInfo.h"
#include "dataload/HardInfoUnit.h"

namespace sp::dataload {

namespace {

template <typename T>
FieldDesc fieldOf(const char* name, size_t offset)
{
    using E = std::remove_all_extents_t<T>;
    static_assert(std::is_unsigned<E>::value, "generation fields are unsigned");
    static_assert(sizeof(E) == 1 || sizeof(E) == 2 || sizeof(E) == 4 || sizeof(E) == 8, "width");
    static_assert(std::rank<T>::value <= 2, "at most two indices");
    FieldDesc d{};
    d.name = name;
    d.offset = static_cast<uint32_t>(offset);
    d.width = static_cast<uint8_t>(sizeof(E));
    d.rank = static_cast<uint8_t>(std::rank<T>::value);
    d.dim0 = static_cast<uint16_t>(std::extent<T, 0>::value);
    d.dim1 = static_cast<uint16_t>(std::extent<T, 1>::value);
    d.maxValue = std::numeric_limits<uint64_t>::max();  // wider values keep their low-order bits
    d.secret = false;
    return d;
}

FieldDesc bounded(FieldDesc d, uint64_t max)
{
    d.maxValue = max;
    return d;
}

FieldDesc secret(FieldDesc d)
{
    d.secret = true;
    return d;
}

// decltype of an unparenthesised member access gives the member's declared
// type (with its array extents).
#define GD_FIELD(REC, m) fieldOf<decltype(static_cast<REC*>(nullptr)->gendata.m)>(#m, offsetof(REC, gendata.m))

#define CPU(m) GD_FIELD(current_cpu_hard_info_t, m)
const std::vector<FieldDesc> kCpuFields = {
    CPU(opsr), CPU(opsr_c), CPU(opsr_a), CPU(dbgr), CPU(dbgr_c), CPU(dbgr_a), CPU(cucr_c), CPU(cucr_a),
    CPU(pw_coef), CPU(ckcr), CPU(imr_root), CPU(imr), CPU(imr_c), CPU(imr_a), CPU(aqr), CPU(aqr_c),
    CPU(aqr_a), CPU(quiet), CPU(quiet_c), CPU(quiet_a), CPU(elmtr), CPU(i2c_cfr), CPU(gb_cfr), CPU(pw_cfr),
    CPU(pllsr), bounded(CPU(rc_len), kMaxCaptureArrayBits), CPU(opsr_m), CPU(rcr), CPU(deskew_set),
    CPU(err_ctrl_m), CPU(erasm_m), CPU(power_coef_m), CPU(post_utility), CPU(threshold_pce),
    CPU(threshold_ice), CPU(ptrl_interval), CPU(hbm_phy_parameter), CPU(hbm_tmrs_parameter),
    CPU(hbm_rd_training_parameter), CPU(pll_ctrl_m), CPU(temp_parameter), CPU(dbgr_m),
    CPU(hbm_rescue_setting),
};
#undef CPU

#define IOC(m) GD_FIELD(current_ioc_hard_info_t, m)
const std::vector<FieldDesc> kIocFields = {
    IOC(init_opsr), IOC(his_data_up), IOC(his_data_low), IOC(peu_lane_eq_ctl), IOC(dwc_eq_ctl),
    IOC(dwc_eq_dir_ch), IOC(peu_cfg_link_ctl_sts2), IOC(gen3_eq_local_fs_lf), IOC(gen3_eq_pset_coef_map),
    bounded(IOC(pe_reg_setting_num), kIocPeRegSlots), IOC(pe_reg_setting_addr_up),
    IOC(pe_reg_setting_addr_low), IOC(pe_reg_setting_data_up), IOC(pe_reg_setting_data_low),
    IOC(pe_reg_setting_mask_up), IOC(pe_reg_setting_mask_low),
    bounded(IOC(sm_reg_setting_num), kIocSmRegSlots), IOC(sm_reg_setting_addr), IOC(sm_reg_setting_data),
    bounded(IOC(sd_reg_setting_num), kIocSdRegSlots), IOC(sd_reg_setting_addr), IOC(sd_reg_setting_data),
    bounded(IOC(sd_reg_set_aft_num), kIocSdAftRegSlots), IOC(sd_reg_set_aft_addr), IOC(sd_reg_set_aft_data),
    bounded(IOC(int_reg_setting_num), kIocIntRegSlots), IOC(int_reg_setting_mode),
    IOC(int_reg_setting_sernum), IOC(int_reg_setting_data), IOC(int_reg_setting_exp01),
    IOC(int_reg_setting_exp23), IOC(int_reg_setting_exp45), IOC(int_reg_setting_exp67),
    IOC(int_reg_setting_exp89), IOC(int_reg_setting_expab), IOC(int_reg_setting_expcd),
    IOC(int_reg_setting_expef),
    bounded(IOC(i2c_reg_setting_bef32_num), kIocI2cRegSlots), IOC(i2c_reg_setting_bef32_addr),
    IOC(i2c_reg_setting_bef32_data),
    bounded(IOC(i2c_reg_setting_bef64_num), kIocI2cRegSlots), IOC(i2c_reg_setting_bef64_addr),
    IOC(i2c_reg_setting_bef64_data),
    bounded(IOC(i2c_reg_setting_aft32_num), kIocI2cRegSlots), IOC(i2c_reg_setting_aft32_addr),
    IOC(i2c_reg_setting_aft32_data),
    bounded(IOC(i2c_reg_setting_aft64_num), kIocI2cRegSlots), IOC(i2c_reg_setting_aft64_addr),
    IOC(i2c_reg_setting_aft64_data),
    IOC(exp_width),
};
#undef IOC

#define RNR(m) GD_FIELD(current_rnr_hard_info_t, m)
const std::vector<FieldDesc> kRnrFields = {
    RNR(pll_control), RNR(pll_setup), RNR(pm_cfg), RNR(erpasm), RNR(erasm_rnr), RNR(erasm_tl),
    RNR(erasq_rnr), RNR(erasq_tl), RNR(sy_opsr), RNR(xb_opsr), RNR(td_opsr), RNR(tx_eq_ctrl),
};
#undef RNR

#define RNI(m) GD_FIELD(current_rni_hard_info_t, m)
const std::vector<FieldDesc> kRniFields = {RNI(erasm_rni), RNI(erasq_rni), RNI(tc_opsr)};
#undef RNI

#define CMU(m) GD_FIELD(current_cmu_hard_info_t, m)
#define CMU_PORT_TAIL(p)                                                                                   \
    CMU(pciesw_##p##_tx_preset_override_enable), CMU(pciesw_##p##_tx_preset_override_preshoot),            \
        CMU(pciesw_##p##_tx_preset_override_main), CMU(pciesw_##p##_tx_preset_override_deemphasis),        \
        CMU(pciesw_##p##_tx_preset_override_gen3fsval), CMU(pciesw_##p##_tx_mrgn_override),                \
        CMU(pciesw_##p##_tx_mrgn), CMU(pciesw_##p##_tx_swing), CMU(pciesw_##p##_rx_eval_period),           \
        CMU(pciesw_##p##_rx_eval_threshold), CMU(pciesw_##p##_rate3_rx_auto_cal_disable),                  \
        CMU(pciesw_##p##_rate3_att_start), CMU(pciesw_##p##_rate3_bst_start),                              \
        CMU(pciesw_##p##_rate3_rx_auto_cal_initial_att_en), CMU(pciesw_##p##_rate3_rx_auto_cal_initial_bst_en), \
        CMU(pciesw_##p##_rate3_rx_auto_cal_beftxeq_att_en), CMU(pciesw_##p##_rate3_rx_auto_cal_beftxeq_bst_en), \
        CMU(pciesw_##p##_rate3_rx_auto_cal_afttxeq_att_en), CMU(pciesw_##p##_rate3_rx_auto_cal_afttxeq_bst_en)
#define CMU_PORT(p) CMU(pciesw_##p##_selectable_deemphasis), CMU(pciesw_##p##_lane_eq_control), CMU_PORT_TAIL(p)
const std::vector<FieldDesc> kCmuFields = {
    CMU(pciesw_p3_selectable_deemphasis), CMU(pciesw_rx_eq_level), CMU(pciesw_signal_detect_level),
    CMU(pciesw_ups_hot_reset_control), CMU(pciesw_p0_link_control_2_tx_margin), CMU(pciesw_t_reserved),
    CMU(pciesw_18_mrgn_overwrite_enable), CMU(pciesw_18_mrgn), CMU(pciesw_33_mrgn_overwrite_enable),
    CMU(pciesw_33_mrgn),
    CMU_PORT_TAIL(p0), CMU_PORT(p8), CMU_PORT(p9), CMU_PORT(p10), CMU_PORT(p16),
};
#undef CMU_PORT
#undef CMU_PORT_TAIL
#undef CMU

#define GIOU(m) GD_FIELD(current_giou_hard_info_t, m)
const std::vector<FieldDesc> kGiouFields = {
    GIOU(pciesw_18_mrgn_overwrite_enable), GIOU(pciesw_18_mrgn), GIOU(pciesw_33_mrgn_overwrite_enable),
    GIOU(pciesw_33_mrgn), GIOU(pciesw_p0_tx_mrgn_override), GIOU(pciesw_p0_tx_mrgn), GIOU(pciesw_p0_tx_swing),
    GIOU(pciesw_p0_rx_eval_period), GIOU(pciesw_p0_rx_eval_threshold),
    GIOU(pciesw_p0_rate3_rx_auto_cal_disable), GIOU(pciesw_p0_rate3_att_start), GIOU(pciesw_p0_rate3_bst_start),
    GIOU(pciesw_p0_rate3_rx_auto_cal_initial_att_en), GIOU(pciesw_p0_rate3_rx_auto_cal_initial_bst_en),
    GIOU(pciesw_p0_rate3_rx_auto_cal_beftxeq_att_en), GIOU(pciesw_p0_rate3_rx_auto_cal_beftxeq_bst_en),
    GIOU(pciesw_p0_rate3_rx_auto_cal_afttxeq_att_en), GIOU(pciesw_p0_rate3_rx_auto_cal_afttxeq_bst_en),
    GIOU(pciesw_p8_selectable_deemphasis), GIOU(pciesw_p8_lane_eq_control),
    GIOU(pciesw_p8_tx_preset_override_enable), GIOU(pciesw_p8_tx_preset_override_preshoot),
    GIOU(pciesw_p8_tx_preset_override_main), GIOU(pciesw_p8_tx_preset_override_deemphasis),
    GIOU(pciesw_p8_tx_preset_override_gen3fsval), GIOU(pciesw_p8_tx_mrgn_override), GIOU(pciesw_p8_tx_mrgn),
    GIOU(pciesw_p8_tx_swing), GIOU(pciesw_p8_rx_eval_period), GIOU(pciesw_p8_rx_eval_threshold),
    GIOU(pciesw_p8_rate3_rx_auto_cal_disable), GIOU(pciesw_p8_rate3_att_start), GIOU(pciesw_p8_rate3_bst_start),
    GIOU(pciesw_p8_rate3_rx_auto_cal_initial_att_en), GIOU(pciesw_p8_rate3_rx_auto_cal_initial_bst_en),
    GIOU(pciesw_p8_rate3_rx_auto_cal_beftxeq_att_en), GIOU(pciesw_p8_rate3_rx_auto_cal_beftxeq_bst_en),
    GIOU(pciesw_p8_rate3_rx_auto_cal_afttxeq_att_en), GIOU(pciesw_p8_rate3_rx_auto_cal_afttxeq_bst_en),
    GIOU(pciesw_ups_hot_reset_control),
};
#undef GIOU

#define AOC(m) GD_FIELD(current_aoc_hard_info_t, m)
const std::vector<FieldDesc> kAocFields = {
    AOC(chk_genid), secret(AOC(password)), AOC(bitrate), AOC(input_eq), AOC(output_emp), AOC(output_amp),
    AOC(rssi_threshold),
};
#undef AOC

#define BIOU(m) GD_FIELD(current_biou_hard_info_t, m)
const std::vector<FieldDesc> kBiouFields = {
    BIOU(watchTime), BIOU(sbc_bobc_erasm_para), BIOU(sbc_bobc_erasm_data), BIOU(sbc_cmuc_erasm_para),
    BIOU(sbc_cmuc_erasm_close_para), BIOU(sbc_cmuc_erasm_data), BIOU(sbc_cmuc_erasm_close_data),
    BIOU(sbc_node_erasm_para), BIOU(sbc_node_erasm_close_para), BIOU(sbc_node_erasm_data),
    BIOU(sbc_node_erasm_close_data), BIOU(sbc_node_sbch_erasm_open_para), BIOU(sbc_node_sbch_erasm_open_data),
    BIOU(sbc_node_sbch_erasm_close_para), BIOU(sbc_node_sbch_erasm_close_data), BIOU(sbc_bobc_asgm_data),
    BIOU(sbc_cmuc_asgm_data), BIOU(sbc_cmuc_asgm_close_data), BIOU(sbc_node_asgm_data),
    BIOU(sbc_node_asgm_close_data), BIOU(sbc_node_sbch_asgm_open_data), BIOU(sbc_node_sbch_asgm_close_data),
    BIOU(sbc_sbcc_emg_mask), BIOU(sbc_sbcc_pwc_timer), BIOU(sbc_sbcc_dbg_cntl), BIOU(sbc_sbcc_emg_cntl),
    BIOU(sbc_t_reserved),
};
#undef BIOU
#undef GD_FIELD

const std::vector<UnitKindDesc> kKinds = {
    {UnitKind::CMU, kCompoCmu, "setCMUHardInfo", "CMU", "/sp/gendata/CMU/cmu.gendata", "cmu",
     sizeof(current_cmu_hard_info_t), -1, offsetof(cmu_info_t, gen_id), offsetof(cmu_info_t, gen_version), true,
     &kCmuFields},
    {UnitKind::CPU, kCompoCpu, "setCPUHardInfo", "CPU", "/sp/gendata/CPU/cpu.gendata", "cpu",
     sizeof(current_cpu_hard_info_t), offsetof(soc_info_t, cpu_type), offsetof(soc_info_t, cpu_gen_id),
     offsetof(soc_info_t, cpu_gen_version), false, &kCpuFields},
    {UnitKind::IOC, kCompoIoc, "setIOCHardInfo", "IOC", "/sp/gendata/IOC/ioc.gendata", "ioc",
     sizeof(current_ioc_hard_info_t), offsetof(soc_info_t, cpu_type), offsetof(soc_info_t, ioc_gen_id),
     offsetof(soc_info_t, ioc_gen_version), false, &kIocFields},
    {UnitKind::RNR, kCompoRnr, "setRNRHardInfo", "RNR", "/sp/gendata/RNR/rnr.gendata", "rnr",
     sizeof(current_rnr_hard_info_t), offsetof(soc_info_t, cpu_type), offsetof(soc_info_t, rnr_gen_id),
     offsetof(soc_info_t, rnr_gen_version), false, &kRnrFields},
    {UnitKind::RNI, kCompoRni, "setRNIHardInfo", "RNI", "/sp/gendata/RNI/rni.gendata", "rni",
     sizeof(current_rni_hard_info_t), offsetof(soc_info_t, cpu_type), offsetof(soc_info_t, rni_gen_id),
     offsetof(soc_info_t, rni_gen_version), false, &kRniFields},
    {UnitKind::AOC, kCompoAoc, "setAOCHardInfo", "AOC", "/sp/gendata/AOC/aoc.gendata", "aoc",
     sizeof(current_aoc_hard_info_t), offsetof(aoc_info_t, aoc_type), offsetof(aoc_info_t, aoc_gen_id),
     offsetof(aoc_info_t, gen_version), true, &kAocFields},
    {UnitKind::BIOU, kCompoBiou, "setBIOUHardInfo", "BIOU", "/sp/gendata/BIOU/biou.gendata", "biou",
     sizeof(current_biou_hard_info_t), -1, offsetof(biou_info_t, gen_id), offsetof(biou_info_t, gen_version),
     true, &kBiouFields},
    {UnitKind::GIOU, kCompoGiou, "setGIOUHardInfo", "GIOU", "/sp/gendata/GIOU/giou.gendata", "giou",
     sizeof(current_giou_hard_info_t), -1, offsetof(giou_info_t, gen_id), offsetof(giou_info_t, gen_version),
     true, &kGiouFields},
};

} // namespace

const UnitKindDesc& unitKindDesc(UnitKind kind)
{
    return kKinds[static_cast<size_t>(kind)];
}

const std::vector<UnitKind>& allUnitKinds()
{
    static const std::vector<UnitKind> kinds = {UnitKind::CMU, UnitKind::CPU, UnitKind::IOC, UnitKind::RNR,
                                                UnitKind::RNI, UnitKind::AOC, UnitKind::BIOU, UnitKind::GIOU};
    return kinds;
}

bool unitKindOfType(int componentType, UnitKind& kind)
{
    for (const auto& d : kKinds) {
        if (d.componentType == componentType) {
            kind = d.kind;
            return true;
        }
    }
    return false;
}

std::string describeRecord(UnitKind kind, const void* record, size_t size)
{
    const UnitKindDesc& d = unitKindDesc(kind);
    const auto* bytes = static_cast<const uint8_t*>(record);
    std::string out;
    char line[192];
    auto u16 = [&](uint32_t off) {
        uint16_t v = 0;
        if (off + 2 <= size)
            std::memcpy(&v, bytes + off, 2);
        return v;
    };
    std::snprintf(line, sizeof line, "%s gen_id=0x%04x gen_version=0x%04x\n", d.name, u16(d.genIdOffset),
                  u16(d.versionOffset));
    out += line;
    for (const FieldDesc& f : *d.fields) {
        for (unsigned e = 0; e < f.elements(); ++e) {
            uint32_t off = f.offset + e * f.width;
            if (off + f.width > size)
                break;
            uint64_t v = 0;
            std::memcpy(&v, bytes + off, f.width);  // little-endian host
            char index[24] = "";
            if (f.rank == 1)
                std::snprintf(index, sizeof index, "[%u]", e);
            else if (f.rank == 2)
                std::snprintf(index, sizeof index, "[%u][%u]", e / f.dim1, e % f.dim1);
            if (f.secret)
                std::snprintf(line, sizeof line, "%s%s = ********\n", f.name, index);
            else
                std::snprintf(line, sizeof line, "%s%s = 0x%0*" PRIx64 "\n", f.name, index, f.width * 2, v);
            out += line;
        }
    }
    return out;
}

} // namespace sp::dataload
