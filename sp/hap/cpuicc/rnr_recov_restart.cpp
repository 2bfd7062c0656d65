// The router's link recovery, second half: the SerDes restart and re-tune
// of the ports under recovery, then the reopening of every selected port
// and the result.

#include "hap/cpuicc/rnr_recov.h"

namespace rnrrecov {

namespace {

// laneStep looks at the upper half of a word: 0x000A there marks the DFE commands and turns on the
// last argument of the serdes call. Bits ORed into the lower half, as step 7 does with eqBase,
// leave that test unaffected.
constexpr uint32_t kStop = 0x00010005, kEnable = 0x00010007, kRxTerm = 0x002B0001;
constexpr uint32_t kDfeEnable = 0x000A0001, kDfeEidOff = 0x000A0006, kDfeComplete = 0x40270000;

// Serves port masks and lane masks alike, so the caller must pair n with the right kind of mask. n
// has to stay below 32, the width of the mask.
bool in(uint32_t mask, int n) { return (mask >> n) & 1u; }

// One command to each lane of the recovery's lanes; failures recorded with
// `marker` (lane-wise).
int laneStep(Run& r, uint32_t word, unsigned b, uint32_t expect, uint32_t marker, bool fetch, bool trace)
{
    for (int l = 0; l < rnrlink::kLanes; ++l) {
        if (!in(r.recovLanes, l))
            continue;
        if (trace)
            r.f.print(__LINE__, "PORT %d ReceiverAddress %08x SbusData %08x", l, rnrlink::kRcvSbus[l], word);
        // A negative rc ends the pass at once. A positive rc is the failure of one lane, and the
        // loop goes on so that the remaining lanes still get the command; the caller asks
        // mustEnd() after the pass.
        const int rc = r.serdes(l, word, b, expect, true, nullptr, (word >> 16) == 0x0A);
        if (rc < 0)
            return -1;
        // With fetch false a lane failure is dropped and the pass still returns 0. The bit
        // recorded is the lane number itself, unlike steps 6 and 8, which put a port's two lanes
        // at bits p and 16 + p.
        if (rc && fetch)
            r.serdesFailure(marker, 1u << l);
    }
    return 0;
}

} // namespace

// Returns -1 as soon as an access gives a negative code, the result of report() when recorded
// failures must end the recovery, and 0 when the steps are through. Most steps hang on their own
// enabled() number, so a step can't assume that the one before it ran.
int restart(Run& r)
{
    icc::Frame& f = r.f;
    // 1. SerDes stop.
    if (r.enabled(30)) {
        f.print(__LINE__, "SerDes stop");
        f.print(__LINE__, "SerDes stop SerDes Enable-Off");
        // Runs on recovLanes as the caller left it, because step 2 may replace that mask. With
        // serdesIgnore set, lanes that fail to stop are not recorded.
        if (laneStep(r, kStop, 1, 1, kMarkStop, !r.serdesIgnore, true) < 0)
            return -1;
        if (r.mustEnd())
            return r.report(__LINE__);
    }
    // 2.
    f.print(__LINE__, "SerDes/MLD Start");
    f.print(__LINE__, "SerDes tunning");
    // Used in step 7 alone: with bit 5 set, 0x000A0001 becomes 0x000A0781 and 0x000A0006 becomes
    // 0x000A0786; otherwise the words go out unchanged.
    const uint32_t eqBase = ((r.opsr(93) >> 5) & 1u) ? 0x780 : 0;
    // Derives the lanes again from the ports under recovery. It must come before step 3, since the
    // enable, RX termination and DFE commands all go by this mask.
    if (r.enabled(34))
        r.recovLanes = rnrlink::lanesOf(r.recovPorts);
    if (r.enabled(35))
        f.print(__LINE__, "Reserve for ICC3TD tunning");
    // 3. SerDes enable.
    if (r.enabled(36)) {
        // Bit 25 changes the trace text alone; the command sent is kEnable in both cases.
        f.print(__LINE__, ((r.opsr(93) >> 25) & 1u) ? "SerDes Enable TX/RX" : "SerDes Enable   TX/RX/OUTPUT");
        if (laneStep(r, kEnable, 1, 1, kMarkEnable, true, true) < 0)
            return -1;
        if (r.mustEnd())
            return r.report(__LINE__);
    }
    // 4. SerDes ready check.
    if (r.enabled(37)) {
        uint32_t ready = 0;
        bool done = false;
        // At most 16 passes of 20 ms, so about 320 ms of waiting. The comparison stands at the
        // top, so an empty port mask is done without a wait, while a success in the 16th pass is
        // caught by the test after the loop.
        for (int it = 0; it < 16; ++it) {
            if (ready == r.recovPorts) {
                f.print(__LINE__, "SerDes status check rdy PORT %08x PORT_RDY %08x", r.recovPorts, ready);
                done = true;
                break;
            }
            f.print(__LINE__, "20msec-wait");
            if (r.wait(20) < 0)
                return -1;
            f.print(__LINE__, "SerDes status check rdy");
            // Cleared for each pass: the ports have to be ready together in one pass, and a port
            // that drops out again counts as not ready.
            ready = 0;
            for (int p = 0; p < kPorts; ++p) {
                if (!in(r.recovPorts, p))
                    continue;
                uint64_t v = 0;
                const int rc = r.readNoted(at(kReady, p), &v);
                if (rc < 0)
                    return -1;
                if (rc)
                    r.note(p);
                // Bits 2, 3, 6 and 7 must all be set: 0xCC and 0xFF pass, 0x8C does not, because
                // bit 6 is missing. v starts at 0 so that no value of another port is carried
                // over.
                if ((v & 0xCC) == 0xCC)
                    ready |= 1u << p;
            }
            // Asked after the whole pass, so the read failures of several ports are gathered
            // before the recovery ends.
            if (r.endNotes(kMarkReadyRead, 0))
                return r.report(__LINE__);
        }
        // Either ignore flag lets the recovery go on with ports that are not ready.
        if (!done && ready != r.recovPorts && !r.rdyIgnore && !r.serdesIgnore) {
            // Emptied first, so that nothing of an earlier record mixes with the timeout: ready
            // ports in detail 4, expected ports in 5 and 7, the number of passes in 8.
            r.rec = HAP_ERR_T{};
            r.rec.code = HAP_HW_UNEXP_DATA_UE;
            r.rec.detail[1] = kMarkReadyTimeout;
            r.rec.detail[4] = ready;
            r.rec.detail[5] = r.recovPorts;
            r.rec.detail[7] = r.recovPorts;
            r.rec.detail[8] = 16;
            return r.report(__LINE__);
        }
    }
    // 5. RX termination.
    if (r.enabled(36)) {
        f.print(__LINE__, "RX_TERMINATE AVDD set");
        if (laneStep(r, kRxTerm, 2, 0x2B, kMarkEnable, true, false) < 0)
            return -1;
        if (r.mustEnd())
            return r.report(__LINE__);
    }
    // 6. DFE tap set.
    if (r.enabled(39)) {
        f.print(__LINE__, "SerDes DFE Calibration DFE tap-set");
        for (int p = 0; p < kPorts; ++p) {
            f.print(__LINE__, "SerDes DFE Calibration DFE tap-set port %d", p);
            if (!in(r.recovPorts, p))
                continue;
            // Entries 3 to 19 of the port's eq row are sent, 17 at most, so the row needs at least
            // 20 entries. A word of 0 from dfeTapWord means there is nothing to send for that
            // entry.
            for (int j = 3; j <= 19; ++j) {
                f.print(__LINE__, "SerDes DFE Calibration DFE tap-set port %d data %d", p, j);
                const uint32_t word = dfeTapWord(j, r.eq[static_cast<size_t>(p)][static_cast<size_t>(j)]);
                if (word == 0)
                    continue;
                for (int l = 0; l < 2; ++l) {
                    // Port p owns lanes 2p and 2p + 1, and both get the same tap word. For port 3
                    // these are lanes 6 and 7, whose failures are recorded at bits 3 and 19.
                    const int lane = 2 * p + l;
                    f.print(__LINE__, "PORT %d ReceiverAddress %08x SbusData %08x", p, rnrlink::kRcvSbus[lane], word);
                    const int rc = r.serdes(lane, word, 1, 0, false);
                    if (rc < 0)
                        return -1;
                    if (rc)
                        r.serdesFailure(kMarkTap, 1u << (l ? 16 + p : p));
                }
            }
        }
        if (r.mustEnd())
            return r.report(__LINE__);
    }
    // 7. DFE enable, PA clear, data-receive check, DFE enable for EID_OFF.
    f.print(__LINE__, "SerDes DFE Calibration DFE Enable");
    // DFE enable, PA clear, receive check and the EID_OFF enable share this one switch, and their
    // order matters: the PA clear comes before the receive registers are read.
    if (r.enabled(40)) {
        if (laneStep(r, eqBase | kDfeEnable, 1, 10, kMarkDfe, true, true) < 0)
            return -1;
        if (r.mustEnd())
            return r.report(__LINE__);
        for (int p = 0; p < kPorts; ++p) {
            if (!in(r.recovPorts, p))
                continue;
            f.print(__LINE__, "port %d PA Clear", p);
            f.print(__LINE__, "PA CLEAR_PORT %08x CHEACK %d", r.recovPorts, p);
            f.print(__LINE__, "PA CLEAR_PORT %08x CHEACK %d ADDRESS %016llx", r.recovPorts, p,
                    static_cast<unsigned long long>(at(kPaClear, p)));
            if (r.write1(at(kPaClear, p), 3) < 0)
                return -1;
        }
        // Not reset between passes, unlike ready in step 4: a port counts once either register was
        // nonzero. The three passes run without a wait, and a port without data is not treated as
        // a failure.
        uint32_t received = 0;
        for (int it = 0; it < 3; ++it) {
            if (received == r.recovPorts) {
                f.print(__LINE__, "RCV_CHECK COMPLETE PORT %08x RESULT %08x", r.recovPorts, received);
                break;
            }
            for (int p = 0; p < kPorts; ++p) {
                if (!in(r.recovPorts, p))
                    continue;
                f.print(__LINE__, "port %d Data Receieve Check", p);
                for (uint64_t reg : {kRcvData0, kRcvData1}) {
                    f.print(__LINE__, "DATA CHECK_PORT %08x CHEACK %d ADDRESS %016llx", r.recovPorts, p,
                            static_cast<unsigned long long>(at(reg, p)));
                    uint64_t v = 0;
                    if (r.read(at(reg, p), &v) < 0)
                        return -1;
                    if (v != 0)
                        received |= 1u << p;
                }
            }
        }
        f.print(__LINE__, "SerDes DFE Calibration DFE Enable for EID_OFF");
        for (int l = 0; l < rnrlink::kLanes; ++l) {
            if (!in(r.recovLanes, l))
                continue;
            f.print(__LINE__, "PORT %d ReceiverAddress %08x SbusData %08x", l, rnrlink::kRcvSbus[l],
                    eqBase | kDfeEidOff);
            const int rc = r.serdes(l, eqBase | kDfeEidOff, 1, 10, true, nullptr, true);
            if (rc < 0)
                return -1;
            // The first failure is set aside with keepError() and the recovery goes on, so the
            // ports can still be reopened. reopen() brings the error back at its end and returns
            // -1.
            if (rc && !r.untestedFailure) {
                r.untestedFailure = true;
                f.keepError();
            }
        }
    }
    // 8. DFE completion check.
    f.print(__LINE__, "SerDes DFE Calibration complete");
    if (r.enabled(41)) {
        // Completed ports stay marked from pass to pass. After 16 passes of 20 ms the function
        // returns 0 even if ports are still open; the trace shows which ones.
        uint32_t complete = 0;
        for (int it = 0; it < 16; ++it) {
            if (complete == r.recovPorts) {
                f.print(__LINE__, "RECOVERY_PORT COMP  %08x DFE_COMP %08x Loop %d", r.recovPorts, complete, it);
                break;
            }
            f.print(__LINE__, "20msec-wait");
            if (r.wait(20) < 0)
                return -1;
            f.print(__LINE__, "SerDes DFE Calibration complete check");
            for (int p = 0; p < kPorts; ++p) {
                if (!in(r.recovPorts, p))
                    continue;
                // A port is complete when both of its lanes answer with bit 4 set in the same
                // pass: 0x10 and 0x10 do, 0x10 and 0x00 do not. answer starts at 0 for each lane,
                // so a lane can't pass on the other's value.
                bool both = true;
                for (int l = 0; l < 2; ++l) {
                    const int lane = 2 * p + l;
                    f.print(__LINE__, "PORT %d ReceiverAddress %08x", p, rnrlink::kRcvSbus[lane]);
                    uint32_t answer = 0;
                    const int rc = r.serdes(lane, kDfeComplete, 2, 0, false, &answer);
                    if (rc < 0)
                        return -1;
                    if (rc)
                        r.serdesFailure(kMarkEnable, 1u << (l ? 16 + p : p));
                    both = both && ((answer >> 4) & 1u);
                }
                if (both)
                    complete |= 1u << p;
            }
            f.print(__LINE__, "RECOVERY_PORT CHECK %08x DFE_COMP %08x Loop %d", r.recovPorts, complete, it);
        }
    }
    return 0;
}

// Works on the selected ports, which may be more than those under recovery; step 12 alone goes by
// recovPorts. A negative access code ends it at once, while recorded failures are weighed at the
// exit.
int reopen(Run& r)
{
    icc::Frame& f = r.f;
    const uint32_t sel = r.selected;
    // 9. RXIF start.
    f.print(__LINE__, "RILO-LINK RXIF START");
    for (int p = 0; p < kPorts; ++p) {
        if (!in(sel, p))
            continue;
        f.print(__LINE__, "RECOV port %08x %d RXIF_START", sel, p);
        f.print(__LINE__, "RXIF_START_PORT %08x CHECK %d ADDRESS %016llx DATA %016llx", sel, p,
                static_cast<unsigned long long>(at(kRxif, p)),
                static_cast<unsigned long long>(r.rxifSaved[static_cast<size_t>(p)]));
        // Puts back the value saved for this port, so rxifSaved must have been filled before
        // reopening. The FCPE start below differs: it writes one common value to all selected
        // ports.
        if (r.write1(at(kRxif, p), r.rxifSaved[static_cast<size_t>(p)]) < 0)
            return -1;
    }
    // 10. FCPE start.
    f.print(__LINE__, "RILO-LINK FCPE START");
    for (int p = 0; p < kPorts; ++p) {
        if (!in(sel, p))
            continue;
        f.print(__LINE__, "RECOV port %08x %d FCPE_START", sel, p);
        f.print(__LINE__, "FCPE_START_PORT %08x CHECK %d ADDRESS %016llx", sel, p,
                static_cast<unsigned long long>(at(kFcpe, p)));
        if (r.write1(at(kFcpe, p), r.opsr(7)) < 0)
            return -1;
    }
    // 11. Error masks of the generation data, then the saved monitor masks.
    uint64_t masks[10];
    // Operand words 44 to 53, read once and written as a block of ten to each selected port. The
    // trace after the write shows the first word alone.
    for (int i = 0; i < 10; ++i)
        masks[i] = r.opsr(44 + i);
    for (int p = 0; p < kPorts; ++p) {
        if (!in(sel, p))
            continue;
        f.print(__LINE__, "RECOV port %08x %d ErrorMask_Gendata_Write", sel, p);
        if (r.write(at(kErrorMask, p), masks, 10) < 0)
            return -1;
        f.print(__LINE__, "SET_ERR_MASK_PORT %08x CHECK %d ADDRESS %016llx DATA %016llx", sel, p,
                static_cast<unsigned long long>(at(kErrorMask, p)), static_cast<unsigned long long>(masks[0]));
    }
    for (int p = 0; p < kPorts; ++p) {
        if (!in(sel, p))
            continue;
        f.print(__LINE__, "RECOV port %08x %d ErrorMask_Mon_Write", sel, p);
        // This mask is the port's own saved value, not generation data, and is put back in a
        // second loop after the generation masks of all selected ports are written.
        const uint64_t v = r.maskMon[static_cast<size_t>(p)];
        if (r.write1(at(kErrorMaskMon, p), v) < 0)
            return -1;
        f.print(__LINE__, "SET_ERR_MASK_PORT %08x CHECK %d ADDRESS %016llx DATA %016llx", sel, p,
                static_cast<unsigned long long>(at(kErrorMaskMon, p)), static_cast<unsigned long long>(v));
    }
    // 12. LsmSetting2 restore.
    if (r.enabled(42)) {
        uint32_t failing = 0;
        for (int p = 0; p < kPorts; ++p) {
            if (!in(r.recovPorts, p))
                continue;
            uint64_t v = 0;
            // Failures of the read and of the write below set the same port bit in failing, and
            // endNotes() judges them after the last port.
            int rc = r.readNoted(at(kLsmSetting2, p), &v);
            if (rc < 0)
                return -1;
            if (rc) {
                r.note(p);
                failing |= 1u << p;
            }
            f.print(__LINE__, "RECOVERY_PORT %d LsmSetting2 PA %016llx READ  %016llx", p,
                    static_cast<unsigned long long>(at(kLsmSetting2, p)), static_cast<unsigned long long>(v));
            // Clears bits 60 and 61 and keeps the rest as read: 0xF000000000000001 becomes
            // 0xC000000000000001.
            v &= ~(3ull << 60);
            rc = r.writeNoted(at(kLsmSetting2, p), v);
            if (rc < 0)
                return -1;
            if (rc) {
                r.note(p);
                failing |= 1u << p;
            }
            f.print(__LINE__, "RECOVERY_PORT %d LsmSetting2 PA %016llx WRITE %016llx", p,
                    static_cast<unsigned long long>(at(kLsmSetting2, p)), static_cast<unsigned long long>(v));
        }
        if (r.endNotes(kMarkState, failing))
            return r.report(__LINE__);
    }
    // 13. Exit.
    f.trace(__LINE__, r.para, 4, nullptr, 0, r.mode);
    // The order sets which result wins: a record already made comes first, then the error kept
    // from the EID_OFF step, and last the optical module flag, which gives -1 without a report
    // here.
    if (r.rec.code != 0)
        return r.report(__LINE__);
    if (r.untestedFailure) {
        f.restoreError();
        return -1;
    }
    return r.aocInfoError ? -1 : 0;
}

} // namespace rnrrecov
