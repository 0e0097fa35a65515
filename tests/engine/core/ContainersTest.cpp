/*
 * Exercises the engine's core helpers: the growable Array and its element policies, intrusive
 * reference counting with SmartPointer, KeepValue, member-function Closures, StringPairs lookup
 * and the recursive CriticalSection. Tracked appends its id to a shared log when destroyed, so
 * tests can check exactly which objects died and in what order. Each test builds its own objects;
 * the only shared state is CriticalSection::Global.
 */
#include "engine/core/Array.h"
#include "engine/core/Closure.h"
#include "engine/core/CriticalSection.h"
#include "engine/core/KeepValue.h"
#include "engine/core/RefCounting.h"
#include "engine/core/StringPairs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// A counted object that records when it is destroyed.
struct Tracked : RefCounting {
    // The log must outlive every Tracked, because the destructor writes to it. A new Tracked
    // starts with a count of 1, as the RefCounting test shows.
    Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    ~Tracked() override { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

// Capacity grows in steps of 32. The first 32 adds fill a capacity of 32, and the 33rd raises it
// to 64. Reset empties the array but keeps its storage; Clear frees it.
TEST(Array, StartsEmptyAndGrowsBy32) {
    Array<int> a;
    EXPECT_EQ(0u, a.Count());
    EXPECT_EQ(0u, a.Capacity());
    EXPECT_EQ(nullptr, a.Data());
    // Add returns the new count, so the i-th add returns i + 1.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(uint32_t(i + 1), a.Add(i));
    EXPECT_EQ(32u, a.Capacity());
    a.Add(32);
    EXPECT_EQ(64u, a.Capacity());
    for (int i = 0; i < 33; ++i) EXPECT_EQ(i, a.Get(i));
    a.Reset();
    EXPECT_EQ(0u, a.Count());
    EXPECT_EQ(64u, a.Capacity());
    a.Clear();
    EXPECT_EQ(0u, a.Capacity());
}

TEST(Array, InsertPositions) {
    Array<int> a;
    EXPECT_EQ(1u, a.Insert(0, 10));
    EXPECT_EQ(2u, a.Insert(a.Count() + 5, 30));  // past the end appends
    EXPECT_EQ(3u, a.Insert(1, 20));
    EXPECT_EQ(4u, a.Insert(0, 0));
    const int expect[] = {0, 10, 20, 30};
    ASSERT_EQ(4u, a.Count());
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(expect[i], a[i]);
    // Insert across a growth boundary keeps the order.
    Array<int> b;
    for (int i = 0; i < 32; ++i) b.Add(i);
    // This insert into a full array of 32 forces growth. Elements 16..31 shift up by one, so old
    // element 31 ends at index 32.
    b.Insert(16, -1);
    ASSERT_EQ(33u, b.Count());
    EXPECT_EQ(15, b[15]);
    EXPECT_EQ(-1, b[16]);
    EXPECT_EQ(16, b[17]);
    EXPECT_EQ(31, b[32]);
}

TEST(Array, RemoveDetachPopChecked) {
    Array<int> a;
    for (int i = 0; i < 5; ++i) a.Add(i * 10);
    a.RemoveAt(a.Count());  // index equal to the count: nothing
    EXPECT_EQ(5u, a.Count());
    // After RemoveAt(1) the array is 0,20,30,40. DetachAt(2) then takes 30 out, leaving 0,20,40.
    a.RemoveAt(1);
    a.DetachAt(2);
    ASSERT_EQ(3u, a.Count());
    EXPECT_EQ(0, a[0]);
    EXPECT_EQ(20, a[1]);
    EXPECT_EQ(40, a[2]);
    EXPECT_EQ(40, a.GetChecked(2));
    // An index past the end returns a zero value instead of reading out of range; the same holds
    // for Pop on an empty array.
    EXPECT_EQ(0, a.GetChecked(3));
    EXPECT_EQ(40, a.Pop());
    EXPECT_EQ(2u, a.Count());
    Array<int*> empty;
    EXPECT_EQ(nullptr, empty.Pop());
    EXPECT_EQ(nullptr, empty.GetChecked(0));
}

TEST(Array, ReleasePolicyReleasesEachOnceLastFirst) {
    std::vector<int> log;
    Tracked* shared = new Tracked(99, &log);
    {
        // With the release policy, Clear calls Release on each element from last to first. shared
        // has a count of 2 after AddRef, so Clear only drops it to 1.
        Array<Tracked*, DeletePolicy_Release> a;
        for (int i = 1; i <= 3; ++i) a.Add(new Tracked(i, &log));
        shared->AddRef();
        a.Add(shared);  // the array holds the added reference
        a.Clear();
        // Elements whose count was 1 died, last first; the shared one lost one reference.
        EXPECT_EQ((std::vector<int>{3, 2, 1}), log);
        EXPECT_EQ(1, shared->RefCount());
    }
    // The creator's own reference is the last one, so this destroys shared and appends 99.
    shared->Release();
    EXPECT_EQ((std::vector<int>{3, 2, 1, 99}), log);
}

TEST(Array, DeletePolicyOnRemoveAndDestruction) {
    std::vector<int> log;
    {
        Array<Tracked*, DeletePolicy_Delete> a;
        for (int i = 1; i <= 4; ++i) a.Add(new Tracked(i, &log));
        a.Add(nullptr);  // null elements are skipped
        // With the delete policy, RemoveAt deletes the removed element (id 2).
        a.RemoveAt(1);
        EXPECT_EQ((std::vector<int>{2}), log);
        Tracked* kept = a.Get(0);
        a.DetachAt(0);  // no policy: still alive
        EXPECT_EQ((std::vector<int>{2}), log);
        // kept is id 1, so the log reads 2,1. At scope end the array holds 3,4,null; destruction
        // goes last first, skips the null, and logs 4 then 3.
        delete kept;
    }
    EXPECT_EQ((std::vector<int>{2, 1, 4, 3}), log);
}

TEST(RefCounting, CountsAndSelfDestruction) {
    std::vector<int> log;
    Tracked* t = new Tracked(1, &log);
    EXPECT_EQ(1, t->RefCount());
    t->AddRef();
    EXPECT_EQ(2, t->RefCount());
    t->Release();
    EXPECT_TRUE(log.empty());
    t->Release();
    EXPECT_EQ((std::vector<int>{1}), log);
}

TEST(SmartPointer, SetResetAndCopies) {
    std::vector<int> log;
    Tracked* a = new Tracked(1, &log);
    Tracked* b = new Tracked(2, &log);
    {
        SmartPointer<Tracked> p;
        EXPECT_FALSE(p.IsSet());
        EXPECT_FALSE(p);
        p.Set(a);
        // Set takes a reference of its own, on top of the one from new.
        EXPECT_EQ(2, a->RefCount());
        p.Set(a);  // the pointer it already holds: no count changes
        EXPECT_EQ(2, a->RefCount());
        EXPECT_EQ(a, p.Get());
        EXPECT_EQ(1, p->id);
        {
            SmartPointer<Tracked> q(p);
            EXPECT_EQ(3, a->RefCount());
        }
        EXPECT_EQ(2, a->RefCount());
        // Switching targets releases the old pointer (a back to 1) and adds a reference to the new
        // one.
        p.Set(b);
        EXPECT_EQ(1, a->RefCount());
        EXPECT_EQ(2, b->RefCount());
        p.Set(nullptr);
        EXPECT_EQ(1, b->RefCount());
        p.Set(b);
        p.Reset();
        EXPECT_EQ(1, b->RefCount());
        p.Set(a);
        // a's count falls from 2 to 1, held only by p. Leaving the scope releases it, and it logs
        // 1.
        a->Release();  // the creator lets go; the smart pointer keeps it alive
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ((std::vector<int>{1}), log);
    b->Release();
    EXPECT_EQ((std::vector<int>{1, 2}), log);
}

TEST(KeepValue, RestoresFirstValue) {
    int i = 5;
    float f = 1.5f;
    bool flag = true;
    {
        // Each KeepValue records the value when it is constructed and writes it back when
        // destroyed. Later writes like 6 and then 7 are discarded.
        KeepValue<int> ki(&i);
        KeepValue<float> kf(&f);
        KeepValue<bool> kb(&flag);
        i = 6;
        i = 7;
        f = -2.0f;
        flag = false;
        EXPECT_EQ(5, ki.Saved());
    }
    EXPECT_EQ(5, i);
    EXPECT_EQ(1.5f, f);
    EXPECT_TRUE(flag);
}

struct Target {
    int calls = 0;
    std::string last;
    void One(int v) { calls += v; }
    bool Check(int v) { return v > 2; }
    void Two(int v, const StringDyn& s) {
        calls += v;
        last = s.CStr();
    }
    void Three(int a, unsigned b, double c) { calls = int(a + b + c); }
};

TEST(Closure, BindCallCopyAndReset) {
    Target t;
    Closure_1<int> empty;
    EXPECT_FALSE(empty.IsSet());
    // The closure binds an object pointer to one of its member functions; calling it forwards the
    // argument.
    Closure_1<int> c1(&t, &Target::One);
    ASSERT_TRUE(c1.IsSet());
    c1(4);
    EXPECT_EQ(4, t.calls);
    {
        Closure_1<int> copy(c1);
        c1.Reset();
        EXPECT_FALSE(c1.IsSet());
        copy(1);  // the copy owns its own dispatcher
        EXPECT_EQ(5, t.calls);
        Closure_1<int> assigned;
        assigned = copy;
        assigned(2);
        EXPECT_EQ(7, t.calls);
        assigned = empty;
        EXPECT_FALSE(assigned.IsSet());
    }
    // The R form returns the member function's result, here a bool.
    Closure_1R<int, bool> check(&t, &Target::Check);
    EXPECT_TRUE(check(3));
    EXPECT_FALSE(check(2));
    Closure_2<int, const StringDyn&> c2(&t, &Target::Two);
    c2(10, StringDyn("text"));
    // calls was 7 from the block above, and adding 10 makes 17.
    EXPECT_EQ(17, t.calls);
    EXPECT_EQ("text", t.last);
    Closure_3<int, unsigned, double> c3(&t, &Target::Three);
    Closure_3<int, unsigned, double> c3b = c3;
    // Three stores int(1 + 2u + 3.5) = int(6.5) = 6.
    c3b(1, 2u, 3.5);
    EXPECT_EQ(6, t.calls);
}

TEST(StringPairs, AddFindAndSharedEmpty) {
    StringPairs p;
    // Find matches names regardless of case, and the name length must match exactly. Misses,
    // including a null name, all return a reference to one shared empty string.
    p.Add("Width", "640");
    p.Add(StringDyn("name"), StringDyn("first"));
    p.Add("NAME", "second");
    ASSERT_EQ(3u, p.Count());
    EXPECT_STREQ("Width", p.Name(0).CStr());
    EXPECT_STREQ("640", p.Value(0).CStr());
    EXPECT_STREQ("640", p.Find("width").CStr());
    EXPECT_STREQ("first", p.Find("Name").CStr());  // first match wins
    EXPECT_STREQ("", p.Find("Widt").CStr());       // lengths must match
    EXPECT_STREQ("", p.Find("Widths").CStr());
    const StringDyn& a = p.Find("absent");
    const StringDyn& b = p.Find(StringDyn("other"));
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(0u, a.Length());
    EXPECT_EQ(&a, &p.Find(nullptr));
    EXPECT_EQ(3u, p.Count());
}

TEST(CriticalSection, EnterIsRecursiveAndExcludesOtherThreads) {
    CriticalSection cs;
    // Entering twice on one thread must not deadlock: done on a second thread, with a deadline,
    // so a lock that is not recursive fails the test instead of hanging it.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread nested([&cs, &done] {
        cs.Enter();
        cs.Enter();
        cs.Leave();
        cs.Leave();
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        nested.detach();  // stuck in the second Enter: leave it behind
        FAIL() << "entering a second time on the same thread blocked";
    }
    nested.join();

    // Two threads add to a plain counter inside the (doubly entered) lock: no increment is lost.
    long counter = 0;
    // The increment is a separate read and write, so without mutual exclusion the two threads
    // would lose updates. Two threads of 200000 each must make exactly 400000.
    auto work = [&cs, &counter] {
        for (int i = 0; i < 200000; ++i) {
            cs.Enter();
            cs.Enter();
            const long seen = counter;
            counter = seen + 1;
            cs.Leave();
            cs.Leave();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 400000);

    // Global is a process-wide instance, and it must also accept a nested Enter on the same
    // thread.
    CriticalSection::Global().Enter();
    CriticalSection::Global().Enter();
    CriticalSection::Global().Leave();
    CriticalSection::Global().Leave();
}

}  // namespace
