// Making stages by name: lookup by text, typed creation, alias and removal.
#include "pipeline/filterconfiguration.h"
#include "pipeline/filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using IntFilter = pipeline::Filter<int, int>;

// Constructions minus destructions of both test filter kinds; reset in SetUp, so a zero after the
// deletes shows that no stage made in a test was left alive.
int liveStages = 0;

// Forwards each item unchanged to its sink; it exists to be made by a factory and counted.
class PassFilter : public pipeline::AbstractFilter<int, int> {
public:
    PassFilter() { ++liveStages; }
    ~PassFilter() override { --liveStages; }
    bool receive(int* item) override { return sink->receive(item); }
};

// A subclass told apart by `dynamic_cast`, to see which factory a name holds after the source is
// rebound.
class OtherPassFilter : public PassFilter {};

// Its item type is `char`, so it is a stage that cannot be stored in an `int`-to-`int` filter
// pointer.
class CharFilter : public pipeline::AbstractFilter<char, char> {
public:
    CharFilter() { ++liveStages; }
    ~CharFilter() override { --liveStages; }
    bool receive(char* item) override { return sink->receive(item); }
};

// Each factory makes a new heap object; the caller of `create` owns it and must delete it.
pipeline::Connectable* makePass() { return new PassFilter; }
pipeline::Connectable* makeOtherPass() { return new OtherPassFilter; }
pipeline::Connectable* makeChar() { return new CharFilter; }

class Registry : public ::testing::Test {
protected:
    // Every test gets a fresh registry holding exactly these two names.
    void SetUp() override
    {
        liveStages = 0;
        registry.setFactory("pass-filter", makePass);
        registry.setFactory("char-filter", makeChar);
    }
    FilterConfiguration registry;
};

TEST_F(Registry, CreateMakesANewStageForEachCall)
{
    pipeline::Connectable* a = registry.create("pass-filter");
    pipeline::Connectable* b = registry.create("pass-filter");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(dynamic_cast<PassFilter*>(a), nullptr);
    delete a;
    delete b;
    EXPECT_EQ(liveStages, 0);
}

TEST_F(Registry, NamesAreFoundByTheirText)
{
    std::string sameText = "pass-filter";  // another address
    pipeline::Connectable* stage = registry.create(sameText.c_str());
    EXPECT_NE(stage, nullptr);
    delete stage;
    EXPECT_EQ(registry.create("unknown-filter"), nullptr);
    EXPECT_EQ(registry.create("pass"), nullptr) << "a prefix is another name";
}

TEST_F(Registry, CreateAsChecksTheStageType)
{
    // The pointer is set to its own address, a non-null value, so the check below shows that
    // `createAs` wrote null into it.
    IntFilter* out = reinterpret_cast<IntFilter*>(&out);  // not null before
    EXPECT_EQ(registry.createAs(&out, "unknown-filter"), nullptr);
    EXPECT_EQ(out, nullptr) << "an unknown name stores null";

    IntFilter* typed = registry.createAs(&out, "pass-filter");
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(out, typed);
    delete typed;

    out = reinterpret_cast<IntFilter*>(&out);
    // The char stage is made and then rejected by type: null is returned and stored, and the count
    // shows the rejected stage was destroyed.
    EXPECT_EQ(registry.createAs(&out, "char-filter"), nullptr);
    EXPECT_EQ(out, nullptr) << "a stage of another type stores null";
    EXPECT_EQ(liveStages, 0) << "and the stage made by mistake is gone";

    // The form that takes only a template argument returns the typed stage without an out pointer.
    PassFilter* exact = registry.createAs<PassFilter>("pass-filter");
    EXPECT_NE(exact, nullptr);
    delete exact;
}

TEST_F(Registry, AliasCopiesTheFactoryHeldNow)
{
    // The alias takes the factory `pass-filter` holds at this moment, so rebinding the source
    // afterwards changes only the source.
    registry.alias("copy-filter", "pass-filter");
    registry.setFactory("pass-filter", makeOtherPass);

    PassFilter* viaAlias = registry.createAs<PassFilter>("copy-filter");
    ASSERT_NE(viaAlias, nullptr);
    EXPECT_EQ(dynamic_cast<OtherPassFilter*>(viaAlias), nullptr)
        << "a later change of the source does not reach the alias";
    delete viaAlias;
    PassFilter* viaSource = registry.createAs<PassFilter>("pass-filter");
    EXPECT_NE(dynamic_cast<OtherPassFilter*>(viaSource), nullptr);
    delete viaSource;
}

TEST_F(Registry, AliasOfAMissingSourceEntersBothWithNullFactories)
{
    // With no source entry, both names are entered, and each then creates nothing.
    registry.alias("symmetry-filter", "sorting-filter");
    EXPECT_TRUE(registry.contains("symmetry-filter"));
    EXPECT_TRUE(registry.contains("sorting-filter"));
    EXPECT_EQ(registry.create("symmetry-filter"), nullptr);
    EXPECT_EQ(registry.create("sorting-filter"), nullptr);
}

TEST_F(Registry, RemoveMakesCreateAnswerNullUntilSetAgain)
{
    registry.remove("pass-filter");
    // Removing a name that was never entered is accepted and changes nothing visible.
    registry.remove("never-there");
    EXPECT_FALSE(registry.contains("pass-filter"));
    EXPECT_EQ(registry.create("pass-filter"), nullptr);
    registry.setFactory("pass-filter", makePass);
    pipeline::Connectable* stage = registry.create("pass-filter");
    EXPECT_NE(stage, nullptr);
    delete stage;
}

TEST_F(Registry, ANullFactoryCreatesNothing)
{
    // A name may be entered with a null factory; it counts as contained, yet `create` gives null.
    registry.setFactory("progress-filter", nullptr);
    EXPECT_TRUE(registry.contains("progress-filter"));
    EXPECT_EQ(registry.create("progress-filter"), nullptr);
}

TEST(RegistryObject, IsCounted)
{
    auto* registry = new FilterConfiguration;
    // While one holder has the object, its reference count reads 1.
    base::Ref<FilterConfiguration> holder(registry);
    EXPECT_EQ(registry->getCount(), 1);
}

}  // namespace
