// The room server's connections and their pacing: accepted within each
// address's share and rate and the room's places for connections without a
// seat, read a bounded amount a turn and cut into frames, sent from a queue
// per connection with the uploads kept once for all their readers behind
// every other message, let go when silent or too far behind with the room's
// messages, and logged: every line within the allowance of what it is
// about (an address's connections without a seat, its seated players, a
// room's battles).
#include "roomserver/RoomServer.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/Time.h"
#include "roomserver/BulkStore.h"
#include "roomserver/RoomServerState.h"

using namespace roomserver;

namespace {

constexpr u32 kFrameHeader = 4;           // u32 total length, itself included
constexpr u32 kReadPerTurn = 64u << 10;   // bytes read from one connection per turn
// Before its seat a connection sends a login, a join, a ping or a room
// query, each under kLargestBeforeSeat, a few of them within its rate.
constexpr u32 kReadBeforeSeat = 4u << 10;
constexpr u32 kLargestMessage = 7 + 204800; // a pilot picture chunk just under its cap
// Before its seat, a connection sends only a login, its seat's name, a ping
// or a room query: a longer frame is not a client's, and is not waited for.
constexpr u32 kLargestBeforeSeat = 37;
// A turn takes what the listener holds: a newcomer never waits behind a
// stranger's refused connections long enough for its handshake to be
// dropped and tried again.
constexpr u32 kAcceptsPerTurn = 128;
// Places for connections without a seat in one room (seated ones never take
// one): when they are full, the one that waited longest gives its place to
// the newcomer.
constexpr u32 kStrangerPlaces = 256;
// Bytes of a bulk relay read from the file at a time for one reader.
constexpr u32 kStageBytes = 64u << 10;
// Bytes the system holds unsent per connection: an urgent message waits
// behind no more than these and the bulk frame being sent.
constexpr u32 kUnsentBytes = 64u << 10;
// How long an idle turn waits: the timeouts need no finer step.
constexpr u32 kIdleWaitMs = 50;

u32 PlacesTakenPerSecond(const RoomServerConfig& config) { return std::max(config.placesTakenPerSecond, 1u); }

std::string AddressText(u32 ip)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

}  // namespace

void RoomServer::LogAt(u32 peer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogTo(LineOf::Stranger, peer, format, args);
    va_end(args);
}

void RoomServer::LogSeatAt(u32 peer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogTo(LineOf::Seat, peer, format, args);
    va_end(args);
}

void RoomServer::LogSeat(const Room& room, int slot, const char* format, ...)
{
    const Conn* game = slot >= 0 && slot < 10 ? room.seats[slot].game : nullptr;
    va_list args;
    va_start(args, format);
    LogTo(LineOf::Seat, game ? game->peer : 0, format, args);
    va_end(args);
}

void RoomServer::LogConn(const Conn& conn, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogTo(conn.slot < 0 ? LineOf::Stranger : LineOf::Seat, conn.peer, format, args);
    va_end(args);
}

void RoomServer::LogRoom(const Room& room, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogTo(LineOf::Room, room.index, format, args);
    va_end(args);
}

roomserver::LogAllowance& RoomServer::AllowanceOf(LineOf of, u32 who)
{
    if (of == LineOf::Room) return rooms_[who]->lines;
    Address& a = addresses_[who];
    return of == LineOf::Seat ? a.seats : a.strangers;
}

void RoomServer::LogTo(LineOf of, u32 who, const char* format, va_list args)
{
    if (!log_ || rooms_.empty()) return;
    // Whatever a client does, its lines stay within the allowance of what
    // they are about, then one line tells how many more there were.
    const RoomConfig& config = rooms_[0]->config;
    const u32 now = plat::TimeGetTime();
    LogAllowance& a = AllowanceOf(of, who);
    if (a.Over(now, config.logWindowMs)) TellUnlogged(of, who, a, now);
    const u32 allowed = of == LineOf::Room   ? config.roomLogLines
                        : of == LineOf::Seat ? config.seatLogLinesPerAddress
                                             : config.logLinesPerAddress;
    if (!a.Take(allowed)) return;
    std::vfprintf(log_, format, args);
    std::fputc('\n', log_);
    std::fflush(log_);
}

