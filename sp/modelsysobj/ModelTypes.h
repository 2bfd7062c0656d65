#pragma once
// Component types and property keys of this chassis model. The values are
// fixed by the model: tree paths, stored node tables and property records
// of every process use them.

enum MODEL_DEPENDENT_COMPONENT_TYPE {
    COMPO_MODEL_DEPENDENT_START = 256,
    COMPO_SYSTEM = 257,
    COMPO_CMU = 258,
    COMPO_FRUROM = 259,
    COMPO_CPU = 260,
    COMPO_CORE = 261,
    COMPO_MAC = 262,
    COMPO_MEM = 263,
    COMPO_IOC = 264,
    COMPO_RNI = 265,
    COMPO_RNR = 266,
    COMPO_SBCC = 267,
    COMPO_THRM = 268,
    COMPO_ADC = 269,
    COMPO_GPIO = 270,
    COMPO_POL = 271,
    COMPO_PSW = 272,
    COMPO_PCIESW = 273,
    COMPO_GBE = 274,
    COMPO_SSD = 275,
    COMPO_PCIECARD = 276,
    COMPO_IOCABLE = 277,
    COMPO_AOC = 278,
    COMPO_BIOU = 279,
    COMPO_BMCFW = 280,
    COMPO_BMC = 281,
    COMPO_RTC = 282,
    COMPO_SBC_N = 283,
    COMPO_SBC_C = 284,
    COMPO_SBC_B = 285,
    COMPO_SBCRAM_N = 286,
    COMPO_SBCRAM_B = 287,
    COMPO_BMCRAM = 288,
    COMPO_FWEMMC = 289,
    COMPO_FWFMEM = 290,
    COMPO_FANC = 293,
    COMPO_PSUC = 294,
    COMPO_IORC = 295,
    COMPO_SYSFMEM = 296,
    COMPO_PSU = 297,
    COMPO_FANU = 298,
    COMPO_FAN = 299,
    COMPO_ROUTER = 300,
    COMPO_NODE = 301,
    COMPO_CMUC = 302,
    COMPO_BOBC = 303,
    COMPO_GIOU = 310,
    COMPO_MODEL_DEPENDENT_END = 311,
};

enum MODEL_DEPENDENT_PROPERTY_KEY {
    PROP_SETUP_ID_INFO = 257,
    PROP_SETUP_INFO = 258,
    PROP_SETUP_ZUMRA_INFO = 259,
    PROP_SETUP_ZCM_INFO = 260,
    PROP_FRU_INFO = 261,
    PROP_CURRENT_COMMON_INFO = 262,
    PROP_CURRENT_INFO = 263,
    PROP_CURRENT_HARD_INFO = 264,
    PROP_CURRENT_HAP_INFO = 265,
};

#ifdef __cplusplus
namespace sp::model {

struct NamedValue {
    const char* name;
    int value;
};

// Type names as they stand in tree paths ("SYSTEM", "NODE", "SBC_N", ...),
// and property key names as they stand in the component specification
// ("PROP_SETUP_INFO", ...). Each table ends with {nullptr, 0}.
extern const NamedValue kComponentTypes[];
extern const NamedValue kPropertyKeys[];

} // namespace sp::model
#endif
