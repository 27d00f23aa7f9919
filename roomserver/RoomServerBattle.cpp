// The room server's side of a running battle: key states relayed to the
// fighters only for each sender's next frame and never far ahead of the
// slowest, a member that holds the others past its allowance sent back, and
// the leave frame the others remove a departing fighter at.
#include "roomserver/RoomServer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/Time.h"
#include "roomserver/RoomServerState.h"

using namespace roomserver;

namespace {

// A fighter's key state may run this many frames ahead of the slowest
// other fighter's, well inside the queue every client keeps per fighter.
constexpr i32 kKeyLeadFrames = 300;

}  // namespace

// A player fighting in the running battle: only these host, confirm and
// ask for repairs.
bool RoomServer::Fighter(const Room& room, int slot)
{
    if (slot < 0 || slot >= 10) return false;
    const Room::Seat& s = room.seats[slot];
    return room.running && s.used && s.human && s.inBattle && s.team != kSpectatorTeam &&
           (room.battleSlots & (1u << slot));
}

u16 RoomServer::Fighters(const Room& room)
{
    u16 mask = 0;
    for (int i = 0; i < 10; ++i)
        if (Fighter(room, i)) mask = u16(mask | (1u << i));
    return mask;
}

// What holds the others is counted against the member that does it, every
// turn: the slowest fighter, whose key states stay short of another's that
// a game in step could send (outside a repair, once every fighter loaded:
// then nobody waits yet, and never once the battle is decided), or whom a
// repair waits for (its report, its set as host, its verdict). The grace
// goes first, then the battle's allowance; past it, or past the silence
// limit in one gap, the fighter goes back to the room and the others let it
// go after its last covered frame, all at the same one. A member still
// loading long after the start and the last member that loaded goes back
// too: the fighters never wait for a spectator's loading, but one that late
// would miss more frames than a game keeps for it, and a battle none of
// whose games load holds the room for nothing. A fighter left alone holds
// only the room, and goes back within what an honest game needs to end its
// battle alone; so does every fighter of a battle whose decision stands,
// within what a player's result screens take.
// Each bound counts the wall clock from when the member had what she needs
// to act, and judges as of the moment everything that reached the room was
// read (Room::readAt): a server that stood still, stalled over and over or
// took long turns only judges later, and charges its own time to nobody.
void RoomServer::HoldTimers(Room& room)
{
    const u32 now = room.readAt, lastTick = room.holdTick;
    room.holdTick = now;
    if (room.running) JudgeHolds(room, now, lastTick);
    // Frames read since the last accounts that held nobody earn the grace
    // up to its bound.
    for (Room::Seat& s : room.seats) {
        s.graceMs = std::min(kHoldGraceMs, s.graceMs + s.earnedMs);
        s.earnedMs = 0;
    }
}

namespace {

// The time from `from` (the later of the last accounts and when the member
// had what she needs) to `now`, none when that is still to come.
u32 HeldSince(u32 lastTick, u32 since, u32 now)
{
    const i32 held = i32(now - Later(lastTick, since));
    return held > 0 ? u32(held) : 0;
}

}  // namespace

