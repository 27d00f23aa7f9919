#include "roomserver/BulkStore.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/FileSystem.h"

namespace {

// What a frame held in memory costs beyond its bytes: the frame itself and
// the shared count that holds it.
constexpr u64 kFrameBookkeeping = sizeof(BulkFrame) + 32;

// A segment takes several of the largest frames, so one that closes leaves
// little of it unwritten, and many blocks, so the blocks its frames share
// are a small part of it.
constexpr u64 kLeastSegment = 1u << 20;
constexpr u64 kBlocksPerSegment = 16;

}  // namespace

BulkFrame::~BulkFrame()
{
    if (store_) store_->Release(*this);
}

BulkStore::BulkStore(u64 memoryBound) : memoryBound_(memoryBound) {}

BulkStore::~BulkStore() { plat::CloseFile(file_); }

u64 BulkStore::FileSize() const
{
    const i64 n = plat::GetFileSize(file_);
    return n > 0 ? u64(n) : 0;
}

// Made for the first frame past the memory bound; when it cannot be, every
// frame stays in memory.
bool BulkStore::OpenFile()
{
    if (file_ != plat::InvalidFile) return true;
    if (fileFailed_) return false;
    file_ = plat::OpenScratchFile();
    fileFailed_ = file_ == plat::InvalidFile;
    // A segment's disk is given back in whole blocks. A block size past
    // belief is not believed.
    const u64 said = plat::FileBlockSize(file_);
    block_ = std::bit_floor(said ? std::clamp<u64>(said, 512, u64(1) << 20) : 4096);
    segmentBytes_ = std::max(kLeastSegment, kBlocksPerSegment * block_);
    return !fileFailed_;
}

std::shared_ptr<BulkFrame> BulkStore::InMemory(const u8* m, u32 size)
{
    std::shared_ptr<BulkFrame> f(new BulkFrame);
    f->size_ = 4 + size;
    f->bytes_.resize(f->size_);
    PutU32(f->bytes_.data(), f->size_);
    std::memcpy(f->bytes_.data() + 4, m, size);
    return f;
}

std::shared_ptr<const BulkFrame> BulkStore::Put(const u8* m, u32 size)
{
    const u32 framed = 4 + size;
    ++frames_;
    if (memory_ + framed + kFrameBookkeeping > memoryBound_ && OpenFile()) {
        u8 header[4];
        PutU32(header, framed);
        u64 at = 0;
        if (Place(framed, at) && Write(at, header, 4, m, size)) {
            std::shared_ptr<BulkFrame> f(new BulkFrame);
            f->store_ = this;
            f->size_ = framed;
            Enlist(*f, at);
            Compact();
            return f;
        }
        // A full disk keeps the frame in memory rather than lose a reader's upload.
    }
    std::shared_ptr<BulkFrame> f = InMemory(m, size);
    f->store_ = this;
    memory_ += framed + kFrameBookkeeping;
    return f;
}

bool BulkStore::Read(const BulkFrame& frame, u32 at, u8* to, u32 n) const
{
    if (frame.Memory()) {
        std::memcpy(to, frame.Memory() + at, n);
        return true;
    }
    return plat::SeekFile(file_, frame.offset_ + at) && plat::ReadFile(file_, to, n) == i64(n);
}

template <typename Change>
void BulkStore::Update(u32 index, Change change)
{
    Segment& s = segments_[index];
    const bool listed = index != open_ && s.live > 0;
    const u64 before = Held(s) - s.live;
    if (listed) byWaste_.erase({before, index});
    change(s);
    const u64 after = Held(s) - s.live;
    waste_ = waste_ - before + after;
    if (index != open_ && s.live > 0) byWaste_.insert({after, index});
}

bool BulkStore::Place(u32 n, u64& at)
{
    if (n > segmentBytes_) return false;
    if (open_ == kNone || segments_[open_].written + n > segmentBytes_) {
        // The segment being filled closes: from now on it is one that may be moved.
        if (open_ != kNone) Update(open_, [this](Segment&) { open_ = kNone; });
        // The lowest segment free, so the held ones gather at the file's start.
        if (!free_.empty()) {
            open_ = *free_.begin();
            free_.erase(free_.begin());
        } else {
            open_ = u32(segments_.size());
            segments_.emplace_back();
        }
    }
    at = u64(open_) * segmentBytes_ + segments_[open_].written;
    return true;
}

