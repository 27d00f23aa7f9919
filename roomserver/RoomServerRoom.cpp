// The room server's room: seats taken at login and freed at a departure,
// the participant rows and room settings each player may change, colours,
// ranks, chat and uploads relayed to the room, the ready, the game's start
// once everybody is ready and the battle has an opponent, its end with the
// last player, and the room status a scan asks for.
#include "roomserver/RoomServer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/SystemRandom.h"
#include "platform/core/TextCodec.h"
#include "platform/core/Time.h"
#include "roomserver/RoomServerState.h"

using namespace roomserver;

namespace {

constexpr u32 kMaxRank = 30;
constexpr u32 kRandomTeam = 50;
constexpr u8 kRuleInterception = 2;

// Seat `slot`'s word on part position `position`: a part's record of kind
// 1, or kind 0 with a zero record, where there is none.
std::vector<u8> PartRelay(u16 slot, u16 position, u32 kind, const u8* record)
{
    std::vector<u8> out(kPartRelaySize, 0);
    out[0] = 22;
    Put16(out, 1, slot);
    Put16(out, 3, position);
    Put32(out, 5, kind);
    Put32(out, 9, kPartRecordSize);
    if (kind == 1) std::memcpy(out.data() + 13, record, kPartRecordSize);
    return out;
}

std::vector<u8> ColourRelay(u16 slot, u8 colour)
{
    std::vector<u8> out = {2, 0, 0, colour};
    Put16(out, 1, slot);
    return out;
}

// Every byte is compared whatever the first difference: the time taken
// tells a guesser nothing of how much of a secret it had right.
bool SameSecret(const u8* a, const u8* b)
{
    volatile u8 differ = 0;
    for (u32 i = 0; i < kSeatSecretSize; ++i) differ = u8(differ | (a[i] ^ b[i]));
    return differ == 0;
}

}  // namespace

std::vector<u8> RoomServer::EntryMessage(const Room& room, int slot) const
{
    const Room::Seat& s = room.seats[slot];
    std::vector<u8> m(52, 0);
    m[0] = 1;
    std::memcpy(m.data() + 1, s.name, 24);
    Put16(m, 25, u16(slot));
    Put32(m, 27, s.used ? s.robot : 0);
    Put32(m, 31, s.used ? s.team : 0);
    Put32(m, 35, s.inBattle);
    Put32(m, 39, s.used ? s.slotState : 0);
    m[43] = s.ready;
    Put32(m, 44, s.rank);
    Put32(m, 48, s.id);
    return m;
}

std::vector<u8> RoomServer::StatusRecord(const Room& room) const
{
    std::vector<u8> m(1 + 459, 0);
    m[0] = 18;
    m[1] = u8(room.index);
    m[2] = room.config.rule;
    int players = 0;
    for (u32 i = 0; i < room.config.capacity; ++i) {
        const Room::Seat& s = room.seats[i];
        if (!s.used || !s.human) continue;
        std::memcpy(m.data() + 4 + 25 * players, s.name, 24);
        ++players;
    }
    m[3] = u8(players);
    std::strncpy(reinterpret_cast<char*>(m.data() + 254), room.config.title, 199);
    Put32(m, 454, room.config.capacity);
    m[458] = 1;
    m[459] = room.settings[9];
    return m;
}

