// The room server's repair of a battle that drifted apart. No member's word
// opens one: the server opens it when two fighters' check bytes for one
// frame differ (or a test forces it). Its stop word ends the run at one
// frame on every game; each fighter reports a digest of its state there;
// the host comes from the largest group of equal digests, and its set is
// taken only if it digests to the group's. Without a strict majority the
// battle counts for nobody. A host whose set does not match, or comes late,
// is replaced by the next member of its group; a fighter that refuses a
// matching set, or is silent, is sent back. Past the battle's repairs the
// majority of check bytes decides who plays on. Every wait is bounded and
// ended by departures.
#include "roomserver/RoomServer.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/core/Time.h"
#include "roomserver/RoomServerState.h"

using namespace roomserver;

namespace {

// A battle's repairs: at most this many; a host replaced this often
// leaves the battle.
constexpr u32 kRepairsPerBattle = 6;
constexpr u8 kHostReplacedLimit = 2;
// The stop word names no host yet.
constexpr u16 kNoHost = 0xFFFF;
// Why a battle counts for nobody, told in the no-contest message.
constexpr u8 kNoMajorityOfReports = 0;
constexpr u8 kGroupFailed = 1;
constexpr u8 kNoMajorityOfChecks = 2;

int Lowest(u16 mask) { return mask ? std::countr_zero(u32(mask)) : -1; }

}  // namespace

void RoomServer::ForceRepair(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (room < rooms_.size()) OpenRepair(*rooms_[room]);
}

// The repair word: the stop word (no host) or a host word, with the run
// under repair, its stop frame and the digest the host's set must have.
void RoomServer::RepairWord(Room& room, u16 host)
{
    std::vector<u8> word(20, 0);
    word[0] = 10;
    Put16(word, 1, host);
    Put32(word, 3, room.repairs);
    Put32(word, 7, u32(room.repairStop));
    if (host != kNoHost) {
        Put32(word, 11, u32(room.groupDigest));
        Put32(word, 15, u32(room.groupDigest >> 32));
        word[19] = room.hostWords;
    }
    // Every fighter needs it to act: to run to the stop frame and report,
    // or to take the named host's set.
    ToFighters(room, word, Fighters(room));
}

void RoomServer::NoContest(Room& room, u8 why)
{
    if (room.noContest || !room.running) return;
    room.noContest = true;
    ToFighters(room, {23, why});
    LogRoom(room, "room %u: the battle counts for nobody (%u)", room.index, why);
}

// A relayed key state's check bytes, kept per frame of the sender's run and
// compared with every other fighter's for the same frames: a difference is
// the only thing that opens a repair.
void RoomServer::TakeChecks(Room& room, int slot, u32 frame, u32 frames, u8 check)
{
    Room::Seat& me = room.seats[slot];
    const u16 fighters = Fighters(room);
    i32 differs = -1;
    for (u32 k = 0; k < frames; ++k) {
        const i32 f = i32(frame + k);
        const u32 at = u32(f) % kCheckRing;
        me.checkFrame[at] = u32(f) + 1;
        me.check[at] = check;
        for (int i = 0; i < 10 && differs < 0; ++i) {
            if (i == slot || !(fighters & (1u << i))) continue;
            const int other = room.seats[i].CheckOf(me.checkRun, f);
            if (other >= 0 && other != check) differs = f;
        }
    }
    if (differs < 0 || room.repairing) return JudgeEvidence(room);
    // Before every game is set up no game has run a frame it could differ
    // in, and a word then would reach a game still loading.
    if (!room.FightersLoaded()) return;
    if (room.repairsOpened < kRepairsPerBattle) {
        LogSeat(room, slot, "room %u: slot %d's check byte for frame %d differs", room.index, slot, differs);
        return OpenRepair(room);
    }
    if (room.evidenceFrame < 0) room.evidenceFrame = differs;
    JudgeEvidence(room);
}

