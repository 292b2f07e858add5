#pragma once
// Change notification between a provider, which owns some changing state
// (CBridgeBase), and any number of listeners (CBridge), neither of which has
// to outlive the other.
//
// Every provider is entered in a process-wide registry of 64 locked buckets
// for exactly its lifetime. A bridge touches its provider only after finding
// it there, holding that provider's bucket lock, which the provider's
// destructor also takes; so a provider cannot vanish under a bridge, and a
// dying provider clears the provider pointer of every bridge still attached
// before any of them can see it gone.
//
// Lock order: bridge lock, then bucket lock, then provider lock (the data
// stores take their own lock after the bucket lock, in getChannelKey).
// Ranks (Core/CLock.h): bridge 9, bucket 10, provider 11; a parameter's lock
// may be held when any of them is taken, and an update (under the provider
// lock) takes only locks above it: a parameter's lock only when known
// (CLockOrder.cpp), otherwise it defers through the notice's lock context. All
// are critical sections (spin count 4000), re-entrant on one thread.
//
// Threads: any. notify calls every update on the notifying thread while the
// provider's lock is held: an update must not attach or detach bridges of the
// notifying provider, must not wait for another thread that might take that
// provider's lock, and posts work that belongs to another thread.

#include "Core/CCheckedObject.h"
#include "Core/CLock.h"
#include "Core/CMap.h"

#include <atomic>
#include <cstdint>

namespace zem {

class CBridge;

// Channels and keys are wide enough to hold an address: the providers with
// the unchanged key mapping use addresses as channels.
using CBridgeChannel = uintptr_t;
using CBridgeKey = intptr_t;

// The header of every notice; a provider may follow it with fields of its
// own. Passed by pointer and never stored. A null notice stands for key 0
// with no details.
struct CBridgeNotice {
    const void* sender;  // the object that caused the change, or null
    CBridgeKey key;      // the channel key the notice is meant for
};

static_assert(sizeof(CBridgeNotice) == 2 * sizeof(void*), "sender, key");

// The bridges attached under one key, ordered by address; the value is unused.
using CBridgeSet = CMap<CBridge*, int32_t>;

class CBridgeBase : public CCheckedObject {
public:
    // Registers this provider's address (of its CBridgeBase part).
    CBridgeBase();
    // Leaves the registry and clears the provider of every attached bridge,
    // both under the bucket lock, then frees the channels.
    ~CBridgeBase() override;
    CBridgeBase(const CBridgeBase&) = delete;
    CBridgeBase& operator=(const CBridgeBase&) = delete;

    // The key a bridge attached on `channel` listens under; the channel
    // itself unless a provider maps it. Called with the bucket lock held.
    virtual CBridgeKey getChannelKey(CBridgeChannel channel);

    // Only CBridge calls these two, with the provider's bucket lock held.
    // A bridge already in the key's set stays there once.
    void attachBridge(CBridge* bridge, CBridgeKey key);
    // A key without entry or a bridge not in the set changes nothing; the
    // key's entry goes when its last bridge leaves.
    void detachBridge(CBridge* bridge, CBridgeKey key);

    // Calls update(notice) on every bridge attached under the notice's key
    // (0 for a null notice), in address order, holding the provider's lock.
    void notify(const CBridgeNotice* notice);

    // Queries for checks and tests.
    int getBridgeCount(CBridgeKey key);  // bridges attached under key
    int getChannelCount();               // keys with at least one bridge
    bool hasBridge(CBridge* bridge, CBridgeKey key);

    // Whether a provider lives at this address now.
    static bool isRegistered(const CBridgeBase* provider);
    // The registry bucket of an address, 0 to 63.
    static int bucketOf(const void* address);

private:
    CCriticalSection lock{LockRank::BridgeProvider, "bridge provider"};
    CMap<CBridgeKey, CBridgeSet> channels;  // an entry only while its set is not empty
};

class CBridge : public CCheckedObject {
public:
    CBridge();
    // Detaches from a provider that is still registered, as a fallback for
    // owners that did not detach first.
    ~CBridge() override;
    CBridge(const CBridge&) = delete;
    CBridge& operator=(const CBridge&) = delete;

    // Called by the provider's notify on its thread, inside its lock. The
    // base does nothing: that is what a bridge whose destructor has begun
    // gets from a notify that races with it on another thread.
    virtual void update(const CBridgeNotice* notice) {}

    // The one way to connect, move to another provider or channel, or
    // disconnect (null, 0). Leaves the old provider when it is registered,
    // keeps the new pointer in any case, and joins the new provider only
    // when it is registered. Once attach(null, 0) has returned, no further
    // update reaches this bridge.
    void attach(CBridgeBase* provider, CBridgeChannel channel);

    // The dying provider's part: sets the provider to null when it still
    // names `dying`, so a bridge that has already moved on keeps its new one.
    void clearProvider(const CBridgeBase* dying);

    CBridgeBase* getProvider() const { return provider.load(std::memory_order_acquire); }
    // The key of the last attach to a registered provider; 0 at first.
    CBridgeKey getKey() const { return key; }

private:
    CCriticalSection lock{LockRank::Bridge, "bridge"};
    // Written by attach under this bridge's lock and by a dying provider
    // under its bucket lock; atomic because those two locks differ.
    std::atomic<CBridgeBase*> provider;
    CBridgeKey key = 0;
};

// A bridge that knows the object it works for; its concrete classes
// implement update by calling or posting to the owner.
template <typename T>
class COwnedBridge : public CBridge {
public:
    explicit COwnedBridge(T* bridgeOwner = nullptr) : owner(bridgeOwner) {}

    void setOwner(T* bridgeOwner) { owner = bridgeOwner; }
    T* getOwner() const { return owner; }

protected:
    T* owner;
};

}  // namespace zem