void RoomServer::Login(Room& room, Conn& conn, const u8* m)
{
    std::vector<u8> refuse(7, 0);
    refuse[0] = 5;
    if (GetU32(m + 33) != kVersion) {
        Put32(refuse, 3, 2);
        return SendTo(conn, refuse);
    }
    if (room.running) {
        Put32(refuse, 3, 1);
        return SendTo(conn, refuse);
    }
    int slot = -1;
    for (u32 i = 0; i < room.config.capacity && slot < 0; ++i)
        if (!room.seats[i].used) slot = int(i);
    if (slot < 0) {
        Put32(refuse, 3, 0);
        return SendTo(conn, refuse);
    }
    // Every seating and leaving is told to everyone in the room: an address
    // logging in and leaving over and over would flood them. Games are
    // seated at a player's pace, a few at once behind one router; past that
    // the room is as good as full for it.
    const u32 now = plat::TimeGetTime();
    RateBucket& seatings = addresses_[conn.peer].seatings;
    if (!seatings.Take(room.config.seatingsAtOnce, SeatingsPerSecond(room.config), std::max(room.config.rateSecondMs, 1u),
                       1, now)) {
        LogAt(conn.peer, "room %u: connection %u refused a seat, its address is seated faster than games are",
              room.index, conn.id);
        Put32(refuse, 3, 0);
        return SendTo(conn, refuse);
    }
    // The seat's secret, fresh for this seating: only its own data
    // connection, told it through this game connection, can name it.
    u8 secret[kSeatSecretSize];
    if (!plat::SystemRandomBytes(secret, sizeof secret))
        return Close(room, conn, "no seat secret: the system's random source failed");
    for (auto it = room.uploaders.begin(); it != room.uploaders.end();)
        it = it->second.Taken(now, room.config.uploadRefillMs) == 0 ? room.uploaders.erase(it) : std::next(it);
    Room::Seat& s = room.seats[slot];
    s = Room::Seat{};
    std::memcpy(s.secret, secret, sizeof secret);
    s.used = s.human = true;
    std::memcpy(s.name, m + 1, 24);
    const u32 robot = GetU32(m + 25), rank = GetU32(m + 29);
    s.robot = ValidRobot(robot) ? robot : 1000;
    s.rank = std::min(rank, kMaxRank);
    s.team = u32(slot) % (room.config.rule >= 3 ? 2 : 10);
    s.slotState = 1;
    s.lastHeard = s.filledAt = now;
    s.id = room.nextId++;
    s.game = &conn;
    LogSeatAt(conn.peer, "room %u: connection %u seated in slot %d", room.index, conn.id, slot);
    // A newcomer changes the sides: the others see its row, then the
    // readies given without it go back (the row first, so a game can say
    // who came), then the settings with the change's number.
    ToRoom(room, EntryMessage(room, slot));
    StakesChanged(room, -1);
    conn.slot = slot;
    std::vector<u8> accepted(28 + kSeatSecretSize, 0);
    Put16(accepted, 25, u16(slot));
    accepted[27] = room.config.rule;
    std::memcpy(accepted.data() + 28, s.secret, kSeatSecretSize);
    SendTo(conn, accepted);
    // Its data connection can join only with the secret just sent: both
    // wait from when it is on this one's line. So does every data connection
    // of its address in the room still waiting for its first answer, once.
    conn.answerQueued = true;
    for (Conn* d : room.conns)
        if (d->data && d->slot < 0 && d->peer == conn.peer && !d->answered)
            d->answered = d->answerQueued = true;
    for (int i = 0; i < 10; ++i)
        if (room.seats[i].used) SendTo(conn, EntryMessage(room, i));
    TellSets(room, conn);
    ToRoom(room, SettingsMessage(room));
    ReplayUploads(room, conn);
}

// The others heard each seat's parts and colour as they came; a newcomer
// hears them now, every position of every seat, so it builds each robot as
// they do whatever the seat's game sent, or left unsaid, before it came.
void RoomServer::TellSets(const Room& room, Conn& reader)
{
    for (int i = 0; i < 10; ++i) {
        const Room::Seat& s = room.seats[i];
        if (!s.used) continue;
        for (u16 position = 0; position < kPartPositions; ++position)
            SendTo(reader, s.parts[position].empty() ? PartRelay(u16(i), position, 0, nullptr) : s.parts[position]);
        SendTo(reader, ColourRelay(u16(i), s.colour));
    }
}

