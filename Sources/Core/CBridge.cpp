#include "Core/CBridge.h"

#include "Core/StaticOrder.h"

namespace zem {

namespace {

constexpr int kBucketCount = 64;

// Provider addresses; the value is unused.
using CProviderSet = CMap<const CBridgeBase*, int32_t>;

// The 64 buckets. The sets are declared after the locks so that at exit the
// remaining nodes are freed before the locks are deleted.
struct CBucketSection : CCriticalSection {
    CBucketSection() : CCriticalSection(LockRank::BridgeBucket, "bridge bucket") {}
};

struct CBridgeRegistry {
    CBucketSection locks[kBucketCount];
    CProviderSet sets[kBucketCount];

    ~CBridgeRegistry();
};

// Constant-initialised, so it is valid before and after every static: set
// when the registry is gone, from then on every provider counts as absent.
std::atomic<bool> registryClosed{false};

CBridgeRegistry::~CBridgeRegistry()
{
    registryClosed.store(true, std::memory_order_release);
}

// Built before, and destroyed after, every static that may be a provider. Not
// a function-local static: its guard would be paid on every call and cost the
// threads runtime a mutex per load that it never destroys.
CBridgeRegistry registryInstance ZEM_STATIC_ORDER(kStaticBridgeRegistry);

CBridgeRegistry* registry()
{
    return registryClosed.load(std::memory_order_acquire) ? nullptr : &registryInstance;
}

// Holds the bucket lock of one address for a scope.
class CBucketLock {
public:
    explicit CBucketLock(const void* address ZEM_LOCK_SITE_PARAMS)
        : index(CBridgeBase::bucketOf(address)), owner(registry())
    {
        if (owner)
            enterSection(owner->locks[index] ZEM_LOCK_SITE_ARGS);
    }
    ~CBucketLock()
    {
        if (owner)
            leaveSection(owner->locks[index]);
    }
    CBucketLock(const CBucketLock&) = delete;
    CBucketLock& operator=(const CBucketLock&) = delete;

    bool contains(const CBridgeBase* provider) const
    {
        return owner && !owner->sets[index].find(provider).isEnd();
    }
    void insert(const CBridgeBase* provider)
    {
        if (owner)
            owner->sets[index].findOrInsert(provider) = 0;
    }
    void erase(const CBridgeBase* provider)
    {
        if (owner)
            owner->sets[index].erase(provider);
    }

private:
    int index;
    CBridgeRegistry* owner;
};

}  // namespace

// ---------------------------------------------------------------------------
// CBridgeBase

int CBridgeBase::bucketOf(const void* address)
{
    // The low 32 bits on every platform; the last shift is signed, so an
    // address at or above 2^31 brings ones into bits 4 and 5.
    const uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(address));
    const uint32_t h = (a >> 4) ^ (a >> 12) ^ (a >> 20) ^ uint32_t(int32_t(a) >> 28);
    return int(h & uint32_t(kBucketCount - 1));
}

bool CBridgeBase::isRegistered(const CBridgeBase* provider)
{
    CBucketLock bucket(provider);
    return bucket.contains(provider);
}

CBridgeBase::CBridgeBase()
{
    CBucketLock bucket(this);
    bucket.insert(this);
}

CBridgeBase::~CBridgeBase()
{
    // Leaving the registry and clearing the bridges happen under one hold of
    // the bucket lock. A bridge that finds this provider gone has therefore
    // already been let go, and may be freed at once: were the lock released
    // in between, a bridge destroyed in that gap would not detach (the
    // provider is no longer registered) and would then be written to here
    // after it was freed. No bridge lock is taken, so the order stays bucket
    // lock, provider lock.
    {
        CBucketLock bucket(this);
        bucket.erase(this);
        CLock held(lock);
        for (auto& channel : channels)
            for (auto& entry : channel.value())
                entry.key()->clearProvider(this);
    }
    channels.clear();
}

CBridgeKey CBridgeBase::getChannelKey(CBridgeChannel channel)
{
    return CBridgeKey(channel);
}

void CBridgeBase::attachBridge(CBridge* bridge, CBridgeKey key)
{
    CLock held(lock);
    channels.findOrInsert(key).findOrInsert(bridge) = 0;
}

void CBridgeBase::detachBridge(CBridge* bridge, CBridgeKey key)
{
    CLock held(lock);
    auto channel = channels.find(key);
    if (channel.isEnd())
        return;
    channel.value().erase(bridge);
    if (channel.value().getCount() == 0)
        channels.erase(channel);
}

void CBridgeBase::notify(const CBridgeNotice* notice)
{
    const CBridgeKey key = notice ? notice->key : 0;
    CLock held(lock);
    auto channel = channels.find(key);
    if (channel.isEnd())
        return;
    for (auto& entry : channel.value())
        entry.key()->update(notice);
}

int CBridgeBase::getBridgeCount(CBridgeKey key)
{
    CLock held(lock);
    auto channel = channels.find(key);
    return channel.isEnd() ? 0 : channel.value().getCount();
}

int CBridgeBase::getChannelCount()
{
    CLock held(lock);
    return channels.getCount();
}

bool CBridgeBase::hasBridge(CBridge* bridge, CBridgeKey key)
{
    CLock held(lock);
    auto channel = channels.find(key);
    return !channel.isEnd() && !channel.value().find(bridge).isEnd();
}

// ---------------------------------------------------------------------------
// CBridge

CBridge::CBridge() : provider(nullptr) {}

CBridge::~CBridge()
{
    CLock held(lock);
    if (CBridgeBase* old = provider.load(std::memory_order_acquire)) {
        CBucketLock bucket(old);
        if (bucket.contains(old))
            old->detachBridge(this, key);
    }
}

void CBridge::attach(CBridgeBase* next, CBridgeChannel channel)
{
    CLock held(lock);
    if (CBridgeBase* old = provider.load(std::memory_order_acquire)) {
        // An unregistered provider is gone or going; it has already let go
        // of this bridge, and is not touched.
        CBucketLock bucket(old);
        if (bucket.contains(old))
            old->detachBridge(this, key);
    }
    provider.store(next, std::memory_order_release);
    if (next) {
        CBucketLock bucket(next);
        if (bucket.contains(next)) {
            key = next->getChannelKey(channel);
            next->attachBridge(this, key);
        }
    }
}

void CBridge::clearProvider(const CBridgeBase* dying)
{
    // Not under this bridge's lock: the dying provider holds its bucket lock
    // here, and a bridge holding its own lock may be waiting for that bucket.
    CBridgeBase* expected = const_cast<CBridgeBase*>(dying);
    provider.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

}  // namespace zem
