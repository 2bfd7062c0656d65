// BOB_R_BOBC_PSU, BOB_R_ROUTER_POL, BOB_R_CMUC_POL, BOB_R_ROUTER_PSW,
// BOB_R_CMUC_PSW, BOB_R_CMUC_ADC, BOB_R_BOBC_ADC: one command on the power
// supplies, regulators, power switches or ADCs of a unit.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

using Routine = int (*)(HCEInfo*, const char*, const unsigned int*, unsigned int*);

// Shared path of the seven entries below: it checks that the call has exactly one unit of the
// given kind, then runs the routine that the entry was built with. The routine receives neither
// the kind nor the unit found, only the caller's own arguments. Its result is dropped, and
// entryResult supplies the return value.
int command(HCEInfo* info, const char* kind, Routine routine, const char* mode, const unsigned int* para,
            unsigned int* data)
{
    std::vector<Component*> list;
    if (targetOne(info, BOB_AT, kind, list) < 0)
        return -1;
    routine(info, mode, para, data);
    return entryResult(info);
}

} // namespace

// Defines one exported entry. #NAME turns the entry's name into the string for guard, so the two
// cannot differ. The lambda needs no captures, because KIND and ROUTINE are pasted into it as
// text.
#define BOB_COMMAND_ENTRY(NAME, KIND, ROUTINE)                                                                        \
    extern "C" int NAME(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)                \
    {                                                                                                                 \
        return bob::guard(                                                                                            \
            info, #NAME,                                                                                              \
            [](HCEInfo* i, const char* m, const unsigned int* p, unsigned int* d) {                                   \
                return command(i, KIND, ROUTINE, m, p, d);                                                            \
            },                                                                                                        \
            mode, para, data);                                                                                        \
    }

// Each line ties an entry to its unit kind and routine; the regulator, switch and ADC routines
// each serve two kinds.
BOB_COMMAND_ENTRY(BOB_R_BOBC_PSU, "BOBC", bob_psu_single_cmd)
BOB_COMMAND_ENTRY(BOB_R_ROUTER_POL, "ROUTER", bob_pol_single_cmd)
BOB_COMMAND_ENTRY(BOB_R_CMUC_POL, "CMUC", bob_pol_single_cmd)
BOB_COMMAND_ENTRY(BOB_R_ROUTER_PSW, "ROUTER", bob_psw_single_cmd)
BOB_COMMAND_ENTRY(BOB_R_CMUC_PSW, "CMUC", bob_psw_single_cmd)
BOB_COMMAND_ENTRY(BOB_R_CMUC_ADC, "CMUC", bob_adc_single_cmd)
BOB_COMMAND_ENTRY(BOB_R_BOBC_ADC, "BOBC", bob_adc_single_cmd)
