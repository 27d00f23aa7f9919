// The room server's rules for what a client sends: every message's size and
// connection, the sender's seat, whether it belongs in the room or in a
// battle, its sender's rate, and the value checks of the room's messages.
// A message that passes goes on to the handler of its concern; what does
// not is dropped with a log line.
#include "roomserver/RoomServer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/Time.h"
#include "roomserver/RoomServerState.h"

using namespace roomserver;

namespace {

constexpr u32 kLoggedDropsPerConn = 20;
constexpr size_t kKeptMessages = 20000;

// A rate a hair outside its range (a float step: 0.2f - 0.1f is 0.0999999)
// is the bound, as the clients' own clamp makes it; further out it is wrong.
constexpr f32 kRateTolerance = 0.001f;

bool RateIn(u8* p, f32 low, f32 high)
{
    const f32 v = GetF32(p);
    if (!std::isfinite(v) || v < low - kRateTolerance || v > high + kRateTolerance) return false;
    PutF32(p, std::clamp(v, low, high));
    return true;
}

// Identifier, total size (0: checked by its handler) and whether it
// belongs on the data connection, for every message a client may send.
struct MessageRule {
    u32 size;
    bool data;
    bool known;
};

MessageRule RuleOf(u8 id)
{
    switch (id) {
    case 0: return {37, false, true};
    case 1: return {43, false, true};
    case 2: return {4, false, true};
    case 3: return {7, false, true};
    case 4: return {37, false, true};
    case 5: return {20012, false, true};
    case 6: return {253, false, true};
    case 7: return {3, false, true};
    // The ready names the stakes number its game had seen.
    case 8: return {9, false, true};
    case 9: return {2, true, true};
    case 10: return {2, false, true};
    case 11: return {4, true, true};
    case 12: return {2, true, true};
    case 13: return {2, true, true};
    case 14: return {9, true, true};
    case 15: return {105, true, true};
    case 16: return {0, false, true};
    case 17: return {4, false, true};
    case 18: return {0, true, true};
    case 19: return {2, false, true};
    case 20: return {426, false, true};
    case 21: return {13, false, true};
    case 22: return {9, true, true};
    default: return {0, false, false};
    }
}

// What a real client sends at most, doubled, of each kind of message that
// makes the server relay something: a burst and a steady rate per second.
// What is over is dropped, so one sender cannot bury the room's readers.
struct RateRule {
    u8 id;
    u32 burst;
    u32 perSecond;
};
constexpr RateRule kRates[] = {
    {1, 20, 5},       // rows: a click each, the host's computer rows
    {2, 8, 2},        // colour set: one per ready
    {3, 8, 1},        // rank level: one per battle
    {4, 20, 5},       // settings: a click each
    {5, 40, 20},      // robot snapshots: one per robot in a repair
    {6, 10, 4},       // host block: one per repair
    {7, 10, 4},       // repair data complete: one per repair
    {8, 8, 2},        // ready and its cancel, two seconds apart
    {9, 8, 2},        // back to the room: one per battle
    {10, 8, 2},       // battle loaded: one per battle
    {11, 8, 1},       // ping reports: one every 3 s
    // Pings: one every 3 s in the room and in a battle, more often from a
    // scripted game's room, which runs its frames unpaced; and a room
    // query, which a game asks only as it scans the rooms.
    {12, 20, 4},
    {13, 8, 2},
    // Key states: one per battle frame, 60 a second in a game paced by its
    // clock; a scripted game runs its frames unpaced, ten times as fast.
    {14, 20000, 6000},
    {15, 20, 2},      // chat: a line per Enter
    {16, 240, 120},   // file chunks: one per frame while uploading
    {17, 20, 5},      // radio: a key press each
    {19, 10, 4},      // repair requests: none taken
    {20, 32, 8},      // equipped parts: all four positions at each ready
    {21, 10, 4},      // repair reports: one per repair
    {22, 4, 1},       // decided: one per battle
};
static_assert(sizeof kRates / sizeof kRates[0] == kRateKinds);

// What a connection may ask before it has a seat (a login, its seat's name,
// pings and room queries, and anything else it sends): a game logs in or
// joins at once, and a room scan asks once. One past it is let go, so no
// number of strangers keeps the server from the players.
constexpr RateRule kBeforeSeat = {0, 8, 2};

u32 RateScale(const RoomServerConfig& config) { return std::clamp(config.relayAllowance, 1u, 100u); }
u32 RateSecond(const RoomServerConfig& config) { return std::max(config.rateSecondMs, 1u); }

}  // namespace

namespace roomserver {

bool ValidRobot(u32 robot)
{
    const i32 r = i32(robot);
    return r == -1 || (r >= 0 && r < 100) || (r >= 1000 && r < 1100);
}

bool ValidTeam(u32 team) { return team <= 9 || team == 50 || team == 100; }

// The room settings the room's buttons can make; rates are brought into
// their ranges in place.
bool ValidSettings(u8* p)
{
    const u32 interval = GetU32(p + 1), delay = GetU32(p + 5), time = GetU32(p + 22);
    const i32 stage = GetI32(p + 10), music = GetI32(p + 32);
    return interval >= 1 && interval <= 60 && delay >= 1 && delay <= 20 && p[9] <= 1 && stage >= -1 && stage < 100 &&
           RateIn(p + 14, 0.05f, 10.0f) && RateIn(p + 18, 0.01f, 10.0f) && time >= 5 && time <= 60 && p[26] <= 2 &&
           p[27] <= 1 && RateIn(p + 28, 0.1f, 10.0f) && music >= -2 && music < 1000 && p[36] <= 1;
}

// The file kinds a pilot upload may carry, each under its sender's cap.
bool ValidFileChunk(u16 kind, u32 n)
{
    if (kind < 50) return n < 51200;
    if (kind >= 100 && kind < 150) return n < 204800;
    if (kind >= 200 && kind < 210) return n < 51200;
    if (kind >= 300 && kind < 310) return n < 102400 && n % 4 == 0;
    if (kind == 999) return n == 8;
    return false;
}

}  // namespace roomserver