// Tells the lines an allowance went without (if any), and begins its next window.
void RoomServer::TellUnlogged(LineOf of, u32 who, LogAllowance& a, u32 now)
{
    if (log_ && a.unlogged > 0) {
        const u32 seconds = (now - a.windowStart) / 1000;
        if (of == LineOf::Room)
            std::fprintf(log_, "room %u: %u more lines about its battles not logged in %u s\n", who, a.unlogged,
                         seconds);
        else
            std::fprintf(log_, "address %s: %u more lines about its %s not logged in %u s\n",
                         AddressText(who).c_str(), a.unlogged,
                         of == LineOf::Seat ? "seated players" : "connections", seconds);
        std::fflush(log_);
    }
    a.Restart(now);
}

void RoomServer::TellUnlogged(bool all)
{
    if (rooms_.empty()) return;
    const RoomConfig& config = rooms_[0]->config;
    const u32 now = plat::TimeGetTime(), window = config.logWindowMs;
    for (Room* room : rooms_)
        if (all || room->lines.Over(now, window)) TellUnlogged(LineOf::Room, room->index, room->lines, now);
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        Address& a = it->second;
        const bool strangersOver = all || a.strangers.Over(now, window), seatsOver = all || a.seats.Over(now, window);
        if (strangersOver) TellUnlogged(LineOf::Stranger, it->first, a.strangers, now);
        if (seatsOver) TellUnlogged(LineOf::Seat, it->first, a.seats, now);
        // An address forgotten would open its next connections afresh.
        const u32 second = std::max(config.rateSecondMs, 1u);
        const bool rested = a.placesTaken.Drained(now, PlacesTakenPerSecond(config), second) &&
                            a.seatings.Drained(now, SeatingsPerSecond(config), second);
        if (strangersOver && seatsOver && a.open == 0 && rested) it = addresses_.erase(it);
        else ++it;
    }
}

// Until a listener or a connection has something, or the idle step is over.
// Only the serving thread adds or removes connections, so the answers fall
// on the connections that were asked about.
void RoomServer::Wait()
{
    std::unique_lock<std::mutex> hold(lock_);
    waits_.clear();
    for (Room* room : rooms_) {
        waits_.push_back({room->gameListener, true});
        waits_.push_back({room->dataListener, true});
        for (Conn* c : room->conns) waits_.push_back({c->socket, true, c->Waiting()});
    }
    hold.unlock();
    if (plat::NetPoll(waits_.data(), u32(waits_.size()), kIdleWaitMs) < 0) {
        // Nothing told: every socket is tried once more after a rest.
        plat::Sleep(1);
        for (auto& w : waits_) w.readable = w.writable = true;
    }
    // What the wait did not find readable had nothing for the server by
    // then, however long the lock is then kept from this thread.
    const u32 polled = plat::TimeGetTime();
    hold.lock();
    polledAt_ = polled;
    size_t i = 0;
    for (Room* room : rooms_) {
        room->gameWaiting = waits_[i++].readable;
        room->dataWaiting = waits_[i++].readable;
        for (Conn* c : room->conns) {
            // One with nothing to send was not asked about: its next send is tried.
            c->readable = waits_[i].readable;
            c->writable = !waits_[i].write || waits_[i].writable;
            ++i;
        }
    }
}

