#pragma once
// Bytes from the system's random source, for what nobody may guess (the
// room server's seat secrets); never for the battle, which draws only its
// own seeded generator.
#include <cstddef>

#include "platform/core/Types.h"

namespace plat {

// Fills all `size` bytes from the kernel's random source, without waiting.
// False, with `out` zeroed, when the system cannot give them now (no
// source, or one not yet seeded early at boot): the caller must then go
// without, never use what it holds.
bool SystemRandomBytes(void* out, size_t size);

}  // namespace plat
