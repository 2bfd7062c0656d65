#pragma once
// Running one HAP with error registration that respects the units'
// emergency outage (declared with the other emergency outage functions).

#include "ipmi/sensors/zqpdklib_misc.h"
