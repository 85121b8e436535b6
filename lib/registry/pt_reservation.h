// A place within a limit, reserved under the lock of what it limits before the firmware is asked,
// so that testing the limit and taking the place are one step; the keyed pool of such places that
// the channels' lists use, and the pool of claims that carry what the checks must see of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "pt_threadsafety.h"

// Given back when it leaves scope unless committed. A commit makes the entry that holds the
// place from then on and gives the reservation back in the same step under the lock, so that no
// check counts both or neither. The caller's Pool is guarded by `lock`.
template <class Pool>
class reservation {
public:
    using key_type = typename Pool::key_type;

    reservation(const Lock& lock_, Pool& pool_, key_type key_) : lock(lock_), pool(pool_), key(key_) {}
    ~reservation()
    {
        if (committed)
            return;
        held_lock<const Lock> guard(lock);
        pool.give_back(key);
    }
    reservation(const reservation&) = delete;
    reservation& operator=(const reservation&) = delete;

    template <class Enter>
    void commit(Enter&& enter)
    {
        held_lock<const Lock> guard(lock);
        enter();
        pool.give_back(key);
        committed = true;
    }

private:
    const Lock& lock;
    Pool& pool;
    const key_type key;
    bool committed = false;
};

// The IDs of list entries that requests in flight will make. Keyed, so that an entry made on
// a reader thread gives its own place back, and the requester's give-back then finds nothing.
class cSlotsInFlight {
public:
    using key_type = uint32_t;

    bool full(size_t entered, size_t limit) const { return entered + keys.size() >= limit; }
    void take(key_type key) { keys.insert(key); }
    // Under a key of its own, for a place whose entry gets its ID only when it is made.
    key_type take()
    {
        while (keys.count(++lastKey) != 0)
            ;
        take(lastKey);
        return lastKey;
    }
    void give_back(key_type key) { keys.erase(key); }

private:
    std::set<key_type> keys;
    key_type lastKey = 0;
};

using slot_reservation = reservation<cSlotsInFlight>;

// Claims of requests in flight, each with what the checks of its limit compare against; a check
// counts them as if their requests had already succeeded.
template <class Claim>
class cClaimsInFlight {
public:
    using key_type = uint32_t;

    void take(key_type key, const Claim& claim) { claims.emplace(key, claim); }
    // Under a key of its own.
    key_type take(const Claim& claim)
    {
        while (claims.count(++lastKey) != 0)
            ;
        take(lastKey, claim);
        return lastKey;
    }
    void give_back(key_type key) { claims.erase(key); }
    bool full(size_t entered, size_t limit) const { return entered + claims.size() >= limit; }
    template <class Pred>
    bool any_of(Pred&& pred) const
    {
        for (const auto& entry : claims)
            if (pred(entry.second))
                return true;
        return false;
    }
    typename std::map<key_type, Claim>::const_iterator begin() const { return claims.begin(); }
    typename std::map<key_type, Claim>::const_iterator end() const { return claims.end(); }

private:
    std::map<key_type, Claim> claims;
    key_type lastKey = 0;
};
