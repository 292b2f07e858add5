// Bridges: the provider registry, channel keys, attach/detach/notify, and
// the death of either side, alone and under threads.

#include "Core/CBridge.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

using namespace zem;

namespace {

// A round handshake between two threads: the waiter sleeps in the kernel
// instead of yielding, so the other thread runs at once even when every
// core is busy (a yield loop then costs a scheduler slice per round).
void publish(std::atomic<int>& counter, int value)
{
    counter.store(value, std::memory_order_release);
    WakeByAddressAll(&counter);
}

void waitAtLeast(std::atomic<int>& counter, int value)
{
    for (int seen = counter.load(std::memory_order_acquire); seen < value;
         seen = counter.load(std::memory_order_acquire))
        WaitOnAddress(&counter, &seen, sizeof seen, INFINITE);
}

class CountingBridge : public CBridge {
public:
    void update(const CBridgeNotice* notice) override
    {
        ++count;
        lastNotice = notice;
    }
    int count = 0;
    const CBridgeNotice* lastNotice = nullptr;
};

// A provider whose keys differ from its channels, as the data stores' do.
class ScaledProvider : public CBridgeBase {
public:
    CBridgeKey getChannelKey(CBridgeChannel channel) override { return CBridgeKey(channel) * 10; }
};

// Storage for one provider built and destroyed in place, so that its address
// is not reused by a later allocation while the test looks at it.
template <typename T>
class InPlace {
public:
    T* build() { return new (static_cast<void*>(&storage)) T(); }
    void destroy() { get()->~T(); }
    T* get() { return reinterpret_cast<T*>(&storage); }

private:
    alignas(T) unsigned char storage[sizeof(T)] = {};
};

CBridgeNotice noticeFor(CBridgeKey key, const void* sender = nullptr)
{
    return CBridgeNotice{sender, key};
}

}  // namespace

