#include "PcieswFixture.h"
