#pragma once
// The go-on rule of a HAP: a call whose failure the HAP does not act on at
// once is noted, the HAP finishes its sequence (restoring what it changed,
// releasing what it froze), and then fails with the first failure's error.

#include "hce/HCEInfo.h"

#include <cstdint>
#include <vector>

namespace sp::hce::hapapi {
class HAPAPI;
}

namespace sp::hce::hce {

// The error record of a context as it stood at one point, to be put back
// after later accesses recorded errors of their own.
class HCEErrorCopy {
public:
    void take(const HCEError& e);
    // Puts the copy back and leaves the API return value negative.
    void putBack(HCEInfo* info) const;

private:
    uint32_t code_ = 0, hapCode_ = 0;
    std::vector<unsigned char> detail_, api_;
    std::vector<Component*> units_;
};

class GoOn {
public:
    explicit GoOn(HCEInfo* info) : info_(info) {}

    // The automatic-return test after a routine call the HAP goes on after:
    // true (the HAP ends at once) when an API call failed under automatic
    // return. An error the routine recorded itself is noted instead and the
    // API return value put back to 0, so that the calls that follow run.
    bool ends();
    // Notes a call's result: nonzero is a failure. The first failure that
    // left an error record keeps that record for finish().
    void note(int rc);
    bool failed() const { return failed_; }
    // The end of a sequence that went on: -1 with the first failure's error
    // record back in place, or 0 when nothing failed.
    int finish() const;

private:
    HCEInfo* info_;
    bool failed_ = false, kept_ = false;
    HCEErrorCopy first_;
};

// Automatic return off for the calls made while it lives: a failed API call
// then only returns its failure, and the HAP decides. The setting the HAP
// had comes back at the end of the scope.
class AutoReturnOff {
public:
    AutoReturnOff(HCEInfo* info, sp::hce::hapapi::HAPAPI* api);
    ~AutoReturnOff();
    AutoReturnOff(const AutoReturnOff&) = delete;
    AutoReturnOff& operator=(const AutoReturnOff&) = delete;

private:
    HCEInfo* info_;
    sp::hce::hapapi::HAPAPI* api_;
    int before_;
};

} // namespace sp::hce::hce