// A refused join changes nothing but its sender's count of tries: the seat
// stays free for its own data connection, however many tries come before it
// or beside it, and a connection that keeps guessing is let go.
void RoomServer::JoinSeat(Room& room, Conn& conn, const u8* m, u32 size)
{
    if (conn.slot >= 0) return DropMessage(room, conn, m, size, "already joined");
    const char* why = nullptr;
    const u16 slot = size >= 3 ? GetU16(m + 1) : 0xFFFF;
    if (size < 3) why = "too short to name a seat";
    else if (size != kJoinSize) why = "a secret of the wrong length";
    else if (slot >= 10 || !room.seats[slot].used || !room.seats[slot].human || !room.seats[slot].game)
        why = "no seat to join";
    else if (room.seats[slot].data) why = "the seat has its data connection";
    else if (!SameSecret(m + 3, room.seats[slot].secret)) why = "not the seat's secret";
    // A second wall: its game connection came from the same address.
    else if (room.seats[slot].game->peer != conn.peer) why = "not from the seat's address";
    if (why) {
        DropMessage(room, conn, m, size, why);
        if (++conn.joinsRefused >= kJoinTries) Close(room, conn, "too many refused joins");
        return;
    }
    conn.slot = slot;
    room.seats[slot].data = &conn;
    LogConn(conn, "room %u: connection %u is slot %u's data connection", room.index, conn.id, slot);
}

std::vector<u8> RoomServer::SettingsMessage(const Room& room)
{
    std::vector<u8> m(room.settings, room.settings + 37);
    m[0] = 6;
    m.resize(41);
    Put32(m, 37, room.stakes);
    return m;
}

// Whether the seats' battle has something to decide: the interception
// rule needs a defender in squad 0 (the computer's waves are the other
// side), every other rule fighters in two squads. A random squad may still
// become either.
bool RoomServer::Contested(const Room& room)
{
    bool squad[10] = {};
    u32 squads = 0, randoms = 0;
    for (const Room::Seat& s : room.seats) {
        if (!s.used || s.team == kSpectatorTeam) continue;
        if (s.team == kRandomTeam) ++randoms;
        else if (s.team < 10 && !squad[s.team]) squad[s.team] = true, ++squads;
    }
    if (room.config.rule == kRuleInterception) return squad[0] || randoms > 0;
    return squads + randoms >= 2;
}

// A row message that changes who fights with whom: a player's own squad
// (its robot is its own affair), or a computer row coming, going or
// changing (a random robot the host draws at its ready still shows as
// random, and a computer row's rank shows nothing of the battle).
bool RoomServer::Reshapes(const Room& room, u16 target, bool own, const u8* m)
{
    const Room::Seat& s = room.seats[target];
    const u32 robot = GetU32(m + 27), team = GetU32(m + 31), state = GetU32(m + 35);
    if (own) return s.team != team;
    const bool was = s.used, is = state != 0;
    if (!was && !is) return false;
    const bool bothRandom = i32(s.robot) >= 1000 && i32(robot) >= 1000;
    return was != is || s.slotState != state || s.team != team || (s.robot != robot && !bothRandom) ||
           std::memcmp(s.name, m + 3, 24) != 0;
}

// A ready is for the settings and rows it was given under: a change takes
// back every other ready the server counts, and the room sees those rows
// not ready, as after the player's own cancel. The change gets a number of
// its own, which the settings message that follows it carries: a ready its
// game sent before it took the change names the number before, and never
// counts, however the two crossed on the wire.
void RoomServer::StakesChanged(Room& room, int keep)
{
    ++room.stakes;
    for (int i = 0; i < 10; ++i) {
        Room::Seat& s = room.seats[i];
        if (i == keep || !s.used || !s.human || s.ready == 0) continue;
        s.ready = 0;
        ToRoom(room, EntryMessage(room, i), -1, true);
    }
}

// An honest game uploads its pilot as it enters the room and at its first
// ready, and every reader keeps what it got (a reader seated later gets the
// kept files), so a seat's allowance fills again only once the refill time
// has passed: at any other ready, cancel and ready again, the re-upload is
// dropped and the readers keep their copies. A seating's allowance is
// fresh, but an address's uploads through a seat count across its seatings
// (kSeatUploadsPerRefill). Both go by the wall clock: they count how long
// since, which a held server only lengthens, so a hold never costs a seat
// an upload.
void RoomServer::FillUploads(Room& room, int slot)
{
    Room::Seat& s = room.seats[slot];
    const u32 now = plat::TimeGetTime();
    if (now - s.filledAt < room.config.uploadRefillMs) return;
    s.uploadLeft = kUploadAllowance;
    s.filledAt = now;
}