void RoomServer::Accept(Room& room, plat::SocketId listener, bool data)
{
    for (u32 i = 0; i < kAcceptsPerTurn; ++i) {
        u32 peer = 0;
        const plat::SocketId s = plat::NetAccept(listener, &peer);
        if (s == plat::InvalidSocket) return;
        // One host cannot fill the rooms: its connections over its share are
        // let go at once, and the others' keep being answered.
        Address& from = addresses_[peer];
        const u32 now = plat::TimeGetTime();
        if (from.open >= room.config.connectionsPerAddress) {
            LogAt(peer, "room %u: connection from %s refused, it holds %u already", room.index,
                  AddressText(peer).c_str(), from.open);
            plat::NetClose(s);
            continue;
        }
        // The places for connections without a seat are full: the one that
        // waited longest gives its place, so strangers holding every place
        // keep no newcomer out. An address takes others' places no faster
        // than games open connections: strangers churning the places reach
        // a newcomer long after its login is read, and one hammering a room
        // with places free (a stranger behind a player's own router) spends
        // nothing of it.
        u32 waiting = 0;
        for (const Conn* c : room.conns) waiting += c->slot < 0 && c->socket != plat::InvalidSocket;
        if (waiting >= kStrangerPlaces) {
            const bool inRate = from.placesTaken.Take(room.config.connectionsPerAddress, PlacesTakenPerSecond(room.config),
                                                std::max(room.config.rateSecondMs, 1u), 1, now);
            Conn* oldest = inRate ? LongestWaiting(room) : nullptr;
            if (!oldest) {
                if (inRate)
                    LogAt(peer, "room %u: connection from %s refused, %u wait for a seat and none may give its place",
                          room.index, AddressText(peer).c_str(), waiting);
                else
                    LogAt(peer,
                          "room %u: connection from %s refused, the room is full and it takes places faster than "
                          "a game",
                          room.index, AddressText(peer).c_str());
                plat::NetClose(s);
                continue;
            }
            Close(room, *oldest, "its place went to a newcomer: it waited longest without a seat");
        }
        // Relays are small and each is awaited by a lockstep frame: none
        // waits on the acknowledgement of the one before.
        plat::NetSetNoDelay(s, true);
        // Only the server's own rules (the seat timeout, taking nothing, the
        // battle's) end a connection that still answers: the system ends
        // one only once nothing at all came back from it on an idle line
        // for longer than the seat timeout, never for a reader's shut or
        // slowly opening window, however long it lasts.
        plat::NetSetKeepAlive(s, true, room.config.seatTimeoutMs + 15000u);
        // Bulk relays wait here, not in the system, so a ping can pass them.
        plat::NetSetUnsentLimit(s, kUnsentBytes);
        auto* c = new Conn;
        c->id = nextConnId_++;
        c->room = room.index;
        c->socket = s;
        c->data = data;
        c->peer = peer;
        ++from.open;
        c->loginSince = c->lastTaken = now;
        c->need.Reset(now);
        c->alone.Reset(now);
        room.conns.push_back(c);
        LogAt(peer, "room %u: connection %u from %s opened on the %s port", room.index, c->id,
              AddressText(peer).c_str(), data ? "data" : "game");
    }
}

// Connections stand in the room's list in the order they came, so the
// first that may go is the oldest. A seat whose game connection logged in
// keeps the places of its address's newest data connections not yet
// joined, one each: its own came with its login and joins at the answer.
// One that asked anything else (a scan of a game beside it on the
// address) keeps no seat's place from it.
RoomServer::Conn* RoomServer::LongestWaiting(Room& room)
{
    u32 peers[10], keep[10], n = 0;
    for (const Room::Seat& s : room.seats) {
        if (!s.used || !s.human || !s.game || s.data) continue;
        u32 k = 0;
        while (k < n && peers[k] != s.game->peer) ++k;
        if (k == n) peers[n] = s.game->peer, keep[n++] = 0;
        ++keep[k];
    }
    std::vector<bool> kept(room.conns.size(), false);
    for (size_t i = room.conns.size(); i-- > 0 && n > 0;) {
        const Conn& c = *room.conns[i];
        if (!c.data || c.slot >= 0 || c.asked || c.socket == plat::InvalidSocket) continue;
        for (u32 k = 0; k < n; ++k)
            if (peers[k] == c.peer && keep[k] > 0) {
                --keep[k];
                kept[i] = true;
                break;
            }
    }
    for (size_t i = 0; i < room.conns.size(); ++i) {
        Conn* c = room.conns[i];
        if (c->slot < 0 && c->socket != plat::InvalidSocket && !kept[i]) return c;
    }
    return nullptr;
}

