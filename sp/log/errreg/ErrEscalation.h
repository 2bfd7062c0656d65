#pragma once
// The escalation of a registered error: sensors, LEDs and power, the SNMP
// trap, the remote support notice and the trouble-information area. Until
// those steps exist here, an escalation does nothing and succeeds.

#include "splogger/SplogTypes.h"

#include <string>

class ErrEscalation {
public:
    ErrEscalation(splog_error_log record, splog_linkup_info* linkup, char* ras_code);
    ~ErrEscalation() = default;
    ErrEscalation(const ErrEscalation&) = delete;
    ErrEscalation& operator=(const ErrEscalation&) = delete;

    // 0 when every escalation step succeeded.
    int setEscalation();

    // What the escalation works on.
    const splog_error_log& record() const { return record_; }
    splog_linkup_info* linkup() const { return linkup_; }
    const std::string& rasCode() const { return rasCode_; }

private:
    splog_error_log record_;
    splog_linkup_info* linkup_;
    std::string rasCode_;
};
