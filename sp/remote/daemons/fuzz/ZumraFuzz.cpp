// The remote support process's readers of outside input, from arbitrary
// bytes (ZUMRA_FUZZ_TARGET picks one):
//   1 the receiver: one 268-byte message of any kind, parameter, data and
//     unit position, handled as the receiver handles it (no tree: every
//     unit is unresolved);
//   2 the inventory digest text of an inventory file's contents;
//   3 the identifier check and the test identifier of a 40-byte text.

#include <stdint.h>
#include <string.h>

#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/daemons/Zumra.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sp::remote::zug::fuzz::fuzzRoot();
#if ZUMRA_FUZZ_TARGET == 1
    static const bool ready = [] {
        const uint32_t initial[17] = {32};
        zumra::ZUMRAState::getInstance(initial);
        return zumra::RequestTable::getInstance(10) != nullptr;
    }();
    (void)ready;
    zumra::ZumraMessage m;
    memset(&m, 0, sizeof m);
    m.mtype = 1;
    memcpy(&m.pid, data, size < zumra::kZumraMessageText ? size : zumra::kZumraMessageText);
    // The gateway's control script is not run from here.
    if (m.kind == 108)
        return 0;
    uint32_t state[17] = {static_cast<uint32_t>(m.param & 1 ? 32 : 0x10000)};
    zumra::ZUMRAState::getInstance()->set(state);
    zumra::handleMessage(m, static_cast<pid_t>(m.pid));
    std::lock_guard<std::mutex> g(zumra::RequestTable::mutex);
    zumra::RequestTable* t = zumra::RequestTable::getInstance(10);
    while (zumra::RequestEntry* e = t->next())
        t->remove(e);
#elif ZUMRA_FUZZ_TARGET == 2
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string out = zumra::digestTextOf(text);
    if (out.size() > text.size())
        __builtin_trap();
#else
    char id[41] = {};
    memcpy(id, data, size < 40 ? size : 40);
    if (zumra::checkIdentifier(id) == 1 && zumra::checkIdentifier(zumra::testIdentifier(id).c_str()) != 1)
        __builtin_trap();
#endif
    return 0;
}
