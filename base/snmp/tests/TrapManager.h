/*
 * Gives the tests a UDP socket to receive a trap on and turns the received bytes into a tree of
 * BER nodes. A test puts the port of a Manager into the settings, sends, calls receive() and
 * passes the bytes to decode(), which descends through readNode(). The helpers intOf(), oidOf()
 * and textOf() then read the content of a leaf. Truncated input throws, and bytes left after the
 * message are a test failure.
 */
#pragma once
// Test support: a small BER reader, independent of the sender, and a
// manager of the test (a UDP socket on a loopback port) that receives traps.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace snmp_test {

using Bytes = std::vector<uint8_t>;
using Oid = std::vector<uint32_t>;

// --- a BER reader, independent of the sender -------------------------
struct Node {
    uint8_t tag = 0;
    Bytes content;
    std::vector<Node> children; // for constructed tags
};

// Reads the node at offset `at` and returns the offset just past it, where a sibling would start.
inline size_t readNode(const Bytes& b, size_t at, Node& n)
{
    if (at + 2 > b.size()) {
        throw std::runtime_error("truncated header");
    }
    n.tag = b[at++];
    size_t len = b[at++];
    // With the top bit set, the low seven bits count the length bytes that follow: 0x82 0x01 0x2C
    // is 300. A count of 0, the indefinite form, is refused.
    if (len & 0x80) {
        const size_t count = len & 0x7F;
        if (count == 0 || count > 4 || at + count > b.size()) {
            throw std::runtime_error("bad long length");
        }
        len = 0;
        for (size_t i = 0; i < count; ++i) {
            len = (len << 8) | b[at++];
        }
    }
    if (at + len > b.size()) {
        throw std::runtime_error("content past the end");
    }
    n.content.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
    // Bit 0x20 marks a constructed tag: 0x30 and 0xA7 have it, 0x04 and 0x43 do not. Children are
    // read from this node's content alone, so none can reach past its parent.
    if (n.tag & 0x20) {
        size_t p = 0;
        while (p < n.content.size()) {
            Node c;
            p = readNode(n.content, p, c);
            n.children.push_back(c);
        }
    }
    return at + len;
}

inline Node decode(const Bytes& b)
{
    Node n;
    EXPECT_EQ(readNode(b, 0, n), b.size()) << "bytes after the message";
    return n;
}

inline int64_t intOf(const Node& n)
{
    // Starting from -1 extends the sign: 0xFF gives -1, while 0x00 0x80 gives 128. Empty content
    // throws at at(0).
    int64_t v = (n.content.at(0) & 0x80) ? -1 : 0;
    for (uint8_t c : n.content) {
        v = (v << 8) | c;
    }
    return v;
}

inline Oid oidOf(const Node& n)
{
    Oid arcs;
    uint64_t v = 0;
    bool first = true;
    for (uint8_t c : n.content) {
        // Seven bits per byte, the top bit meaning that more follow: 0x81 0xFD 0x59 is 32473.
        v = (v << 7) | (c & 0x7F);
        if (c & 0x80) {
            continue;
        }
        if (first) {
            // The first number holds two arcs: 43 is 1 * 40 + 3, which gives 1 and 3.
            arcs.push_back(v < 80 ? static_cast<uint32_t>(v / 40) : 2);
            arcs.push_back(static_cast<uint32_t>(v < 80 ? v % 40 : v - 80));
            first = false;
        } else {
            arcs.push_back(static_cast<uint32_t>(v));
        }
        v = 0;
    }
    return arcs;
}

inline std::string textOf(const Node& n)
{
    return std::string(n.content.begin(), n.content.end());
}

// --- a manager of the test: a UDP socket on a loopback port --------------
class Manager {
public:
    Manager()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one, and getsockname() reads it
        // back.
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Manager() { close(fd_); }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    uint16_t port() const { return port_; }

    // The next datagram, or none within the bound.
    bool receive(Bytes& out, int ms = 5000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) {
            return false;
        }
        // Larger than any UDP payload, so recv() cuts nothing off; the buffer is then shrunk to
        // the bytes received.
        out.resize(65536);
        const ssize_t n = recv(fd_, out.data(), out.size(), 0);
        if (n < 0) {
            return false;
        }
        out.resize(static_cast<size_t>(n));
        return true;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The text varbind of a decoded trap (the third varbind).
inline std::string trapText(const Node& msg)
{
    return textOf(msg.children.at(2).children.at(3).children.at(2).children.at(1));
}

} // namespace snmp_test
