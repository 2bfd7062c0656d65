// The main window: the service state, its page category and the kind of
// connection to the support centre.
#include "GuiPage.h"

using namespace sp::remote::gui;

namespace {
const char* stateName(uint32_t s)
{
    switch (s) {
    case 1: return "no machine identifier";
    case 8: return "not registered";
    case 16: return "not connected";
    case 32: return "in service";
    case 0x10000: return "maintenance";
    case 0x20000: return "stopped";
    case 0x30000: return "stopped in maintenance";
    default: return "starting";
    }
}
const char* const kConnect[6] = {"INTERNET", "SMTP", "PTOP", "PTOPBB", "PTOPSMTP", "BBSMTP"};
// The page category's name: its state part and its connection part.
std::string categoryName(const std::string& category)
{
    static const struct {
        const char* code;
        const char* name;
    } states[] = {{"NoEnd", "setting up"}, {"Nrml", "in service"}, {"Mnt", "maintenance"}, {"Stp", "stopped"}},
      links[] = {{"Int", "internet connection"}, {"Smtp", "mail connection"}};
    for (const auto& st : states) {
        const std::string code = st.code;
        if (category.compare(0, code.size(), code) != 0)
            continue;
        for (const auto& l : links)
            if (category.substr(code.size()) == l.code)
                return std::string(st.name) + ", " + l.name;
    }
    return "unknown";
}
int body(int32_t key)
{
    const std::string id = machineId();
    uint32_t state = 1;
    int32_t kind = 1;
    if (!id.empty()) {
        void* record[2] = {nullptr, &state};
        if (call_APICommunicate(id.c_str(), 0x20009, record) != 0)
            state = 0;
        kind = call_APICommunicate(id.c_str(), 0x2000c, nullptr);
    }
    char category[16] = {0};
    GetCtgryName(category);
    slot(0, std::to_string(key));
    slot(1, std::to_string(state));
    slot(2, stateName(state));
    slot(3, category);
    slot(4, kind >= 0 && kind <= 5 ? kConnect[kind] : "unknown");
    slot(5, categoryName(category));
    return page("ZUG_Main.tpl");
}

} // namespace

int main(int argc, char** argv) { return runPage(argc, argv, 1, body); }