void RoomServer::MaybeStart(Room& room, const Conn& by)
{
    int humans = 0;
    for (const auto& s : room.seats) {
        if (!s.used || !s.human) continue;
        if (s.ready != 1) return;
        ++humans;
    }
    if (humans == 0) return;
    // A battle without an opponent is decided on its first frame: the ready
    // wait for one, and are told why nothing starts.
    if (!Contested(room)) {
        // Fighters enough but all in one squad: the line says what to change.
        int fighters = 0;
        for (const auto& s : room.seats) fighters += s.used && s.team != kSpectatorTeam;
        const char* why = room.config.rule == kRuleInterception ? "破袭战需要小队 0 的机体防守"
                          : fighters >= 2                       ? "所有机体都在同一小队，请把一台机体换到其他小队"
                                                                : "没有对手，请等待其他玩家或电脑加入";
        std::vector<u8> notice(5 + std::strlen(why) + 1, 0);
        notice[0] = 19;
        notice[3] = 10;
        std::memcpy(notice.data() + 5, why, std::strlen(why));
        ToRoom(room, notice);
        // A ready and its cancel make it again and again: it counts against
        // the address like a stranger's lines.
        LogAt(by.peer, "room %u: all ready, but no opponent", room.index);
        return;
    }
    room.starting = true;
    // The random squad becomes a real one here, once for everybody, and
    // still leaves the battle an opponent.
    const u32 squads = room.config.rule >= 3 ? 2 : 10;
    Room::Seat* lastRandom = nullptr;
    for (Room::Seat& s : room.seats) {
        if (!s.used || s.team != kRandomTeam) continue;
        seed_ = seed_ * 1103515245u + 12345u;
        s.team = (seed_ >> 16) % squads;
        lastRandom = &s;
    }
    if (lastRandom && !Contested(room)) {
        if (room.config.rule == kRuleInterception) lastRandom->team = 0;
        else lastRandom->team = (lastRandom->team + 1) % squads;
    }
    room.battleSlots = 0;
    for (int i = 0; i < 10; ++i) {
        Room::Seat& s = room.seats[i];
        if (!s.used) continue;
        s.inBattle = 1;
        // A ready is for one start: from here until it readies again in the
        // room the seat is not ready, in every row the room hears of it.
        s.ready = 0;
        s.nextKeyFrame = 0;
        s.awaitingNewRun = false;
        s.loaded = false;
        s.holding = false;
        s.heldMs = 0;
        s.graceMs = kHoldGraceMs;
        s.earnedMs = 0;
        s.hostReplaced = 0;
        s.decided = false;
        s.claimBroken = false;
        s.keyRun = 0;
        s.keyLast = -1;
        s.NewCheckRun(0);
        if (s.game) HoldUploads(*s.game);
        room.battleSlots |= u16(1u << i);
        ToRoom(room, EntryMessage(room, i));
    }
    // Interval (frames one key state covers) and input delay, as the room's
    // checked settings carry them.
    room.keyLead = i32(GetU32(room.settings + 1) + GetU32(room.settings + 5));
    room.running = true;
    room.loadMovedAt = room.startAt = plat::TimeGetTime();
    room.fightersAtStart = 0;
    room.alone = -1;
    room.standing = false;
    room.wordsOfLeavers.clear();
    for (int i = 0; i < 10; ++i) room.fightersAtStart += Fighter(room, i) ? 1 : 0;
    // Only the time survival rule's battle ends by its clock.
    room.clockMinutes = room.config.rule == 1 ? GetU32(room.settings + 22) : 0;
    room.repairing = false;
    room.phase = Room::Phase::None;
    room.repairs = 0;
    room.repairsOpened = 0;
    room.noContest = false;
    room.evidenceFrame = -1;
    seed_ = seed_ * 1103515245u + 12345u;
    room.startValue = (seed_ >> 8) | 1u;
    std::vector<u8> start(5, 0);
    start[0] = 7;
    Put32(start, 1, room.startValue);
    ToRoom(room, start);
    // Each member's loading counts from when her start is on her line; what
    // she needs in the battle, from its start at the earliest.
    for (Room::Seat& s : room.seats)
        if (Conn* c = s.used && s.human ? s.game : nullptr) {
            c->startWaits = true;
            c->startTaken = false;
            c->startEnd = c->outQueued;
            c->need.Reset(room.startAt);
            c->alone.Reset(room.startAt);
        }
    room.watching = false;
    for (Room::Seat& s : room.seats) s.keyAt = room.startAt;
    room.starting = false;
    LogRoom(room, "room %u: game started", room.index);
}

