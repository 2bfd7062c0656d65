// The yardstick of the benchmarks: one D-Bus Properties.Get round trip
// through a private bus daemon.
//   dbus_anchor serve ADDRESS        serves org.sp.Bench.Value (u) at
//                                    /org/sp/Bench as org.sp.BenchAnchor;
//                                    prints "ready" once the name is owned
//   dbus_anchor measure ADDRESS N    N round trips; prints the mean in ns

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kName = "org.sp.BenchAnchor";
constexpr const char* kPath = "/org/sp/Bench";
constexpr const char* kInterface = "org.sp.Bench";

// measure() compares each reply with a literal 42, so a change here must be made there too.
uint32_t g_value = 42;

int getValue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
    return sd_bus_message_append(reply, "u", g_value);
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Value", "u", getValue, 0, 0),
    SD_BUS_VTABLE_END,
};

// Returns a started connection that the caller must unref, or null with the half-made one
// released. The address and the bus-client flag have to be set before the start; the flag makes
// sd-bus say Hello to the daemon, which a client needs before it can own a name or call others.
sd_bus* connect(const char* address)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    if (sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

int serve(const char* address)
{
    sd_bus* bus = connect(address);
    if (bus == nullptr) {
        std::fprintf(stderr, "dbus_anchor: cannot connect to %s\n", address);
        return 1;
    }
    sd_bus_slot* slot = nullptr;
    // The object is registered before the name is requested, so a client that sees the name also
    // finds the property. With flags 0 the request fails if another connection owns the name.
    if (sd_bus_add_object_vtable(bus, &slot, kPath, kInterface, kVtable, nullptr) < 0 ||
        sd_bus_request_name(bus, kName, 0) < 0) {
        std::fprintf(stderr, "dbus_anchor: cannot serve %s\n", kName);
        return 1;
    }
    std::printf("ready\n");
    // Stdout into a pipe is block-buffered and the loop below runs on, so without the flush a
    // waiting parent would not see the line.
    std::fflush(stdout);
    for (;;) {
        // A positive result means something was handled and more may be queued, so it is called
        // again at once; only 0 leads to the wait, which has no time limit.
        int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            break;
        if (r > 0)
            continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0)
            break;
    }
    sd_bus_slot_unref(slot);
    sd_bus_unref(bus);
    return 0;
}

int measure(const char* address, long n)
{
    sd_bus* bus = connect(address);
    if (bus == nullptr) {
        std::fprintf(stderr, "dbus_anchor: cannot connect to %s\n", address);
        return 1;
    }
    // One blocking round trip; a reply with a value other than 42 counts as failed, just like a
    // bus error.
    auto once = [bus]() {
        sd_bus_error err = SD_BUS_ERROR_NULL;
        uint32_t v = 0;
        int r = sd_bus_get_property_trivial(bus, kName, kPath, kInterface, "Value", &err, 'u', &v);
        sd_bus_error_free(&err);
        return r >= 0 && v == 42;
    };
    // These calls stay out of the mean, and a missing service shows up here before the clock
    // starts.
    for (int i = 0; i < 100; ++i) { // warm up
        if (!once()) {
            std::fprintf(stderr, "dbus_anchor: Properties.Get failed\n");
            return 1;
        }
    }
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
        if (!once()) {
            std::fprintf(stderr, "dbus_anchor: Properties.Get failed\n");
            return 1;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    // Total time over n: 1000 round trips in 50 ms print 50000.0.
    std::printf("%.1f\n", std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n));
    sd_bus_unref(bus);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0)
        return serve(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "measure") == 0) {
        long n = std::strtol(argv[3], nullptr, 10);
        // Text that is no number, zero or a negative count becomes 1000, which also keeps the
        // division by n in measure() valid.
        return measure(argv[2], n > 0 ? n : 1000);
    }
    std::fprintf(stderr, "usage: dbus_anchor serve ADDRESS | measure ADDRESS N\n");
    return 2;
}