// Past the repairs, a frame whose check bytes differed is decided once every
// fighter's byte for it is known: a strict majority plays on and the others
// go back to the room; without one the battle counts for nobody.
void RoomServer::JudgeEvidence(Room& room)
{
    if (room.evidenceFrame < 0 || !room.running) return;
    const u16 fighters = Fighters(room);
    int checks[10];
    u32 run = 0;
    for (int i = 0; i < 10; ++i)
        if (fighters & (1u << i)) run = std::max(run, room.seats[i].checkRun);
    for (int i = 0; i < 10; ++i) {
        checks[i] = -1;
        if (!(fighters & (1u << i))) continue;
        checks[i] = room.seats[i].CheckOf(run, room.evidenceFrame);
        if (checks[i] < 0) return;  // its key states have not come that far
    }
    const i32 frame = room.evidenceFrame;
    room.evidenceFrame = -1;
    int best = -1, votes = 0;
    for (int i = 0; i < 10; ++i) {
        if (checks[i] < 0) continue;
        int n = 0;
        for (int j = 0; j < 10; ++j) n += checks[j] == checks[i];
        if (n > votes) best = checks[i], votes = n;
    }
    if (2 * votes <= std::popcount(fighters)) return NoContest(room, kNoMajorityOfChecks);
    for (int i = 0; i < 10; ++i)
        if (checks[i] >= 0 && checks[i] != best) {
            LogSeat(room, i, "room %u: slot %d's check byte for frame %d stands against the others'", room.index, i,
                    frame);
            DropFromBattle(room, i);
        }
}

// The stop word: no fighter's key states go further than they are now, so
// every game runs to the same frame and reports its state there.
void RoomServer::OpenRepair(Room& room)
{
    if (!room.running || room.repairing) return;
    const u16 fighters = Fighters(room);
    if (!fighters) return;
    room.repairing = true;
    ++room.repairsOpened;
    room.phase = Room::Phase::Reports;
    room.phaseSince = plat::TimeGetTime();
    room.reported = room.candidates = room.passedGroups = 0;
    room.repairConfirmed = 0;
    room.hostWords = 0;
    room.repairHost = -1;
    room.setBlock = false;
    room.setSnapshots = 0;
    room.evidenceFrame = -1;
    i32 stop = -1;
    for (int i = 0; i < 10; ++i)
        if (fighters & (1u << i) && (stop < 0 || room.seats[i].NextKey() < stop)) stop = room.seats[i].NextKey();
    room.repairStop = stop;
    RepairWord(room, kNoHost);
    LogRoom(room, "room %u: repair of run %u stops at frame %d", room.index, room.repairs, stop);
}

// Once every fighter still in the battle has reported: the largest group of
// equal digests (the lowest row on a tie) names the host. Without a strict
// majority of those who reported no state can be trusted, and the battle
// counts for nobody, though the repair goes on.
void RoomServer::ChooseGroup(Room& room)
{
    if (!room.repairing || room.phase != Room::Phase::Reports) return;
    const u16 fighters = Fighters(room);
    if (fighters & ~room.reported) return;
    const u16 reporters = u16(room.reported & fighters);
    const u16 open = u16(reporters & ~room.passedGroups);
    u16 best = 0;
    for (int i = 0; i < 10; ++i) {
        if (!(open & (1u << i))) continue;
        u16 group = 0;
        for (int j = 0; j < 10; ++j)
            if (open & (1u << j) && room.seats[j].reportDigest == room.seats[i].reportDigest) group |= u16(1u << j);
        if (std::popcount(group) > std::popcount(best)) best = group;
    }
    if (!best) {
        // Nobody is left to host: nothing can be trusted and the battle ends.
        NoContest(room, kGroupFailed);
        room.repairing = false;
        room.phase = Room::Phase::None;
        for (int i = 0; i < 10; ++i)
            if (Fighter(room, i)) DropFromBattle(room, i);
        return;
    }
    if (room.passedGroups) NoContest(room, kGroupFailed);
    else if (2 * std::popcount(best) <= std::popcount(reporters)) NoContest(room, kNoMajorityOfReports);
    room.candidates = best;
    room.groupDigest = room.seats[Lowest(best)].reportDigest;
    room.phase = Room::Phase::Set;
    NameHost(room);
}

