// The room server's repair of a battle that drifted apart: opened by a
// fighter's request (or forced), announced by a word naming its host, only
// the host's set relayed, every fighter's verdict counted, a failing host
// replaced and a refuser or a silent fighter sent back, every wait bounded.
#include "roomserver/RoomServer.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/core/Time.h"
#include "roomserver/RoomServerState.h"

using namespace roomserver;

namespace {

// A battle's repairs: at most this many (the room's config sets how long a
// host's set and the verdicts on it are waited for); a host replaced this
// often leaves the battle.
constexpr u32 kRepairsPerBattle = 6;
constexpr u8 kHostReplacedLimit = 2;

}  // namespace

void RoomServer::ForceRepair(u32 room)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (room < rooms_.size()) OpenRepair(*rooms_[room]);
}

void RoomServer::OpenRepair(Room& room)
{
    // Every fighter that finds the same drift asks: the first opens it.
    if (!room.running || room.repairing) return;
    room.repairing = true;
    ++room.repairsOpened;
    NameHost(room, -1);
}

// Names the first fighter after `after` (in row order, round the table) the
// host of the repair of this run, in a word every fighter hears before any
// of its data; a word naming a new host for the same run drops every client's
// set and verdicts, so all take the new host's set alike.
void RoomServer::NameHost(Room& room, int after)
{
    room.repairHost = -1;
    room.repairConfirmed = 0;
    room.repairRefused = 0;
    room.setBlock = false;
    room.setSnapshots = 0;
    room.hostNamedAt = plat::TimeGetTime();
    for (int k = 1; k <= 10 && room.repairHost < 0; ++k) {
        const int i = ((after < 0 ? -1 : after) + k + 10) % 10;
        if (Fighter(room, i)) room.repairHost = i;
    }
    if (room.repairHost < 0) {
        room.repairing = false;
        return;
    }
    std::vector<u8> word(7, 0);
    word[0] = 10;
    Put16(word, 1, u16(room.repairHost));
    Put32(word, 3, room.repairs);
    ToFighters(room, word);
    Log("room %u: repair of run %u hosted by slot %d", room.index, room.repairs, room.repairHost);
}

// The host's set never came whole, or was refused: the next fighter hosts
// the same run; a host replaced twice in a battle leaves it.
void RoomServer::ReplaceHost(Room& room)
{
    const int host = room.repairHost;
    if (host < 0) return;
    if (Fighter(room, host) && ++room.seats[host].hostReplaced >= kHostReplacedLimit) {
        Log("room %u: slot %d failed as a repair's host too often", room.index, host);
        room.setBlock = false;  // its set is void: its going names the next host
        return DropFromBattle(room, host);
    }
    NameHost(room, host);
}

void RoomServer::RepairSeatGone(Room& room, int slot)
{
    if (!room.repairing) return;
    room.repairConfirmed = u16(room.repairConfirmed & ~(1u << slot));
    room.repairRefused = u16(room.repairRefused & ~(1u << slot));
    // A whole set relayed before its host left stands.
    if (slot == room.repairHost && !room.SetWhole()) NameHost(room, slot);
    else MaybeEndRepair(room);
}

// Once every fighter has given its verdict on the whole set: all took it,
// and the repair is over; a majority took it, and those that refused it
// leave the battle (they would play on from another state); otherwise the
// set is dropped everywhere and the next host sends one.
void RoomServer::MaybeEndRepair(Room& room)
{
    if (!room.repairing || !room.SetWhole()) return;
    const u16 fighters = Fighters(room);
    const u16 refused = u16(room.repairRefused & fighters), taken = u16(room.repairConfirmed & fighters);
    if ((refused | taken) != fighters) return;
    if (refused == 0) {
        room.repairing = false;
        room.repairHost = -1;
        ++room.repairs;
        Log("room %u: repair done", room.index);
        return;
    }
    if (2 * std::popcount(taken) > std::popcount(fighters)) {
        for (int i = 0; i < 10; ++i)
            if (refused & (1u << i)) {
                Log("room %u: slot %d refused a set the others took", room.index, i);
                DropFromBattle(room, i);
            }
        return;
    }
    Log("room %u: the set of slot %d was refused", room.index, room.repairHost);
    ReplaceHost(room);
}

