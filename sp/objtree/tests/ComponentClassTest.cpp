// Component classes and the tree walk's pruning.
#include "objtree/Action.h"
#include "objtree/ComponentClass.h"
#include "objtree/PropertyLocator.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

using namespace sp::sysobj;

namespace {

class ComponentClassTest : public sp::test::RootedTest {
protected:
    // The class registry is static and outlives a test, so it is emptied here to keep classes from
    // leaking into the next one.
    void TearDown() override { ComponentClass::deleteAll(); }
};

TEST_F(ComponentClassTest, FeaturesAndLookup)
{
    auto* c = new ComponentClass(301);
    // A class starts with its own type as its first feature; adding a feature twice keeps it once.
    EXPECT_EQ(c->getFeatures(), (std::vector<int>{301}));
    EXPECT_TRUE(c->hasFeature(301));
    c->addFeature(1);
    c->addFeature(1);
    EXPECT_EQ(c->getFeatures(), (std::vector<int>{301, 1}));
    ComponentClass::add(c);
    auto* second = new ComponentClass(301);
    ComponentClass::add(second);
    // A later class of the same type takes over the lookup, so c is not used after this point.
    EXPECT_EQ(ComponentClass::get(301), second);
    EXPECT_EQ(ComponentClass::get(), second);
    EXPECT_EQ(ComponentClass::get(999), nullptr);
}

TEST_F(ComponentClassTest, SubtreeSizes)
{
    auto* a = new ComponentClass(301);
    a->addComponentCount(302, 2);
    auto* b = new ComponentClass(302);
    b->addComponentCount(300, 4);
    auto* leaf = new ComponentClass(300);
    auto* lone = new ComponentClass(303);
    lone->addComponentCount(999, 5);
    for (auto* c : {a, b, leaf, lone})
        ComponentClass::add(c);
    // A subtree counts the unit itself: 302 is 1 + 4 * 1 = 5, so 301 is 1 + 2 * 5 = 11.
    EXPECT_EQ(a->getComponentCount(), 11);
    // No class is registered for 999, so its five units add nothing.
    EXPECT_EQ(lone->getComponentCount(), 1);
    EXPECT_EQ(ComponentClass::getMaxComponentCount(), 11);
    EXPECT_EQ(a->getComponentCount(302), 2);
    EXPECT_EQ(a->getComponentCount(1), 0);
    std::vector<int> types;
    b->addComponentCount(100, 1);
    b->getComponentTypes(types);
    // Types come out in ascending order, although 100 was added after 300.
    EXPECT_EQ(types, (std::vector<int>{100, 300}));
}

TEST_F(ComponentClassTest, ActionsSharedAreDeletedOnce)
{
    auto* shared = new PrintMessage;
    auto* a = new ComponentClass(1);
    auto* b = new ComponentClass(2);
    a->addAction(5, shared);
    b->addAction(5, shared);
    a->addAction(2, new Sleep);
    a->setPropertyLocator(new PropertyLocator);
    ComponentClass::add(a);
    ComponentClass::add(b);
    EXPECT_EQ(a->getAction(5), shared);
    // A missing action yields the shared null action, not a null pointer, so callers can run the
    // result unchecked.
    EXPECT_EQ(a->getAction(9), NullAction::getInstance());
    std::vector<int> ids{9};
    a->getActionIds(ids);
    // The ids are merged with what the vector already held, here 9, and come out sorted.
    EXPECT_EQ(ids, (std::vector<int>{2, 5, 9}));
    ComponentClass::deleteAll();  // ASan reports a double delete here if any
    EXPECT_EQ(ComponentClass::get(), nullptr);
    EXPECT_EQ(ComponentClass::getMaxComponentCount(), 0);
}

} // namespace
