#pragma once
// What a page function writes to standard output, caught in a file of the
// test's root.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "remote/gateway/ZugWebGui.h"
#include "testsupport/TempRoot.h"

namespace sp::remote::zug::test {

struct Page {
    int rc = 0;
    std::string text;   // header and body as written
    // The body after the header's empty line.
    std::string body() const
    {
        const size_t at = text.find("\n\n");
        return at == std::string::npos ? "" : text.substr(at + 2);
    }
    bool has(const std::string& s) const { return text.find(s) != std::string::npos; }
};

inline Page capturePage(const sp::test::TempRoot& root, const std::function<int()>& fn)
{
    const std::string file = root.path("/tmp/page.out");
    fflush(stdout);
    const int saved = dup(1);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    ::close(fd);
    Page p;
    p.rc = fn();
    fflush(stdout);
    dup2(saved, 1);
    ::close(saved);
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    p.text = s.str();
    return p;
}

// The text of slot 0 put into the redirect page (the address it leads to).
inline std::string redirectTarget(const Page& p)
{
    const std::string mark = "id=\"next\" href=\"";
    const size_t at = p.text.find(mark);
    if (at == std::string::npos)
        return "";
    const size_t b = at + mark.size();
    return p.text.substr(b, p.text.find('"', b) - b);
}

} // namespace sp::remote::zug::test
