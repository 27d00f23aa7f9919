#pragma once
// A room client spoken by hand over loopback, for the room server's tests
// and for a hostile peer beside real games: raw frames on raw sockets, the
// client messages by identifier, and a player logged in on both connections.
#include <algorithm>
#include <chrono>
#include <deque>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/ByteOrder.h"
#include "platform/core/Sha256.h"
#include "platform/core/Time.h"
#include "platform/net/Socket.h"
#include "roomserver/RoomServer.h"
#include "support/Vanish.h"

namespace roomwire {

inline constexpr u32 kLoopback = 0x7F000001u;
// How long a wait for what must come may last: only a hang gets that far,
// never a busy machine.
inline constexpr u32 kHangMs = 60000;
// A ping slower than this means a server that stopped serving the others,
// not one that serves them on a busy machine.
inline constexpr u32 kStalledMs = 5000;
// A seat's pings as a game's room sends them at most: the server answers
// pings within a rate, and drops what is past it.
inline constexpr u32 kPingGapMs = 300;

// A non-blocking socket bound to a loopback address of its own: the game
// never picks its side's address, so the test makes it here.
inline plat::SocketId SocketFrom(u32 ip)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    if (s >= 0 && ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return plat::InvalidSocket;
    }
    return s;
}

// One raw TCP connection speaking the frame format: a u32 total length,
// itself included, then the message.
class Wire {
public:
    // From another loopback address when `from` is given, as another host;
    // a small receive buffer (set before the connection, so the window is
    // made for it) stands for a slow line with a reader that paces itself.
    explicit Wire(u16 port, u32 from = 0, i32 receiveBuffer = 0)
    {
        socket_ = from ? SocketFrom(from) : plat::NetOpenTcp();
        if (receiveBuffer > 0)
            ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        plat::NetConnect(socket_, kLoopback, port);
        plat::NetWaitWritable(socket_, kHangMs);
        // As the game's own connections: no small message waits for an acknowledgement.
        plat::NetSetNoDelay(socket_, true);
    }
    ~Wire() { Close(); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    void Close()
    {
        plat::NetClose(socket_);
        socket_ = plat::InvalidSocket;
    }
    // Its end answers nothing any more: a link cut without a word.
    bool Vanish() { return AnswerNothing(socket_); }
    bool SendRaw(const u8* p, size_t n)
    {
        const u32 start = plat::TimeGetTime();
        while (n > 0 && plat::TimeGetTime() - start < kHangMs) {
            plat::NetError err = plat::NetOk;
            const i32 sent = plat::NetSend(socket_, p, u32(n), &err);
            if (sent > 0) {
                p += sent;
                n -= size_t(sent);
            } else if (sent < 0 && err != plat::NetWouldBlock) {
                return false;
            } else {
                plat::NetWaitWritable(socket_, 20);
            }
        }
        return n == 0;
    }
    bool Send(const std::vector<u8>& m) { return SendTogether({m}); }
    // What the system takes of `bytes` now, without waiting: false once the
    // connection is gone.
    bool SendSome(const std::vector<u8>& bytes)
    {
        plat::NetError err = plat::NetOk;
        return plat::NetSend(socket_, bytes.data(), u32(bytes.size()), &err) > 0 || err == plat::NetWouldBlock;
    }
    // Several messages framed in one write, as one burst of a sender.
    bool SendTogether(const std::vector<std::vector<u8>>& messages)
    {
        std::vector<u8> frames;
        for (const std::vector<u8>& m : messages) {
            const size_t at = frames.size();
            frames.resize(at + 4 + m.size());
            PutU32(frames.data() + at, u32(4 + m.size()));
            std::copy(m.begin(), m.end(), frames.begin() + std::ptrdiff_t(at + 4));
        }
        return SendRaw(frames.data(), frames.size());
    }
    // Takes in what has arrived, up to `most` bytes; false once the server
    // has closed.
    bool Pump(size_t most = ~size_t(0))
    {
        u8 buffer[65536];
        while (most > 0) {
            plat::NetError err = plat::NetOk;
            const i32 n = plat::NetRecv(socket_, buffer, u32(std::min(most, sizeof buffer)), &err);
            if (n > 0) {
                in_.insert(in_.end(), buffer, buffer + n);
                most -= size_t(n);
                continue;
            }
            if (n < 0 && err == plat::NetWouldBlock) break;
            closed_ = true;
            break;
        }
        size_t at = 0;
        while (in_.size() - at >= 4 && in_.size() - at >= GetU32(in_.data() + at)) {
            const u32 total = GetU32(in_.data() + at);
            got.emplace_back(in_.begin() + std::ptrdiff_t(at + 4), in_.begin() + std::ptrdiff_t(at + total));
            at += total;
        }
        in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(at));
        return !closed_;
    }
    // The first message with that identifier within ms (the others stay in
    // `got`), or an empty one (at once when the server closed).
    std::vector<u8> Await(u8 id, u32 ms = kHangMs)
    {
        const u32 start = plat::TimeGetTime();
        do {
            Pump();
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i][0] == id) {
                    std::vector<u8> m = got[i];
                    got.erase(got.begin() + std::ptrdiff_t(i));
                    return m;
                }
            if (closed_) break;
            plat::Sleep(1);
        } while (plat::TimeGetTime() - start < ms);
        return {};
    }
    bool Closed() const { return closed_; }

    std::vector<std::vector<u8>> got;

