#include "platform/core/SystemRandom.h"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace plat {

bool SystemRandomBytes(void* out, size_t size)
{
    u8* p = static_cast<u8*>(out);
    size_t filled = 0;
    while (filled < size) {
        // A large request may come back short, and a signal may cut it off.
        // Never waits: a source not yet seeded (early at boot) is a failure.
        const ssize_t n = ::getrandom(p + filled, size - filled, GRND_NONBLOCK);
        if (n > 0) {
            filled += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        std::memset(out, 0, size);
        return false;
    }
    return true;
}

}  // namespace plat