void RoomServer::JudgeHolds(Room& room, u32 now, u32 lastTick)
{
    // Loading that has not moved on for the bound (no member said its game
    // was set up since her start reached her line, or since the start or
    // the last one that did) is over: every member still loading goes back,
    // and a battle nobody loaded ends. A start still on its way (behind the
    // rest of an upload frame on a slow line) counts from when her line
    // last took anything: one that takes nothing is charged from the start,
    // one that moves keeps the whole wait from when the start reaches her.
    // Nobody's loading holds the others past the loading limit from the
    // start, however her line moves: every game gives up waiting at 120 s.
    if (room.config.loadingWaitMs > 0)
        for (int i = 0; i < 10 && room.running; ++i) {
            const Room::Seat& s = room.seats[i];
            if (!s.used || !s.human || !s.inBattle || s.loaded || !(room.battleSlots & (1u << i))) continue;
            const Conn* c = s.game;
            const bool taken = c && c->startTaken, onItsWay = c && c->startWaits;
            u32 since = room.loadMovedAt;
            if (taken) since = Later(since, c->startTakenAt);
            else if (onItsWay) since = Later(since, c->lastTaken);
            const bool pastLimit =
                room.config.loadingLimitMs > 0 && i32(now - room.startAt) > i32(room.config.loadingLimitMs);
            if (i32(now - since) <= i32(room.config.loadingWaitMs) && !pastLimit) continue;
            if (pastLimit)
                LogSeat(room, i, "room %u: slot %d was not loaded %u s after the start", room.index, i,
                        room.config.loadingLimitMs / 1000);
            else if (taken || !onItsWay)
                LogSeat(room, i,
                        "room %u: slot %d was not loaded %u s after its start reached it or the last member that was",
                        room.index, i, room.config.loadingWaitMs / 1000);
            else
                LogSeat(room, i, "room %u: slot %d was not loaded, its line took nothing of its start for %u s",
                        room.index, i, room.config.loadingWaitMs / 1000);
            DropFromBattle(room, i);
        }
    if (!room.running) return;
    u16 fighters = Fighters(room);

    // One fighter left of several has nobody to play and holds only the
    // room, which goes on once it is back, whatever it sends. Without a
    // decision that stands it has what an honest game needs to end the
    // battle alone, its loading included, counted from when word of the
    // others' leaving was on its line, and goes back after the silence limit
    // if it falls silent (below).
    int left = 0, lone = -1;
    for (int i = 0; i < 10; ++i)
        if (fighters & (1u << i)) ++left, lone = i;
    if (left != 1 || room.fightersAtStart < 2) lone = -1;
    if (lone != room.alone) {
        room.alone = lone;
        room.aloneSince = now;
    }
    const Conn* loneGame = lone >= 0 ? room.seats[lone].game : nullptr;
    const u32 aloneFrom = loneGame ? loneGame->alone.Since(room.aloneSince, now) : room.aloneSince;
    const bool stands = room.DecisionStands(fighters);
    // Its battle ends there, not its result: the server tells its game alone
    // to end the battle with the result it holds, which is its own.
    if (lone >= 0 && !stands && room.config.loneBattleMs > 0 &&
        i32(now - aloneFrom) > i32(room.config.loneBattleMs + room.clockMinutes * room.config.clockMinuteMs)) {
        LogSeat(room, lone, "room %u: slot %d stayed alone in its battle %u s without a decision", room.index, lone,
                (now - aloneFrom) / 1000);
        DropFromBattle(room, lone, kReturnAtLoneBound);
        return;
    }
    // A battle whose decision stands holds only the room, however many are
    // left in it: each fighter has what a player's result screens take, the
    // slowest machine's too (the result is its own whatever the server does),
    // from when the decision first came to stand, or from the word that she
    // was left alone if that came later; then all go back together, whatever
    // they send or said. Nothing else restarts it: no member's key states,
    // nor anyone's coming or going, nor a decision that falls (a fighter
    // played past a word) and stands again on another's, keep a room closed.
    // A repair's own waits judge its members while it runs.
    if (stands && !room.repairing && !room.standing) {
        room.standing = true;
        room.standingSince = now;
    }
    if (stands && !room.repairing) {
        const u32 results = room.config.battleSilenceMs + room.config.battleHoldBudgetMs;
        u16 due = 0;
        for (int i = 0; i < 10; ++i) {
            const Conn* c = room.seats[i].game;
            if (!(fighters & (1u << i)) || !c) continue;
            if (i32(now - c->alone.Since(room.standingSince, now)) > i32(results)) due = u16(due | (1u << i));
        }
        for (int i = 0; i < 10; ++i) {
            if (!(due & (1u << i))) continue;
            LogSeat(room, i, "room %u: slot %d stayed %sin its decided battle %u s after the decision stood",
                    room.index, i, i == lone ? "alone " : "", (now - room.standingSince) / 1000);
            DropFromBattle(room, i);
        }
        if (due) return;
    }
    if (!room.FightersLoaded()) return;

    if (room.repairing) {
        // Each waited member from the repair's word she answers, or from when
        // it (or the whole set) was on her line.
        u16 waited = 0;
        u32 word = room.phaseSince;
        if (room.phase == Room::Phase::Reports) {
            waited = u16(fighters & ~room.reported);
        } else if (!room.SetWhole()) {
            waited = room.repairHost >= 0 ? u16(1u << room.repairHost) : 0;
            word = room.hostNamedAt;
        } else {
            waited = u16(fighters & ~room.repairConfirmed);
            word = room.setWholeAt;
        }
        for (int i = 0; i < 10 && room.repairing; ++i)
            if ((waited & (1u << i)) && Fighter(room, i))
                ChargeHold(room, i, HeldSince(lastTick, HadSince(room, i, word, now), now));
        fighters = Fighters(room);
    }

    // Once the battle is decided nobody holds it: the games stand at their
    // results and send no more key states, whatever one member still sends.
    // A holder (or a fighter left alone) is silent from her last key state,
    // or from when she had the others' key states up to the frame she is
    // waited on if that came later, however late the server gave them; and
    // from when the rule began to apply at the earliest.
    const bool watched = room.running && !room.repairing && room.config.battleSilenceMs > 0 &&
                         !room.DecisionStands(fighters);
    if (watched && !room.watching) room.watchSince = now;
    room.watching = watched;
    for (int i = 0; i < 10; ++i) {
        Room::Seat& s = room.seats[i];
        if (!watched || !Fighter(room, i) || (i != lone && !HoldsTheBattle(room, fighters, i))) {
            s.holding = false;
            continue;
        }
        if (!s.holding) {
            s.holding = true;
            s.holdingSince = now;
        }
        const u32 since = HadSince(room, i, Later(room.watchSince, s.keyAt), now);
        if (i32(now - since) > i32(room.config.battleSilenceMs)) {
            LogSeat(room, i, "room %u: slot %d held the battle at frame %d, silent %u ms after it had what it needed",
                    room.index, i, s.NextKey(), now - since);
            DropFromBattle(room, i);
            continue;
        }
        // Alone, it is held to the silence limit only: nobody waits on its pace.
        if (i != lone) ChargeHold(room, i, HeldSince(lastTick, HadSince(room, i, s.holdingSince, now), now));
    }
}

