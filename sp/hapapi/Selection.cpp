// Unit selection: the units of a kind below or above the HAP's units or
// given parents, filtered by status bits; bitmaps and traces of unit lists.

#include "hapapi/HAPAPIImpl.h"

#include "hapapi/Internal.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/NameResolver.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace sp::hce::hapapi {

using namespace detail;

// Resolves a kind name to units and turns unit lists into bitmaps and traces. The public selectors
// log the kind, settle on a parent list (the HAP's own units for the target calls, the caller's
// list otherwise) and hand over to lhapi_get_units with an api code that picks the search mode.
// That method validates, collects candidates for each parent, removes duplicates, orders them by
// unit number and passes each one to lhapi_push_unit, which applies the status filter. Selectors
// return the number of units in out, or the result of an error setter or -1 on failure.
int HAPAPIImpl::hapi_get_target(HCEInfo* info, const char*, int, const char* kind, UnitList& out,
                                unsigned int required, unsigned int excluded)
{
    int ch = get_sbc_ch_value(info);
    if (kind == nullptr)
        lg().info(ch, 0xe002, 0ul, 0ul, 0ul, 0ul);
    else if (*kind == '\0')
        lg().info(ch, 0xe001, 0ul, 0ul, 0ul, 0ul);
    else
        lg().info(ch, 0xe000, kind);
    UnitList parents;
    if (info)
        info->getHAPUnitList(parents);
    return lhapi_get_units(info, ch, GET_TARGET, kind, parents, out, required, excluded);
}

int HAPAPIImpl::hapi_get_units(HCEInfo* info, const char*, int, const char* kind, UnitList& parents, UnitList& out,
                               unsigned int required, unsigned int excluded)
{
    int ch = get_sbc_ch_value(info);
    // A null kind is only logged here; lhapi_get_units is what rejects it.
    if (kind == nullptr)
        lg().info(ch, 0xf002, 0ul, 0ul, 0ul, 0ul);
    else if (*kind == '\0')
        lg().info(ch, 0xf001, 0ul, 0ul, 0ul, 0ul);
    else
        lg().info(ch, 0xf000, kind);
    return lhapi_get_units(info, ch, GET_UNITS, kind, parents, out, required, excluded);
}

int HAPAPIImpl::hapi_get_units(HCEInfo* info, const char* file, int line, const char* kind, Component* parent,
                               UnitList& out, unsigned int required, unsigned int excluded)
{
    // A null parent still makes a list of one element, so it reaches lhapi_check_unit rather than
    // passing for an empty list.
    UnitList parents{parent};
    return hapi_get_units(info, file, line, kind, parents, out, required, excluded);
}

int HAPAPIImpl::hapi_get_target_rcsv(HCEInfo* info, const char*, int, const char* kind, UnitList& out,
                                     unsigned int required, unsigned int excluded)
{
    int ch = get_sbc_ch_value(info);
    if (kind)
        lg().info(ch, 0x10000, kind);
    UnitList parents;
    if (info)
        info->getHAPUnitList(parents);
    return lhapi_get_units(info, ch, GET_TARGET_RCSV, kind, parents, out, required, excluded);
}

int HAPAPIImpl::hapi_get_units_rcsv(HCEInfo* info, const char*, int, const char* kind, UnitList& parents,
                                    UnitList& out)
{
    int ch = get_sbc_ch_value(info);
    if (kind)
        lg().info(ch, 0x11000, kind);
    return lhapi_get_units(info, ch, GET_UNITS_RCSV, kind, parents, out, 0, 0);
}

int HAPAPIImpl::hapi_get_units_rcsv(HCEInfo* info, const char* file, int line, const char* kind, Component* parent,
                                    UnitList& out)
{
    UnitList parents{parent};
    return hapi_get_units_rcsv(info, file, line, kind, parents, out);
}