// The rule that lets connection `c` go now, or null: its login, its
// silence, a reader taking nothing.
const char* RoomServer::Due(const Room& room, const Conn& c, u32 asOf) const
{
    if (c.socket == plat::InvalidSocket) return nullptr;
    // Seats are freed on every path: a player whose data connection never
    // came is let go too. Each waits from when it had what it needs, once: a
    // connection from its coming, a seated game connection from its login's
    // answer on its line, a data connection not yet joined from the first
    // answer its address got in the room after it came (the secret it names
    // comes in one), so a login or a join held up by the server is not late,
    // and no later login of its address keeps it.
    const bool unpaired = c.slot < 0 || (!c.data && !room.seats[c.slot].data);
    if (unpaired) {
        const u32 since = c.answerQueued ? asOf : c.loginSince;
        if (i32(asOf - since) > i32(room.config.loginTimeoutMs)) return "no login in time";
    }
    // What the player sent and took up to asOf was read and sent before she
    // is judged (CatchUp), so these judge only what she did herself, and one
    // who fell silent or stopped taking for the seat timeout, hold or not,
    // is let go.
    // A player whose link went quiet (cut with no close, or a client that
    // hangs) holds the seat no longer: the ready need not wait.
    if (!c.data && c.slot >= 0 && i32(asOf - room.seats[c.slot].lastHeard) > i32(room.config.seatTimeoutMs))
        return "nothing heard in time";
    // A reader that takes nothing at all, however little it is sent.
    if (c.Waiting() && i32(asOf - c.lastTaken) > i32(room.config.seatTimeoutMs)) return "took nothing in time";
    return nullptr;
}

// What is ready on every connection now, asked again without waiting (what
// the last wait told may be long stale): each read until a whole frame came
// (a picture's chunk may stand in front of a ping) or nothing more waits,
// and each sent what its reader has room for. A server held past its
// timeouts (a debugger, a suspended machine) judges nobody by what only
// waited unread or unsent.
void RoomServer::CatchUp(Room& room)
{
    if (room.gameListener != plat::InvalidSocket) Accept(room, room.gameListener, false);
    if (room.dataListener != plat::InvalidSocket) Accept(room, room.dataListener, true);
    room.gameWaiting = room.dataWaiting = false;
    std::vector<plat::NetPollEntry> ready;
    for (Conn* c : room.conns) ready.push_back({c->socket, true, c->Waiting()});
    if (plat::NetPoll(ready.data(), u32(ready.size()), 0) < 0) return;
    constexpr u32 kReadsForAFrame = (kFrameHeader + kLargestMessage) / kReadPerTurn + 2;
    for (size_t i = 0; i < ready.size(); ++i) {
        Conn& c = *room.conns[i];
        c.readable = false;
        if (!ready[i].readable && c.slot >= 0) room.seats[c.slot].EndHoldCredit(c.data);
        bool heard = false;
        for (u32 n = 0; ready[i].readable && n < kReadsForAFrame && !heard && c.socket != plat::InvalidSocket; ++n)
            if (!Read(room, c, &heard)) break;
    }
    for (size_t i = 0; i < ready.size(); ++i) {
        Conn& c = *room.conns[i];
        if (c.socket == plat::InvalidSocket || !ready[i].writable) continue;
        c.writable = true;
        Flush(c);
    }
}