// A game runs a frame only with every fighter's key state for it, so it is
// the slowest fighter that the others may wait for, and only one whose key
// states run ahead of it no further than a game can send without it: keys
// beyond that were not sent by a game in step, and hold nobody up.
bool RoomServer::HoldsTheBattle(const Room& room, u16 fighters, int slot)
{
    const i32 mine = room.seats[slot].NextKey();
    bool waitedFor = false;
    for (int j = 0; j < 10; ++j) {
        if (j == slot || !(fighters & (1u << j))) continue;
        const i32 other = room.seats[j].NextKey();
        if (other < mine) return false;
        waitedFor = waitedFor || (other > mine && other - mine <= room.keyLead);
    }
    return waitedFor;
}

void RoomServer::ChargeHold(Room& room, int slot, u32 ms)
{
    Room::Seat& s = room.seats[slot];
    // What the frames read since the last accounts earned pays first, bound
    // or not: a burst read after a stall was sent over the time it held.
    const u32 grace = s.graceMs + s.earnedMs;
    s.earnedMs = 0;
    const u32 fromGrace = std::min(ms, grace);
    s.graceMs = std::min(grace - fromGrace, kHoldGraceMs);
    s.heldMs += ms - fromGrace;
    if (room.config.battleHoldBudgetMs == 0 || s.heldMs <= room.config.battleHoldBudgetMs) return;
    LogSeat(room, slot, "room %u: slot %d held the others %u s in all", room.index, slot, s.heldMs / 1000);
    DropFromBattle(room, slot);
}