void RoomServer::MaybeEnd(Room& room)
{
    if (!room.running) return;
    // A battle that had fighters and has none left shows nothing more: its
    // spectators go back with the last of them, and the room is free.
    u16 watchers = 0;
    if (room.fightersAtStart > 0 && Fighters(room) == 0)
        for (int i = 0; i < 10; ++i)
            if (room.seats[i].used && room.seats[i].human && room.seats[i].inBattle) {
                TellReturn(room, i);
                watchers = u16(watchers | (1u << i));
            }
    for (const auto& seat : room.seats)
        if (seat.used && seat.human && seat.inBattle) return;
    room.running = false;
    room.repairing = false;
    room.phase = Room::Phase::None;
    room.battleSlots = 0;
    // Computer rows come back from the battle with the last player.
    for (auto& seat : room.seats) seat.inBattle = 0;
    LogRoom(room, "room %u: game over", room.index);
    for (int i = 0; i < 10; ++i)
        if (watchers & (1u << i)) TellRoom(room, i);
}

// The seat is freed and the room learns the frame the player's keys covered.
void RoomServer::FreeSeat(Room& room, int slot)
{
    Room::Seat& s = room.seats[slot];
    // One who went back to the room keeps the frame its keys ran to, so a
    // client still short of it removes the player there and nowhere else.
    const bool inBattle = room.running && s.inBattle;
    const i32 frame = room.running && (room.battleSlots & (1u << slot)) ? s.LastKeyFrame() : 0;
    const bool fought = Fighter(room, slot);
    const i32 next = s.NextKey();
    const u32 peer = s.game ? s.game->peer : 0;
    KeepWord(room, slot);
    s = Room::Seat{};
    ForgetUploads(room, slot);
    std::vector<u8> left(7, 0);
    left[0] = 4;
    Put16(left, 1, u16(slot));
    Put32(left, 3, u32(frame));
    ToRoom(room, left);
    if (fought) GiveLeaving(room, next);
    LogSeatAt(peer, "room %u: slot %d left%s", room.index, slot, inBattle ? " the battle" : "");
    // One who leaves the room changes its sides: the readies given with it
    // there go back, after the word that it left. A fighter's departure is
    // its battle's while every other member is in the battle too; beside
    // members back in the room, who may have readied for the next one, it
    // changes that one's sides. A start under way has counted its readies.
    bool roomBeside = false;
    for (const Room::Seat& o : room.seats) roomBeside = roomBeside || (o.used && o.human && !o.inBattle);
    if (!room.starting && (!inBattle || roomBeside)) {
        StakesChanged(room, -1);
        ToRoom(room, SettingsMessage(room), -1, true);
    }
    if (inBattle) RepairSeatGone(room, slot);
    MaybeEnd(room);
}

