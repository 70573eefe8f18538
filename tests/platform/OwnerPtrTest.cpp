// SPDX-License-Identifier: MIT
// The owning pointer: who deletes what, how often, and what allocates.
#include "OwnerPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

// Every allocation of this test binary goes through here, so a test can count the allocations of
// a statement, or make one fail. Only the test thread allocates while a count is taken.
namespace {
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};
// When not negative: how many allocations succeed before the next one fails, once.
std::atomic<int> g_allocationsBeforeFailure{-1};
}  // namespace

void* operator new(std::size_t size) {
    if (g_allocationsBeforeFailure.load() >= 0 && g_allocationsBeforeFailure.fetch_sub(1) == 0) {
        throw std::bad_alloc();
    }
    ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

namespace {
void CountedFree(void* p) noexcept {
    if (p != nullptr) {
        ++g_frees;
    }
    std::free(p);
}
}  // namespace

void operator delete(void* p) noexcept { CountedFree(p); }

void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }

namespace vexa {
namespace {

// Counts the destructions of probes; each test owns its counters.
struct Destructions {
    int probe = 0;
    int derived = 0;
};

class Probe {
public:
    explicit Probe(Destructions* pCount) : m_pCount(pCount) {}
    virtual ~Probe() { ++m_pCount->probe; }

protected:
    Destructions* m_pCount;
};

class DerivedProbe : public Probe {
public:
    using Probe::Probe;
    ~DerivedProbe() override { ++m_pCount->derived; }
};

class OtherProbe : public Probe {
public:
    using Probe::Probe;
};

// What the host's deleters were asked to do; reset by the fixture.
struct HostDeleterCalls {
    int releaseObject = 0;
    int deleteObject = 0;
    int deleteSelf = 0;
    std::vector<const void*> deleted;
};
HostDeleterCalls g_hostCalls;

// A deleter as a host writes one: its own implementation of the five operations.
template <class U>
class HostDeleter final : public DeleterBase {
public:
    explicit HostDeleter(U* pObject) : m_pObject(pObject) {}

    void ReleaseObject() override {
        ++g_hostCalls.releaseObject;
        m_pObject = nullptr;
    }
    void DeleteObject() override {
        ++g_hostCalls.deleteObject;
        if (m_pObject != nullptr) {
            g_hostCalls.deleted.push_back(m_pObject);
            delete m_pObject;
            m_pObject = nullptr;
        }
    }
    void DeleteSelf() override {
        ++g_hostCalls.deleteSelf;
        delete this;
    }
    DeleterBase* CreateNew() override { return new HostDeleter<U>(nullptr); }
    bool IsHeapAllocated() override { return true; }

private:
    U* m_pObject;
};

// An owner made by the host: adopted with the host's deleter, then moved into the library's type.
template <class U>
OwnerPtr<Probe> MakeHostOwner(U* pObject) {
    return OwnerPtr<U, HostDeleter<U>>(pObject);
}

OwnerPtr<Probe> PassThrough(OwnerPtr<Probe> owner) { return owner; }

// Stand-ins for an interface without a virtual destructor and the class that implements it.
struct Destroyed {
    int view = 0;
    int concrete = 0;
};

class SegmentView {
public:
    explicit SegmentView(Destroyed* pDestroyed) : m_pDestroyed(pDestroyed) {}
    ~SegmentView() { ++m_pDestroyed->view; }

protected:
    Destroyed* m_pDestroyed;
};

class ConcreteSegment : public SegmentView {
public:
    using SegmentView::SegmentView;
    ~ConcreteSegment() { ++m_pDestroyed->concrete; }

private:
    std::vector<int> m_bytes{1, 2, 3};  // freed only if the concrete destructor runs
};

using NullDeleterType = OwnerPtrDeleter<std::nullptr_t, std::integral_constant<bool, true>>;
using HeapNullDeleterType = OwnerPtrDeleter<std::nullptr_t, std::integral_constant<bool, false>>;

static_assert(!std::is_copy_constructible_v<OwnerPtr<Probe>>);
static_assert(!std::is_copy_assignable_v<OwnerPtr<Probe>>);
static_assert(std::is_nothrow_move_constructible_v<OwnerPtr<Probe>>);
// Two pointers, the object's and its deleter's.
static_assert(sizeof(OwnerPtr<Probe>) ==
              sizeof(Probe*) + sizeof(DeleterBase*));  // NOLINT(bugprone-sizeof-expression)
// Adopting a derived object as an interface without a virtual destructor would delete it as the
// interface: it is refused at compile time.
static_assert(!std::is_constructible_v<OwnerPtr<SegmentView>, ConcreteSegment*>);
static_assert(std::is_constructible_v<OwnerPtr<SegmentView>, OwnerPtr<ConcreteSegment>&&>);

class OwnerPtrTest : public ::testing::Test {
protected:
    void SetUp() override { g_hostCalls = HostDeleterCalls(); }
    void TearDown() override { g_hostCalls = HostDeleterCalls(); }