void RoomServer::EarnGrace(Room& room, int slot, u32 frames)
{
    Room::Seat& s = room.seats[slot];
    s.earnedMs = u32(std::min<u64>(kEarnedBound, s.earnedMs + u64(frames) * kGraceMsPerFrame));
}

// A fighter leaves the battle as if it had gone back to the room: the
// others let it go after the last frame its key states covered.
void RoomServer::DropFromBattle(Room& room, int slot, u8 why)
{
    if (!LeaveBattle(room, slot, why)) return;
    MaybeEnd(room);
    TellRoom(room, slot);
}

bool RoomServer::LeaveBattle(Room& room, int slot, u8 why)
{
    Room::Seat& me = room.seats[slot];
    if (!room.running || !me.used || !me.inBattle) return false;
    KeepWord(room, slot);
    TellReturn(room, slot, why);
    RepairSeatGone(room, slot);
    return true;
}

void RoomServer::TellReturn(Room& room, int slot, u8 why)
{
    Room::Seat& me = room.seats[slot];
    std::vector<u8> out(7, 0);
    out[0] = 9;
    Put16(out, 1, u16(slot));
    // The last frame its keys covered, -1 for none: the others take it
    // out of their waits from the next.
    Put32(out, 3, u32(me.LastKeyFrame()));
    const bool fought = Fighter(room, slot);
    const i32 next = me.NextKey();
    me.inBattle = 0;
    me.ready = 0;
    // The uploads that waited for it flow again, its time to take them
    // counted from now.
    if (Conn* c = me.game) {
        if (!c->Waiting()) c->lastTaken = plat::TimeGetTime();
        c->uploadsHeld = false;
    }
    // Its game enters the room anew: its face, then its next ready's files.
    FillUploads(room, slot);
    // The room hears it too: its clients count the player back with them,
    // and who is left in the battle plays on without it.
    if (!why) {
        ToRoom(room, out);
        if (fought) GiveLeaving(room, next);
        return;
    }
    // Why it goes, only its own game hears: nobody else's battle or result
    // may turn on it.
    std::vector<u8> own = out;
    own.push_back(why);
    for (size_t i = 0; i < room.conns.size(); ++i) {
        Conn* c = room.conns[i];
        if (c->RoomReader()) SendTo(*c, c->slot == slot ? own : out);
    }
    if (fought) GiveLeaving(room, next);
}

void RoomServer::KeepWord(Room& room, int slot)
{
    const Room::Seat& s = room.seats[slot];
    if (Fighter(room, slot) && s.decided) room.wordsOfLeavers.push_back({s.claimRun, s.claimReach});
}

// What the room did meanwhile never reached a player back from the battle:
// it gets every row (a computer row removed meanwhile as empty) and the
// settings.
void RoomServer::TellRoom(Room& room, int slot)
{
    Room::Seat& me = room.seats[slot];
    if (!me.game) return;
    for (u32 i = 0; i < room.config.capacity; ++i) SendTo(*me.game, EntryMessage(room, int(i)));
    SendTo(*me.game, SettingsMessage(room));
}

