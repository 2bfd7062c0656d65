#pragma once
// The shipped message catalogue's source (data/msgsrc/MsgLog.txt) as the
// units' end-to-end tests read it: what a RAS code's record says of its
// error code, unit kinds, escalation, LED requests, severity, report and
// message text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace units_e2e {

// One record of the shipped message catalogue.
struct CatalogueEntry {
    std::string ras;
    std::string code;   // detect_module:module_id:fault_code, as the record writes it
    uint8_t module = 0, id = 0;
    uint16_t fault = 0;
    std::string led;   // FRU and BoB LED requests
    std::string fru;   // unit kind of the first FRU
    // Escalation bits: BoB, node, first port, second port, FRU status (one
    // bit set: the sensor state is its bit number).
    uint16_t esc[5] = {0, 0, 0, 0, 0};
    unsigned severity = 0;   // 0x20 notice, 0x40 warning, 0x80 alarm
    bool report = false;
    std::string text;
};

inline std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The catalogue's records by RAS code and by error code (the first record
// of each wins, as the catalogue generator keeps it).
class Catalogue {
public:
    explicit Catalogue(const std::string& path)
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> f;
            std::istringstream cells(line);
            for (std::string c; std::getline(cells, c, '|');)
                f.push_back(trim(c));
            if (f.size() < 12 || f[0] == "-")
                continue;
            CatalogueEntry e;
            e.ras = f[0];
            e.code = f[1];
            unsigned m = 0, i = 0, c = 0;
            if (std::sscanf(f[1].c_str(), "%x:%x:%x", &m, &i, &c) != 3)
                continue;
            e.module = static_cast<uint8_t>(m);
            e.id = static_cast<uint8_t>(i);
            e.fault = static_cast<uint16_t>(c);
            e.led = f[9];
            std::istringstream kinds(f[3]);
            std::string kind;
            for (int k = 0; k < 3 && kinds >> kind; ++k)
                e.fru = kind;
            std::istringstream esc(f[8]);
            for (uint16_t& b : e.esc) {
                std::string w;
                esc >> w;
                b = static_cast<uint16_t>(std::strtoul(w.c_str(), nullptr, 0));
            }
            e.severity = static_cast<unsigned>(std::strtoul(f[6].c_str(), nullptr, 16));
            std::istringstream flags(f[10]);
            int trouble = 0, report = 0;
            flags >> trouble >> report;
            e.report = report != 0;
            e.text = f[11];
            byRas_.emplace(e.ras, e);
            byCode_.emplace(key(e.module, e.id, e.fault), e.ras);
        }
    }
    const CatalogueEntry* find(const std::string& ras) const
    {
        const auto it = byRas_.find(ras);
        return it == byRas_.end() ? nullptr : &it->second;
    }
    std::string rasOf(uint8_t m, uint8_t i, uint16_t c) const
    {
        const auto it = byCode_.find(key(m, i, c));
        if (it != byCode_.end())
            return it->second;
        char other[32];
        std::snprintf(other, sizeof other, "0x%02x:0x%02x:0x%04x", m, i, c);
        return other;
    }
    size_t size() const { return byRas_.size(); }

private:
    static uint32_t key(uint8_t m, uint8_t i, uint16_t c) { return uint32_t{m} << 24 | uint32_t{i} << 16 | c; }
    std::map<std::string, CatalogueEntry> byRas_;
    std::map<uint32_t, std::string> byCode_;
};

} // namespace units_e2e
