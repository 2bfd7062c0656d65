// The shipped router records: each ROUTER unit receives the entry of its
// number, laid out as the link HAPs read it; a unit of another kind, a
// number without an entry and a missing file leave the record alone.

#include <gtest/gtest.h>

#include <filesystem>

#include "dataload/GenDataLoader.h"
#include "dataload/RouterHardInfo.h"
#include "dataload/tests/GenDataTestSupport.h"
#include "testsupport/TempRoot.h"

namespace sp::dataload {
namespace {

namespace fs = std::filesystem;
using test::FakeUnit;

class RouterRecord : public sp::test::RootedTest {
protected:
    void install()
    {
        fs::copy(sp::test::sourceDir() + "/data/sp/gendata", root_.path("/sp/gendata"), fs::copy_options::recursive);
    }
    router_hard_record_t fill(int type, int no, int& writes)
    {
        FakeUnit u(type, no, 7);
        GenDataLoader loader(nullptr);
        loader.fillRouter(&u);
        writes = u.writes;
        router_hard_record_t r{};
        const auto& rec = u.props[kPropCurrentHardInfo];
        if (rec.size() == sizeof r)
            std::memcpy(&r, rec.data(), sizeof r);
        return r;
    }
};

TEST_F(RouterRecord, EachRouterGetsItsPlaceInTheDefaultNetwork)
{
    install();
    // Ports 0-1 lead to n^1, 2-3 to n^2, 4-5 to n^4, 6-7 to n^8, 8-9 to n^3;
    // coordinates X, Y, Z, A are bits 0-3 of the router number.
    const int kXor[5] = {1, 2, 4, 8, 3};
    for (int n : {0, 5, 15}) {
        SCOPED_TRACE(n);
        int writes = 0;
        const router_hard_record_t r = fill(COMPO_ROUTER, n, writes);
        ASSERT_EQ(writes, 1);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.self.coord[k], (n >> k) & 1) << k;
            EXPECT_EQ(r.boot.coord[k], (n >> k) & 1) << k;
        }
        for (int p = 0; p < 10; ++p) {
            SCOPED_TRACE(p);
            const int far = n ^ kXor[p / 2];
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(r.port[p].coord[k], (far >> k) & 1) << k;
            EXPECT_EQ(r.port[p].coord[4] | r.port[p].coord[5], 0);
            EXPECT_EQ(r.port[p].online, 1);
            EXPECT_EQ(r.port[p].id, ((p + 1) << 4) | (p + 1));
        }
        EXPECT_EQ(r.port_config, 0u);
    }
    // The bytes the link HAPs read by offset: port 3's id at 16 + 48 + 8.
    int writes = 0;
    const router_hard_record_t r = fill(COMPO_ROUTER, 2, writes);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&r)[16 + 16 * 3 + 8], 0x44);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&r)[1], 1);   // router 2: Y = 1
}

TEST_F(RouterRecord, RecordIsLeftAloneWithoutAnEntryForTheUnit)
{
    struct Case {
        const char* what;
        bool installed;
        int type, no;
    };
    const Case cases[] = {
        {"no file", false, COMPO_ROUTER, 0},
        {"no entry for the number", true, COMPO_ROUTER, 16},
        {"a unit of another kind", true, COMPO_RNR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.installed && !fs::exists(root_.path("/sp/gendata")))
            install();
        int writes = 0;
        fill(c.type, c.no, writes);
        EXPECT_EQ(writes, 0);
    }
}

} // namespace
} // namespace sp::dataload
