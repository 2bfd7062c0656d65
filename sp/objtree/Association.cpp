/*
 * Keeps directed links in two mirrored maps, so neighbours can be looked up from either end with
 * one map search. add() walks the existing links before it accepts a new one, and edits change
 * both maps and then mark the table modified. Only the source-to-destination map is written out;
 * read() rebuilds both from it. A change to one map without the other would make the lookups and
 * the checks in add() disagree.
 */
#include "objtree/Association.h"

#include "objtree/TreeTrace.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace sp::sysobj {

unsigned Association::load()
{
    // Taken before the base class loads, so that the trace can show the revision before and after.
    // Nothing is traced when it was -1 or the load returned 0.
    const int old = getRevision();
    const unsigned n = Configuration::load();
    if (n > 0 && old != -1)
        trace::info8(0x20307, getKey(), old, getRevision());
    return n;
}

unsigned Association::save()
{
    const unsigned n = Configuration::save();
    if (n > 0)
        trace::info(0x20308, getKey(), getRevision());
    return n;
}

void Association::get(int source, std::vector<int>& out)
{
    // Appends to out without clearing it; an unknown source leaves out as it was.
    auto it = destinations_.find(source);
    if (it != destinations_.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
}

void Association::getSrcs(int destination, std::vector<int>& out)
{
    auto it = sources_.find(destination);
    if (it != sources_.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
}

int Association::getSrc(int destination)
{
    auto it = sources_.find(destination);
    // The list can be empty as well as missing, because remove() leaves emptied lists in place.
    // The -1 cannot be a stored source: add() refuses negatives and read() skips -1.
    if (it == sources_.end() || it->second.empty())
        return -1;
    return it->second.front();
}

void Association::getAll(std::set<int>& out)
{
    // One map is enough, since each link has both its ends here. A source emptied by remove() is
    // still reported; after removeAll() it is not, unless another source links to it.
    for (const auto& kv : destinations_) {
        out.insert(kv.first);
        out.insert(kv.second.begin(), kv.second.end());
    }
}

bool Association::reaches(const Links& links, int a, int b)
{
    // Depth first in list order, as a recursive walk would go, but with a
    // visited list (kept sorted): a shared sub-graph is expanded once.
    auto first = links.find(a);
    if (first == links.end() || first->second.empty())
        return false;
    std::vector<int> visited{a};
    std::vector<int> stack{a};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        auto it = links.find(n);
        if (it == links.end())
            continue;
        const std::vector<int>& list = it->second;
        // Tested before the visited check, so b is found even when it equals a, which is marked
        // visited from the start.
        if (std::find(list.begin(), list.end(), b) != list.end())
            return true;
        // Pushed in reverse so that the first entry is popped first: for a list of 2, 3 the stack
        // gets 3, then 2, and 2 is expanded next.
        for (auto r = list.rbegin(); r != list.rend(); ++r) {
            // One search gives both the membership test and the insertion point that keeps visited
            // sorted.
            auto at = std::lower_bound(visited.begin(), visited.end(), *r);
            if (at != visited.end() && *at == *r)
                continue;
            visited.insert(at, *r);
            stack.push_back(*r);
        }
    }
    return false;
}

bool Association::isDepend(int a, int b) const { return reaches(destinations_, a, b); }

void Association::add(int source, int destination)
{
    if (source == destination || source < 0 || destination < 0) {
        trace::error8(0x20304, getKey(), source, destination);
        return;
    }
    // Refuses a link that would close a cycle: with 1 to 2 and 2 to 3 present, add(3, 1) stops
    // here because 3 is reachable from 1.
    if (isDepend(destination, source)) {
        trace::error8(0x20305, getKey(), source, destination);
        return;
    }
    // The same question walked upwards from the destination: a unit just
    // made has no sources yet, where the source may have a whole sub-tree
    // below it.
    if (reaches(sources_, destination, source)) {
        // With 1 to 2 and 2 to 3 present, add(1, 3) ends here, as does a repeated add(1, 2), so
        // add() stores no duplicates.
        trace::error8(0x20306, getKey(), source, destination);
        return;
    }
    destinations_[source].push_back(destination);
    sources_[destination].push_back(source);
    setModified(true);
}

void Association::add(int source, std::vector<int>& destinations)
{
    // Each link is checked against those made earlier in the loop. A refused one is traced and
    // skipped, and the rest still go in.
    for (int d : destinations)
        add(source, d);
}

void Association::remove(int source, int destination)
{
    auto it = destinations_.find(source);
    if (it == destinations_.end())
        return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), destination), list.end());
    auto s = sources_.find(destination);
    if (s != sources_.end())
        s->second.erase(std::remove(s->second.begin(), s->second.end(), source), s->second.end());
    setModified(true);
}

void Association::removeAll(int source)
{
    auto it = destinations_.find(source);
    if (it == destinations_.end())
        return;
    // Drops the mirrored entries first, because erasing the map entry destroys the list being
    // walked. Links that lead to source stay.
    for (int d : it->second) {
        auto s = sources_.find(d);
        if (s != sources_.end())
            s->second.erase(std::remove(s->second.begin(), s->second.end(), source), s->second.end());
    }
    destinations_.erase(it);
    setModified(true);
}

void Association::clear()
{
    if (destinations_.empty())
        return;
    destinations_.clear();
    sources_.clear();
    setModified(true);
}

std::ostream& Association::write(std::ostream& out)
{
    // Links 1 to 2 and 1 to 3 are written as 1, 1, 2, 2, 3: one source, its identifier, two
    // destinations, then both.
    writeValue(out, static_cast<int>(destinations_.size()));
    for (const auto& kv : destinations_) {
        writeValue(out, kv.first);
        writeValue(out, static_cast<int>(kv.second.size()));
        for (int d : kv.second)
            writeValue(out, d);
    }
    return out;
}

std::istream& Association::read(std::istream& in)
{
    // Replaces the old content. Links go in directly, without the checks of add() and without
    // marking the table modified.
    destinations_.clear();
    sources_.clear();
    int count = 0;
    readValue(in, count);
    for (int i = 0; i < count && in; ++i) {
        int source = -1;
        readValue(in, source);
        if (source == -1)
            continue;
        int n = 0;
        readValue(in, n);
        for (int j = 0; j < n && in; ++j) {
            int d = -1;
            readValue(in, d);
            if (d == -1)
                continue;
            // The entry is created with its first kept destination, so a source stored with a
            // count of 0 does not reappear.
            destinations_[source].push_back(d);
            sources_[d].push_back(source);
        }
    }
    return in;
}

} // namespace sp::sysobj