bool BulkStore::Write(u64 at, const u8* a, u32 na, const u8* b, u32 nb)
{
    if (plat::SeekFile(file_, at) && plat::WriteFile(file_, a, na) == i64(na) &&
        (nb == 0 || plat::WriteFile(file_, b, nb) == i64(nb)))
        return true;
    // What a part of the write took past the segment's frames goes back.
    const u64 from = (at + block_ - 1) / block_ * block_;
    if (at + na + nb > from) plat::DiscardFileRange(file_, from, at + na + nb - from);
    return false;
}

void BulkStore::Enlist(BulkFrame& frame, u64 at)
{
    const u32 index = u32(at / segmentBytes_);
    Segment& s = segments_[index];
    frame.offset_ = at;
    frame.slot_ = u32(s.frames.size());
    s.frames.push_back(&frame);
    Update(index, [&](Segment& seg) {
        seg.written = std::max(seg.written, at - u64(index) * segmentBytes_ + frame.size_);
        seg.live += frame.size_;
    });
    fileLive_ += frame.size_;
}

void BulkStore::Unlist(BulkFrame& frame)
{
    const u32 index = u32(frame.offset_ / segmentBytes_);
    Segment& s = segments_[index];
    BulkFrame* last = s.frames.back();
    s.frames[frame.slot_] = last;
    last->slot_ = frame.slot_;
    s.frames.pop_back();
    Update(index, [&](Segment& seg) { seg.live -= frame.size_; });
    fileLive_ -= frame.size_;
}

void BulkStore::Emptied(u32 index)
{
    const u64 start = u64(index) * segmentBytes_, held = Held(segments_[index]);
    Update(index, [](Segment& seg) { seg.written = 0; });
    if (held > 0) plat::DiscardFileRange(file_, start, held);
    // The next frame goes to the lowest segment free, this one or below.
    if (index == open_) open_ = kNone;
    free_.insert(index);
    // The free segments at the end are dropped and the file cut back to the
    // last frame held, so its length follows what is held.
    const size_t had = segments_.size();
    while (!segments_.empty() && free_.count(u32(segments_.size() - 1))) {
        free_.erase(u32(segments_.size() - 1));
        segments_.pop_back();
    }
    if (segments_.size() < had) {
        const u64 end = segments_.empty() ? 0 : u64(segments_.size() - 1) * segmentBytes_ + segments_.back().written;
        plat::TruncateFile(file_, end);
    }
}

// Moving a segment's frames costs what it holds and gives back what it
// wastes. The file is let waste an eighth of what it holds (and two
// segments: the one being filled, and the blocks shared at its frames'
// ends) before the segment wasting the most is moved, so the bytes moved
// stay within a few times the bytes put, whatever the order frames go in.
void BulkStore::Compact()
{
    while (!byWaste_.empty() && waste_ > fileLive_ / 8 + 2 * segmentBytes_) {
        const auto [waste, index] = *byWaste_.rbegin();
        // Its frames would take a block of the segment being filled.
        if (waste <= block_ || !Move(index)) return;
    }
}

bool BulkStore::Move(u32 index)
{
    // Copied first: each frame moved leaves the list.
    const std::vector<BulkFrame*> frames = segments_[index].frames;
    for (BulkFrame* f : frames) {
        moving_.resize(f->size_);
        u64 at = 0;
        // A file that fails here keeps the frame where it is.
        if (!plat::SeekFile(file_, f->offset_) || plat::ReadFile(file_, moving_.data(), f->size_) != i64(f->size_) ||
            !Place(f->size_, at) || !Write(at, moving_.data(), f->size_, nullptr, 0))
            return false;
        Unlist(*f);
        Enlist(*f, at);
        moved_ += f->size_;
    }
    // Only now: the file may be cut back to the end of what was moved.
    Emptied(index);
    return true;
}

void BulkStore::Release(BulkFrame& frame)
{
    --frames_;
    if (frame.Memory()) {
        memory_ -= frame.size_ + kFrameBookkeeping;
        freed_ += frame.bytes_.capacity();
        return;
    }
    const u32 index = u32(frame.offset_ / segmentBytes_);
    Unlist(frame);
    if (segments_[index].live == 0) Emptied(index);
    Compact();
}
