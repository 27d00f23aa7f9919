#pragma once
// Makes sure only one copy of the game runs, or uses one folder: a lock
// file, or the folder itself, held with flock for the life of the process. The lock ends with the
// process however it ends, so a crash never leaves a folder locked.
#include <string>

namespace plat {

enum class InstanceResult { Acquired, AlreadyRunning, Failed };

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock named name in folder (null: the folder
    // SetInstanceLockFolder named, else $XDG_RUNTIME_DIR, else the temporary
    // folder). AlreadyRunning when
    // another process holds it.
    InstanceResult Acquire(const char* name, const char* folder = nullptr);
    // Takes the lock on the folder itself, through a descriptor opened for
    // reading: it needs no right to write there and leaves no file behind,
    // so a folder the player may not write at the start is held all the
    // same. AlreadyRunning when another process holds it.
    InstanceResult AcquireFolder(const char* folder);
    void Release();
    bool IsHeld() const { return fd_ != -1; }

private:
    // Locks the open descriptor fd (-1: the open failed) and keeps it.
    InstanceResult Hold(int fd);

    int fd_ = -1;
};

// The folder Acquire uses when given none.
std::string GetInstanceLockFolder();
// Moves the locks of a test run to a folder of its own, so two copies can
// run side by side; null or empty: the usual folder.
void SetInstanceLockFolder(const char* folder);

}  // namespace plat
