#pragma once
// What the room server's tests share beside the wire: a room of four seats
// that lives as long as the test, a player kept heard while it waits, the
// uploads an honest game makes, and the server's log read back.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/core/ByteOrder.h"
#include "roomserver/RoomServer.h"
#include "support/RoomWire.h"

namespace roomwire {

inline RoomServerConfig FourSeatRoom()
{
    RoomServerConfig config;
    config.capacity = 4;
    config.lifetimeMs = 0;
    return config;
}

// A log the server writes and the test reads back (LogSoFar).
struct TempLog {
    std::unique_ptr<FILE, int (*)(FILE*)> file{std::tmpfile(), &std::fclose};
    FILE* get() const { return file.get(); }
    explicit operator bool() const { return bool(file); }
};

// Whether `done` came true within ms.
inline bool WaitUntil(const std::function<bool()>& done, u32 ms = kHangMs)
{
    const u32 start = plat::TimeGetTime();
    while (!done()) {
        if (plat::TimeGetTime() - start > ms) return false;
        plat::Sleep(2);
    }
    return true;
}

// A ping on the data connection, as a game keeps its seat, without waiting
// for the echo (none sooner than the server's rate for them allows).
inline void KeepHeard(Client& c)
{
    if (c.PingDue()) c.SendPing();
    c.data->Pump();
    c.data->got.clear();
}

// What a seat's uploads may put on the readers' lines (each relayed chunk
// six bytes over the chunk sent), full at its seating and filled again at
// most once per refill time: the server drops a file past it, and a reader
// holds no more than this of one seat's relayed frames waiting.
inline constexpr u32 kUploadAllowance = 4u << 20;

// Byte `at` of file `file` of upload `tag`: a reader given a file torn,
// misplaced or of another upload shows it.
inline u8 FileByte(u8 tag, u32 file, u32 at) { return u8(tag * 101u + file * 31u + at * 13u + (at >> 8)); }

inline std::vector<u8> FileChunk(u16 kind, u32 n, u8 tag, u32 file)
{
    std::vector<u8> m = Chunk(kind, n, n);
    for (u32 j = 0; j < n; ++j) m[7 + j] = FileByte(tag, file, j);
    return m;
}

// The mark before (0) or after (1) a ready's files.
inline std::vector<u8> UploadMark(u32 after)
{
    std::vector<u8> m = Chunk(999, 8, 8);
    PutU32(m.data() + 7, after);
    return m;
}

// The most an honest game uploads from entering the room to its ready, in
// the order it sends it: entering, its face just under its cap and its ten
// text lines; at the ready, between the two marks, 50 voices and 10
// animation tables each just under its cap and pictures of 204,800 bytes in
// all. 3,892,648 bytes, 75 files (64 without the entry's).
inline std::vector<std::vector<u8>> HonestUpload(u8 tag, bool entering = true)
{
    std::vector<std::vector<u8>> files;
    u32 file = 0;
    if (entering) {
        files.push_back(FileChunk(100, 102399, tag, file++));
        for (u16 k = 0; k < 10; ++k) files.push_back(FileChunk(u16(200 + k), 100, tag, file++));
    }
    files.push_back(UploadMark(0));
    for (u16 k = 0; k < 50; ++k) files.push_back(FileChunk(k, 51199, tag, file++));
    for (u16 k = 0; k < 10; ++k) files.push_back(FileChunk(u16(300 + k), 102396, tag, file++));
    for (u16 k = 0; k < 2; ++k) files.push_back(FileChunk(u16(100 + k), 102399, tag, file++));
    files.push_back(UploadMark(1));
    return files;
}

// Threads a test stops by their flags and joins however it ends: an
// assertion that returns early leaves none running.
class Joiner {
public:
    explicit Joiner(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~Joiner() { Join(); }
    void Add(std::function<void()> run) { threads_.emplace_back(std::move(run)); }
    void Join()
    {
        stop_();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    std::function<void()> stop_;
    std::vector<std::thread> threads_;
};

// A member from `from` that logs in, takes the answer and leaves at once,
// over and over until `stop`; counts the seatings it got.
inline void LoopLogins(const RoomServer& server, u32 from, const std::atomic<bool>& stop, std::atomic<u32>& seatings)
{
    while (!stop) {
        Wire game(server.GamePort(0), from);
        if (!game.Send(Login("Looper"))) continue;
        for (const u32 start = plat::TimeGetTime(); !stop && plat::TimeGetTime() - start < kHangMs; plat::Sleep(1)) {
            const bool open = game.Pump();
            bool answered = false;
            for (const auto& m : game.got) {
                seatings += m[0] == 0;
                answered = answered || m[0] == 0 || m[0] == 5;
            }
            if (answered || !open) break;
        }
    }
}

// The files this process may open, raised as far as the system lets it:
// a flood of strangers takes two each, theirs and the server's.
inline u64 RaiseFileLimit()
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_cur;
}

// The server's log so far, read beside the thread that writes it.
inline std::string LogSoFar(FILE* log)
{
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fileno(log), buffer, sizeof buffer, at);
        if (n <= 0) return text;
        text.append(buffer, size_t(n));
        at += n;
    }
}

// How many times `with` is in the log.
inline size_t Lines(const std::string& log, const std::string& with)
{
    size_t n = 0;
    for (size_t at = log.find(with); at != std::string::npos; at = log.find(with, at + 1)) ++n;
    return n;
}

// Relayed message `got` is file chunk `sent` of seat `from`, whole.
inline bool RelayOf(const std::vector<u8>& got, u16 from, const std::vector<u8>& sent)
{
    return got.size() == sent.size() + 2 && got[0] == 20 && GetU16(got.data() + 1) == from &&
           std::equal(sent.begin() + 1, sent.end(), got.begin() + 3);
}

}  // namespace roomwire
