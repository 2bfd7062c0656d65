// The debug file of dummy fan speeds: "fan:speed" lines (fan 0-7); the
// lines for fans of the target replace the measured speeds.

#include "platform/supervise/zqpdklib_fan_rotation.h"

#include "sptrace/sptrace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

int parse_fan_check_dummy_data(const std::string& text, uint32_t fan_target, uint32_t* data)
{
    std::istringstream in(text);
    std::string line;
    int set = 0;
    while (std::getline(in, line)) {
        // "%d:%d" with the numbers' ranges checked (a number out of range
        // makes the line unreadable).
        const char* p = line.c_str();
        char* end = nullptr;
        errno = 0;
        const long fan = strtol(p, &end, 10);
        if (end == p || *end != ':' || errno == ERANGE) {
            continue;
        }
        const char* q = end + 1;
        const long speed = strtol(q, &end, 10);
        if (end == q || errno == ERANGE || speed < INT_MIN || speed > INT_MAX || fan < 0 || fan >= 8 ||
            (fan_target & (1u << fan)) == 0) {
            continue;
        }
        sp_trace2(0x8001, 40, 30, 0x80170004, "debug_fan_check_dummy_data():/FANU#%d/FAN#%d set dummy rotaion %d=>%d",
                  static_cast<unsigned long>(fan / 2), static_cast<unsigned long>(fan % 2), data[fan],
                  static_cast<unsigned long>(speed));
        data[fan] = static_cast<uint32_t>(speed);
        ++set;
    }
    return set;
}

