#pragma once
// The room server's allowance of log lines for one source (an address's
// connections without a seat, its seated players, a room's battles): so
// many lines a window, the rest counted and told in one line once the
// window is over, so nothing any client does fills the disk or spends the
// serving thread on writes.
#include "platform/core/Types.h"

namespace roomserver {

struct LogAllowance {
    u32 windowStart = 0;
    u32 lines = 0;     // written in this window
    u32 unlogged = 0;  // over the allowance in this window

    bool Over(u32 now, u32 windowMs) const { return now - windowStart >= windowMs; }
    void Restart(u32 now)
    {
        windowStart = now;
        lines = 0;
        unlogged = 0;
    }
    // Whether one more line may be written (a new window having been begun
    // by the caller once Over); a line past the allowance is counted.
    bool Take(u32 perWindow)
    {
        if (lines >= perWindow) {
            ++unlogged;
            return false;
        }
        ++lines;
        return true;
    }
};

}  // namespace roomserver
