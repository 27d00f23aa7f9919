#pragma once
// The room server's pacing of what one sender may do: a leaky bucket per
// kind of message (and per address for new connections), with the credit a
// hold of the server leaves for what came meanwhile.
#include <algorithm>

#include "platform/core/Types.h"

namespace roomserver {

// A leaky bucket, in thousandths of a message, its rate per secondMs of the
// wall clock (a second but in a test). What a player sent while the server
// was held comes in one burst once it runs again: what the rate allowed over
// the hold beyond the bucket's level is a credit that only that burst takes
// first (its connection's backlog read dry ends it). So the burst relays
// what the player sent within her rate, as a server that read her all along
// would have, and leaves the bucket where that server's would be.
struct RateBucket {
    u64 level = 0;
    u64 credit = 0;
    u32 last = 0;
    static u64 Allowed(u32 ms, u32 perSecond, u32 secondMs) { return u64(ms) * perSecond * 1000 / secondMs; }
    bool Take(u32 burst, u32 perSecond, u32 secondMs, u32 cost, u32 now)
    {
        const u64 drained = Allowed(now - last, perSecond, secondMs);
        level = level > drained ? level - drained : 0;
        last = now;
        const u64 taken = u64(cost) * 1000;
        if (credit >= taken) {
            credit -= taken;
            return true;
        }
        if (level + taken > u64(burst) * 1000) return false;
        level += taken;
        return true;
    }
    // Nothing of what was taken is left in it by `now`.
    bool Drained(u32 now, u32 perSecond, u32 secondMs) const { return level <= Allowed(now - last, perSecond, secondMs); }
    // The server could not read from `from` (the last turn) to `now`.
    void Hold(u32 from, u32 now, u32 perSecond, u32 secondMs)
    {
        const u32 held = std::min(now - from, now - last);
        const u64 before = Allowed(now - last - held, perSecond, secondMs);
        level = level > before ? level - before : 0;
        const u64 drained = Allowed(held, perSecond, secondMs);
        credit += drained > level ? drained - level : 0;
        level = level > drained ? level - drained : 0;
        last = now;
    }
};

}  // namespace roomserver