private:
    plat::SocketId socket_ = plat::InvalidSocket;
    std::vector<u8> in_;
    bool closed_ = false;
};

inline std::vector<u8> Msg(u8 id, size_t size, std::initializer_list<std::pair<size_t, u32>> words = {},
                    std::initializer_list<std::pair<size_t, u8>> bytes = {})
{
    std::vector<u8> m(size, 0);
    if (size > 0) m[0] = id;
    for (auto [at, v] : words) PutU32(m.data() + at, v);
    for (auto [at, v] : bytes) m[at] = v;
    return m;
}

// A ready (or its cancel) naming a stakes number.
inline std::vector<u8> ReadyMsg(u32 stakes, u32 ready = 1) { return Msg(8, 9, {{1, ready}, {5, stakes}}); }

inline std::vector<u8> Slot16(u8 id, size_t size, u16 slot)
{
    std::vector<u8> m = Msg(id, size);
    PutU16(m.data() + 1, slot);
    return m;
}

inline std::vector<u8> PlayerSlot(u16 slot, u32 robot, u32 team, u32 state, u32 rank)
{
    std::vector<u8> m = Msg(1, 43, {{27, robot}, {31, team}, {35, state}, {39, rank}});
    PutU16(m.data() + 1, slot);
    std::memcpy(m.data() + 3, "Mallory", 7);
    return m;
}

inline std::vector<u8> Settings(u32 delay, f32 hp, u32 minutes, u8 voice)
{
    std::vector<u8> m = Msg(4, 37, {{1, 1}, {5, delay}, {10, u32(-1)}, {22, minutes}, {32, u32(-1)}}, {{26, voice}});
    PutF32(m.data() + 14, hp);
    PutF32(m.data() + 18, 1.0f);
    PutF32(m.data() + 28, 1.0f);
    return m;
}

inline std::vector<u8> Chunk(u16 kind, u32 n, u32 claimed)
{
    std::vector<u8> m = Msg(16, 7 + n, {{3, claimed}});
    PutU16(m.data() + 1, kind);
    return m;
}

// A repair's word as the server sends it: the stop word names no host.
struct RepairWord {
    static constexpr u16 kNoHost = 0xFFFF;
    u16 host = kNoHost;
    u32 run = 0, stop = 0;
    u64 digest = 0;
    u8 number = 0;
    bool valid = false;
    explicit RepairWord(const std::vector<u8>& m)
    {
        if (m.size() != 20 || m[0] != 10) return;
        valid = true;
        host = GetU16(m.data() + 1);
        run = GetU32(m.data() + 3);
        stop = GetU32(m.data() + 7);
        digest = GetU32(m.data() + 11) | u64(GetU32(m.data() + 15)) << 32;
        number = m[19];
    }
};

inline std::vector<u8> Report(u32 run, u64 digest)
{
    return Msg(21, 13, {{1, run}, {5, u32(digest)}, {9, u32(digest >> 32)}});
}

// The verdict on the host's set named by host word `number`: 0 taken, 1 refused.
inline std::vector<u8> Verdict(u8 refused, u8 number) { return Msg(7, 3, {}, {{1, refused}, {2, number}}); }

// The digest a repair set travels with: its messages' bodies, in order.
inline u64 SetDigest(const std::vector<std::vector<u8>>& parts)
{
    plat::Sha256 sha;
    for (const std::vector<u8>& m : parts) sha.Update(m.data() + 1, m.size() - 1);
    return sha.Final64();
}

