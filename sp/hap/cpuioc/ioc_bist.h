#pragma once
#include "hap/cpuioc/cpuioc.h"

namespace ioc {
// The BIST sequence on an IOC unit; `hap` selects the entry's variant
// (its location codes, the target register reopened after each target,
// no access lines).
int bist(icc::Frame& f, Component* ioc, const unsigned int* in, bool hap);
} // namespace ioc