// Bounded waits of a repair: for the host's whole set, then for every
// fighter's verdict on it (one that gives none leaves the battle).
void RoomServer::RepairTimers(Room& room)
{
    if (!room.repairing) return;
    const u32 now = plat::TimeGetTime();
    if (!room.SetWhole()) {
        if (now - room.hostNamedAt > room.config.repairSetWaitMs) {
            Log("room %u: the set of slot %d was not whole in time", room.index, room.repairHost);
            ReplaceHost(room);
        }
        return;
    }
    if (now - room.setWholeAt <= room.config.repairVerdictWaitMs) return;
    const u16 silent = u16(Fighters(room) & ~(room.repairConfirmed | room.repairRefused));
    for (int i = 0; i < 10 && room.repairing; ++i)
        if (silent & (1u << i)) {
            Log("room %u: slot %d never confirmed the repair", room.index, i);
            DropFromBattle(room, i);
        }
}

// A battle player's repair data, verdicts and requests, once Handle found
// them fit to take.
void RoomServer::HandleRepair(Room& room, Conn& conn, const u8* m, u32 size)
{
    const u8 id = m[0];
    const u8* p = m;
    const int slot = conn.slot;
    Room::Seat& me = room.seats[slot];
    std::vector<u8> out;
    switch (id) {
    case 5:
    case 6: {
        // Repair data only inside a repair and only from its host: every
        // client rebuilds from one set, whoever else sends one. It carries
        // its sender, so a client can tell too.
        if (!room.repairing || slot != room.repairHost)
            return DropMessage(room, conn, m, size, "not the repair's host");
        // One set: the team arrays and one block per robot, each once.
        const u16 robot = GetU16(p + 1);
        if (id == 5 && (robot >= 10 || !(room.battleSlots & (1u << robot))))
            return DropMessage(room, conn, m, size, "no robot in that row");
        if (id == 6 ? room.setBlock : (room.setSnapshots & (1u << robot)) != 0)
            return DropMessage(room, conn, m, size, "already in the set");
        if (id == 6) room.setBlock = true;
        else room.setSnapshots = u16(room.setSnapshots | (1u << robot));
        if (room.SetWhole()) room.setWholeAt = plat::TimeGetTime();
        out.assign(m, m + size);
        out[0] = id == 5 ? 11 : 12;
        out.push_back(u8(slot));
        out.push_back(0);
        return ToFighters(room, out);
    }
    case 19: {
        // Only a fighter asks, and only once every player's battle is set
        // up: a word before that would reach a game still setting up.
        if (!Fighter(room, slot)) return DropMessage(room, conn, m, size, "not a fighter");
        if (!room.AllLoaded()) return DropMessage(room, conn, m, size, "a battle still loading");
        if (room.repairing) return;
        if (room.repairsOpened < kRepairsPerBattle) return OpenRepair(room);
        // The repairs are spent: the fighter the others keep finding
        // drifting (one other of two, two of more) leaves the battle.
        const int suspect = p[1];
        if (suspect == slot || !Fighter(room, suspect))
            return DropMessage(room, conn, m, size, "repairs spent");
        Room::Seat& s = room.seats[suspect];
        s.namedBy = u16(s.namedBy | (1u << slot));
        if (std::popcount(s.namedBy) >= std::min(2, std::popcount(Fighters(room)) - 1)) {
            Log("room %u: slot %d keeps drifting", room.index, suspect);
            DropFromBattle(room, suspect);
        }
        return;
    }
    case 7: {
        // One verdict per fighter on the host's whole set, counted only
        // once the server relayed it all: before that, no client has it.
        const u16 bit = u16(1u << slot);
        if (!room.repairing || !Fighter(room, slot) || !room.SetWhole() ||
            ((room.repairConfirmed | room.repairRefused) & bit))
            return DropMessage(room, conn, m, size, "no repair to confirm");
        if (p[1] > 1) return DropMessage(room, conn, m, size, "value out of range");
        if (p[1] == 1) {
            room.repairRefused = u16(room.repairRefused | bit);
            return MaybeEndRepair(room);
        }
        room.repairConfirmed = u16(room.repairConfirmed | bit);
        // Its repaired run starts again from frame 0.
        me.nextKeyFrame = 0;
        me.awaitingNewRun = true;
        out = {13, 0, 0};
        Put16(out, 1, u16(slot));
        ToFighters(room, out);
        return MaybeEndRepair(room);
    }
    default: return DropMessage(room, conn, m, size, "unknown message");
    }
}