bool RoomServer::Step(Room& room, bool late)
{
    if (room.gameListener != plat::InvalidSocket && room.gameWaiting) Accept(room, room.gameListener, false);
    if (room.dataListener != plat::InvalidSocket && room.dataWaiting) Accept(room, room.dataListener, true);
    room.gameWaiting = room.dataWaiting = false;
    bool busy = false;
    // Relays may add connections' work but never connections, so an index walk is safe.
    for (size_t i = 0; i < room.conns.size(); ++i) {
        Conn& c = *room.conns[i];
        if (c.socket == plat::InvalidSocket) continue;
        // Nothing came since the last wait: no backlog of a hold waits
        // (what the wait before a late turn told is stale, CatchUp asks).
        if (!c.readable) {
            if (!late && c.slot >= 0) room.seats[c.slot].EndHoldCredit(c.data);
            continue;
        }
        c.readable = false;
        busy |= Read(room, c);
    }
    // Every rule judges a member by what she sent and took up to the moment
    // it judges as of: what the last wait did not find readable had come by
    // its end, and a turn that came late, or one about to let somebody go,
    // reads and writes what is ready first.
    bool due = late;
    const u32 read = plat::TimeGetTime();
    for (size_t i = 0; i < room.conns.size() && !due; ++i) due = Due(room, *room.conns[i], read) != nullptr;
    room.readAt = polledAt_;
    if (due) {
        room.readAt = plat::TimeGetTime();
        CatchUp(room);
    }
    for (size_t i = 0; i < room.conns.size(); ++i) {
        Conn& c = *room.conns[i];
        if (const char* why = Due(room, c, room.readAt)) Close(room, c, why);
    }
    for (Conn* c : room.conns)
        if (c->socket != plat::InvalidSocket) Flush(*c);
    room.conns.erase(std::remove_if(room.conns.begin(), room.conns.end(),
                                    [this](Conn* c) {
                                        if (c->socket != plat::InvalidSocket) return false;
                                        --addresses_[c->peer].open;
                                        Freed(c->in);
                                        Freed(c->out);
                                        delete c;
                                        return true;
                                    }),
                     room.conns.end());
    return busy;
}

// One bounded read, then every whole frame in the buffer. True when bytes came.
bool RoomServer::Read(Room& room, Conn& c, bool* heardFrame)
{
    scratch_.resize(kReadPerTurn);
    const u32 bound = c.slot < 0 ? kReadBeforeSeat : kReadPerTurn;
    plat::NetError err = plat::NetOk;
    const i32 n = plat::NetRecv(c.socket, scratch_.data(), bound, &err);
    if (n == 0 || (n < 0 && err != plat::NetWouldBlock)) {
        Close(room, c, n == 0 ? "closed by the client" : "read error");
        return true;
    }
    if (n > 0) {
        if (c.inStart > 0) {
            // Only the unfinished frame's bytes move, once per turn.
            const size_t kept = c.in.size() - c.inStart;
            std::memmove(c.in.data(), c.in.data() + c.inStart, kept);
            c.in.resize(kept);
            c.inStart = 0;
        }
        c.in.insert(c.in.end(), scratch_.data(), scratch_.data() + n);
    }
    bool heard = false;
    while (c.socket != plat::InvalidSocket && c.in.size() - c.inStart >= kFrameHeader) {
        const u8* at = c.in.data() + c.inStart;
        const u32 total = GetU32(at);
        const u32 largest = c.slot < 0 ? kLargestBeforeSeat : kLargestMessage;
        if (total <= kFrameHeader || total > kFrameHeader + largest) {
            Close(room, c, "frame length out of range");
            break;
        }
        if (c.in.size() - c.inStart < total) break;
        c.inStart += total;
        const u64 dropped = dropped_;
        Handle(room, c, at + kFrameHeader, total - kFrameHeader);
        if (dropped_ == dropped) Keep(room, at + kFrameHeader, total - kFrameHeader);
        heard = true;
    }
    if (heard && c.slot >= 0) room.seats[c.slot].lastHeard = plat::TimeGetTime();
    // A read short of its bound took all that waited: what the player sent
    // while the server was held has all come.
    if (n < i32(bound) && c.slot >= 0 && c.socket != plat::InvalidSocket)
        room.seats[c.slot].EndHoldCredit(c.data);
    if (heardFrame) *heardFrame = heard;
    if (c.inStart == c.in.size()) {
        c.in.clear();
        c.inStart = 0;
    }
    // An idle connection gives its buffer back.
    if (c.in.empty() && c.in.capacity() > (16u << 10)) Freed(c.in);
    return n > 0;
}