// A seated player's rows, colours, rank, settings, ready, ping reports, chat,
// uploads and parts, once Handle found them fit to take.
void RoomServer::HandleRoom(Room& room, Conn& conn, const u8* m, u32 size)
{
    const u8 id = m[0];
    const u8* p = m;
    const int slot = conn.slot;
    Room::Seat& me = room.seats[slot];
    // Room traffic stays in the room: a fighter's game gets none of it, so
    // nothing a peer sends can change a running battle.
    std::vector<u8> out;
    switch (id) {
    case 1: {
        const u16 target = GetU16(p + 1);
        const u32 robot = GetU32(p + 27), team = GetU32(p + 31), state = GetU32(p + 35), rank = GetU32(p + 39);
        int host = -1;
        for (int i = 0; i < 10 && host < 0; ++i)
            if (room.seats[i].used && room.seats[i].human) host = i;
        if (target >= room.config.capacity) return DropMessage(room, conn, m, size, "slot out of range");
        Room::Seat& s = room.seats[target];
        // A player changes its own row, which stays a player's; the host
        // also the computer rows.
        const bool own = target == slot && state == 1;
        const bool computer = target != slot && slot == host && !s.human && state != 1 && !s.inBattle;
        if (!own && !computer) return DropMessage(room, conn, m, size, "not the sender's row");
        if (!ValidRobot(robot) || !ValidTeam(team) || state > 2 || rank > kMaxRank)
            return DropMessage(room, conn, m, size, "value out of range");
        // The others readied for the sides as they were (the changer is
        // ready for what it sends): their rows go back first, so no room
        // shows them ready beside a side they never saw.
        const bool reshapes = Reshapes(room, target, own, p);
        if (reshapes) StakesChanged(room, slot);
        std::memcpy(s.name, p + 3, 24);
        s.robot = robot;
        s.team = team;
        s.slotState = state;
        s.rank = rank;
        if (!own) s.used = state != 0;
        ToRoom(room, EntryMessage(room, target), -1, true);
        if (!own && !s.used) s = Room::Seat{};
        // The settings follow with the change's number, after the row.
        if (reshapes) ToRoom(room, SettingsMessage(room), -1, true);
        return;
    }
    case 8: {
        const u32 ready = GetU32(p + 1);
        if (ready > 1) return DropMessage(room, conn, m, size, "value out of range");
        if (ready == 1 && GetU32(p + 5) != room.stakes) {
            // Given before its game took the last change: the player never
            // saw what it would fight for. Its game hears how it stands.
            DropMessage(room, conn, m, size, "a ready for stakes changed since");
            return SendTo(conn, EntryMessage(room, slot));
        }
        if (ready == 1 && me.ready == 0) FillUploads(room, slot);
        me.ready = u8(ready);
        ToRoom(room, EntryMessage(room, slot), -1, true);
        if (!room.running) MaybeStart(room, conn);
        return;
    }
    case 2:
        if (GetU16(p + 1) != slot) return DropMessage(room, conn, m, size, "not the sender's slot");
        if (p[3] >= 10) return DropMessage(room, conn, m, size, "value out of range");
        // The fighters would not hear it: a colour, like a part, is taken
        // only while every game is in the room.
        if (room.running) return DropMessage(room, conn, m, size, "the room's battle runs");
        me.colour = p[3];
        return ToRoom(room, ColourRelay(u16(slot), p[3]), -1, true);
    case 3:
        if (GetU16(p + 1) != slot) return DropMessage(room, conn, m, size, "not the sender's slot");
        if (GetU32(p + 3) > kMaxRank) return DropMessage(room, conn, m, size, "value out of range");
        out.assign(7, 0);
        out[0] = 3;
        Put16(out, 1, u16(slot));
        Put32(out, 3, GetU32(p + 3));
        me.rank = GetU32(p + 3);
        return ToRoom(room, out);
    case 4: {
        u8 settings[37];
        std::memcpy(settings, p, 37);
        if (!ValidSettings(settings)) return DropMessage(room, conn, m, size, "value out of range");
        // Nobody readied for these stakes yet, the changer included (during
        // a battle they are the next one's): the readies go back first.
        if (std::memcmp(room.settings + 1, settings + 1, 36) != 0) StakesChanged(room, -1);
        std::memcpy(room.settings, settings, 37);
        return ToRoom(room, SettingsMessage(room), -1, true);
    }
    case 11:
        if (p[1] > 60) return DropMessage(room, conn, m, size, "value out of range");
        out = {16, 0, 0, p[1], p[2], p[3]};
        Put16(out, 1, u16(slot));
        return ToRoom(room, out);
    case 15: {
        if (GetU16(p + 1) != slot) return DropMessage(room, conn, m, size, "not the sender's slot");
        if (p[3] > 99 || p[4] > 1) return DropMessage(room, conn, m, size, "value out of range");
        // Only printable whole characters go on: a zero, a control or a
        // broken sequence would show as an empty box in every game.
        const std::string line = plat::CleanUtf8Text(reinterpret_cast<const char*>(p + 5), p[3], 99);
        if (line.empty()) return DropMessage(room, conn, m, size, "no printable text");
        out.assign(5 + line.size() + 1, 0);
        out[0] = 19;
        Put16(out, 1, u16(slot));
        out[3] = p[4];
        std::memcpy(out.data() + 5, line.data(), line.size());
        // A line sent with Ctrl goes to the sender's squad only.
        return ToRoom(room, out, p[4] ? int(me.team) : -1);
    }
    case 16: {
        if (size < 7 || size != 7 + u64(GetU32(p + 3))) return DropMessage(room, conn, m, size, "wrong size");
        const u16 kind = GetU16(p + 1);
        const u32 n = GetU32(p + 3);
        if (!ValidFileChunk(kind, n)) return DropMessage(room, conn, m, size, "value out of range");
        // What the relay puts on each reader's line counts. An upload begun
        // keeps the bytes of its end mark, so no reader is left with an
        // upload that never ends (its game would show it under way).
        const MarkKind mark = MarkOf(kind, p + 7);
        // A game does nothing with it, and it would wait for every reader.
        if (mark == MarkKind::Other) return DropMessage(room, conn, m, size, "a mark that neither begins nor ends");
        const bool opens = mark == MarkKind::Begin, closes = mark == MarkKind::End;
        const u32 cost = size + kRelayExtra;
        const u32 reserve = opens || (me.uploadOpen && !closes) ? kUploadMarkFrame : 0;
        if (u64(cost) + reserve > me.uploadLeft) return DropMessage(room, conn, m, size, "past its upload allowance");
        // A seating's allowance is fresh, but what its address sent through
        // the seat lately counts across its seatings.
        UploadWindow& recent = room.uploaders[UploaderKey(conn.peer, slot)];
        if (recent.Taken(plat::TimeGetTime(), room.config.uploadRefillMs) + cost + reserve > kSeatUploadsPerRefill)
            return DropMessage(room, conn, m, size, "past its address's uploads through the seat");
        recent.Add(cost);
        me.uploadLeft -= cost;
        me.uploadOpen = opens || (me.uploadOpen && !closes);
        out = ChunkRelay(u16(slot), kind, p + 7, n);
        const std::shared_ptr<const BulkFrame> frame = store_->Put(out.data(), u32(out.size()));
        if (mark == MarkKind::None) {
            // The last of each kind, as a game keeps it; past the bound
            // that kind is kept no more.
            if (const auto old = me.kept.find(kind); old != me.kept.end()) {
                me.keptBytes -= old->second->Size();
                me.kept.erase(old);
            }
            if (me.keptBytes + frame->Size() <= kKeptBound) {
                me.kept.emplace(kind, frame);
                me.keptBytes += frame->Size();
            }
        }
        return ToRoomBulk(room, frame, mark, slot);
    }
    case 20: {
        // A part (kind 1), or the word that its position holds none (kind
        // 0), relayed with a zero record whatever came.
        const u16 position = GetU16(p + 1);
        const u32 kind = GetU32(p + 3);
        if (position >= kPartPositions || kind > 1 || GetU32(p + 7) != kPartRecordSize)
            return DropMessage(room, conn, m, size, "value out of range");
        // A part said while others fight would reach the room but not them,
        // and the games would hold two sets of the seat after the battle.
        if (room.running) return DropMessage(room, conn, m, size, "the room's battle runs");
        out = PartRelay(u16(slot), position, kind, p + 11);
        me.parts[position] = kind == 1 ? out : std::vector<u8>();
        // A part changes the battle: it goes in order with the rows and the
        // start, and every reader gets it.
        return ToRoom(room, out, -1, true);
    }
    default: return DropMessage(room, conn, m, size, "unknown message");
    }
}
