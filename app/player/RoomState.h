#pragma once
// What the battle reads of the online room: written by online play's
// receive dispatchers, read (and a few words set) by the battle scene.
// Offline every field keeps its empty value.
#include <string>
#include <vector>

#include "platform/core/Types.h"

// A line of the room's chat, as it would have been added when it came.
struct KeptChatLine {
    std::string text;
    u32 colour = 0;
};

struct RoomState {
    u8 gameConnected = 0;  // the game connection is up
    u8 dataConnected = 0;  // the data connection is up
    u32 ownSlot = 0;       // from the login reply
    u8 rule = 0;           // room battle rule 0..4
    u32 inputDelay = 0;    // frames
    // 0 none; 1 the server's stop word came (the battle runs on to the stop
    // frame); 2 reported, waiting for the host and its set; 3 took the set,
    // waiting for everyone's. The set-up sets 0.
    u32 repairState = 0;
    u32 inBattle = 0;      // set by the battle set-up, cleared by its release
    u32 battleStartValue = 0; // the battle generator's start value, from the game start
    // The room's stakes number, as the server's last settings message said:
    // it counts the changes to the settings and the sides, and a ready
    // names it.
    u32 stakes = 0;
    u32 pingSendTime = 0;  // when the last ping went out on the data connection
    u32 hostStateBlock[63] = {}; // the repairing host's team arrays, as received
    // Rows 0..9 whose robot a repair's data holds a block for; set by the battle.
    u16 repairSlots = 0;
    // The rows whose block the named host's set has brought so far.
    u16 setBlocks = 0;
    // A whole set of a repair's data is in: the host's team arrays and a
    // block for every row of `repairSlots`; every later host's data is
    // ignored until the battle ends the repair or a new host is named.
    u8 repairDataComplete = 0;
    // Words taken for the repair under way: a new one names a new host for
    // the same run, and the battle starts the repair's data over.
    u32 repairWords = 0;
    // A game start came and its battle is not set up yet: a repair word
    // meanwhile belongs to that battle, and its set-up keeps it.
    u8 gameStarting = 0;
    // This client asked to go back to the room; a return of its own slot it
    // did not ask for is the server sending it back.
    u8 returnAsked = 0;
    // Repairs this battle has completed, kept by the battle: the server's
    // word names the run it repairs.
    u32 run = 0;
    // The server's stop word for the repair of `run` has come: every game
    // runs to battle frame repairStop + the input delay and reports its
    // state there. Then a host word names the host, the digest its set must
    // have (the state its group reported) and its number, which a verdict
    // names: only from that host, and only a set of that digest, is taken.
    u8 repairAnnounced = 0;
    u32 repairStop = 0;
    u8 repairHostNamed = 0;
    u16 repairHostSlot = 0;
    u64 repairDigest = 0;
    u8 repairHostWord = 0;
    // The server found no state to trust this battle: it counts for nobody.
    u8 noContest = 0;
    // The server sent this game back at the bound of a fighter left alone
    // without a decision: the battle ends with the result it holds.
    u8 loneBound = 0;
    // The host's team arrays: 0 none yet, 1 taken, 2 out of range (every
    // client then refuses the whole set alike).
    u8 hostStateTaken = 0;
    // Bit i: pilot slot i holds what room seat i uploaded since this game
    // entered the room (the own seat: its own pilot), kept whenever it came
    // until the seat is freed or the game enters a room again. A slot
    // without its bit holds nothing of this room (a menu's pilot header,
    // an earlier room's files) and is emptied before use.
    u32 roomPilots = 0;
    // The room's lines (chat, entered and leave lines, refused uploads)
    // that came once the battle was over for this game (the server told it
    // back in the room) while it still held the battle, whose chat log the
    // room empties as it opens: the room adds them then, in the order they
    // came. At most a chat log's worth, the newest; a battle's set-up and
    // leaving online play empty it.
    std::vector<KeptChatLine> roomLines;
    void KeepRoomLine(const char* text, u32 colour);

    bool BothConnected() const { return gameConnected && dataConnected; }
};

// The byte the server's return (message 9) carries, in the copy sent to the
// game it sends back, when it ends a lone fighter's battle at its bound.
inline constexpr u8 kReturnAtLoneBound = 1;

RoomState& GetRoomState();
// This client's participant row, as the room screen and its buttons index it.
inline i32 OwnRoomIndex() { return i32(GetRoomState().ownSlot); }

struct PlayerEntry;

// A repair rebuilds every client from one host's data. The server opens it
// on evidence it sees; its stop word reaches each client before any of the
// repair's data, and its host word names the host and the digest of the
// state the host's group reported. Only the named host's
// data is taken, the first set that is whole in relay order (its team
// arrays and a block for every robot of the battle). Deciding this as
// the messages come, never by when a frame runs, keeps every client on the
// same set however late its frames run. Data outside a repair, from another
// sender, or after the set was whole is ignored; a word naming a new host
// for the same run drops the set, whole or not.
// Every block of a repair and its whole-set marks: none may stand in for a
// later repair's.
void ForgetRepairData(RoomState& room, PlayerEntry* players, i32 count);
// A game starts: no repair, no word, no data of an earlier battle.
void ResetRepair(RoomState& room, PlayerEntry* players, i32 count);
// The stop word names no host (kRepairNoHost); a host word names one.
inline constexpr u16 kRepairNoHost = 0xFFFF;
void TakeRepairWord(RoomState& room, PlayerEntry* players, i32 count, u16 host, u32 run, u32 stop, u64 digest,
                    u8 hostWord);
// The digest of a repair set: the team arrays' 252 bytes, then each robot
// block of `slots` in row order, as they travel.
u64 RepairSetDigest(const u32 teamWords[63], const PlayerEntry* players, i32 count, u16 slots);
void TakeHostStateBlock(RoomState& room, PlayerEntry* players, i32 count, const u8* words, u32 sender);
void TakeRobotSnapshot(RoomState& room, PlayerEntry* players, i32 count, const u8* block, u32 size, u32 sender);