// The room's messages first, then the uploads in order (none begins while
// its player is in a battle); a frame begun is finished before any other.
// An upload kept in the file is read a stage at a time, so a reader costs
// memory only for the stage it is being sent; a stage read for a frame not
// begun is read again when the front changed since (its seat freed, a mark
// in its place, a battle's start).
void RoomServer::Flush(Conn& c)
{
    const u32 now = plat::TimeGetTime();
    // What was queued for its player to act on is hers from here: on her
    // line as far as it takes it, and her line is hers.
    if (c.answerQueued) {
        c.answerQueued = false;
        c.loginSince = now;
    }
    c.need.Flushed(now);
    c.alone.Flushed(now);
    while (c.writable && c.Waiting()) {
        const bool bulk = c.laterSent > 0 || c.outStart == c.out.size();
        const BulkFrame* frame = bulk ? c.later.front().frame.get() : nullptr;
        const u8* from = nullptr;
        size_t left = 0;
        if (!bulk) {
            from = c.out.data() + c.outStart;
            left = c.out.size() - c.outStart;
        } else if (frame->Memory()) {
            from = frame->Memory() + c.laterSent;
            left = frame->Size() - c.laterSent;
        } else {
            if (c.stageStart == c.stage.size() || c.staged != c.later.front().frame) {
                const u32 n = std::min(kStageBytes, frame->Size() - c.laterSent);
                c.stage.resize(n);
                c.stageStart = 0;
                c.staged = c.later.front().frame;
                if (!store_->Read(*frame, c.laterSent, c.stage.data(), n)) {
                    LogConn(c, "room %u: connection %u: the relay file could not be read", c.room, c.id);
                    plat::NetShutdown(c.socket, plat::NetShut::Both);
                    c.DropOutput();
                    return;
                }
            }
            from = c.stage.data() + c.stageStart;
            left = c.stage.size() - c.stageStart;
        }
        plat::NetError err = plat::NetOk;
        const i32 sent = plat::NetSend(c.socket, from, u32(left), &err);
        if (sent > 0) {
            c.lastTaken = now;
            if (!bulk) {
                c.outStart += size_t(sent);
                continue;
            }
            if (!frame->Memory()) c.stageStart += size_t(sent);
            if (c.laterSent == 0) c.Begun();
            if ((c.laterSent += u32(sent)) == frame->Size()) {
                c.Sent();
                c.stage.clear();
                c.stageStart = 0;
                c.staged.reset();
            }
            continue;
        }
        if (sent < 0 && err == plat::NetWouldBlock) break;
        // A failed send ends the connection; the read side notices the close.
        plat::NetShutdown(c.socket, plat::NetShut::Both);
        c.DropOutput();
        return;
    }
    c.writable = false;
    // Its start is on its line: its loading counts from here.
    if (c.startWaits && c.outQueued - (c.out.size() - c.outStart) >= c.startEnd) {
        c.startWaits = false;
        c.startTaken = true;
        c.startTakenAt = now;
    }
    if (!c.Waiting()) {
        c.lastTaken = now;
        if (c.stage.capacity() > 0) std::vector<u8>().swap(c.stage);
        c.stageStart = 0;
        c.staged.reset();
    }
    if (c.outStart == c.out.size()) {
        c.out.clear();
        c.outStart = 0;
        if (c.out.capacity() > (256u << 10)) Freed(c.out);
    } else if (c.outStart > c.out.size() / 2) {
        c.out.erase(c.out.begin(), c.out.begin() + std::ptrdiff_t(c.outStart));
        c.outStart = 0;
    }
}

void RoomServer::Freed(std::vector<u8>& buffer)
{
    freedBytes_ += buffer.capacity();
    std::vector<u8>().swap(buffer);
}

