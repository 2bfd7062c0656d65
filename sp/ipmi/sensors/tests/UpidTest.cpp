#include "ipmi/sensors/zqpdklib_upid.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "testsupport/TempRoot.h"
#include "log/eventlog/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

using sp::sysobj::Component;

class Upid : public sp::test::RootedTest {
protected:
    sp::test::ScopedDefaultTree tree_{root_};
    static std::vector<int> bytes(const unit_position_id_t& u)
    {
        return {u.nameID, u.count, u.partLayer[0], u.partLayer[1], u.partLayer[2], u.partLayer[3]};
    }
};

TEST_F(Upid, PathsOfTheDefaultChassis)
{
    struct Case {
        std::string path;
        int rc;
        std::vector<int> want; // kind, count, layers 0-3
    };
    const Case cases[] = {
        {"/SYSTEM#0/NODE#3", 0, {UPID_NODE, 1, 3, 0, 0, 0}},
        {"/NODE#3", 0, {UPID_NODE, 1, 3, 0, 0, 0}},
        {"/SYSTEM#0/CMU#3/CPU#1/MEM#3", 0, {UPID_MEM, 3, 3, 1, 3, 0}},
        {"/CMU#2/CPU#0/CORE#7", 0, {UPID_CPU, 2, 2, 0, 0, 0}},
        {"/CMU#2/CPU#0", 0, {UPID_CPU, 2, 2, 0, 0, 0}},
        {"/CMU#1/AOC#2", 0, {UPID_AOC, 2, 1, 2, 0, 0}},
        {"/PSU#4", 0, {UPID_PSU, 1, 4, 0, 0, 0}},
        {"/FANU#2", 0, {UPID_FANU, 1, 2, 0, 0, 0}},
        {"/ROUTER#7", 0, {UPID_RTR, 1, 7, 0, 0, 0}},
        {"/NODE#99", -1, {0, 0, 0, 0, 0, 0}},
        {"/SYSTEM#0", -1, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        unit_position_id_t u;
        memset(&u, 0xEE, sizeof u);
        std::vector<char> p(c.path.begin(), c.path.end());
        p.push_back('\0');
        EXPECT_EQ(zqpdklib_path2upid(p.data(), &u), c.rc) << c.path;
        EXPECT_EQ(bytes(u), c.want) << c.path;
    }
}

TEST_F(Upid, ComponentsOfEveryTable)
{
    Component* root = Component::getRoot();
    std::vector<Component*> all;
    root->getComponent(all, false);
    // Walk the whole tree: every component converts or is refused, and the
    // kinds found agree with the component and its parent.
    std::vector<Component*> todo = all;
    int converted = 0;
    while (!todo.empty()) {
        Component* c = todo.back();
        todo.pop_back();
        std::vector<Component*> kids;
        c->getComponent(kids, true);
        todo.insert(todo.end(), kids.begin(), kids.end());
        unit_position_id_t u;
        const int rc = zqpdklib_compo2upid(c, &u);
        if (rc != 0) {
            EXPECT_EQ(u.nameID, 0);
            continue;
        }
        ++converted;
        EXPECT_GE(u.count, 1);
        EXPECT_LE(u.count, 3);
        switch (c->getType()) {
        case COMPO_PSUC:
            ADD_FAILURE() << "a PSU controller has no identifier";
            break;
        case COMPO_FRUROM:
            if (c->getParent()->getType() == COMPO_PSU) {
                EXPECT_EQ(u.nameID, UPID_P_FROM);
            }
            EXPECT_EQ(u.partLayer[0], c->getParent()->getNo());
            EXPECT_EQ(u.partLayer[1], c->getNo());
            break;
        case COMPO_MEM:
            EXPECT_EQ(u.nameID, UPID_MEM);
            break;
        default:
            break;
        }
    }
    EXPECT_GT(converted, 50);
    unit_position_id_t u;
    EXPECT_EQ(zqpdklib_compo2upid(nullptr, &u), -1);
}

TEST_F(Upid, KindAndNumberBelowAUnit)
{
    Component* cpu = Component::getRoot()->getComponent(COMPO_CMU, 2)->getComponent(COMPO_CPU, 1);
    ASSERT_NE(cpu, nullptr);
    struct Case {
        int up, no;
        Component* compo;
        int rc;
        std::vector<int> want;
    };
    const Case cases[] = {
        {UPID_BOB, 0, nullptr, 0, {UPID_BOB, 1, 0, 0, 0, 0}},
        {UPID_CPUFW, 4, nullptr, 0, {UPID_CPUFW, 1, 4, 0, 0, 0}},
        {UPID_DEWSENSOR, 2, nullptr, 0, {UPID_DEWSENSOR, 1, 2, 0, 0, 0}},
        {UPID_SVC, 1, nullptr, -1, {0, 0, 0, 0, 0, 0}},
        {UPID_PDU, 1, nullptr, -1, {0, 0, 0, 0, 0, 0}},
        {UPID_C_SBCC, 3, cpu, 0, {UPID_C_SBCC, 2, 2, 3, 0, 0}},
        {UPID_TRP, 6, cpu->getComponent(COMPO_RNR, 0), 0, {UPID_TRP, 3, 2, 1, 6, 0}},
        {UPID_TRP, 6, nullptr, -1, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        unit_position_id_t u;
        memset(&u, 0xEE, sizeof u);
        EXPECT_EQ(zqpdklib_upid2upid(c.up, c.no, c.compo, &u), c.rc) << c.up;
        EXPECT_EQ(bytes(u), c.want) << c.up;
    }
    char path[] = "/CMU#2/AOC#1"; // a lane of the module: the system, the CMU, the lane
    unit_position_id_t u;
    ASSERT_EQ(zqpdklib_upid2upid_pc(UPID_A_LP, 1, path, &u), 0);
    EXPECT_EQ(bytes(u), (std::vector<int>{UPID_A_LP, 3, 0, 2, 1, 0}));
}

} // namespace