// The group's first member not yet tried hosts, in a word every fighter
// hears before any of its data; a new word for the same run drops every
// client's set and verdicts, so all take the new host's alike.
void RoomServer::NameHost(Room& room)
{
    room.repairHost = Lowest(room.candidates);
    room.repairConfirmed = 0;
    room.setBlock = false;
    room.setSnapshots = 0;
    room.setHash.Reset();
    room.hostNamedAt = plat::TimeGetTime();
    ++room.hostWords;
    RepairWord(room, u16(room.repairHost));
    LogRoom(room, "room %u: repair of run %u hosted by slot %d", room.index, room.repairs, room.repairHost);
}

// The host is out of the running: the next member of its group hosts, or,
// with none left, the next largest group (and the battle counts for nobody).
void RoomServer::NextHost(Room& room)
{
    if (!room.repairing || room.phase != Room::Phase::Set) return;
    room.candidates = u16(room.candidates & Fighters(room));
    if (room.repairHost >= 0) room.candidates = u16(room.candidates & ~(1u << room.repairHost));
    if (room.candidates) return NameHost(room);
    for (int i = 0; i < 10; ++i)
        if (room.seats[i].reportDigest == room.groupDigest) room.passedGroups = u16(room.passedGroups | (1u << i));
    room.passedGroups = u16(room.passedGroups & room.reported);
    room.repairHost = -1;
    room.phase = Room::Phase::Reports;
    ChooseGroup(room);
}

// The host's set does not digest to its group's: it goes back to the room,
// never the fighters that refuse it.
void RoomServer::ChargeHost(Room& room, const char* why)
{
    const int host = room.repairHost;
    LogSeat(room, host, "room %u: slot %d %s", room.index, host, why);
    room.candidates = u16(room.candidates & ~(1u << host));
    // Its set is void, and its going names the next host.
    room.setBlock = false;
    DropFromBattle(room, host);
}

void RoomServer::RepairSeatGone(Room& room, int slot)
{
    if (!room.repairing) return JudgeEvidence(room);
    const u16 bit = u16(1u << slot);
    room.repairConfirmed = u16(room.repairConfirmed & ~bit);
    if (room.phase == Room::Phase::Reports) return ChooseGroup(room);
    room.candidates = u16(room.candidates & ~bit);
    // A whole set that matched before its host left stands.
    if (slot == room.repairHost && !room.SetWhole()) return NextHost(room);
    MaybeEndRepair(room);
}

// Every fighter took the matching set: the repair is over.
void RoomServer::MaybeEndRepair(Room& room)
{
    if (!room.repairing || room.phase != Room::Phase::Set || !room.SetWhole()) return;
    const u16 fighters = Fighters(room);
    if ((room.repairConfirmed & fighters) != fighters) return;
    room.repairing = false;
    room.phase = Room::Phase::None;
    room.repairHost = -1;
    ++room.repairs;
    LogRoom(room, "room %u: repair done", room.index);
}

// Bounded waits of a repair: for every report, for the host's whole set,
// then for every fighter's verdict on it, each from the word it answers or
// from when that (or the whole set) was on the member's line, as of the
// moment everything that reached the room was read: a server held or slow
// meanwhile gave nothing to answer.
void RoomServer::RepairTimers(Room& room)
{
    if (!room.repairing) return;
    const u32 now = room.readAt;
    const u16 fighters = Fighters(room);
    auto waited = [&](int i, u32 word, u32 bound) {
        return i32(now - HadSince(room, i, word, now)) > i32(bound);
    };
    if (room.phase == Room::Phase::Reports) {
        for (int i = 0; i < 10 && room.repairing && room.phase == Room::Phase::Reports; ++i)
            if ((fighters & ~room.reported & (1u << i)) && waited(i, room.phaseSince, room.config.repairReportWaitMs)) {
                LogSeat(room, i, "room %u: slot %d never reported its state", room.index, i);
                DropFromBattle(room, i);
            }
        return;
    }
    if (!room.SetWhole()) {
        const int host = room.repairHost;
        if (!waited(host, room.hostNamedAt, room.config.repairSetWaitMs)) return;
        LogSeat(room, host, "room %u: the set of slot %d was not whole in time", room.index, host);
        if (Fighter(room, host) && ++room.seats[host].hostReplaced >= kHostReplacedLimit) {
            LogSeat(room, host, "room %u: slot %d failed as a repair's host too often", room.index, host);
            return DropFromBattle(room, host);
        }
        return NextHost(room);
    }
    for (int i = 0; i < 10 && room.repairing; ++i)
        if ((fighters & ~room.repairConfirmed & (1u << i)) && waited(i, room.setWholeAt, room.config.repairVerdictWaitMs)) {
            LogSeat(room, i, "room %u: slot %d never gave its verdict", room.index, i);
            DropFromBattle(room, i);
        }
}