// A battle player's return, loaded word, key states and radio calls, once
// Handle found them fit to take.
void RoomServer::HandleBattle(Room& room, Conn& conn, const u8* m, u32 size)
{
    const u8 id = m[0];
    const u8* p = m;
    const int slot = conn.slot;
    Room::Seat& me = room.seats[slot];
    std::vector<u8> out;
    switch (id) {
    case 10:
        if (!me.loaded) room.loadMovedAt = plat::TimeGetTime();
        me.loaded = true;
        out = {8, 0, 0};
        Put16(out, 1, u16(slot));
        return ToFighters(room, out);
    case 9:
        return DropFromBattle(room, slot);
    case 14: {
        const u32 frame = GetU32(p + 1);
        if (p[8] == 0 || (GetU16(p + 5) & 0x70) != 0 || frame > 0x7FFFFFFFu - 255 || me.team == 100)
            return DropMessage(room, conn, m, size, "value out of range");
        // A repair abandons the run its fighters were in: what one sends
        // before its confirmation is of that run. Relayed after the word, it
        // would reach the others as the new run's frames, held for its
        // confirmation and played in place of its real ones by any game that
        // gets there first.
        if (room.repairing && !(room.repairConfirmed & (1u << slot)))
            return DropMessage(room, conn, m, size, "a run under repair");
        // A key state is for its sender's next frame: its run's frame 0 after
        // a confirmation, else the frame its last one ended before, and never
        // far ahead of the slowest other fighter (every client's queue for
        // it would fill and drop the frames it must apply first).
        if (frame != u32(me.NextKey()))
            return DropMessage(room, conn, m, size, "not its next frame");
        i32 slowest = -1;
        for (int i = 0; i < 10; ++i)
            if (i != slot && Fighter(room, i) && (slowest < 0 || room.seats[i].NextKey() < slowest))
                slowest = room.seats[i].NextKey();
        if (slowest >= 0 && i64(frame) + p[8] > i64(slowest) + kKeyLeadFrames)
            return DropMessage(room, conn, m, size, "too far ahead");
        out.assign(10, 0);
        out[0] = 15;
        out[1] = u8(slot);
        std::memcpy(out.data() + 2, p + 1, 8);
        // The latest, not the largest: a repair starts the frames again
        // from 0, and a confirmed one's run has begun with this.
        me.awaitingNewRun = false;
        me.nextKeyFrame = i32(frame + p[8]);
        me.keyRun = me.checkRun;
        me.keyLast = me.nextKeyFrame - 1;
        me.keyAt = plat::TimeGetTime();
        me.holding = false;
        // A game that decided its battle sends no key state after saying
        // so: this one played on, and its word counts no more.
        if (me.decided) {
            me.decided = false;
            me.claimBroken = true;
            LogSeat(room, slot, "room %u: slot %d played on past its decision", room.index, slot);
        }
        EarnGrace(room, slot, p[8]);
        // What each other fighter needs to act: the others' key states up to
        // the frame it is waited on. Those beyond it (or of a run under
        // repair) give it nothing to act on, and extend nobody's wait.
        u16 needs = 0;
        for (int i = 0; i < 10 && !room.repairing; ++i)
            if (i != slot && Fighter(room, i) && i64(frame) <= i64(room.seats[i].NextKey())) needs = u16(needs | (1u << i));
        ToFighters(room, out, needs);
        // Relayed first: a repair it opens stops the run after this frame.
        return TakeChecks(room, slot, frame, p[8], p[7]);
    }
    case 22: {
        // Its game decided the battle at `frame` of run `run`. The word
        // reaches as far as its relayed key states did, and no further: a
        // key state of the decided run dropped in a repair leaves it short,
        // never refused, and a frame beyond them claims nothing more. Nor
        // past the frame by more than a game's lead: an honest game's keys
        // end there.
        const u32 run = GetU32(p + 1), frame = GetU32(p + 5);
        if (!Fighter(room, slot) || me.decided || me.claimBroken)
            return DropMessage(room, conn, m, size, "not a fighter still playing");
        // A run past the server's, or one before its own last key state's,
        // was never a run it could decide in.
        if (run > room.repairs || run < me.keyRun || frame > 0x7FFFFFFFu)
            return DropMessage(room, conn, m, size, "value out of range");
        me.decided = true;
        me.claimRun = run;
        me.claimReach = run == me.keyRun ? i32(std::min<i64>(me.keyLast, i64(frame) + room.keyLead)) : -1;
        me.holding = false;
        LogSeat(room, slot, "room %u: slot %d decided the battle at frame %u of run %u", room.index, slot, frame,
                run);
        return;
    }
    case 17:
        if (GetU16(p + 1) >= 10 || p[3] > 1) return DropMessage(room, conn, m, size, "value out of range");
        out = {21, 0, 0, p[1], p[2]};
        Put16(out, 1, u16(slot));
        return ToFighters(room, out);
    default: return DropMessage(room, conn, m, size, "unknown message");
    }
}
