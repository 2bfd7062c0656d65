#include "log/errreg/ErrEscalation.h"

#include <cstring>

ErrEscalation::ErrEscalation(splog_error_log record, splog_linkup_info* linkup, char* ras_code)
    : record_(record), linkup_(linkup), rasCode_(ras_code ? std::string(ras_code, strnlen(ras_code, SPLOG_RAS_CODE_SIZE)) : "")
{
}

int ErrEscalation::setEscalation()
{
    return 0;
}
