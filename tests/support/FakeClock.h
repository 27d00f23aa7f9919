#pragma once
// A clock the tests set and move by hand: SetAppClock({FakeNow, ...}) makes
// it the application's, so menu pacing and key repeats see only gNow.
#include "platform/core/Types.h"

inline u32 gNow = 0;
inline u32 FakeNow() { return gNow; }