    Destructions m_destroyed;
};

TEST_F(OwnerPtrTest, ObjectIsDeletedOnceByTheDeleterItsMakerAttached) {
    auto* pObject = new DerivedProbe(&m_destroyed);
    {
        OwnerPtr<DerivedProbe, HostDeleter<DerivedProbe>> made(pObject);
        DeleterBase* pHostDeleter = made.GetDeleter();
        OwnerPtr<Probe> asBase(std::move(made));
        OwnerPtr<Probe> passed = PassThrough(std::move(asBase));
        OwnerPtr<Probe> assigned;
        assigned = std::move(passed);

        EXPECT_EQ(assigned.Get(), pObject);
        EXPECT_EQ(assigned.GetDeleter(), pHostDeleter);
        // Each owner moved from is empty, which is what is checked here.
        EXPECT_FALSE(made);    // NOLINT(bugprone-use-after-move)
        EXPECT_FALSE(asBase);  // NOLINT(bugprone-use-after-move)
        EXPECT_FALSE(passed);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(g_hostCalls.deleteObject, 0);
        EXPECT_EQ(m_destroyed.probe, 0);
    }
    EXPECT_EQ(m_destroyed.derived, 1);
    EXPECT_EQ(m_destroyed.probe, 1);
    EXPECT_EQ(g_hostCalls.deleteObject, 1);
    EXPECT_EQ(g_hostCalls.deleteSelf, 1);
    EXPECT_EQ(g_hostCalls.releaseObject, 0);
    EXPECT_EQ(g_hostCalls.deleted, std::vector<const void*>{pObject});
}

TEST_F(OwnerPtrTest, EachWayOutOfAnOwnerAsksItsDeleterOnce) {
    struct Case {
        const char* name;
        void (*end)(std::optional<OwnerPtr<Probe>>& owner);
        bool objectDeleted;
    };
    const Case cases[] = {
        {"destroyed", [](std::optional<OwnerPtr<Probe>>& owner) { owner.reset(); }, true},
        {"assigned over",
         [](std::optional<OwnerPtr<Probe>>& owner) { *owner = OwnerPtr<Probe>(nullptr); }, true},
        {"released", [](std::optional<OwnerPtr<Probe>>& owner) { owner->ReleaseOwnership(); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_hostCalls = HostDeleterCalls();
        m_destroyed = Destructions();
        auto* pObject = new DerivedProbe(&m_destroyed);
        std::optional<OwnerPtr<Probe>> owner(MakeHostOwner(pObject));

        c.end(owner);
        if (owner) {
            EXPECT_FALSE(*owner);
            EXPECT_FALSE(owner->GetDeleter()->IsHeapAllocated());
        }
        owner.reset();

        EXPECT_EQ(g_hostCalls.deleteObject, c.objectDeleted ? 1 : 0);
        EXPECT_EQ(g_hostCalls.releaseObject, c.objectDeleted ? 0 : 1);
        EXPECT_EQ(g_hostCalls.deleteSelf, 1);
        EXPECT_EQ(m_destroyed.derived, c.objectDeleted ? 1 : 0);
        if (!c.objectDeleted) {
            delete pObject;  // released: the caller is answerable for it now
        }
        EXPECT_EQ(m_destroyed.derived, 1);
    }
}

TEST_F(OwnerPtrTest, MovedFromOwnerDeletesNothing) {
    auto* pObject = new DerivedProbe(&m_destroyed);
    std::optional<OwnerPtr<Probe>> source(MakeHostOwner(pObject));
    OwnerPtr<Probe> destination(std::move(*source));

    EXPECT_FALSE(*source);
    EXPECT_EQ(source->Get(), nullptr);
    EXPECT_FALSE(source->GetDeleter()->IsHeapAllocated());
    source.reset();
    EXPECT_EQ(m_destroyed.probe, 0);
    EXPECT_EQ(g_hostCalls.deleteObject + g_hostCalls.releaseObject + g_hostCalls.deleteSelf, 0);

    ASSERT_EQ(destination.Get(), pObject);
    destination = OwnerPtr<Probe>(nullptr);
    EXPECT_EQ(m_destroyed.probe, 1);
    EXPECT_EQ(g_hostCalls.deleteObject, 1);
}

TEST_F(OwnerPtrTest, MovingAnEmptyOwnerGivesAnEmptyOwner) {
    OwnerPtr<DerivedProbe> source(nullptr);
    OwnerPtr<Probe> destination(std::move(source));
    EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move): the owner moved from is checked
    EXPECT_FALSE(destination);
    EXPECT_FALSE(source.GetDeleter()->IsHeapAllocated());
    EXPECT_FALSE(destination.GetDeleter()->IsHeapAllocated());
}

TEST_F(OwnerPtrTest, InterfaceWithoutVirtualDestructorIsDestroyedAsItsConcreteType) {
    Destroyed destroyed;
    {
        OwnerPtr<ConcreteSegment> concrete(new ConcreteSegment(&destroyed));
        OwnerPtr<SegmentView> view(std::move(concrete));
        EXPECT_FALSE(concrete);  // NOLINT(bugprone-use-after-move): the owner moved from
        EXPECT_TRUE(view);
    }
    EXPECT_EQ(destroyed.concrete, 1);
    EXPECT_EQ(destroyed.view, 1);
}

// MakeOwnerPtr adopts the object as the type it made, so an owner of an interface without a
// virtual destructor destroys it whole; when its deleter cannot be allocated, the object is
// deleted before std::bad_alloc reaches the caller.
TEST_F(OwnerPtrTest, MadeOwnerDestroysTheMadeTypeAndLeaksNothingWhenItsDeleterFails) {
    Destroyed destroyed;
    {
        OwnerPtr<SegmentView> view = MakeOwnerPtr<ConcreteSegment>(&destroyed);
        EXPECT_TRUE(view);
    }
    EXPECT_EQ(destroyed.concrete, 1);
    EXPECT_EQ(destroyed.view, 1);

    g_allocationsBeforeFailure = 1;  // the object is made, its deleter is not
    EXPECT_THROW(MakeOwnerPtr<DerivedProbe>(&m_destroyed), std::bad_alloc);
    g_allocationsBeforeFailure = -1;
    EXPECT_EQ(m_destroyed.derived, 1);
    EXPECT_EQ(m_destroyed.probe, 1);
}

TEST_F(OwnerPtrTest, DynamicCastOfAnEmptySourceCallsNoDeleter) {
    OwnerPtr<Probe> source(nullptr);
    OwnerPtr<DerivedProbe> result = DynamicCastOwnerPtr<DerivedProbe>(source);
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.GetDeleter()->IsHeapAllocated());
    EXPECT_FALSE(source);
}

TEST_F(OwnerPtrTest, DynamicCastToAnotherTypeLeavesTheSourceOwning) {
    auto* pObject = new OtherProbe(&m_destroyed);
    {
        OwnerPtr<Probe> source = MakeHostOwner(pObject);
        DeleterBase* pHostDeleter = source.GetDeleter();

        OwnerPtr<DerivedProbe> result = DynamicCastOwnerPtr<DerivedProbe>(source);

        EXPECT_FALSE(result);
        EXPECT_FALSE(result.GetDeleter()->IsHeapAllocated());
        EXPECT_EQ(source.Get(), pObject);
        EXPECT_EQ(source.GetDeleter(), pHostDeleter);
        EXPECT_EQ(g_hostCalls.deleteObject + g_hostCalls.releaseObject + g_hostCalls.deleteSelf, 0);
    }
    EXPECT_EQ(m_destroyed.probe, 1);
    EXPECT_EQ(g_hostCalls.deleted, std::vector<const void*>{pObject});
}

TEST_F(OwnerPtrTest, SuccessfulDynamicCastHandsTheObjectToANewDeleter) {
    auto* pObject = new DerivedProbe(&m_destroyed);
    OwnerPtr<Probe> source = MakeHostOwner(pObject);
    DeleterBase* pHostDeleter = source.GetDeleter();
    {
        OwnerPtr<DerivedProbe> result = DynamicCastOwnerPtr<DerivedProbe>(source);

        EXPECT_FALSE(source);
        EXPECT_FALSE(source.GetDeleter()->IsHeapAllocated());
        EXPECT_EQ(g_hostCalls.releaseObject, 1);
        EXPECT_EQ(g_hostCalls.deleteSelf, 1);
        EXPECT_EQ(g_hostCalls.deleteObject, 0);
        ASSERT_EQ(result.Get(), pObject);
        EXPECT_NE(result.GetDeleter(), pHostDeleter);
        EXPECT_TRUE(result.GetDeleter()->IsHeapAllocated());
        EXPECT_EQ(m_destroyed.probe, 0);
    }
    EXPECT_EQ(m_destroyed.derived, 1);
    EXPECT_EQ(m_destroyed.probe, 1);
    EXPECT_EQ(g_hostCalls.deleteObject, 0);
}

TEST_F(OwnerPtrTest, NullDeleterStaysInPlaceAndCreatesHeapTwins) {
    OwnerPtr<Probe> empty(nullptr);
    DeleterBase* pNull = empty.GetDeleter();
    ASSERT_NE(dynamic_cast<NullDeleterType*>(pNull), nullptr);
    EXPECT_FALSE(pNull->IsHeapAllocated());

    const long freesBefore = g_frees.load();
    pNull->DeleteSelf();
    pNull->ReleaseObject();
    pNull->DeleteObject();
    EXPECT_EQ(g_frees.load(), freesBefore);
    EXPECT_FALSE(pNull->IsHeapAllocated());
    EXPECT_FALSE(OwnerPtr<Probe>().GetDeleter()->IsHeapAllocated());

    const long allocationsBefore = g_allocations.load();
    DeleterBase* pTwin = pNull->CreateNew();
    EXPECT_EQ(g_allocations.load(), allocationsBefore + 1);
    EXPECT_NE(dynamic_cast<HeapNullDeleterType*>(pTwin), nullptr);
    EXPECT_TRUE(pTwin->IsHeapAllocated());
    pTwin->DeleteObject();
    pTwin->DeleteSelf();
    EXPECT_EQ(g_frees.load(), freesBefore + 1);
}

TEST_F(OwnerPtrTest, AdoptedDeleterIsOnTheHeapAndCreatesAnEmptyTwin) {
    OwnerPtr<Probe> owner(new DerivedProbe(&m_destroyed));
    EXPECT_TRUE(owner.GetDeleter()->IsHeapAllocated());

    DeleterBase* pTwin = owner.GetDeleter()->CreateNew();
    EXPECT_TRUE(pTwin->IsHeapAllocated());
    pTwin->DeleteObject();
    EXPECT_EQ(m_destroyed.probe, 0);
    const long freesBefore = g_frees.load();
    pTwin->DeleteSelf();
    EXPECT_EQ(g_frees.load(), freesBefore + 1);
}

// Counts the allocations of one statement, which runs on this thread alone.
#define EXPECT_ALLOCATIONS(count, statement)                                  \
    do {                                                                      \
        const long before = g_allocations.load();                             \
        statement;                                                            \
        EXPECT_EQ(g_allocations.load() - before, count) << "in: " #statement; \
    } while (false)

TEST_F(OwnerPtrTest, MovesAndEmptyOwnersAllocateNothing) {
    auto* pObject = new DerivedProbe(&m_destroyed);
    auto* pOther = new OtherProbe(&m_destroyed);
    std::optional<OwnerPtr<DerivedProbe>> derived;

    EXPECT_ALLOCATIONS(1, derived.emplace(pObject));
    EXPECT_ALLOCATIONS(0, { OwnerPtr<Probe> empty(nullptr); });
    EXPECT_ALLOCATIONS(0, { OwnerPtr<Probe> empty; });
    EXPECT_ALLOCATIONS(0, {
        OwnerPtr<DerivedProbe> empty(nullptr);
        OwnerPtr<Probe> moved(std::move(empty));
    });

    OwnerPtr<Probe> base(nullptr);
    EXPECT_ALLOCATIONS(0, base = OwnerPtr<Probe>(std::move(*derived)));
    EXPECT_ALLOCATIONS(0, base = PassThrough(std::move(base)));
    EXPECT_ALLOCATIONS(0, {
        OwnerPtr<Probe> moved(std::move(base));
        base = std::move(moved);
    });
    EXPECT_ALLOCATIONS(0, base.ReleaseOwnership());
    delete pObject;

    OwnerPtr<Probe> other(pOther);
    EXPECT_ALLOCATIONS(0, { auto result = DynamicCastOwnerPtr<DerivedProbe>(other); });
    OwnerPtr<Probe> empty(nullptr);
    EXPECT_ALLOCATIONS(0, { auto result = DynamicCastOwnerPtr<DerivedProbe>(empty); });
    EXPECT_ALLOCATIONS(0, other = OwnerPtr<Probe>());
    EXPECT_EQ(m_destroyed.probe, 2);
}

}  // namespace
}  // namespace vexa