// Shared core of the selectors. The api code decides two things: whether an empty kind may stand
// for the parents themselves (target calls), and how far the search goes (rcsv calls).
int HAPAPIImpl::lhapi_get_units(HCEInfo* info, int ch, int api, const char* kind, UnitList& parents, UnitList& out,
                                unsigned int required, unsigned int excluded)
{
    countApi(api);
    if (info)
        info->setAPIRtnValue(0);
    // Must not be the same list as parents: clearing out comes before parents is read.
    out.clear();
    // The unit that errors are reported against; null when there are no parents.
    Component* first = parents.empty() ? nullptr : parents[0];
    if (kind == nullptr) {
        lg().error(ch, 0x24000, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_unit_cei(info, first, chByte(ch));
    }
    bool target = api == GET_TARGET || api == GET_TARGET_RCSV;
    bool rcsv = api == GET_TARGET_RCSV || api == GET_UNITS_RCSV;
    // Shortcut for a target call without kind or filter: the HAP's units come back in their given
    // order, with no unit check, duplicate removal or sorting.
    if (target && *kind == '\0' && required == 0 && excluded == 0) {
        out = parents;
        lg().info(ch, 0x24001, out.size(), 0ul, 0ul, 0ul);
        return static_cast<int>(out.size());
    }
    // A bit that is both required and excluded could never match. With required 0x6 and excluded
    // 0x4 the overlap is 0x4, so the call fails instead of returning an empty list.
    if (required & excluded) {
        lg().error(ch, 0x24003, required, excluded, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, first, chByte(ch));
    }
    if (lhapi_check_unit(info, ch, api, parents) != 0)
        return -1;
    try {
        sp::sysobj::NameResolver* r = Component::getNameResolver();
        if (r == nullptr) {
            lg().error(ch, 0x24004, 0ul, 0ul, 0ul, 0ul);
            return lhapi_set_error_rsc_db_ue(info, first, chByte(ch));
        }
        // Gets here only with a filter set, as the shortcut above took the other case. The -1 is
        // never searched for, because all is tested first in the loop.
        bool all = target && *kind == '\0';
        int type = all ? -1 : r->getComponentType(kind);
        // The root is returned whatever the parents are, and the status filter is not applied to
        // it.
        if (type == COMPO_SYSTEM && !target) {
            out.push_back(Component::getRoot());
            return 1;
        }
        UnitList cand;
        for (Component* p : parents) {
            // A parent that already is of the wanted kind stands for itself, and nothing below it
            // is searched.
            if (all || p->getType() == type) {
                cand.push_back(p);
                continue;
            }
            UnitList found;
            if (rcsv)
                p->findComponent(type, found, false);
            else
                p->getComponent(type, found);
            // Looking upwards is a fallback for the two units calls when nothing was found below.
            // The plain call tries the direct parent only, while the rcsv call climbs to the
            // nearest ancestor of the kind, so a matching grandparent is found only by the latter.
            if (found.empty() && api == GET_UNITS) {
                Component* up = p->getParent();
                if (up && up->getType() == type)
                    found.push_back(up);
            } else if (found.empty() && api == GET_UNITS_RCSV) {
                for (Component* up = p->getParent(); up; up = up->getParent()) {
                    if (up->getType() == type) {
                        found.push_back(up);
                        break;
                    }
                }
            }
            for (Component* f : found) {
                // out is still empty at this point, since it is filled only after all the parents
                // have been searched.
                if (f == nullptr) {
                    lg().error(ch, 0x24005, 0ul, 0ul, 0ul, 0ul);
                    return lhapi_set_error_arg_unit_cei(info, first, chByte(ch));
                }
                cand.push_back(f);
            }
        }
        // Two parents can lead to the same unit. Sorting by address puts equal pointers side by
        // side, which std::unique needs; the second sort then gives the order callers see.
        // Candidates numbered 3, 1 and the same 3 again end as 1, 3.
        if (cand.size() >= 2) {
            std::sort(cand.begin(), cand.end());
            cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
            // Each unit's number looked up once, not at every comparison:
            // a lookup goes through the tree's lock.
            std::vector<std::pair<int, Component*>> byNo;
            byNo.reserve(cand.size());
            for (Component* c : cand)
                byNo.emplace_back(c->getNo(), c);
            // Different units can share a number; both stay, in address order.
            std::stable_sort(byNo.begin(), byNo.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < byNo.size(); ++i)
                cand[i] = byNo[i].second;
        }
        for (Component* c : cand) {
            int rc = lhapi_push_unit(ch, c, out, required, excluded);
            if (rc != 0) {
                lg().error(ch, 0x24006, static_cast<unsigned long>(rc), 0ul, 0ul, 0ul);
                return lhapi_set_error_arg_unit_cei(info, first, chByte(ch));
            }
        }
    } catch (...) {
        // An exception during filtering can leave some units in out, so callers must go by the
        // return value.
        lg().error(ch, 0x24007, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_rsc_db_ue(info, first, chByte(ch));
    }
    lg().info(ch, 0x24008, out.size(), 0ul, 0ul, 0ul);
    return static_cast<int>(out.size());
}

// Returns 0 for a unit that the filter drops as well; only a null unit gives a nonzero result.
int HAPAPIImpl::lhapi_push_unit(int ch, Component* unit, UnitList& out, unsigned int required,
                                unsigned int excluded)
{
    if (unit == nullptr) {
        lg().error(ch, 0x25000, 0ul, 0ul, 0ul, 0ul);
        return -1;
    }
    // Without a filter the property is not read at all.
    if (required == 0 && excluded == 0) {
        out.push_back(unit);
        return 0;
    }
    // Zeroed so that a property shorter than the status word reads as clear bits.
    unsigned char common[32] = {};
    unit->getProperty(PROP_CURRENT_COMMON_INFO, common, sizeof common);
    uint32_t status;
    memcpy(&status, common, 4);
    // All required bits must be set and no excluded one. Status 0x5 passes required 0x1 with
    // excluded 0x2, but fails required 0x3 because bit 0x2 is clear.
    if ((status & required) == required && (status & excluded) == 0)
        out.push_back(unit);
    return 0;
}

// Hands out the HAP's unit list as it is, unchecked and unsorted. Without an info the list is
// empty and the result 0.
int HAPAPIImpl::hapi_get_target_arg(HCEInfo* info, const char*, int, UnitList& out)
{
    countApi(GET_TARGET_ARG);
    int ch = get_sbc_ch_value(info);
    lg().info(ch, 0x12000, 0ul, 0ul, 0ul, 0ul);
    out.clear();
    if (info)
        info->getHAPUnitList(out);
    lg().info(ch, 0x12001, out.size(), 0ul, 0ul, 0ul);
    return static_cast<int>(out.size());
}

// Unit 0 is the top bit of a 32-bit word, which is then shifted right. Units 0 and 2 give
// 0xa0000000, and with shift 16 the result is 0xa000. All ones in 64 bits means failure and cannot
// be mistaken for a bitmap, which fits in 32 bits.
unsigned long long HAPAPIImpl::hapi_get_unit_bitmap(HCEInfo* info, const char*, int, UnitList& units,
                                                    unsigned int shift)
{
    countApi(GET_UNIT_BITMAP);
    if (info)
        info->setAPIRtnValue(0);
    int ch = get_sbc_ch_value(info);
    if (lhapi_check_unit(info, ch, GET_UNIT_BITMAP, units) != 0)
        return ~0ull;
    uint32_t bits = 0;
    try {
        for (Component* u : units) {
            int n = u->getNo();
            // Numbers outside 0 to 31 have no bit and are left out without an error; shifting by
            // them would be undefined.
            if (n >= 0 && n < 32)
                bits |= 0x80000000u >> n;
        }
    } catch (...) {
        // units[0] exists here, because only the loop body can throw and it runs only for a list
        // with units.
        lhapi_set_error_rsc_db_ue(info, units[0], chByte(ch));
        return ~0ull;
    }
    // Shifting a 32-bit value by 32 or more is undefined in C++, so that case is answered with 0.
    return shift >= 32 ? 0ull : static_cast<unsigned long long>(bits >> shift);
}

unsigned long long HAPAPIImpl::hapi_get_unit_bitmap(HCEInfo* info, const char* file, int line, Component*& unit,
                                                    unsigned int shift)
{
    UnitList units{unit};
    return hapi_get_unit_bitmap(info, file, line, units, shift);
}

void HAPAPIImpl::hapi_trace_unit_list(HCEInfo* info, const char*, int, UnitList units)
{
    countApi(TRACE_UNIT_LIST);
    lhapi_traceUnitList(get_sbc_ch_value(info), units);
}

} // namespace sp::hce::hapapi