// A battle player's reports, repair data and verdicts, once Handle found
// them fit to take.
void RoomServer::HandleRepair(Room& room, Conn& conn, const u8* m, u32 size)
{
    const u8 id = m[0];
    const u8* p = m;
    const int slot = conn.slot;
    Room::Seat& me = room.seats[slot];
    const u16 bit = u16(1u << slot);
    std::vector<u8> out;
    switch (id) {
    case 21: {
        // One report per fighter, for the run under repair, in the report phase.
        if (!Fighter(room, slot)) return DropMessage(room, conn, m, size, "not a fighter");
        if (!room.repairing || room.phase != Room::Phase::Reports || (room.reported & bit))
            return DropMessage(room, conn, m, size, "no report wanted");
        if (GetU32(p + 1) != room.repairs) return DropMessage(room, conn, m, size, "not the run under repair");
        me.reportDigest = u64(GetU32(p + 5)) | u64(GetU32(p + 9)) << 32;
        room.reported = u16(room.reported | bit);
        return ChooseGroup(room);
    }
    case 5:
    case 6: {
        // Repair data only from the named host, in order: the team arrays,
        // then one block per row of the battle, ascending, each once.
        if (!room.repairing || room.phase != Room::Phase::Set || slot != room.repairHost)
            return DropMessage(room, conn, m, size, "not the repair's host");
        if (room.SetWhole()) return DropMessage(room, conn, m, size, "already in the set");
        if (id == 6 && room.setBlock) return DropMessage(room, conn, m, size, "already in the set");
        if (id == 5) {
            const u16 robot = GetU16(p + 1);
            const u16 due = u16(room.battleSlots & ~room.setSnapshots);
            if (!room.setBlock || robot != Lowest(due)) return DropMessage(room, conn, m, size, "out of order");
            room.setSnapshots = u16(room.setSnapshots | (1u << robot));
        } else {
            room.setBlock = true;
        }
        room.setHash.Update(m + 1, size - 1);
        out.assign(m, m + size);
        out[0] = id == 5 ? 11 : 12;
        out.push_back(u8(slot));
        out.push_back(0);
        // The set is what every other fighter needs to give its verdict.
        ToFighters(room, out, u16(Fighters(room) & ~bit));
        if (!room.SetWhole()) return;
        room.setWholeAt = plat::TimeGetTime();
        if (room.setHash.Final64() != room.groupDigest) ChargeHost(room, "sent a set that is not its group's state");
        return;
    }
    case 19:
        // Only what the server sees opens a repair.
        return DropMessage(room, conn, m, size, "repair requests are not taken");
    case 7: {
        // One verdict per fighter on the host's whole, matching set, naming
        // the host word it answers.
        if (!room.repairing || room.phase != Room::Phase::Set || !Fighter(room, slot) || !room.SetWhole() ||
            p[2] != room.hostWords || (room.repairConfirmed & bit))
            return DropMessage(room, conn, m, size, "no repair to confirm");
        if (p[1] > 1) return DropMessage(room, conn, m, size, "value out of range");
        if (p[1] == 1) {
            // The set is its group's state: refusing it, the fighter would
            // play on from another.
            LogSeat(room, slot, "room %u: slot %d refused a set that is its group's state", room.index, slot);
            return DropFromBattle(room, slot);
        }
        room.repairConfirmed = u16(room.repairConfirmed | bit);
        // Its repaired run starts again from frame 0.
        me.nextKeyFrame = 0;
        me.awaitingNewRun = true;
        me.NewCheckRun(room.repairs + 1);
        out = {13, 0, 0};
        Put16(out, 1, u16(slot));
        ToFighters(room, out);
        return MaybeEndRepair(room);
    }
    default: return DropMessage(room, conn, m, size, "unknown message");
    }
}