// The seat's secret the login answer carries, after its rule byte.
inline constexpr size_t kSecretAt = 28, kSecretSize = 16;

// A game's login under `name`.
inline std::vector<u8> Login(const char* name)
{
    std::vector<u8> m = Msg(0, 37, {{25, 3}, {29, 1}, {33, RoomServer::kVersion}});
    std::memcpy(m.data() + 1, name, std::min<size_t>(std::strlen(name), 24));
    return m;
}

// A data connection naming its seat with that seat's secret (or any bytes).
inline std::vector<u8> Join(u16 slot, const std::vector<u8>& secret)
{
    std::vector<u8> m = Slot16(18, 3, slot);
    m.insert(m.end(), secret.begin(), secret.end());
    return m;
}

// The room took `slot`'s ready back before a start: a change to the
// settings or the sides withdraws the readies given before it. (A start's
// rows carry no ready either, but put the seat in the battle.)
inline bool ReadyTakenBack(const std::vector<u8>& m, u16 slot)
{
    return m.size() == 52 && m[0] == 1 && GetU16(m.data() + 25) == slot && m[43] == 0 && GetU32(m.data() + 35) == 0;
}

// A player with both connections, logged in and paired.
struct Client {
    std::unique_ptr<Wire> game, data;
    u16 slot = 0xFFFF;
    std::vector<u8> secret;  // its seat's, from the login answer

    Client(const RoomServer& server, const char* name, u32 from = 0, i32 gameReceiveBuffer = 0) : server_(&server)
    {
        game = std::make_unique<Wire>(server.GamePort(0), from, gameReceiveBuffer);
        data = std::make_unique<Wire>(server.DataPort(0), from);
        game->Send(Login(name));
        const std::vector<u8> accepted = game->Await(0);
        if (accepted.size() < kSecretAt + kSecretSize) return;
        slot = GetU16(accepted.data() + 25);
        secret.assign(accepted.begin() + kSecretAt, accepted.begin() + kSecretAt + kSecretSize);
        data->Send(Join(slot, secret));
        // The echo comes after the acknowledgement is handled.
        data->Send(Msg(12, 2));
        if (data->Await(17).empty()) slot = 0xFFFF;
    }
    bool Seated() const { return slot != 0xFFFF; }
    // Its next ping keeps within the server's rate for them: false while too
    // soon after the last.
    bool PingDue() const { return plat::TimeGetTime() - lastPing_ >= kPingGapMs; }
    void SendPing()
    {
        lastPing_ = plat::TimeGetTime();
        data->Send(Msg(12, 2));
    }
    // A ready as a game sends it that has seen every change to the room so far.
    std::vector<u8> Ready() const { return ReadyMsg(server_->Stakes(0)); }
    void SendReady() { game->Send(Ready()); }
    // Round trip of a ping on the data connection, in ms.
    u32 PingMs()
    {
        while (!PingDue()) plat::Sleep(5);
        const auto start = std::chrono::steady_clock::now();
        SendPing();
        if (data->Await(17).empty()) return 99999;
        return u32(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count());
    }

private:
    const RoomServer* server_;
    u32 lastPing_ = 0;
};


// A player's seat in a battle, played by hand beside real games: it loads at
// once, and for every frame the game in slot `echoOf` sends it sends its own
// key state for that frame with that game's check byte (so no drift shows,
// unless it is told to differ once) and keys of its own that walk its robot
// about. At a repair's stop word it reports a digest of its own (none of the
// games' states: it holds none); once the named host's team block and a
// snapshot of every robot in `robotSlots` came it takes the set. Its hooks
// do whatever else a test wants of it.
class Fighter {
public:
    static constexpr u16 kNone = 0xFFFF;

    Fighter(Client& client, u16 echoOf, u16 robotSlots)
        : reportDigest(0x4D616C6C6F727900ull | client.slot), client_(client), echoOf_(echoOf), robotSlots_(robotSlots)
    {
    }

