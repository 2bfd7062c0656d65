// Log references (entries by position, by error, by time), the catalog
// lookups of the hardware error analysis, the sensors to clear with a unit's
// error, and unit positions of error records.

#include "log/eventlog/SplogApi.h"
#include "log/eventlog/SplogTrace.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

using sp::splog::SplogTrace;

namespace {

// The trace object is created on first use and never destroyed, so these references can still
// trace while exit handlers run.
SplogTrace& refTrace()
{
    return SplogTrace::getSplogTrace();
}

// The head lies at the very start of the mapping, so the returned pointer is valid only until
// splog_file_unmap.
const splog_head* headOf(const void* map)
{
    return static_cast<const splog_head*>(map);
}

// The IPMI stack's debug output, resolved among the host process's symbols
// (the log store does not link the stack).
void ipmiDebugOut(int level, const char* format, const char* file, int line)
{
    using DbgOut = void (*)(int, const char*, const char*, int, ...);
    // If the host process does not export the symbol, the message is silently dropped.
    if (auto f = reinterpret_cast<DbgOut>(dlsym(RTLD_DEFAULT, "IDBG_LINUXAPP_DbgOut")))
        f(level, format, file, line);
}

} // namespace

// Looks the mapping function up again on each call. A host process without it gets -1, which the
// callers below treat as "no such port".
int sp::splog::physicToLogicalPort(int BMCInst, int pport)
{
    using Map = int (*)(int, int);
    auto f = reinterpret_cast<Map>(dlsym(RTLD_DEFAULT, "zqlib_getPhysic2LosicPortNo"));
    return f ? f(BMCInst, pport) : -1;
}

