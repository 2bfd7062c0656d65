// Unit reset and power sequences: one step of a power sequence of a node,
// a router, a CMU controller, the chassis board or a router with its node,
// by mode.

#include "hap/bob/bob_frame.h"

#include <functional>

namespace {

using namespace bob;

const char* const kModes[] = {"PON",          "POFF",     "POFF_NOVOUTCHK", "PON_AFTER_ROUTER", "POFF_BEFORE_ROUTER",
                              "PON_BEFORE_CMUC", "POFF_AFTER_CMUC", "SION", "SIOFF", "SIGDRV_ON",
                              "SIGDRV_OFF",   "SOC_ON",   "SOC_OFF",        "STBYON",           "STBYOFF"};
enum Mode {
    PON, POFF, POFF_NOVOUTCHK, PON_AFTER_ROUTER, POFF_BEFORE_ROUTER, PON_BEFORE_CMUC, POFF_AFTER_CMUC, SION, SIOFF,
    SIGDRV_ON, SIGDRV_OFF, SOC_ON, SOC_OFF, STBYON, STBYOFF, NONE
};

// Steps inside an I2C block: queued and carried out as one transfer.
template <class F>
int block(HCEInfo* info, F steps)
{
    HwPort* p = hwPort(info);
    if (!p) {
        api(info)->setHAPErr_s(info, BOB_AT, HAP_HW_ACCESS_UE);
        info->setAPIRtnValue(-1);
        return -1;
    }
    p->hwBlockStart(info, BOB_AT);
    if (autoRtn(info))
        return -1;
    if (steps() < 0 && autoRtn(info))
        return -1;
    p->hwBlockEnd(info, BOB_AT);
    return autoRtn(info) ? -1 : 0;
}

// Runs the steps in order; the automatic-return rule after each. 1: the
// kind has no steps for the mode.
template <class... F>
int steps(HCEInfo* info, F... fs)
{
    for (auto f : {std::function<int()>(fs)...}) {
        f();
        if (autoRtn(info))
            return -1;
    }
    return 0;
}

int dispatch(HCEInfo* info, int kind, Mode m)
{
    const bool node = kind == COMPO_NODE, router = kind == COMPO_ROUTER, cmuc = kind == COMPO_CMUC,
               bobc = kind == COMPO_BOBC, routerNode = kind == BOB_KIND_ROUTERNODE;
    switch (m) {
    case PON:
        if (node)
            return 0;
        if (router)
            return steps(info, [&] { return block(info, [&] { return bob_pol_pon(info, COMPO_ROUTER, 0); }); },
                         [&] { return bob_pol_psw_router_oe_onoff(info, true, 0); });
        if (cmuc)
            return steps(info, [&] { return block(info, [&] { return bob_pol_pon(info, COMPO_CMUC, 0); }); },
                         [&] { return bob_pol_psw_cmuc_oe_onoff(info, true, 0); });
        if (bobc)
            return steps(info, [&] { return bob_psuc_psonoff(info, true); },
                         [&] { return bob_i2cgpio_ponoff(info, true); }, [&] { return bob_sbc_b_asonoff(info, true); });
        break;
    case POFF:
        if (node)
            return 0;
        if (router)
            return steps(info, [&] { return bob_pol_psw_router_oe_onoff(info, false, 0); });
        if (cmuc)
            return steps(info, [&] { return bob_pol_psw_cmuc_oe_onoff(info, false, 0); });
        if (bobc)
            return steps(info, [&] { return bob_i2cgpio_ponoff(info, false); },
                         [&] { return bob_psuc_psonoff(info, false); });
        break;
    case POFF_NOVOUTCHK:
        print(info, BOB_AT, "POFF_NOVOUTCHK NOP");
        return 0;
    case PON_AFTER_ROUTER:
        if (cmuc)
            return steps(info, [&] { return bob_pol_psw_cmuc_oe_onoff(info, true, 3); },
                         [&] { return bob_sbc_c_asonoff(info, true); }, [&] { return bob_sbc_c_ponoff(info, true, true); });
        break;
    case POFF_BEFORE_ROUTER:
        if (cmuc)
            return steps(info, [&] { return bob_sbc_c_ponoff(info, false, true); },
                         [&] { return bob_sbc_c_asonoff(info, false); },
                         [&] { return bob_pol_psw_cmuc_oe_onoff(info, false, 3); });
        break;
    case PON_BEFORE_CMUC:
        if (router)
            return steps(info, [&] { return block(info, [&] { return bob_psw_pon(info, 2); }); },
                         [&] { return bob_pol_psw_router_oe_onoff(info, true, 2); });
        break;
    case POFF_AFTER_CMUC:
        if (router)
            return steps(info, [&] { return bob_pol_psw_router_oe_onoff(info, false, 2); });
        break;
    case SION:
    case SIOFF:
        if (node)
            return steps(info, [&] { return bob_sbc_n_sionoff(info, m == SION); });
        break;
    case SIGDRV_ON:
    case SIGDRV_OFF:
        if (node)
            return steps(info, [&] { return bob_sbc_n_ponoff(info, m == SIGDRV_ON, true); });
        break;
    case SOC_ON:
    case SOC_OFF:
        if (router)
            return steps(info, [&] { return bob_i2cgpio_soc_onoff(info, m == SOC_ON); });
        break;
    case STBYON:
        if (routerNode)
            return steps(info, [&] {
                return block(info, [&] {
                    return steps(info, [&] { return bob_sbc_n_ponoff(info, false, true); },
                                 [&] { return bob_i2cgpio_stbyon(info); }, [&] { return bob_thrm_stbyon(info); },
                                 [&] { return bob_pol_stbyon(info); }, [&] { return bob_adc_stbyon(info); });
                });
            });
        if (cmuc)
            return steps(info, [&] {
                return block(info, [&] {
                    return steps(info, [&] { return bob_sbc_c_ponoff(info, false, true); },
                                 [&] { return bob_i2cgpio_stbyon(info); }, [&] { return bob_adc_stbyon(info); });
                });
            });
        if (bobc)
            return steps(info, [&] { return bob_i2cgpio_stbyon(info); }, [&] { return bob_adc_stbyon(info); },
                         [&] { return bob_psuc_stbyon(info); }, [&] { return bob_sbc_b_asonoff(info, true); },
                         [&] { return bob_fanc_stbyon(info); });
        break;
    case STBYOFF:
        if (routerNode)
            return steps(info, [&] { return bob_sbc_n_ponoff(info, false, false); });
        if (cmuc)
            return steps(info, [&] { return bob_sbc_c_ponoff(info, false, false); });
        if (bobc)
            return steps(info, [&] { return bob_bmcgpio_stbyoff(info); });
        break;
    case NONE:
        break;
    }
    // No steps for this kind and mode.
    api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_MODE_CEI);
    return -1;
}

} // namespace

int bob_reset(HCEInfo* info, int kind, const char* mode)
{
    print(info, BOB_AT, "bob_reset unit_type_hapname=%d MODE=%s", kind, mode ? mode : "");
    Mode m = NONE;
    for (size_t i = 0; i < sizeof kModes / sizeof kModes[0]; ++i) {
        if (api(info)->checkMode(info, mode, kModes[i])) {
            m = static_cast<Mode>(i);
            break;
        }
    }
    if (dispatch(info, kind, m) < 0 && !autoRtn(info))
        return -1;
    return entryResult(info);
}