    u16 Slot() const { return client_.slot; }
    // Ready, and again each time the room takes the ready back before the
    // start, as a player keen to play presses F1 again.
    void Ready()
    {
        client_.SendReady();
        readied_ = true;
    }
    // Its own row on another team (100: a spectator's).
    void Team(u32 team) { client_.game->Send(PlayerSlot(client_.slot, 3, team, 1, 0)); }
    void Loaded() { client_.game->Send(Msg(10, 2)); }
    // A drift's report as games once sent it, naming no suspect.
    void AskRepair() { client_.game->Send(Msg(19, 2, {}, {{1, 0xFF}})); }
    // Its next echoed key state carries another check byte than the game's.
    void Differ() { differ_ = true; }
    // 0: the host's set was taken; 1: it was refused; for the current host word.
    void SendConfirmation(u8 verdict = 0) { client_.game->Send(Verdict(verdict, hostWord)); }
    void SendReport(u64 digest) { client_.game->Send(Report(wordRun_, digest)); }
    // Anything at all, on either of its connections.
    void SendAny(const std::vector<u8>& m, bool onData = false) { (onData ? client_.data : client_.game)->Send(m); }
    void Leave()
    {
        client_.data->Send(Msg(9, 2));
        left = true;
    }
    static std::vector<u8> KeyState(u32 frame, u16 keys, u8 check, u8 count)
    {
        std::vector<u8> m = Msg(14, 9, {{1, frame}}, {{7, check}, {8, count}});
        PutU16(m.data() + 5, keys);
        return m;
    }
    void SendKeyState(u32 frame, u16 keys, u8 check, u8 count) { client_.data->Send(KeyState(frame, keys, check, count)); }
    // Its game's word that the battle was decided at `frame` of `run`.
    void SendDecided(u32 run, u32 frame) { client_.data->Send(Msg(22, 9, {{1, run}, {5, frame}})); }
    // Its echoes go out one every ms from now on, the first ms from now.
    void PaceFromNow(u32 ms)
    {
        paceMs = ms;
        lastPaced_ = plat::TimeGetTime();
    }
    // The echo holdEcho kept back goes out, its check byte changed when told.
    void ReleaseHeld(bool differ)
    {
        if (held_.empty() || left) return;
        if (differ) held_[7] ^= 0x5A;
        client_.data->Send(held_);
        held_.clear();
    }
    // The repair's team block (three arrays of 21 words) and robot snapshots
    // with the slot alone filled in, as the host would send them.
    void SendHostBlock(const std::vector<std::pair<size_t, u32>>& words)
    {
        std::vector<u8> m = Msg(6, 253);
        for (auto [at, v] : words) PutU32(m.data() + 1 + 4 * at, v);
        client_.game->Send(m);
    }
    void SendSnapshot(u16 slot) { client_.game->Send(Slot16(5, 20012, slot)); }
    // A whole set in the order the server takes it.
    void SendSet(const std::vector<std::vector<u8>>& parts)
    {
        for (const std::vector<u8>& m : parts) client_.game->Send(m);
    }

    // Takes in what came and answers it; false once the server closed.
    bool Step()
    {
        const u32 now = plat::TimeGetTime();
        if (now - lastPing_ > 2000) {
            lastPing_ = now;
            client_.data->Send(Msg(12, 2));
        }
        if (paceMs && !paced_.empty() && now - lastPaced_ >= paceMs) {
            lastPaced_ = now;
            if (!left) client_.data->Send(paced_.front());
            paced_.pop_front();
        }
        const bool open = client_.game->Pump() && client_.data->Pump();
        client_.data->got.clear();
        std::vector<std::vector<u8>> got;
        got.swap(client_.game->got);
        for (const std::vector<u8>& m : got) Take(m);
        if (onTick) onTick(*this);
        return open && !Closed();
    }
    bool Closed() const { return client_.game->Closed() || client_.data->Closed(); }