// Within its kind's rate; the message counts against it.
bool RoomServer::Room::Seat::WithinRate(u8 id, u32 now, const RoomConfig& config)
{
    const u32 scale = RateScale(config);
    for (u32 k = 0; k < kRateKinds; ++k)
        if (kRates[k].id == id) {
            return rates[k].Take(kRates[k].burst * scale, kRates[k].perSecond * scale, RateSecond(config), 1, now);
        }
    return true;
}

void RoomServer::Room::Seat::HoldRates(u32 from, u32 now, const RoomConfig& config)
{
    for (u32 k = 0; k < kRateKinds; ++k)
        rates[k].Hold(from, now, kRates[k].perSecond * RateScale(config), RateSecond(config));
}

void RoomServer::Room::Seat::EndHoldCredit(bool data)
{
    for (u32 k = 0; k < kRateKinds; ++k)
        if (RuleOf(kRates[k].id).data == data) rates[k].credit = 0;
}

void RoomServer::Keep(Room& room, const u8* m, u32 size)
{
    if (room.log.size() >= kKeptMessages) room.log.erase(room.log.begin(), room.log.begin() + kKeptMessages / 2);
    // Large blocks (snapshots, uploads) are kept by their start only.
    room.log.emplace_back(m, m + (size > 512 ? 64 : size));
}

void RoomServer::DropMessage(Room& room, Conn& conn, const u8* m, u32 size, const char* why)
{
    ++dropped_;
    if (conn.loggedDrops < kLoggedDropsPerConn)
        LogConn(conn, "room %u: connection %u: message %u of %u bytes dropped (%s)", room.index, conn.id,
              size ? m[0] : 0u, size, why);
    else if (conn.loggedDrops == kLoggedDropsPerConn)
        LogConn(conn, "room %u: connection %u: further dropped messages are not logged", room.index, conn.id);
    ++conn.loggedDrops;
}

void RoomServer::Handle(Room& room, Conn& conn, const u8* m, u32 size)
{
    const u8 id = m[0];
    if (conn.slot < 0 && !conn.asks.Take(kBeforeSeat.burst, kBeforeSeat.perSecond, RateSecond(room.config), 1,
                                         plat::TimeGetTime()))
    {
        // Nothing it sent is taken: the message is dropped with it.
        ++dropped_;
        return Close(room, conn, "asked past its rate before a seat");
    }
    if (conn.slot < 0 && id != 18) conn.asked = true;
    const MessageRule rule = RuleOf(id);
    if (!rule.known) return DropMessage(room, conn, m, size, "unknown message");
    if (rule.data != conn.data) return DropMessage(room, conn, m, size, "wrong connection");
    if (rule.size != 0 && size != rule.size) return DropMessage(room, conn, m, size, "wrong size");
    if (id == 0) {
        if (conn.slot >= 0) return DropMessage(room, conn, m, size, "already seated");
        return Login(room, conn, m);
    }
    if (id == 18) return JoinSeat(room, conn, m, size);
    const int slot = conn.slot;
    if (slot < 0 && id == 13) return SendTo(conn, StatusRecord(room));
    if (slot < 0 && id == 12) return SendTo(conn, {17, 0});
    if (slot < 0) return DropMessage(room, conn, m, size, "not seated");
    Room::Seat& me = room.seats[slot];
    const bool fighting = room.running && me.inBattle;
    // Battle messages only from a player in the running battle; room
    // messages only from one who is not fighting.
    const bool battleOnly = id == 5 || id == 6 || id == 7 || id == 9 || id == 10 || id == 14 || id == 17 || id == 19 || id == 21 || id == 22;
    const bool roomOnly = id == 1 || id == 2 || id == 4 || id == 8 || id == 16 || id == 20;
    if (battleOnly && !fighting) return DropMessage(room, conn, m, size, "not in a battle");
    if (roomOnly && fighting) return DropMessage(room, conn, m, size, "in a battle");
    if (!me.WithinRate(id, plat::TimeGetTime(), room.config)) return DropMessage(room, conn, m, size, "over its rate");
    // What passed goes on to the handler of its concern.
    switch (id) {
    case 12: return SendTo(conn, {17, 0});
    case 13: return SendTo(conn, StatusRecord(room));
    case 1: case 2: case 3: case 4: case 8: case 11: case 15: case 16: case 20:
        return HandleRoom(room, conn, m, size);
    case 9: case 10: case 14: case 17: case 22: return HandleBattle(room, conn, m, size);
    case 5: case 6: case 7: case 19: case 21: return HandleRepair(room, conn, m, size);
    default: return DropMessage(room, conn, m, size, "unknown message");
    }
}