void RoomServer::SendTo(Conn& c, const u8* m, u32 size)
{
    if (c.socket == plat::InvalidSocket) return;
    const u32 limit = c.slot >= 0 ? rooms_[0]->config.sendQueueLimit : rooms_[0]->config.sendQueueLimit / 16;
    if (c.out.size() - c.outStart + kFrameHeader + size > limit) {
        // A reader this far behind is cut off whole: it never gets half a frame
        // followed by another.
        c.DropOutput();
        Close(*rooms_[c.room], c, "too far behind in reading");
        return;
    }
    if (!c.Waiting()) c.lastTaken = plat::TimeGetTime();
    const size_t at = c.out.size();
    c.outQueued += kFrameHeader + size;
    c.out.resize(at + kFrameHeader + size);
    PutU32(c.out.data() + at, kFrameHeader + size);
    std::memcpy(c.out.data() + at + kFrameHeader, m, size);
}

// Relays go out on the game connections of the room's players.
void RoomServer::ToRoom(Room& room, const std::vector<u8>& m, int onlyTeam, bool roomOnly)
{
    for (size_t i = 0; i < room.conns.size(); ++i) {
        Conn* c = room.conns[i];
        if (!c->RoomReader()) continue;
        if (onlyTeam >= 0 && room.seats[c->slot].team != u32(onlyTeam)) continue;
        if (roomOnly && room.running && room.seats[c->slot].inBattle) continue;
        SendTo(*c, m.data(), u32(m.size()));
    }
}

// One copy for every reader, each sent it at its own pace: nobody waits for
// a slower reader, and the sender is read on. A reader holds an allowance
// of each seat's uploads waiting at most: a file that does not fit it goes
// without, whole (it shows as missing, as a refused one does), and its
// seat, room and battles stay as they are. The marks of an upload's begin
// and end reach every reader; past a few waiting, a run of them reaches it
// as its last.
void RoomServer::ToRoomBulk(Room& room, const std::shared_ptr<const BulkFrame>& frame, MarkKind mark, int from)
{
    const u16 bit = u16(1u << from);
    for (size_t i = 0; i < room.conns.size(); ++i) {
        Conn* c = room.conns[i];
        if (!c->RoomReader()) continue;
        if (room.running && room.seats[c->slot].inBattle) continue;
        if (mark == MarkKind::None && u64(c->laterFrom[from]) + WaitingCost(*frame) > kUploadAllowance) {
            if (!(c->goingWithout & bit))
                LogConn(*c, "room %u: connection %u goes without slot %d's uploads it cannot take in time", room.index,
                        c->id, from);
            c->goingWithout = u16(c->goingWithout | bit);
            continue;
        }
        c->goingWithout = u16(c->goingWithout & ~bit);
        if (!c->Waiting()) c->lastTaken = plat::TimeGetTime();
        if (mark == MarkKind::None)
            c->Queue({frame, u8(from), mark});
        else
            c->QueueMark({frame, u8(from), mark});
    }
}

// What every other seat uploaded before this reader came: its last file of
// each kind, between marks it made itself, behind every other message as
// any upload.
void RoomServer::ReplayUploads(Room& room, Conn& reader)
{
    for (int from = 0; from < 10; ++from) {
        const Room::Seat& s = room.seats[from];
        if (from == reader.slot || !s.used || !s.human || s.keptBytes == 0) continue;
        if (!reader.Waiting()) reader.lastTaken = plat::TimeGetTime();
        reader.Queue({StoreMark(from, kBeginStep), u8(from), MarkKind::Begin});
        for (const auto& [kind, frame] : s.kept) reader.Queue({frame, u8(from)});
        reader.Queue({StoreMark(from, kEndStep), u8(from), MarkKind::End});
    }
}

std::shared_ptr<const BulkFrame> RoomServer::StoreMark(int from, u32 step)
{
    const std::vector<u8> m = MarkRelay(u16(from), step);
    return store_->Put(m.data(), u32(m.size()));
}