    // What it saw: the start, the echoed game's run and last frame in it,
    // the frames it echoed over the battle, the repair words, the current
    // repair's stop frame, host and host word, whether the battle counts
    // for nobody, and who went back to the room or left.
    bool started = false, left = false, inRepair = false, confirmed = false, noContest = false;
    u32 run = 0, echoed = 0, words = 0, stop = 0;
    i64 frame = -1;
    u16 host = kNone, returned = 0;
    u8 hostWord = 0;
    // What it reports at a stop word; autoReport off: the test reports.
    u64 reportDigest;
    bool autoReport = true;
    // autoLoad off: it never says its game is set up.
    bool autoLoad = true;
    // Set: each echo waits for the echoed game's next frame (or ReleaseHeld),
    // so the last before the game stopped can still be changed.
    bool holdEcho = false;
    // Set: it never gives a verdict on a set.
    bool holdVerdict = false;
    // Set: its echoed key states go out one every paceMs, in order.
    u32 paceMs = 0;
    // When the server sent it back (0: never), and when the last loaded
    // word of another member reached it.
    u32 leftAtMs = 0, lastLoadedMs = 0;
    // Its verdict on every whole set it gets.
    u8 verdict = 0;
    // The host's set as relayed to it (identifiers 12 and 11, sender last).
    std::vector<std::vector<u8>> relayedSet;
    std::function<void(Fighter&)> onStart, onFrame, onStop, onWord, onTick;

private:
    void Take(const std::vector<u8>& m)
    {
        switch (m[0]) {
        case 7:
            if (m.size() < 5 || started) return;
            started = true;
            if (onStart) onStart(*this);
            if (autoLoad) Loaded();
            return;
        case 8:
            if (m.size() >= 3 && GetU16(m.data() + 1) != client_.slot) lastLoadedMs = plat::TimeGetTime();
            return;
        case 1:
            if (readied_ && !started && ReadyTakenBack(m, client_.slot)) Ready();
            return;
        case 4:
        case 9:
            if (m.size() >= 3) {
                const u16 slot = GetU16(m.data() + 1);
                if (slot == client_.slot && !left) {
                    left = true;
                    leftAtMs = plat::TimeGetTime();
                }
                if (slot < 16) returned = u16(returned | (1u << slot));
            }
            return;
        case 23: noContest = true; return;
        case 10: {
            const RepairWord w(m);
            if (!w.valid) return;
            ++words;
            wordRun_ = w.run;
            stop = w.stop;
            if (w.host == RepairWord::kNoHost) {
                inRepair = true;
                confirmed = false;
                host = kNone;
                if (autoReport) SendReport(reportDigest);
                if (onStop) onStop(*this);
                return;
            }
            // A new host: a new set to wait for.
            inRepair = true;
            host = w.host;
            hostWord = w.number;
            hostBlock_ = false;
            snapshots_ = 0;
            confirmed = false;
            relayedSet.clear();
            if (onWord) onWord(*this);
            return;
        }
        case 11:
            if (m.size() >= 20014 && GetU16(m.data() + 20012) == host && GetU16(m.data() + 1) < 16) {
                snapshots_ = u16(snapshots_ | (1u << GetU16(m.data() + 1)));
                relayedSet.push_back(m);
            }
            MaybeConfirm();
            return;
        case 12:
            if (m.size() >= 255 && GetU16(m.data() + 253) == host) {
                hostBlock_ = true;
                relayedSet.push_back(m);
            }
            MaybeConfirm();
            return;
        case 15: {
            if (m.size() < 10 || m[1] != echoOf_) return;
            const u32 f = GetU32(m.data() + 2);
            // The echoed game's frames start again from 0 with each repair.
            if (i64(f) <= frame) {
                ++run;
                inRepair = false;
                newRunDue_ = false;
                held_.clear();
            }
            frame = f;
            // Once it confirmed, its own next key state is its new run's first.
            if (left || newRunDue_ || (inRepair && !confirmed)) return;
            static constexpr u16 kWalk[4] = {0x2, 0x1, 0x8, 0x4};
            std::vector<u8> keys = KeyState(f, kWalk[(f / 40) % 4], differ_ ? u8(m[8] ^ 0x5A) : m[8], m[9]);
            if (holdEcho) std::swap(keys, held_);
            if (keys.empty()) {
                // The first echo held: nothing goes out yet.
            } else if (paceMs) paced_.push_back(std::move(keys));
            else client_.data->Send(keys);
            differ_ = false;
            ++echoed;
            if (onFrame) onFrame(*this);
            return;
        }
        default: return;
        }
    }
    void MaybeConfirm()
    {
        if (!inRepair || confirmed || left || holdVerdict || !hostBlock_ || (snapshots_ & robotSlots_) != robotSlots_)
            return;
        confirmed = true;
        newRunDue_ = verdict == 0;
        SendConfirmation(verdict);
    }

    Client& client_;
    u16 echoOf_, robotSlots_;
    u32 lastPing_ = 0, wordRun_ = 0, lastPaced_ = 0;
    std::deque<std::vector<u8>> paced_;
    std::vector<u8> held_;
    bool hostBlock_ = false, newRunDue_ = false, differ_ = false, readied_ = false;
    u16 snapshots_ = 0;
};

}  // namespace roomwire
