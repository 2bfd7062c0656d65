#pragma once
// A revisioned table of directed links between node identifiers (source to
// destination), held in both directions. add() keeps it a directed acyclic
// graph without shortcuts: no self-links, no cycles, no link to something
// already reachable.
//
// Payload (big-endian signed 32-bit): source count S, then per source in
// ascending order: source, destination count D, the D destinations.

#include "objtree/Configuration.h"

#include <map>
#include <set>
#include <vector>

namespace sp::sysobj {

class Association : public Configuration {
public:
    Association() = default;
    ~Association() override = default;

    unsigned load() override;
    unsigned save() override;
    std::istream& read(std::istream& in) override;
    std::ostream& write(std::ostream& out) override;

    virtual void get(int source, std::vector<int>& out);
    virtual void getSrcs(int destination, std::vector<int>& out);
    virtual int getSrc(int destination);
    virtual void getAll(std::set<int>& out);
    virtual void add(int source, int destination);
    virtual void add(int source, std::vector<int>& destinations);
    virtual void remove(int source, int destination);
    virtual void removeAll(int source);
    virtual void clear();

    // `b` is reachable from `a` along links. Each node is expanded at most
    // once, so a table that many paths share costs its size, not the number
    // of paths.
    bool isDepend(int a, int b) const;

private:
    using Links = std::map<int, std::vector<int>>;
    // `b` is reachable from `a` along `links`.
    static bool reaches(const Links& links, int a, int b);

    Links destinations_;
    Links sources_;
};

} // namespace sp::sysobj
