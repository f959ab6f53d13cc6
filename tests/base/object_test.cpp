// Counting of shared objects: who destroys, when, and what release answers.
#include "base/object.h"

#include <gtest/gtest.h>

namespace {

// Records its destruction in a flag owned by the test.
class Tracked : public base::Object {
public:
    explicit Tracked(bool* destroyed) : destroyed(destroyed) {}
    // Sets the test's flag, so the test can tell which release deleted the object.
    ~Tracked() override { *destroyed = true; }

private:
    // Points into the test's frame, so the object must be gone before that frame ends.
    bool* destroyed;
};

// An object that is recycled rather than deleted: destroy is virtual.
class Recycled : public base::Object {
public:
    // Counts the calls instead of deleting, so the object can live on the stack and the test can
    // check that destroy runs once, on the last release.
    void destroy() override { ++destroyCalls; }
    int destroyCalls = 0;
};

TEST(Object, CountStartsAtZeroAndReleaseAnswersTheNewCount)
{
    bool destroyed = false;
    auto* object = new Tracked(&destroyed);
    EXPECT_EQ(object->getCount(), 0);
    object->hold();
    object->hold();
    object->hold();
    // Three holds, then releases return 2, 1 and 0; only the release that reaches 0 deletes the
    // object.
    EXPECT_EQ(object->release(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(Object, TheLastReleaseCallsTheVirtualDestroy)
{
    Recycled object;
    object.hold();
    object.hold();
    object.release();
    EXPECT_EQ(object.destroyCalls, 0);
    object.release();
    EXPECT_EQ(object.destroyCalls, 1);
    EXPECT_EQ(object.getCount(), 0);
}

TEST(Object, ReleaseHeldSkipsAnEmptyHolder)
{
    Tracked* empty = nullptr;
    // A null holder gives 0 and nothing is released.
    EXPECT_EQ(base::releaseHeld(&empty), 0);

    bool destroyed = false;
    Tracked* holder = new Tracked(&destroyed);
    holder->hold();
    holder->hold();
    // With two holds releaseHeld answers 1, then 0, and the second call deletes the object.
    EXPECT_EQ(base::releaseHeld(&holder), 1);
    EXPECT_EQ(base::releaseHeld(&holder), 0);
    EXPECT_TRUE(destroyed);
}

TEST(Object, ACopyHasHoldersOfItsOwn)
{
    Recycled original;
    original.hold();
    Recycled copy(original);
    // Copy construction and copy assignment both leave the copy with no holders and the original
    // at 1, so copying neither shares nor moves holds.
    EXPECT_EQ(copy.getCount(), 0);
    copy = original;
    EXPECT_EQ(copy.getCount(), 0);
    EXPECT_EQ(original.getCount(), 1);
}

TEST(Ref, CopiesHoldAndTheLastOneDestroys)
{
    bool destroyed = false;
    auto* object = new Tracked(&destroyed);
    {
        // Wrapping a raw pointer holds it once.
        base::Ref<Tracked> a(object);
        EXPECT_EQ(object->getCount(), 1);
        {
            base::Ref<Tracked> b = a;
            base::Ref<Tracked> c;
            c = b;
            EXPECT_EQ(object->getCount(), 3);
            // Moving passes c's hold to d: c becomes empty and the count stays 3.
            base::Ref<Tracked> d(std::move(c));
            EXPECT_FALSE(c);
            EXPECT_EQ(object->getCount(), 3);
        }
        // The three inner Refs released their holds on leaving the scope, back to a's one.
        EXPECT_EQ(object->getCount(), 1);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(Ref, AssigningHoldsTheNewObjectBeforeReleasingTheOld)
{
    bool destroyed = false;
    base::Ref<Tracked> a(new Tracked(&destroyed));
    a = a;  // the only holder: releasing first would destroy it
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(a->getCount(), 1);
    // reset to the pointer already held must also hold before it releases, or the count would pass
    // through zero.
    a.reset(a.get());
    EXPECT_FALSE(destroyed);

    bool otherDestroyed = false;
    a = base::Ref<Tracked>(new Tracked(&otherDestroyed));
    // The old object loses its last hold and is deleted, while the new one keeps the hold now in
    // a.
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(otherDestroyed);
    a.reset();
    EXPECT_TRUE(otherDestroyed);
}

}  // namespace
