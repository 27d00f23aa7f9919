#pragma once
// The frames of uploads and parts, kept once for all their readers: in
// memory up to a bound, past it in a temporary file the store makes and
// unlinks at once, so a slow reader costs the server disk, not memory.
// The file is cut into segments, and frames are written one after another
// in the segment being filled, whatever their size: a frame of a few bytes
// takes a few bytes of disk, not a block of its own. A segment whose frames
// are all let go gives its disk back at once; the frames still held in a
// segment mostly let go (a few held long among many gone) are moved to the
// segment being filled, so the file takes no more disk than its held bytes,
// an eighth more and two segments, whatever the frames' sizes and however
// long one slow reader keeps a few of them.
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/core/Types.h"

class BulkStore;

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
    u64 offset_ = 0;  // in the store's file when bytes_ is empty; the store may move it
    u32 size_ = 0;
    u32 slot_ = 0;    // its place in its segment's list
};

class BulkStore {
public:
    // Frames past memoryBound bytes in memory (their bookkeeping counted)
    // go to the file.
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
    // Frames held, in memory and in the file.
    u64 Frames() const { return frames_; }
    // What the file takes: disk, length, the block its disk is counted in,
    // and the segment its frames are written in.
    u64 FileAllocated() const { return plat::FileAllocatedBytes(file_); }
    u64 FileSize() const;
    u64 FileBlock() const { return block_; }
    u64 SegmentBytes() const { return segmentBytes_; }
    // Bytes of held frames moved so far to give a segment's disk back.
    u64 MovedBytes() const { return moved_; }
    // Memory given back since last asked (the caller has the allocator trim it).
    u64 TakeFreed()
    {
        const u64 n = freed_;
        freed_ = 0;
        return n;
    }

private:
    friend class BulkFrame;
    struct Segment {
        u64 written = 0;  // bytes from its start that frames were written to
        u64 live = 0;     // bytes of the frames still held there
        std::vector<BulkFrame*> frames;
    };
    static constexpr u32 kNone = ~0u;

    void Release(BulkFrame& frame);
    bool OpenFile();
    // The disk a segment takes: the blocks its frames were written to.
    u64 Held(const Segment& s) const { return (s.written + block_ - 1) / block_ * block_; }
    // Every change to a segment goes through here, so the waste and the
    // order of the segments to move follow it.
    template <typename Change>
    void Update(u32 index, Change change);
    // Room for n bytes in the segment being filled (a fresh one when they do
    // not fit); false when none can be had.
    bool Place(u32 n, u64& at);
    // Writes the frame's bytes (two pieces) at `at`; false, with nothing
    // left allocated past the segment's frames, when the disk fails.
    bool Write(u64 at, const u8* a, u32 na, const u8* b, u32 nb);
    void Enlist(BulkFrame& frame, u64 at);
    void Unlist(BulkFrame& frame);
    // A segment whose frames are all gone gives its disk back.
    void Emptied(u32 index);
    // Moves the frames of the segments that waste the most until the file
    // takes about what it holds.
    void Compact();
    bool Move(u32 index);
    // A frame of the message m held in memory, counted by no store yet.
    static std::shared_ptr<BulkFrame> InMemory(const u8* m, u32 size);

    u64 memoryBound_;
    u64 memory_ = 0;
    u64 freed_ = 0;
    u64 frames_ = 0;
    plat::FileId file_ = plat::InvalidFile;
    bool fileFailed_ = false;
    u64 block_ = 0;         // the file system's block, once the file is open
    u64 segmentBytes_ = 0;  // once the file is open
    std::vector<Segment> segments_;
    std::set<u32> free_;    // segments below the last that hold nothing
    u32 open_ = kNone;      // the segment being filled
    u64 fileLive_ = 0;      // bytes of frames held in the file
    u64 waste_ = 0;         // disk the segments take beyond their frames held
    // The segments not being filled that hold frames, by their waste.
    std::set<std::pair<u64, u32>> byWaste_;
    std::vector<u8> moving_;
    u64 moved_ = 0;
};