// From a battle's start until its player is back in the room no upload
// frame goes on its line, and none stays under way there: its game would
// show that pilot's upload in place of her HP for the whole battle. Each
// upload begun on the line ends now, right behind the frame on its way, and
// what of it still waits comes after the return between marks of its own.
void RoomServer::HoldUploads(Conn& c)
{
    c.uploadsHeld = true;
    for (int from = 0; from < 10 && c.socket != plat::InvalidSocket; ++from) {
        const u16 bit = u16(1u << from);
        if (!(c.marksOpen & bit)) continue;
        c.marksOpen = u16(c.marksOpen & ~bit);
        SendTo(c, MarkRelay(u16(from), kEndStep));
        const auto waiting = std::find_if(c.later.begin() + (c.laterSent > 0 ? 1 : 0), c.later.end(),
                                          [from](const Conn::Upload& u) { return u.from == from; });
        if (waiting == c.later.end() || waiting->mark == MarkKind::Begin) continue;
        if (waiting->mark == MarkKind::End) {
            // Nothing of it waits but the end just said.
            c.later.erase(waiting);
            continue;
        }
        c.later.insert(waiting, {StoreMark(from, kBeginStep), u8(from), MarkKind::Begin});
    }
    c.Recount();
}

void RoomServer::ForgetUploads(Room& room, int from)
{
    for (Conn* c : room.conns) {
        // One begun goes on to its end: a reader never gets half a frame.
        const std::ptrdiff_t begun = c->laterSent > 0 ? 1 : 0;
        c->later.erase(std::remove_if(c->later.begin() + begun, c->later.end(),
                                      [from](const Conn::Upload& u) { return u.from == from; }),
                       c->later.end());
        c->Recount();
        c->goingWithout = u16(c->goingWithout & ~(1u << from));
        // Its game clears that pilot when it hears the seat is free.
        c->marksOpen = u16(c->marksOpen & ~(1u << from));
    }
}

// A battle's relays go to its fighters only: one back in the room has no use
// for them, and its client would hold them into its next battle.
void RoomServer::ToFighters(Room& room, const std::vector<u8>& m, u16 needs)
{
    if (!room.running) return;
    for (size_t i = 0; i < room.conns.size(); ++i) {
        Conn* c = room.conns[i];
        if (!c->RoomReader() || !room.seats[c->slot].inBattle) continue;
        SendTo(*c, m);
        if ((needs >> c->slot) & 1u) c->need.Queue();
    }
}

// The word stands in for the key states the fighter who left will never
// send: it gives a fighter still in the battle something to act on only
// where her next frame waited on them (fighters silent at one frame had all
// each other's key states before it, and go back together), and leaves her
// free to play on alone once, as she becomes alone. Nobody else's wait
// restarts, nor a repair's (its own words are what its members wait for).
void RoomServer::GiveLeaving(Room& room, i32 next)
{
    const u16 fighters = Fighters(room);
    const bool lone = std::popcount(u32(fighters)) == 1 && room.fightersAtStart >= 2;
    for (int i = 0; i < 10; ++i) {
        Conn* c = room.seats[i].game;
        if (!(fighters & (1u << i)) || !c || !c->RoomReader()) continue;
        if (!room.repairing && room.seats[i].NextKey() > next) c->need.Queue();
        if (lone) c->alone.Queue();
    }
}

// Closes a connection; a seated player's other connection goes with it, the
// seat is freed and the room learns the frame the player's keys covered.
void RoomServer::Close(Room& room, Conn& conn, const char* why)
{
    if (conn.socket == plat::InvalidSocket) return;
    LogConn(conn, "room %u: connection %u closed (%s)", room.index, conn.id, why);
    plat::NetClose(conn.socket);
    conn.socket = plat::InvalidSocket;
    conn.DropOutput();
    const int slot = conn.slot;
    if (slot < 0) return;
    Room::Seat& s = room.seats[slot];
    for (Conn* other : {s.game, s.data})
        if (other && other != &conn && other->socket != plat::InvalidSocket) {
            LogConn(*other, "room %u: connection %u closed with its partner", room.index, other->id);
            plat::NetClose(other->socket);
            other->socket = plat::InvalidSocket;
            other->DropOutput();
            other->slot = -1;
        }
    conn.slot = -1;
    FreeSeat(room, slot);
}
