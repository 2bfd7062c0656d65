/*
 * Holds the two tables that tie the names used in text to the numbers of the model's enums.
 * Readers stop at the null name, so that entry must stay last.
 */
#include "modelsysobj/ModelTypes.h"

namespace sp::model {

// TYPE(CPU) becomes {"CPU", COMPO_CPU}, which pairs the bare name with 260.
#define TYPE(n) {#n, COMPO_##n}
const NamedValue kComponentTypes[] = {
    TYPE(SYSTEM),  TYPE(CMU),     TYPE(FRUROM),   TYPE(CPU),      TYPE(CORE),     TYPE(MAC),     TYPE(MEM),
    TYPE(IOC),     TYPE(RNI),     TYPE(RNR),      TYPE(SBCC),     TYPE(THRM),     TYPE(ADC),     TYPE(GPIO),
    TYPE(POL),     TYPE(PSW),     TYPE(PCIESW),   TYPE(GBE),      TYPE(SSD),      TYPE(PCIECARD), TYPE(IOCABLE),
    TYPE(AOC),     TYPE(BIOU),    TYPE(BMCFW),    TYPE(BMC),      TYPE(RTC),      TYPE(SBC_N),   TYPE(SBC_C),
    TYPE(SBC_B),   TYPE(SBCRAM_N), TYPE(SBCRAM_B), TYPE(BMCRAM),  TYPE(FWEMMC),   TYPE(FWFMEM),  TYPE(FANC),
    TYPE(PSUC),    TYPE(IORC),    TYPE(SYSFMEM),  TYPE(PSU),      TYPE(FANU),     TYPE(FAN),     TYPE(ROUTER),
    TYPE(NODE),    TYPE(CMUC),    TYPE(BOBC),     TYPE(GIOU),     {nullptr, 0},
};
#undef TYPE

// The name keeps its prefix here: KEY(PROP_FRU_INFO) pairs "PROP_FRU_INFO" with 261.
#define KEY(n) {#n, n}
const NamedValue kPropertyKeys[] = {
    KEY(PROP_SETUP_ID_INFO), KEY(PROP_SETUP_INFO),    KEY(PROP_SETUP_ZUMRA_INFO), KEY(PROP_SETUP_ZCM_INFO),
    KEY(PROP_FRU_INFO),      KEY(PROP_CURRENT_COMMON_INFO), KEY(PROP_CURRENT_INFO), KEY(PROP_CURRENT_HARD_INFO),
    KEY(PROP_CURRENT_HAP_INFO), {nullptr, 0},
};
#undef KEY

} // namespace sp::model
