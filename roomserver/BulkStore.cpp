#include "roomserver/BulkStore.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/FileSystem.h"

void SpillRuns::Erase(std::map<u64, u64>::iterator run)
{
    byLength_.erase({run->second, run->first});
    byOffset_.erase(run);
}

bool SpillRuns::Take(u64 n, u64& at)
{
    const auto fit = byLength_.lower_bound({n, 0});
    if (fit == byLength_.end()) return false;
    const auto [length, start] = *fit;
    Erase(byOffset_.find(start));
    at = start;
    if (length > n) {
        byOffset_.emplace(start + n, length - n);
        byLength_.emplace(length - n, start + n);
    }
    return true;
}

u64 SpillRuns::Give(u64 at, u64 n, u64 end)
{
    auto next = byOffset_.lower_bound(at);
    if (next != byOffset_.begin()) {
        const auto before = std::prev(next);
        if (before->first + before->second == at) {
            at = before->first;
            n += before->second;
            Erase(before);
        }
    }
    if (next != byOffset_.end() && at + n == next->first) {
        n += next->second;
        Erase(next);
    }
    if (at + n == end) return at;
    byOffset_.emplace(at, n);
    byLength_.emplace(n, at);
    return end;
}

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
    // Frames start on a block and take whole blocks, so a released one
    // gives every block back. A block size past belief is not believed.
    const u64 said = plat::FileBlockSize(file_);
    block_ = std::bit_floor(said ? std::clamp<u64>(said, 512, u64(1) << 20) : 4096);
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
    if (memory_ + framed > memoryBound_ && OpenFile()) {
        const u64 blocks = (framed + block_ - 1) & ~(block_ - 1);
        u64 at;
        if (!free_.Take(blocks, at)) {
            at = fileEnd_;
            fileEnd_ += blocks;
        }
        u8 header[4];
        PutU32(header, framed);
        if (plat::SeekFile(file_, at) && plat::WriteFile(file_, header, 4) == 4 &&
            plat::WriteFile(file_, m, size) == i64(size)) {
            std::shared_ptr<BulkFrame> f(new BulkFrame);
            f->store_ = this;
            f->size_ = framed;
            f->offset_ = at;
            fileLive_ += framed;
            return f;
        }
        // A full disk keeps the frame in memory rather than lose a reader's upload.
        FreeFileRun(at, blocks);
    }
    std::shared_ptr<BulkFrame> f = InMemory(m, size);
    f->store_ = this;
    memory_ += framed;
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

void BulkStore::FreeFileRun(u64 at, u64 n)
{
    const u64 end = free_.Give(at, n, fileEnd_);
    if (end < fileEnd_) {
        // The end of the file is held by nobody now: the file is cut back
        // to the last frame held, so its length follows what is held.
        fileEnd_ = end;
        if (plat::TruncateFile(file_, end)) return;
    }
    // The offsets of the frames after it stay; the blocks go back now.
    plat::DiscardFileRange(file_, at, n);
}

void BulkStore::Release(BulkFrame& frame)
{
    if (frame.Memory()) {
        memory_ -= frame.size_;
        freed_ += frame.bytes_.capacity();
        return;
    }
    fileLive_ -= frame.size_;
    FreeFileRun(frame.offset_, (frame.size_ + block_ - 1) & ~(block_ - 1));
}
