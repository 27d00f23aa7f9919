#pragma once
// How far the battle's random generator has gone since a seed: the tests
// count the draws a piece of battle code takes.
#include "app/core/BattleRandom.h"
#include "engine/core/MTRand.h"

// Battle draws taken since the generator was started from `seed` (takes one more).
inline int DrawsSinceSeed(u32 seed)
{
    const u32 next = GetBattleRandom().GetRand();
    cMTRand r;
    r.Init(seed);
    for (int n = 0; n < 100000; ++n)
        if (r.GetRand() == next) return n;
    return -1;
}
