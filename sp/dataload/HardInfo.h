#pragma once
// Every current-hardware record written by the generation data loader.
// A plug-in includes only the record it reads ("dataload/CpuHardInfo.h", ...).

#include "dataload/AocHardInfo.h"
#include "dataload/BiouHardInfo.h"
#include "dataload/CmuHardInfo.h"
#include "dataload/CpuHardInfo.h"
#include "dataload/GiouHardInfo.h"
#include "dataload/HardInfoHead.h"
#include "dataload/IocHardInfo.h"
#include "dataload/RniHardInfo.h"
#include "dataload/RnrHardInfo.h"
