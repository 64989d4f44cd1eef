// Reference counts and weak references across threads, intrusive list links, and row-vector
// matrices.
#include "base/ref_countable.h"
#include "base/bi_linkable.h"
#include "base/math_util.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using vorlin::VrPlainInt;
using vorlin::VrRefCountable;
using vorlin::VrRefCountablePtr;

// Objects of either counter type now in existence. A plain int is enough: the threaded test
// creates its object on the main thread and keeps a handle there past the joins, so the workers
// never run a constructor or destructor. Each test that uses it sets it to 0 first.
int g_alive = 0;

template <class Counter>
struct Counted : VrRefCountable<Counted<Counter>, Counter>, vorlin::VrWeakSupport<Counted<Counter>> {
    Counted() { ++g_alive; }
    ~Counted() override { --g_alive; }
};
using Shared = Counted<vorlin::VrAtomicInt>;
using Local = Counted<VrPlainInt>;

TEST(VrRefCountable, CreatorOwnsTheFirstCountAndTheLastReleaseDeletes) {
    g_alive = 0;
    Local* object = new Local;
    EXPECT_EQ(object->RefCount(), 1);
    {
        VrRefCountablePtr<Local> a(object);  // counts once more
        VrRefCountablePtr<Local> b = a;
        EXPECT_EQ(object->RefCount(), 3);
        // Three counts are held here: the creator's, a's and b's. Emptying a below brings that to
        // two.
        b = b;  // self-assignment keeps the object alive
        a = VrRefCountablePtr<Local>();
        EXPECT_EQ(object->RefCount(), 2);
    }
    EXPECT_EQ(g_alive, 1);
    // Both handles have gone with their scope, so this gives up the creator's count, the last one,
    // and deletes the object.
    Local::Release(object);
    EXPECT_EQ(g_alive, 0);
    Local::Release(nullptr);
}

TEST(VrRefCountable, SelfAssignmentOfTheOnlyHolderKeepsTheObject) {
    g_alive = 0;
    auto only = vorlin::VrMakeRef<Local>();
    // With a count of 1, an assignment that released the old object before counting the new one
    // would delete it here.
    only = only;
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(only->RefCount(), 1);
    only.Reset();
    EXPECT_EQ(g_alive, 0);
}

TEST(VrRefCountable, AtomicCountsFromManyThreads) {
    g_alive = 0;
    auto object = vorlin::VrMakeRef<Shared>();
    std::vector<std::thread> threads;
    // The handle is captured by value, so each thread holds a count of its own while it adds and
    // drops 10000 more. Once all are joined only the local handle remains; a lost update would
    // leave a count other than 1.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i) VrRefCountablePtr<Shared> copy(object);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(object->RefCount(), 1);
}

TEST(VrWeakBlock, AnswersNullOnceTheObjectIsGoneAndOutlivesIt) {
    g_alive = 0;
    auto object = vorlin::VrMakeRef<Local>();
    vorlin::VrWeakBlock<Local>* weak = object->WeakBlock();
    // This count is what keeps the block readable after object.Reset() below; weak must not be
    // used after the matching Release at the end.
    weak->AddRef();  // a cache's count
    EXPECT_EQ(weak->Lock().Get(), object.Get());
    EXPECT_EQ(object->RefCount(), 1);  // the upgrade above was dropped again
    object.Reset();
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(weak->Get(), nullptr);
    EXPECT_FALSE(weak->Lock());
    weak->Release();
}

struct Item : vorlin::VrBiLinkable<Item> {
    explicit Item(int v) : value(v) {}
    int value;
};

std::vector<int> Walk(vorlin::VrBiLinkable<Item>& head) {
    std::vector<int> values;
    // The head is a sentinel with no Item around it, so the loop stops on its address before
    // GetOwner is called on it. An empty list yields no values, as the head then follows itself.
    for (auto* n = head.Next(); n != &head; n = n->Next()) values.push_back(n->GetOwner()->value);
    return values;
}

TEST(VrBiLinkable, UnlinkJoinsTheNeighboursAndTheNodeStillPointsAtThem) {
    vorlin::VrBiLinkable<Item> head;
    EXPECT_TRUE(head.IsSelfLinked());
    Item a(1), b(2), c(3);
    // The list is a ring, so inserting before the head appends at the tail and the order stays 1,
    // 2, 3.
    a.InsertBefore(&head);
    b.InsertBefore(&head);
    c.InsertBefore(&head);
    EXPECT_EQ(Walk(head), (std::vector<int>{1, 2, 3}));

    // A walk standing on b while b unlinks itself continues to c.
    std::vector<int> seen;
    // The step to n->Next() runs after the body, so it reads b's links once b is out of the list.
    // Had Unlink made b point at itself, the walk would never leave b.
    for (auto* n = head.Next(); n != &head; n = n->Next()) {
        seen.push_back(n->GetOwner()->value);
        if (n == &b) n->Unlink();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Walk(head), (std::vector<int>{1, 3}));
    EXPECT_EQ(b.Next(), &c);
    EXPECT_EQ(b.Previous(), &a);
    EXPECT_EQ(a.Next(), &c);
    EXPECT_EQ(c.Previous(), &a);
    b.SelfLink();
    EXPECT_TRUE(b.IsSelfLinked());
}

TEST(EngineMath, MatricesUseRowVectorsAndInvert) {
    using namespace vorlin;
    Matrix4 translate{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    Matrix4 scale{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}};
    Matrix4 both;
    // The point (1, 1, 1) scales to (2, 3, 4) and then moves to (12, 23, 34). The other order
    // would give (22, 63, 124).
    MatrixMultiplyInto(both, scale, translate);  // scale first, then translate
    Vec4 p;
    TransformVector4(p, {1, 1, 1}, both);
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 23);
    EXPECT_FLOAT_EQ(p.z, 34);
    EXPECT_FLOAT_EQ(p.w, 1);

    Matrix4 inverse, identity;
    ASSERT_TRUE(MatrixInverse(inverse, both));
    MatrixMultiplyInto(identity, both, inverse);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(identity.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);

    // The second row is twice the first, so the determinant is 0 and no inverse exists. The output
    // starts as the translation to show that a failed call leaves it alone.
    Matrix4 singular{{{1, 2, 0, 0}, {2, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix4 untouched = translate;
    EXPECT_FALSE(MatrixInverse(untouched, singular));
    EXPECT_EQ(untouched.m[3][0], 10);

    EXPECT_EQ(Clamp(5, 0, 1), 1);
    EXPECT_EQ(Clamp(-5, 0, 1), 0);
    // Rounds towards minus infinity, where a cast to int would give 0.
    EXPECT_EQ(FloorF(-0.5f), -1);
    // Inside out: the sum is (2, 3, 4), the product (0, 2, 0), their difference (2, 1, 4), and
    // doubling gives (4, 2, 8).
    Vec3 v = Vec3Scaled(Vec3Sub(Vec3Add({1, 2, 3}, {1, 1, 1}), Vec3Mul({1, 2, 3}, {0, 1, 0})), 2);
    EXPECT_EQ(v.x, 4);
    EXPECT_EQ(v.y, 2);
    EXPECT_EQ(v.z, 8);
}

}  // namespace