namespace {

// A range word is either a slot below max or the marker SPLOG_SEARCH_NEW. With max 100, slot 99
// passes and slot 100 is refused, unless it equals the marker.
bool badRangeWord(uint32_t w, uint32_t max)
{
    return !(w < max || w == SPLOG_SEARCH_NEW);
}

// The search shared by the link and time references, from the open onward.
struct SearchIds {
    // Trace codes in the order of searchLog's steps. The callers fill them by position, so a
    // reordered or inserted field shifts the codes of both references.
    unsigned long open, map, unusedInfo, unusedUnmap, search, unmap, end;
};

// Opens, maps, searches, unmaps and closes; each path after a successful open closes the
// descriptor again. The arguments must have been checked by the caller. The count is written only
// once the file is mapped, so a failed open or map leaves *number as it was.
int searchLog(int BMCInst, splog_file& file, void* buffer, const splog_search_time& crit, splog_search_info* range,
              int direction, uint32_t count, uint32_t* number, const SearchIds& ids)
{
    const int fd = splog_file_open(&file);
    if (fd == -1) {
        refTrace().error(ids.open, file.type, BMCInst, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    void* map = splog_file_map(fd, &file);
    if (!map) {
        refTrace().error(ids.map, file.type, BMCInst, 0, 0);
        splog_file_close(fd, &file);
        return SPLOG_ERR_FILE_IO;
    }
    // A log that was never written is an empty result, not an error: count 0, with buffer and
    // range untouched. Only a failing unmap turns this into SPLOG_ERR_FILE_IO.
    if (!(headOf(map)->state & SPLOG_STATE_WRITTEN)) {
        *number = 0;
        refTrace().info(ids.unusedInfo, file.type, BMCInst, 0, 0);
        int rc = 0;
        if (splog_file_unmap(map, &file) != 0) {
            refTrace().error(ids.unusedUnmap, file.type, 0, 0, 0);
            rc = SPLOG_ERR_FILE_IO;
        }
        splog_file_close(fd, &file);
        return rc;
    }
    // The search counts in an unsigned long, while the caller's counter has 32 bits. The local
    // keeps a 64-bit store from running past the caller's variable.
    unsigned long found = 0;
    const int rc = splog_file_search_data(BMCInst, map, &file, buffer, crit, range,
                                          static_cast<unsigned long>(direction), count, &found);
    *number = static_cast<uint32_t>(found);
    // The count is handed over even when the search fails. The results of the clean-up are ignored
    // here, so that the caller gets the search's own code.
    if (rc != 0) {
        refTrace().error(ids.search, rc, 0, 0, 0);
        splog_file_unmap(map, &file);
        splog_file_close(fd, &file);
        return rc;
    }
    // The entries are already in the buffer here. If the unmap fails, the caller gets an error
    // together with a filled buffer and count.
    int result = 0;
    if (splog_file_unmap(map, &file) != 0) {
        refTrace().error(ids.unmap, file.type, 0, 0, 0);
        result = SPLOG_ERR_FILE_IO;
    }
    splog_file_close(fd, &file);
    refTrace().debug(ids.end, *number, 0, 0, 0);
    return result;
}

// Sensor classes, indexed by sensor number from the first of each table.
struct ClassRange {
    // Both ends of a range are inclusive.
    int from, to, cls;
};
// Used for instance 17 only, and covers sensors 71 to 196 without a gap. The lookup takes the
// first match, so ranges must stay disjoint.
const ClassRange kChassisClasses[] = {
    {71, 72, 0},   {73, 73, 7},   {74, 87, 0},   {88, 88, 8},   {89, 90, 6},   {91, 100, 0},
    {101, 102, 8}, {103, 103, 0}, {104, 104, 8}, {105, 109, 0}, {110, 110, 6}, {111, 176, 8},
    {177, 177, 6}, {178, 178, 0}, {179, 196, 6},
};
// Used for instances other than 17, and covers sensors 12 to 152. The same number can differ
// between the tables: sensor 72 has class 2 here but class 0 in the chassis table.
const ClassRange kNodeClasses[] = {
    {12, 13, 1}, {14, 14, 2}, {15, 24, 3}, {25, 34, 4}, {35, 35, 5},  {36, 39, 2},    {40, 48, 1},
    {49, 54, 3}, {55, 60, 4}, {61, 70, 2}, {71, 71, 1}, {72, 75, 2}, {76, 145, 8}, {146, 152, 2},
};

// The CMU that lies `step` away in the interconnect from cmu through
// logical port p (the far-end rules of the router and AOC ports).
int farCmu(int port, int cmu, int BMCInst)
{
    // Ports 0, 4 and 6 lead to the other group of four CMUs, ports 1 and 2 to the neighbours
    // within a group. Other ports stay on the same CMU.
    switch (port) {
    case 0:
    case 4:
    case 6:
        // Above 17 the CMU number is at least 9, so the step always goes down: instance 20 is CMU
        // 10 and leads to 6. Otherwise the groups 0-3 and 4-7 swap: 2 leads to 6, and 6 to 2.
        if (BMCInst > 17)
            return cmu - 4;
        return cmu <= 3 ? cmu + 4 : cmu - 4;
    case 1:
        // One step up, wrapping inside the group of four: 1 leads to 2, 3 to 0 and 7 to 4.
        return cmu % 4 == 3 ? cmu - 3 : cmu + 1;
    case 2:
        // The reverse of port 1: 2 leads to 1, 0 to 3 and 4 to 7.
        return cmu % 4 == 0 ? cmu + 3 : cmu - 1;
    default:
        return cmu;
    }
}

// Splits an instance into node, CMU and side of the CMU. Up to 17 instances count from 1, so 5 and
// 6 are nodes 4 and 5, sides 0 and 1 of CMU 2. Above 17 the number is used without subtracting
// one: 18 is node 18, CMU 9, side 0.
void nodeNumbers(int BMCInst, int& node, int& cmu, int& side)
{
    if (BMCInst <= 17) {
        node = BMCInst - 1;
        cmu = node / 2;
        side = node % 2;
    } else {
        node = BMCInst;
        cmu = BMCInst / 2;
        side = BMCInst % 2;
    }
}

} // namespace

extern "C" {

// Reads up to count entries, starting at the first-th entry counted from the oldest one; first is
// not a slot number. It is turned into slots with the head's oldest_slot, then cut off at the
// newest entry.
int zqlib_log_part_ref(uint32_t type, int BMCInst, uint32_t first, uint32_t count, void* buffer, uint32_t* number)
{
    // No exception may pass into C callers, so each extern "C" function here turns any exception
    // into SPLOG_ERR_SYSTEM.
    try {
        refTrace().debug(0x8000000, type, BMCInst, first, count);
        // Once the pointers are known to be good the count is zeroed, so that each later early
        // return leaves it at 0.
        if (!buffer || !number) {
            refTrace().error(0x8000001, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        *number = 0;
        splog_file file;
        int rc = splog_file_get_file_info(type, BMCInst, &file);
        if (rc != 0) {
            refTrace().error(0x8000002, type, BMCInst, rc, 0);
            return rc;
        }
        // Only the ring and indexed forms have numbered slots that a position can refer to.
        const uint32_t form = sp::splog::storageForm(file);
        if (form != SPLOG_FORM_RING && form != SPLOG_FORM_INDEXED) {
            refTrace().error(0x8000003, type, form, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        const uint32_t max = file.max_entry;
        if (max < count) {
            refTrace().error(0x8000004, max, count, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        // first counts from 0, so max itself is already out of range.
        if (max <= first) {
            refTrace().error(0x8000005, max, first, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        const int fd = splog_file_open(&file);
        if (fd == -1) {
            refTrace().error(0x8000006, type, BMCInst, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        void* map = splog_file_map(fd, &file);
        if (!map) {
            refTrace().error(0x8000007, type, BMCInst, 0, 0);
            splog_file_close(fd, &file);
            return SPLOG_ERR_FILE_IO;
        }
        // Turns the position into a slot range. With max 100, oldest_slot 40, first 50 and count
        // 20, pos is 90 and end is 110, which becomes 10 in a wrapped log. With first 70, pos is
        // 110 and becomes 10.
        const splog_head* head = headOf(map);
        const bool wrapped = head->state & SPLOG_STATE_WRAPPED;
        uint32_t pos = first + head->oldest_slot;
        uint32_t end;
        if (pos < max) {
            end = pos + count;
            // In a log that has not wrapped, end may stay above max, because the stop below is cut
            // at next_slot anyway.
            if (end > max && wrapped)
                end = end % max;
        } else {
            pos = pos % max;
            end = pos + count;
        }
        if (!(head->state & SPLOG_STATE_WRITTEN)) {
            refTrace().info(0x8000008, type, BMCInst, 0, 0);
        } else if (pos >= head->next_slot && !wrapped) {
            // Without a wrap nothing lies at or after next_slot, so starting there is an empty
            // result and not an error. With oldest_slot 0 and next_slot 5, first 7 ends up here.
            refTrace().info(0x8000009, type, first, head->next_slot - head->oldest_slot, 0);
        } else {
            // Keeps the read from passing the newest entry. With pos 10, end 60 and next_slot 40,
            // the read stops at 40 and yields 30 entries.
            const uint32_t stop = std::min(end, head->next_slot);
            rc = splog_file_read_data(BMCInst, map, &file, buffer, pos, stop, count);
            if (rc != 0) {
                refTrace().error(0x800000a, rc, pos, stop, 0);
                splog_file_unmap(map, &file);
                splog_file_close(fd, &file);
                refTrace().debug(0x800000c, rc, 0, 0, 0);
                return rc;
            }
            // A stop at or before pos means that the range runs over the end of the ring: pos 90,
            // stop 10 and max 100 give 20 entries. The cap by count is needed when next_slot cut
            // the stop short: pos 50, end 60 and next_slot 40 give 90 here, but only 10 were asked
            // for.
            const uint32_t n = stop > pos ? stop - pos : stop - pos + max;
            *number = std::min(n, count);
        }
        // The unmap's own code is returned here, with the count of the entries already read left
        // in place.
        rc = splog_file_unmap(map, &file);
        if (rc != 0)
            refTrace().error(0x800000b, rc, 0, 0, 0);
        splog_file_close(fd, &file);
        refTrace().debug(0x800000c, rc, *number, 0, 0);
        return rc;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

// Finds the entries that belong to one error, by its time stamp and log id. A null range is
// allowed; otherwise its two words bound the search and are checked before the file is opened.
int zqlib_log_link_search_ref(uint32_t type, splog_linkup_info* link, uint32_t count, int direction, void* buffer,
                              splog_search_info* range, uint32_t* number)
{
    try {
        refTrace().debug(0x7000000, type, count, direction, 0);
        if (!number || !buffer || !link) {
            refTrace().error(0x7000001, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (direction != 1 && direction != 2) {
            refTrace().error(0x7000002, direction, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (link->time.time.tv_sec < 0 || link->time.time.tv_usec < 0) {
            refTrace().error(0x7000003, link->time.time.tv_sec, link->time.time.tv_usec, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        // The instance comes from the link itself and must be 1 to 17 before it is used to find
        // the log file.
        if (link->BMCInst < 1 || link->BMCInst > 17) {
            refTrace().error(0x7000004, link->BMCInst, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        // A count of 0 is an error here, whereas the position and time references let it through.
        if (count == 0) {
            refTrace().error(0x7000005, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        splog_file file;
        const int rc = splog_file_get_file_info(type, link->BMCInst, &file);
        if (rc != 0) {
            refTrace().error(0x7000006, type, link->BMCInst, rc, 0);
            return rc;
        }
        const uint32_t form = sp::splog::storageForm(file);
        if (form != SPLOG_FORM_RING && form != SPLOG_FORM_INDEXED) {
            refTrace().error(0x7000007, type, form, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        // Only these two type classes can be searched by an error's link; other types are refused
        // even if their storage form would fit.
        const uint32_t cls = sp::splog::typeClass(file);
        if (cls != SPLOG_CLASS_ERROR && cls != SPLOG_CLASS_LINKED) {
            refTrace().error(0x7000008, type, cls, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (file.max_entry < count) {
            refTrace().error(0x7000009, file.max_entry, count, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (range) {
            if (badRangeWord(range->position, file.max_entry) || badRangeWord(range->end_slot, file.max_entry)) {
                refTrace().error(0x700000a, range->position, range->end_slot, 0, 0);
                return SPLOG_ERR_BAD_ARG;
            }
            // Two equal slots describe an empty span, so the answer is 0 entries without opening
            // the file. SPLOG_SEARCH_NEW in both words is not empty and goes on to the search.
            if (range->position == range->end_slot && range->position != SPLOG_SEARCH_NEW) {
                *number = 0;
                refTrace().info(0x700000b, range->position, 0, 0, 0);
                return 0;
            }
        }
        // Start and end are the same instant, so the link's time stamp and its log id, cut to 16
        // bits, select the entries together.
        splog_search_time crit;
        memset(&crit, 0, sizeof crit);
        crit.from = link->time.time;
        crit.to = link->time.time;
        crit.log_id = static_cast<uint16_t>(link->log_id);
        // The codes must stay in the field order of SearchIds: the first is for a failed open, the
        // last for the end of the search.
        return searchLog(link->BMCInst, file, buffer, crit, range, direction, count, number,
                         {0x700000c, 0x700000d, 0x700000e, 0x700000f, 0x7000010, 0x7000011, 0x7000012});
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

// Same search as the link reference, but over a span of time and for any storage type with slots;
// the type class is not checked.
int zqlib_log_specified_time_ref(uint32_t type, int BMCInst, struct timeval from, struct timeval to, uint32_t count,
                                 int direction, void* buffer, splog_search_info* range, uint32_t* number)
{
    try {
        refTrace().debug(0x9000000, type, BMCInst, count, direction);
        if (!number || !buffer) {
            refTrace().error(0x9000001, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (direction != 1 && direction != 2) {
            refTrace().error(0x9000002, direction, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        const bool negative = from.tv_sec < 0 || from.tv_usec < 0 || to.tv_sec < 0 || to.tv_usec < 0;
        // Microseconds decide only when the seconds are equal: from 10 s 500 us to 10 s 200 us is
        // refused. Equal times pass and select a single instant.
        const bool backwards = to.tv_sec < from.tv_sec || (to.tv_sec == from.tv_sec && to.tv_usec < from.tv_usec);
        if (negative || backwards) {
            refTrace().error(0x9000003, from.tv_sec, from.tv_usec, to.tv_sec, to.tv_usec, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        splog_file file;
        const int rc = splog_file_get_file_info(type, BMCInst, &file);
        if (rc != 0) {
            refTrace().error(0x9000004, type, BMCInst, rc, 0);
            return rc;
        }
        const uint32_t form = sp::splog::storageForm(file);
        if (form != SPLOG_FORM_RING && form != SPLOG_FORM_INDEXED) {
            refTrace().error(0x9000005, type, form, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (file.max_entry < count) {
            refTrace().error(0x9000006, file.max_entry, count, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (range) {
            if (badRangeWord(range->position, file.max_entry) || badRangeWord(range->end_slot, file.max_entry)) {
                refTrace().error(0x9000007, range->position, range->end_slot, 0, 0);
                return SPLOG_ERR_BAD_ARG;
            }
            if (range->position == range->end_slot && range->position != SPLOG_SEARCH_NEW) {
                *number = 0;
                refTrace().info(0x9000008, range->position, 0, 0, 0);
                return 0;
            }
        }
        // No log id is set, so it stays 0 from the memset; without the clearing, stack contents
        // would reach the search as a criterion.
        splog_search_time crit;
        memset(&crit, 0, sizeof crit);
        crit.from.tv_sec = static_cast<int32_t>(from.tv_sec);
        crit.from.tv_usec = static_cast<int32_t>(from.tv_usec);
        crit.to.tv_sec = static_cast<int32_t>(to.tv_sec);
        crit.to.tv_usec = static_cast<int32_t>(to.tv_usec);
        return searchLog(BMCInst, file, buffer, crit, range, direction, count, number,
                         {0x9000009, 0x900000a, 0x900000b, 0x900000c, 0x900000d, 0x900000e, 0x900000f});
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

// Translates one code through the conversion table. A failed lookup returns the table's own code,
// while a table that cannot be set up gives SPLOG_ERR_FILE_IO.
int zqlib_log_conv_ras_code_to_fault_code(const char* rasCode, errCode* out)
{
    try {
        refTrace().debug2(0xb000000, 0, 0, 0, 0);
        if (!rasCode || !out) {
            refTrace().error(0xb000001, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        // The table must be initialised before the lookup, so this is asked on each call.
        ErrCodeConvTable& t = ErrCodeConvTable::getInstance();
        if (t.init_table() != 0) {
            refTrace().error(0xb000002, 0, 0, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        refTrace().debug(0xb000004, rasCode);
        const int rc = t.convRASCodeToErrCode(rasCode, out);
        if (rc != 0)
            refTrace().error(0xb000003, rc, 0, 0, 0);
        refTrace().debug2(0xb0000ff, rc, 0, 0, 0);
        return rc;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

// Follows a chain of lookups: RAS code to error code, then to SEL data and message data, and from
// these with the unit position to the sensor. sensorType may be null. out needs room for four
// bytes, of which byte 2 is left as the caller had it.
int zqlib_log_get_sel_info(uint8_t* out, uint8_t* sensorType, const uint8_t* position, const char* rasCode,
                           int BMCInst)
{
    try {
        refTrace().debug2(0xc000000, BMCInst, 0, 0, 0);
        if (!out || !position || !rasCode) {
            refTrace().error(0xc000001, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        ErrCodeConvTable& t = ErrCodeConvTable::getInstance();
        if (t.init_table() != 0) {
            refTrace().error(0xc000002, 0, 0, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        // Without the error code, its SEL data or its message data there is
        // nothing to look the sensor up with: the outputs stay unwritten.
        errCode code;
        int rc = t.convRASCodeToErrCode(rasCode, &code);
        if (rc != 0) {
            refTrace().error(0xc000003, rasCode);
            return SPLOG_ERR_NOT_FOUND;
        }
        selRec sel;
        rc = t.convErrCodeToSelRec(code, &sel);
        if (rc != 0) {
            refTrace().error(0xc000004, code.detect_module, code.module_id, code.fault_code, 0);
            return SPLOG_ERR_NOT_FOUND;
        }
        errMsgData data;
        rc = t.convErrCodeToErrMsgData(code, &data);
        if (rc != 0) {
            refTrace().error(0xc000005, code.detect_module, code.module_id, code.fault_code, 0);
            return SPLOG_ERR_NOT_FOUND;
        }
        if (sensorType)
            *sensorType = sel.sensor_type;
        // The message data names the unit and the caller's position says where it sits; position
        // must therefore hold at least six bytes.
        unit_position_id_t upid;
        memset(&upid, 0, sizeof upid);
        upid.nameID = data.code1;
        memcpy(upid.partLayer, position, 6);
        splog_msg_sensor_info info;
        memset(&info, 0, sizeof info);
        // A failed sensor lookup does not stop here: out is still written and the code is
        // returned, so callers must check the result before using the sensor number. The cleared
        // info gives 0 when the lookup fills nothing in.
        rc = t.convUPIDToSensorData(upid, sel.sensor_type, 0, &info, BMCInst);
        if (rc != 0)
            refTrace().error(0xc000006, data.code1, sel.sensor_type, 0, 0);
        out[0] = info.sensor;
        out[1] = sel.event_data1;
        out[3] = sel.event_data3;
        refTrace().debug2(0xc0000ff, rc, 0, 0, 0);
        return rc;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

// Fills the list with the sensors to clear, one fixed slot per LOG_CLEAR_ target. The list must
// have MAX_CLEAR_SENSOR_TARGET entries, and only those marked valid count.
int zqlib_log_get_clear_sensor_list(int BMCInst, int sensor, splog_clear_sensor_list* list)
{
    try {
        if (BMCInst < 1 || BMCInst > 17) {
            refTrace().error(0xd000000, BMCInst, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        if (!list) {
            refTrace().error(0xd000001, 0, 0, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        for (int i = 0; i < MAX_CLEAR_SENSOR_TARGET; ++i)
            list[i].valid = 0;
        // The two instances that share a CMU: both 5 and 6 give odd 5 and even 6.
        const int odd = BMCInst % 2 ? BMCInst : BMCInst - 1;
        const int even = BMCInst % 2 ? BMCInst + 1 : BMCInst;
        int parent = 0;
        int inst = BMCInst;
        // Most sensors have no parent: then the entry just stays invalid
        // (asked first, so that the start-up's walk over every sensor does
        // not trace each of them as a failed lookup).
        ErrCodeConvTable& tables = ErrCodeConvTable::getInstance();
        // Parent 3 keeps the caller's instance; other parents take inst as it stands after the
        // lookup.
        if (tables.hasParentSensor(sensor, inst) && tables.getParentSensorNum(sensor, &parent, inst) == 0)
            list[LOG_CLEAR_PARENT] = {1, parent == 3 ? BMCInst : inst, parent, sensor};
        // The sensor's class decides which entries join the parent entry, or whether the whole
        // list is dropped.
        switch (zqlib_log_get_sensor_classificate(sensor, BMCInst)) {
        case 0:
        case 7:
            // Chassis sensors always point at instance 17, whichever instance was asked about.
            list[LOG_CLEAR_BOB] = {1, 17, 33, 72};
            break;
        case 1:
            // Even and odd in the slot names count nodes from 0, the instances from 1. Instance 5
            // is node 4, so the odd instance belongs in the even slot.
            list[LOG_CLEAR_EVEN_NODE] = {1, odd, 10, 74};
            list[LOG_CLEAR_ODD_NODE] = {1, even, 10, 74};
            break;
        case 2:
        case 5:
            // Only the node's own slot becomes valid: instance 5 marks the even slot and instance
            // 6 the odd one.
            list[LOG_CLEAR_EVEN_NODE] = {BMCInst % 2 ? 1 : 0, BMCInst, 10, 74};
            list[LOG_CLEAR_ODD_NODE] = {BMCInst % 2 ? 0 : 1, BMCInst, 10, 74};
            break;
        // Nothing is added, so a parent entry found above is the only one that can be valid.
        case 6:
            break;
        default:
            // For the remaining classes nothing is to be cleared. This also takes back the parent
            // entry, so it has to come after the parent lookup.
            for (int i = 0; i < MAX_CLEAR_SENSOR_TARGET; ++i)
                list[i].valid = 0;
            break;
        }
        return 0;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

} // extern "C"

// Returns the class of the first range holding the sensor, or 8 for a number outside the table.
// Sensor 30 is class 4 on a node, but 8 on instance 17.
int zqlib_log_get_sensor_classificate(int sensor, int BMCInst)
{
    if (BMCInst == 17) {
        for (const auto& r : kChassisClasses)
            if (sensor >= r.from && sensor <= r.to)
                return r.cls;
        return 8;
    }
    for (const auto& r : kNodeClasses)
        if (sensor >= r.from && sensor <= r.to)
            return r.cls;
    return 8;
}

// Writes only the position bytes that the unit kind defines and leaves the others as they were, so
// the caller must clear or preset them. For UPID_TRP and UPID_A_RP some bytes are also input.
int zqlib_set_position(unsigned char kind, int BMCInst, unsigned char* position)
{
    int node, cmu, side;
    nodeNumbers(BMCInst, node, cmu, side);
    // Byte 0 of the UPID_G kinds: 1 for instance 11, and 0 for every other instance.
    const int g = BMCInst == 11 ? 1 : 0;
    if (!position) {
        ipmiDebugOut(0x82, "zqlib_set_position:Error argument pointer is NULL\n", "zqlib_util_upidposition", 30);
        return -1;
    }
    auto set = [position](int i, int v) { position[i] = static_cast<unsigned char>(v); };
    switch (kind) {
    case UPID_CMU: case UPID_C_GPIO: case UPID_C_THRM: case UPID_CMU_POL: case UPID_C_PSW: case UPID_AOC:
    case UPID_N_GPIO: case UPID_N_THRM: case UPID_N_POL: case UPID_N_PSW:
        set(0, cmu);
        break;
    case UPID_C_FROM: case UPID_C_ADC:
        set(0, cmu), set(1, 20);
        break;
    case UPID_CPU: case UPID_TLP: case UPID_RTR: case UPID_MEM: case UPID_PCICARD: case UPID_IOCABLE: case UPID_SSD:
        set(0, cmu), set(1, side);
        break;
    case UPID_C_SBCC:
        set(0, cmu), set(1, 0);
        break;
    // position[2] must already hold the physical port, as the far end is worked out from it.
    case UPID_TRP:
        return zqlib_set_opposite_pos_trp(BMCInst, position);
    case UPID_A_LP:
        set(0, cmu), set(2, side);
        break;
    // position[1] must already hold the AOC number. The side is written even when the far end
    // cannot be found, and the caller still gets that failure code.
    case UPID_A_RP: {
        const int rc = zqlib_set_opposite_pos_aoc(BMCInst, position);
        set(2, side);
        return rc;
    }
    case UPID_GIOU: case UPID_G_POL:
        set(0, g);
        break;
    case UPID_G_THRM: case UPID_G_FROM: case UPID_G_ADC: case UPID_G_GPIO: case UPID_G_PCIESW:
        set(0, g), set(1, 30);
        break;
    case UPID_BIOU: case UPID_B_FAN: case UPID_FANC: case UPID_BMC_FMEM: case UPID_PANEL:
        set(0, 0);
        break;
    case UPID_B_FROM: case UPID_RTC: case UPID_B_ADC: case UPID_B_GPIO_B: case UPID_BMC: case UPID_BMCRAM:
    case UPID_EMMC: case UPID_BMCFW:
        set(0, 0), set(1, 80);
        break;
    // Byte 1 is 0 or 10, by side: instance 6 gives CMU 2 and 10.
    case UPID_B_PCIESW: case UPID_GBE:
        set(0, cmu), set(1, 10 * side);
        break;
    case UPID_SBC_N: case UPID_SBC_RAM_N:
        set(0, 0), set(1, node);
        break;
    case UPID_SBC_C:
        set(0, 0), set(1, cmu);
        break;
    case UPID_SBC_B: case UPID_SBC_RAM_B: case UPID_SBC_FMEM: case UPID_PSUBP: case UPID_MIDPLANE: case UPID_PSUC:
        set(0, 0), set(1, 0);
        break;
    case UPID_IDIAG:
        set(0, 0), set(1, 80), set(2, 80);
        break;
    case UPID_B_GPIO_N:
        set(0, 0), set(1, 40);
        break;
    case UPID_CPUFW: case UPID_NODE:
        set(0, node);
        break;
    // Byte 0 is not set for this kind and keeps the caller's value.
    case UPID_P_FROM:
        set(1, 90);
        break;
    case UPID_SYSFMEM:
        set(0, 0), set(1, 70);
        break;
    // An unlisted kind counts as success and leaves the position unchanged.
    default:
        break;
    }
    return 0;
}

// Replaces a router port's position by that of its far end. Instance 6 is CMU 2, side 1: logical
// port 1 leads to CMU 3, side 1, and logical port 9 to CMU 2, side 0.
int zqlib_set_opposite_pos_trp(int BMCInst, unsigned char* position)
{
    if (!position)
        return -1;
    int node, cmu, side;
    nodeNumbers(BMCInst, node, cmu, side);
    const int port = sp::splog::physicToLogicalPort(BMCInst, position[2]);
    int rc = 0;
    int far = cmu, farSide = side;
    switch (port) {
    case 0: case 4: case 6: case 1: case 2:
        far = farCmu(port, cmu, BMCInst);
        break;
    // These ports keep the unit's own CMU and side; only the port byte may still change below.
    case 3: case 5: case 7: case 8:
        break;
    case 9:
        // Logical port 9 joins the two sides of one CMU, except on instance 17, where the far side
        // is always 0.
        farSide = BMCInst == 17 ? 0 : 1 - side;
        break;
    // An unknown port, or a missing mapping function, gives the unit's own position and -1, with
    // the port byte unchanged.
    default:
        position[0] = static_cast<unsigned char>(cmu);
        position[1] = static_cast<unsigned char>(side);
        return -1;
    }
    position[0] = static_cast<unsigned char>(far);
    position[1] = static_cast<unsigned char>(farSide);
    // Physical ports 8 and 9 face each other.
    if (position[2] == 8)
        position[2] = 9;
    else if (position[2] == 9)
        position[2] = 8;
    return rc;
}

// Works out only the far CMU, in byte 0; the AOC number in byte 1 stays as it is.
int zqlib_set_opposite_pos_aoc(int BMCInst, unsigned char* position)
{
    if (!position)
        return -1;
    int node, cmu, side;
    nodeNumbers(BMCInst, node, cmu, side);
    const int aoc = position[1];
    // AOC 0, 1 and 2 sit on physical ports 7, 5 and 1; another number has no port.
    const int pport = aoc == 0 ? 7 : aoc == 1 ? 5 : aoc == 2 ? 1 : -1;
    const int port = sp::splog::physicToLogicalPort(BMCInst, pport);
    printf("AOC#%d Port#%d BMCInst#%d\n ", aoc, port, BMCInst);
    // Without a usable port, byte 0 still gets the unit's own CMU, so it is set even on failure.
    if (port == -1 || port > 9) {
        position[0] = static_cast<unsigned char>(cmu);
        return -1;
    }
    position[0] = static_cast<unsigned char>(farCmu(port, cmu, BMCInst));
    return 0;
}
