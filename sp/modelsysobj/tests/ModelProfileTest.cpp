// The model's names and numbers and its factory.
#include "modelsysobj/ModelProfileResolver.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/ModelTypes.h"
#include "modelsysobj/VolatileDB.h"

#include "objtree/BMCRelationalDB.h"
#include "objtree/SysobjException.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Each table entry is checked in both directions, name to number and number back to name, so two
// names sharing a number would fail on the way back.
TEST(ModelProfile_, TypeAndKeyNumbers)
{
    sp::test::TempRoot root;
    ModelProfileResolver r;
    struct Case {
        const char* name;
        int value;
    } types[] = {{"SYSTEM", 257}, {"CMU", 258}, {"CPU", 260}, {"CORE", 261}, {"SBC_N", 283}, {"SBCRAM_B", 287},
                 {"PSU", 297},    {"FANU", 298}, {"ROUTER", 300}, {"NODE", 301}, {"CMUC", 302}, {"BOBC", 303},
                 {"GIOU", 310}};
    for (const auto& c : types) {
        EXPECT_EQ(r.getComponentType(c.name), c.value) << c.name;
        EXPECT_EQ(r.getComponentName(c.value), c.name);
    }
    // The two placeholder names resolve to 0, below every component number listed above, so 0 can
    // stand for no type or no action.
    EXPECT_EQ(r.getComponentType("NullComponent"), 0);
    EXPECT_EQ(r.getActionId("NoOperation"), 0);
    EXPECT_EQ(r.getPropertyKey("PROP_SETUP_ID_INFO"), 257);
    EXPECT_EQ(r.getPropertyKey("PROP_SETUP_INFO"), 258);
    EXPECT_EQ(r.getPropertyKey("PROP_FRU_INFO"), 261);
    EXPECT_EQ(r.getPropertyKey("PROP_CURRENT_HAP_INFO"), 265);
    EXPECT_EQ(r.getPropertyName(262), "PROP_CURRENT_COMMON_INFO");
    // A type the model does not know is numbered after the model's end.
    EXPECT_EQ(r.getComponentType("NEWKIND"), COMPO_MODEL_DEPENDENT_END);
}

// Checks that the table can be searched either way without ambiguity. Both bounds are exclusive:
// an unknown name is numbered COMPO_MODEL_DEPENDENT_END, so a table entry with that value could
// not be told from a new type.
TEST(ModelProfile_, TableHasUniqueNamesAndNumbersInRange)
{
    sp::test::TempRoot root;
    std::set<int> values;
    std::set<std::string> names;
    // The table carries no count; an entry with a null name ends it.
    for (const sp::model::NamedValue* t = sp::model::kComponentTypes; t->name; ++t) {
        EXPECT_GT(t->value, COMPO_MODEL_DEPENDENT_START);
        EXPECT_LT(t->value, COMPO_MODEL_DEPENDENT_END);
        // insert().second is false when the value is already in the set, which is how a duplicate
        // shows up.
        EXPECT_TRUE(values.insert(t->value).second) << t->name;
        EXPECT_TRUE(names.insert(t->name).second) << t->name;
    }
    // std::set is ordered, so its first and last elements are the smallest and largest numbers in
    // the table.
    EXPECT_EQ(*values.begin(), COMPO_SYSTEM);
    EXPECT_EQ(*values.rbegin(), COMPO_GIOU);
}

class ModelFactoryTest : public sp::test::RootedTest {};

TEST_F(ModelFactoryTest, CreatesModelClassesAndPassesOthersOn)
{
    ModelSysobjFactory f;
    // The static_cast checks nothing at run time, so the requested name and the cast type must
    // agree. No initialize() is called here: toString() has to work without a store.
    auto* store = static_cast<sp::sysobj::Resource*>(f.createInstance("VolatileDB"));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->toString(), "VolatileDB");
    delete store;
    auto* res = static_cast<sp::sysobj::NameResolver*>(f.createInstance("NameResolver"));
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->getComponentType("NODE"), COMPO_NODE);
    delete res;
    auto* db = static_cast<sp::sysobj::Resource*>(f.createInstance("BMCRelationalDB"));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->toString(), "BMCRelationalDB");
    delete db;
    // An unknown class name ends in an exception, not in a null pointer that the caller would have
    // to test.
    EXPECT_THROW(f.createInstance("NoSuchClass"), sp::sysobj::SysobjException);
}

} // namespace
