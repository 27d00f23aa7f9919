#pragma once
// The frames of uploads and parts, kept once for all their readers: in
// memory up to a bound, past it in a temporary file the store makes and
// unlinks at once, so a slow reader costs the server disk, not memory. A
// frame is given back (its memory freed, its file blocks punched out and
// used again) when its last reader lets go of it, so the file takes no
// more disk than its held frames whatever one slow reader keeps.
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/core/Types.h"

class BulkStore;

// Runs of free bytes below the end of a file, by offset (to join a freed
// run to its neighbours) and by length (the shortest that fits, lowest
// first, leaves long runs for long frames).
class SpillRuns {
public:
    // Takes n bytes from the start of the shortest run at least that long;
    // false when none is.
    bool Take(u64 n, u64& at);
    // Frees n bytes at `at`, joined to the free runs either side. A run
    // that reaches `end` is kept by nobody: the new end, its start, is
    // returned (else `end`).
    u64 Give(u64 at, u64 n, u64 end);

private:
    void Erase(std::map<u64, u64>::iterator run);
    std::map<u64, u64> byOffset_;             // start -> length
    std::set<std::pair<u64, u64>> byLength_;  // (length, start)
};

// One framed message (u32 total length, itself included, then the message).
class BulkFrame {
public:
    BulkFrame(const BulkFrame&) = delete;
    BulkFrame& operator=(const BulkFrame&) = delete;
    ~BulkFrame();
    u32 Size() const { return size_; }
    // The whole frame when it is in memory, else null: read it with BulkStore::Read.
    const u8* Memory() const { return bytes_.empty() ? nullptr : bytes_.data(); }

private:
    friend class BulkStore;
    BulkFrame() = default;
    BulkStore* store_ = nullptr;
    std::vector<u8> bytes_;
    u64 offset_ = 0;  // in the store's file when bytes_ is empty
    u32 size_ = 0;
};

class BulkStore {
public:
    // Frames past memoryBound bytes in memory go to the file.
    explicit BulkStore(u64 memoryBound);
    ~BulkStore();
    BulkStore(const BulkStore&) = delete;
    BulkStore& operator=(const BulkStore&) = delete;

    // A frame of the message m, for as many readers as hold it.
    std::shared_ptr<const BulkFrame> Put(const u8* m, u32 size);
    // Copies n bytes of the frame from `at` on; false when the file fails.
    bool Read(const BulkFrame& frame, u32 at, u8* to, u32 n) const;

    u64 MemoryBytes() const { return memory_; }
    u64 FileBytes() const { return fileLive_; }
    // What the file takes: disk, length, and the block its frames start on.
    u64 FileAllocated() const { return plat::FileAllocatedBytes(file_); }
    u64 FileSize() const;
    u64 FileBlock() const { return block_; }
    // Memory given back since last asked (the caller has the allocator trim it).
    u64 TakeFreed()
    {
        const u64 n = freed_;
        freed_ = 0;
        return n;
    }

private:
    friend class BulkFrame;
    void Release(BulkFrame& frame);
    bool OpenFile();
    // Gives n bytes of the file (whole blocks) at `at` back, to be used
    // again and, till then, to the disk.
    void FreeFileRun(u64 at, u64 n);
    // A frame of the message m held in memory, counted by no store yet.
    static std::shared_ptr<BulkFrame> InMemory(const u8* m, u32 size);

    u64 memoryBound_;
    u64 memory_ = 0;
    u64 freed_ = 0;
    plat::FileId file_ = plat::InvalidFile;
    bool fileFailed_ = false;
    u64 block_ = 0;     // the file system's block, once the file is open
    u64 fileEnd_ = 0;   // the end of the last run of blocks a frame holds
    u64 fileLive_ = 0;  // bytes of frames still held there
    SpillRuns free_;    // runs below fileEnd_ no frame holds
};