TEST(CBridgeRegistry, BucketFormula)
{
    struct Case {
        uint32_t address;
        int bucket;
    };
    // The last shift is signed: an address at or above 2^31 brings ones into
    // bits 4 and 5 (0x80000000 gives 56, where an unsigned shift gives 8).
    const std::vector<Case> cases = {
        {0x00000000u, 0}, {0x00000010u, 1},  {0x00000040u, 4},  {0x00401000u, 5},
        {0x12345678u, 0}, {0x7FFE0010u, 25}, {0x80000000u, 56}, {0xFFFFFFF0u, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBridgeBase::bucketOf(reinterpret_cast<const void*>(uintptr_t(c.address))), c.bucket)
            << std::hex << c.address;
    if (sizeof(void*) == 8) {
        // Wider addresses are hashed by their low 32 bits.
        const uint64_t wide = 0x0000000180000000ull;
        EXPECT_EQ(CBridgeBase::bucketOf(reinterpret_cast<const void*>(uintptr_t(wide))), 56);
    }
}

TEST(CBridgeRegistry, ProviderIsRegisteredForExactlyItsLifetime)
{
    InPlace<CBridgeBase> slot;
    EXPECT_FALSE(CBridgeBase::isRegistered(slot.get()));
    slot.build();
    EXPECT_TRUE(CBridgeBase::isRegistered(slot.get()));
    slot.destroy();
    EXPECT_FALSE(CBridgeBase::isRegistered(slot.get()));
}

TEST(CBridgeRegistry, ProvidersInOneBucketStayApart)
{
    // Enough providers that several share buckets; each leaves only itself.
    std::vector<std::unique_ptr<CBridgeBase>> providers;
    for (int i = 0; i < 200; ++i)
        providers.emplace_back(new CBridgeBase);
    for (size_t i = 0; i < providers.size(); i += 2)
        providers[i].reset();
    for (size_t i = 0; i < providers.size(); ++i) {
        if (providers[i]) {
            EXPECT_TRUE(CBridgeBase::isRegistered(providers[i].get())) << i;
        }
    }
}

TEST(CBridgeNotify, ProviderWithoutBridgesCallsNothing)
{
    CBridgeBase provider;
    CBridgeNotice notice = noticeFor(3);
    provider.notify(&notice);
    provider.notify(nullptr);
    EXPECT_EQ(provider.getChannelCount(), 0);
}

TEST(CBridgeNotify, ReachesExactlyTheBridgesOfTheKey)
{
    CBridgeBase provider;
    CountingBridge onZero, alsoOnZero, onSeven;
    onZero.attach(&provider, 0);
    alsoOnZero.attach(&provider, 0);
    onSeven.attach(&provider, 7);

    // A null notice stands for key 0 and is handed on as null.
    onZero.lastNotice = alsoOnZero.lastNotice = reinterpret_cast<const CBridgeNotice*>(&provider);
    provider.notify(nullptr);
    EXPECT_EQ(onZero.count, 1);
    EXPECT_EQ(alsoOnZero.count, 1);
    EXPECT_EQ(onSeven.count, 0);
    EXPECT_EQ(onZero.lastNotice, nullptr);
    EXPECT_EQ(alsoOnZero.lastNotice, nullptr);

    const int sender = 0;
    CBridgeNotice notice = noticeFor(7, &sender);
    provider.notify(&notice);
    EXPECT_EQ(onSeven.count, 1);
    EXPECT_EQ(onSeven.lastNotice, &notice);
    EXPECT_EQ(onSeven.lastNotice->sender, &sender);
    EXPECT_EQ(onZero.count, 1);

    // A key nobody listens on reaches nobody.
    CBridgeNotice other = noticeFor(8);
    provider.notify(&other);
    EXPECT_EQ(onZero.count + alsoOnZero.count + onSeven.count, 3);
}

TEST(CBridgeAttach, AttachingTwiceKeepsTheBridgeOnce)
{
    CBridgeBase provider;
    CountingBridge bridge;
    bridge.attach(&provider, 5);
    bridge.attach(&provider, 5);
    EXPECT_EQ(provider.getBridgeCount(5), 1);
    CBridgeNotice notice = noticeFor(5);
    provider.notify(&notice);
    EXPECT_EQ(bridge.count, 1);

    // attachBridge itself keeps a set.
    provider.attachBridge(&bridge, 5);
    EXPECT_EQ(provider.getBridgeCount(5), 1);
}

TEST(CBridgeAttach, MovesBetweenChannelsAndProviders)
{
    CBridgeBase first, second;
    CountingBridge moving, staying;
    staying.attach(&first, 1);
    moving.attach(&first, 1);
    moving.attach(&first, 2);
    EXPECT_FALSE(first.hasBridge(&moving, 1));
    EXPECT_TRUE(first.hasBridge(&moving, 2));
    EXPECT_EQ(first.getBridgeCount(1), 1);

    // Leaving a key as its only bridge removes the key's entry.
    moving.attach(&second, 2);
    EXPECT_EQ(first.getChannelCount(), 1);
    EXPECT_EQ(first.getBridgeCount(2), 0);
    EXPECT_TRUE(second.hasBridge(&moving, 2));
    EXPECT_EQ(moving.getProvider(), &second);

    moving.attach(nullptr, 0);
    EXPECT_EQ(moving.getProvider(), nullptr);
    EXPECT_EQ(second.getChannelCount(), 0);
    CBridgeNotice notice = noticeFor(2);
    second.notify(&notice);
    EXPECT_EQ(moving.count, 0);

    // Detaching what is not attached changes nothing.
    first.detachBridge(&moving, 1);
    first.detachBridge(&moving, 99);
    EXPECT_EQ(first.getBridgeCount(1), 1);
}

TEST(CBridgeAttach, ProviderMapsChannelToKey)
{
    ScaledProvider provider;
    CountingBridge bridge;
    bridge.attach(&provider, 3);
    EXPECT_EQ(bridge.getKey(), 30);
    EXPECT_TRUE(provider.hasBridge(&bridge, 30));
    EXPECT_FALSE(provider.hasBridge(&bridge, 3));
    CBridgeNotice notice = noticeFor(30);
    provider.notify(&notice);
    EXPECT_EQ(bridge.count, 1);
}

TEST(CBridgeLifetime, DyingProviderClearsEveryAttachedBridge)
{
    InPlace<CBridgeBase> slot;
    CBridgeBase* provider = slot.build();
    CBridgeBase other;
    CountingBridge a, b, c, elsewhere;
    a.attach(provider, 1);
    b.attach(provider, 1);
    c.attach(provider, 2);
    elsewhere.attach(&other, 1);
    slot.destroy();

    EXPECT_EQ(a.getProvider(), nullptr);
    EXPECT_EQ(b.getProvider(), nullptr);
    EXPECT_EQ(c.getProvider(), nullptr);
    EXPECT_EQ(elsewhere.getProvider(), &other);

    // Later detaching touches nothing; the bridges can still join others.
    a.attach(nullptr, 0);
    b.attach(&other, 1);
    EXPECT_EQ(other.getBridgeCount(1), 2);
}

TEST(CBridgeLifetime, DyingBridgeLeavesItsProvider)
{
    CBridgeBase provider;
    CountingBridge staying;
    staying.attach(&provider, 4);
    {
        CountingBridge leaving;
        leaving.attach(&provider, 4);
        CountingBridge alone;
        alone.attach(&provider, 9);
        EXPECT_EQ(provider.getChannelCount(), 2);
    }
    EXPECT_EQ(provider.getBridgeCount(4), 1);
    EXPECT_EQ(provider.getBridgeCount(9), 0);
    EXPECT_EQ(provider.getChannelCount(), 1);
    CBridgeNotice notice = noticeFor(4);
    provider.notify(&notice);
    EXPECT_EQ(staying.count, 1);
}

TEST(CBridgeLifetime, AttachToAnAbsentProviderAttachesNothing)
{
    InPlace<CBridgeBase> dead;
    dead.build();
    dead.destroy();
    InPlace<CBridgeBase> later;  // not built yet

    CBridgeBase live;
    auto bridge = std::make_unique<CountingBridge>();
    bridge->attach(&live, 1);
    bridge->attach(dead.get(), 1);
    // Moving to a dead provider still leaves the live one and keeps the pointer.
    EXPECT_EQ(live.getChannelCount(), 0);
    EXPECT_EQ(bridge->getProvider(), dead.get());
    EXPECT_EQ(bridge->getKey(), 1);

    bridge->attach(later.get(), 2);
    EXPECT_EQ(bridge->getProvider(), later.get());
    EXPECT_EQ(bridge->getKey(), 1);  // only a registered provider gives a key
    // A provider built at that address afterwards was never joined, and the
    // bridge's end takes nothing from it.
    CBridgeBase* built = later.build();
    CountingBridge other;
    other.attach(built, 2);
    bridge.reset();
    EXPECT_EQ(built->getBridgeCount(2), 1);
    other.attach(nullptr, 0);
    later.destroy();
}

// A notify that reaches a bridge whose destructor has begun (it waits for the
// walk to end before it can leave) lands in the base update, which does
// nothing; an abstract one would end the process.
TEST(CBridgeLifetime, NotifyRacingWithABridgesDestruction)
{
    class Blocking : public CBridge {
    public:
        void update(const CBridgeNotice*) override
        {
            SetEvent(entered);
            WaitForSingleObject(release, INFINITE);
        }
        HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    };
    // The walk goes by address: the blocking bridge comes first.
    struct Storage {
        alignas(16) unsigned char first[sizeof(Blocking)];
        alignas(16) unsigned char second[sizeof(CountingBridge)];
    } storage;
    CBridgeBase provider;
    Blocking* blocking = new (static_cast<void*>(storage.first)) Blocking;
    CountingBridge* dying = new (static_cast<void*>(storage.second)) CountingBridge;
    blocking->attach(&provider, 0);
    dying->attach(&provider, 0);

    std::thread notifier([&] { provider.notify(nullptr); });
    WaitForSingleObject(blocking->entered, INFINITE);
    std::thread destroyer([&] { dying->~CountingBridge(); });
    // Give the destructor time to reach the provider's lock; the outcome
    // must be the same whether or not it has.
    Sleep(100);
    SetEvent(blocking->release);
    notifier.join();
    destroyer.join();

    EXPECT_EQ(provider.getBridgeCount(0), 1);
    EXPECT_TRUE(provider.hasBridge(blocking, 0));
    blocking->attach(nullptr, 0);
    CloseHandle(blocking->entered);
    CloseHandle(blocking->release);
    blocking->~Blocking();
}

TEST(CBridgeLifetime, ClearProviderSparesABridgeThatMovedOn)
{
    CBridgeBase first, second;
    CountingBridge bridge;
    bridge.attach(&second, 1);
    // A dying provider that no longer holds the bridge must not clear its
    // new provider.
    bridge.clearProvider(&first);
    EXPECT_EQ(bridge.getProvider(), &second);
    bridge.clearProvider(&second);
    EXPECT_EQ(bridge.getProvider(), nullptr);
}

// Several threads attach, detach, notify and destroy bridges while providers
// die under them. It must end, every structure must be empty afterwards, and
// no update may reach a bridge after its attach(null, 0) returned.
namespace {

class StressBridge : public CBridge {
public:
    void update(const CBridgeNotice*) override
    {
        if (closed.load(std::memory_order_acquire))
            lateUpdates.fetch_add(1, std::memory_order_relaxed);
        updates.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<bool> closed{true};
    static std::atomic<int> lateUpdates;
    static std::atomic<long> updates;
};

std::atomic<int> StressBridge::lateUpdates{0};
std::atomic<long> StressBridge::updates{0};

}  // namespace

TEST(CBridgeStress, ThreadsAttachDetachAndNotifyWhileProvidersDie)
{
    constexpr int kRounds = 20;
    constexpr int kWorkers = 4;
    constexpr int kBridgesPerWorker = 6;
    constexpr int kSteps = 4000;
    constexpr int kDyingNotices = 300;

    CBridgeBase stable;
    StressBridge::lateUpdates = 0;
    StressBridge::updates = 0;

    for (int round = 0; round < kRounds; ++round) {
        CBridgeBase* dying = new CBridgeBase;
        // The address stays readable after the provider dies: the bridges
        // only ever look it up in the registry.
        std::atomic<CBridgeBase*> target{dying};
        std::atomic<bool> dyingGone{false};

        std::vector<std::thread> threads;
        for (int w = 0; w < kWorkers; ++w) {
            threads.emplace_back([&, w] {
                std::mt19937 random(unsigned(round * 101 + w));
                std::vector<StressBridge*> bridges;
                for (int i = 0; i < kBridgesPerWorker; ++i)
                    bridges.push_back(new StressBridge);
                for (int step = 0; step < kSteps; ++step) {
                    StressBridge*& bridge = bridges[random() % bridges.size()];
                    const CBridgeChannel channel = random() % 3;
                    switch (random() % 6) {
                    case 0:
                    case 1:
                        bridge->closed.store(false, std::memory_order_release);
                        bridge->attach(random() % 2 ? &stable : target.load(), channel);
                        break;
                    case 2:
                        bridge->attach(nullptr, 0);
                        bridge->closed.store(true, std::memory_order_release);
                        break;
                    case 3: {
                        CBridgeNotice notice{bridge, CBridgeKey(channel)};
                        stable.notify(&notice);
                        break;
                    }
                    case 4:
                        // Destroyed while possibly attached: the destructor detaches.
                        delete bridge;
                        bridge = new StressBridge;
                        break;
                    default:
                        // Detached first, as owners do.
                        bridge->attach(nullptr, 0);
                        bridge->closed.store(true, std::memory_order_release);
                        delete bridge;
                        bridge = new StressBridge;
                        break;
                    }
                }
                for (StressBridge* bridge : bridges)
                    delete bridge;
            });
        }
        // The dying provider's own thread: it notifies, then destroys it
        // while the workers go on attaching to and leaving it.
        threads.emplace_back([&] {
            for (int i = 0; i < kDyingNotices; ++i) {
                CBridgeNotice notice{nullptr, CBridgeKey(i % 3)};
                dying->notify(&notice);
                if (i % 50 == 0)
                    SwitchToThread();
            }
            delete dying;
            dyingGone.store(true);
        });
        for (std::thread& t : threads)
            t.join();

        EXPECT_TRUE(dyingGone.load());
        EXPECT_FALSE(CBridgeBase::isRegistered(target.load())) << "round " << round;
        EXPECT_EQ(stable.getChannelCount(), 0) << "round " << round;
    }
    EXPECT_EQ(StressBridge::lateUpdates.load(), 0);
    EXPECT_GT(StressBridge::updates.load(), 0);
    EXPECT_TRUE(CBridgeBase::isRegistered(&stable));
}

// A provider destroyed while some of its bridges are destroyed on another
// thread, many times over: neither side may touch the other after its end,
// and the bridges that live on are left detached.
TEST(CBridgeStress, ProviderAndBridgesDieTogether)
{
    constexpr int kPairs = 400;
    int survivorsCleared = 0;
    StressBridge* bridges[6];
    std::atomic<int> go{0}, done{0};
    // One killer thread for every pair: starting a thread per pair costs a
    // server round trip under Wine, which a loaded machine stretches to
    // seconds.
    std::thread killer([&] {
        for (int i = 1; i <= kPairs; ++i) {
            waitAtLeast(go, i);
            for (int k = 0; k < 4; ++k)
                delete bridges[k];
            publish(done, i);
        }
    });
    for (int i = 1; i <= kPairs; ++i) {
        CBridgeBase* provider = new CBridgeBase;
        for (StressBridge*& b : bridges) {
            b = new StressBridge;
            b->attach(provider, CBridgeChannel(i % 2));
        }
        publish(go, i);
        delete provider;
        waitAtLeast(done, i);
        survivorsCleared += bridges[4]->getProvider() == nullptr && bridges[5]->getProvider() == nullptr;
        delete bridges[4];
        delete bridges[5];
    }
    killer.join();
    EXPECT_EQ(survivorsCleared, kPairs);
}

// A bridge destroyed on one thread while its provider dies on another: once
// the bridge's destructor has returned, the provider must not write to its
// memory. Each bridge lives in storage the test keeps, so a late write shows
// as changed bytes instead of going unseen in freed memory.
TEST(CBridgeStress, DyingProviderNeverTouchesADestroyedBridge)
{
    constexpr int kRounds = 20000;
    constexpr int kBridges = 6;
    struct Slot {
        alignas(StressBridge) unsigned char bytes[sizeof(StressBridge)];
        unsigned char afterDestruction[sizeof(StressBridge)];
    };
    Slot slots[kBridges];
    StressBridge* bridges[kBridges] = {};
    std::atomic<int> started{0}, finished{0};

    std::thread killer([&] {
        for (int round = 1; round <= kRounds; ++round) {
            waitAtLeast(started, round);
            for (int i = 0; i < kBridges; ++i) {
                bridges[i]->~StressBridge();
                memcpy(slots[i].afterDestruction, slots[i].bytes, sizeof slots[i].bytes);
            }
            publish(finished, round);
        }
    });

    int touched = 0;
    for (int round = 1; round <= kRounds; ++round) {
        CBridgeBase* provider = new CBridgeBase;
        for (int i = 0; i < kBridges; ++i) {
            bridges[i] = new (static_cast<void*>(slots[i].bytes)) StressBridge;
            bridges[i]->attach(provider, CBridgeChannel(i % 2));
        }
        publish(started, round);
        delete provider;
        waitAtLeast(finished, round);
        for (const Slot& slot : slots)
            touched += memcmp(slot.bytes, slot.afterDestruction, sizeof slot.bytes) != 0;
    }
    killer.join();
    EXPECT_EQ(touched, 0);
}
