#pragma once
// The room server: up to five rooms, each with a game and a data port. It
// seats players, keeps the participant table and the room settings, relays
// what the clients send to the room (a battle's messages to its fighters),
// starts the game when everybody is ready and the battle has an opponent
// (telling the room when it has none), and reports leave frames. Every
// message is checked before it is used (its size, its connection, the
// sender's own slot, its value ranges, and battle messages only in a
// battle); what does not fit is dropped with a log line. A data connection
// joins only the seat whose secret it names (told only to that seat's game
// connection at its seating) and whose game connection came from the same
// address; one address holds a bounded number of connections, takes others'
// places no faster than a game opens connections, is seated no faster than
// games are (every seating and leaving is told to the whole room), and has
// a bounded number of log lines (those about its seats apart from those
// about its other connections, so strangers never hide a player's), a connection
// that asks more before its seat than a game does is let go, and a room
// whose places for connections without a seat are full gives the one that
// waited longest to a newcomer, so strangers in any number leave the
// players served.
// One thread serves every room and never blocks: it waits in one poll on
// every socket, sends are queued per connection, reads are bounded per turn,
// so no client stalls the others. Pilot uploads are kept once for all
// their readers (in memory up to a bound, then packed in a temporary file
// that takes about the bytes it holds) and go to each reader at its own
// pace, after every other message; no reader holds another's relays nor
// their sender. A seat uploads what its pilot needs, filled again at most
// once per refill time, an address through one seat twice that however
// often it comes and goes, and a reader seated later gets its kept files
// from the server; a reader holds that much of each seat's uploads waiting
// (a frame counted a kilobyte at least) and goes without what does not
// fit, so nobody's uploads cut a slow reader off, and past a few of a
// seat's marks waiting a run of them reaches it as its last. A reader is
// let go when it takes nothing for the seat timeout, or falls too far
// behind with the room's own messages. A ready counts only for the stakes
// (settings and sides: a player coming or going changes them) its game had
// seen. What one player can make the server relay is bounded per kind at
// about twice what a real client sends; the rest is dropped, so no sender
// can bury the readers.
// Room traffic (rows, settings, uploads, parts) never reaches a player in a
// battle: it gets the room's rows and settings when it comes back, and the
// uploads queued for it before the start (but the one frame then on its
// way); an upload under way on its line ends there at the start, and what
// of it waited comes after the return as an upload of its own. A seated
// player the server has heard nothing from for a while is let go as a
// departure.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Types.h"
#include "platform/net/Socket.h"
#include "roomserver/LogAllowance.h"
#include "roomserver/RateBucket.h"

class BulkStore;
class BulkFrame;
namespace roomserver {
enum class MarkKind : u8;
}

struct RoomServerConfig {
    u8 rule = 0;      // 0..4
    u32 capacity = 4; // 1..10
    const char* title = "Test room";
    // The server stops itself after this long; 0 runs until it is destroyed.
    u32 lifetimeMs = 120000;
    // Address to listen on (host byte order): loopback unless told otherwise.
    u32 listenIp = 0x7F000001u;
    // Where the log lines go; null keeps the server quiet.
    FILE* log = nullptr;
    // Bytes a seated player's connection may have waiting to be sent, bulk
    // relays apart, before it is cut off; a connection without a seat gets a
    // sixteenth of it.
    u32 sendQueueLimit = 4u << 20;
    // A connection that has not logged in (or named its seat) by then is
    // closed: a real client does both within a moment of connecting, and a
    // room scan is over as soon.
    u32 loginTimeoutMs = 10000;
    // Connections one address may hold open at once, over all rooms: room
    // scans and a few players on one machine or behind one router, no more.
    u32 connectionsPerAddress = 32;
    // New connections one address may open a second into a room whose places
    // for connections without a seat are full, each taking the place of the
    // one that waited longest, after a burst of its cap: a game opens one per
    // room as it scans and two to log in, so four players behind one router
    // scan and log in at once, while strangers churning the places do so
    // slowly enough that a newcomer's login is read long before its place
    // could go to another. Into a room with places free it opens any number.
    u32 placesTakenPerSecond = 2;
    // Seatings one address may take at once (as many players as its
    // connections hold, logging in together behind one router), then a
    // second: a game is seated once per login, at a player's pace, so only
    // a member logging in and leaving over and over reaches it, and every
    // seating and leaving is told to everyone in the room. Past it a login
    // is answered as by a full room.
    u32 seatingsAtOnce = 16;
    u32 seatingsPerSecond = 1;
    // Log lines per window about one address's connections without a seat,
    // about its seated players (kept apart, so strangers and scans on a
    // player's address never crowd out why she was let go or sent back),
    // and about one room's battles as a whole; what is over is counted and
    // told in one line when the window ends. A player's own lines are a
    // few a seating or a battle, and a game seats, plays and leaves at a
    // player's pace: only one logging in and leaving over and over, or
    // cycling battles, reaches these.
    u32 logLinesPerAddress = 120;
    u32 seatLogLinesPerAddress = 240;
    u32 roomLogLines = 240;
    u32 logWindowMs = 60000;
    // A seated player silent this long (its client's pings and ping reports
    // come every 3 s in the room and in a battle) is let go as a departure.
    u32 seatTimeoutMs = 45000;
    // Times the relay allowances (about twice what a real client sends of
    // each kind) one player gets; a test that sends many markers raises it.
    u32 relayAllowance = 1;
    // Bytes of uploads and parts the server holds in memory, over all
    // rooms; the rest waits for its readers in a temporary file.
    u32 bulkMemoryBytes = 16u << 20;
    // A repair's waits: for every fighter's report (then the silent leave),
    // for its host's whole set (then the next member of its group hosts),
    // and for every fighter's verdict on it (then the silent leave).
    u32 repairReportWaitMs = 10000;
    u32 repairSetWaitMs = 5000;
    u32 repairVerdictWaitMs = 10000;
    // A fighter of a loaded battle, outside a repair, whose key states stay
    // short of another's this long goes back to the room: it holds every
    // other game (which gives up after 30 s), though its pings keep its seat.
    u32 battleSilenceMs = 10000;
    // What one fighter may hold the others over a whole battle, behind with
    // its key states or in a repair (as host, reporter or judge), beyond a
    // grace of a second that the frames it sends earn back: a game at a
    // third of full speed or better is never charged. The two together are
    // what a player's result screens take, the slowest machine's too: the
    // fighters of a battle whose decision stands go back after that long.
    u32 battleHoldBudgetMs = 30000;
    // A member not loaded this long after her start reached her line, or
    // after the last member that loaded, goes back to the room; so does one
    // whose start waits in the server while her line takes nothing for it.
    u32 loadingWaitMs = 25000;
    // However slowly her line carries her start, a member still loading
    // this long after the start goes back: every game gives up its battle
    // once it waited 120 s for the others' loading.
    u32 loadingLimitMs = 100000;
    // A fighter left alone in a battle of several, with no decision that
    // stands, goes back this long after it was left alone; in the time
    // survival rule the room's game time comes on top, for the clock it
    // counts down. Alone against robots nobody steers (or the computer's),
    // an honest game decides well within it; one that has not (the
    // interception's waves never end) is told to end its battle there with
    // the result it holds. 0: no bound.
    u32 loneBattleMs = 300000;
    // A minute of the room's game time as that bound counts it (a test
    // shortens it).
    u32 clockMinuteMs = 60000;
    // A second of the relay allowances as they count it (a test shortens it).
    u32 rateSecondMs = 1000;
    // The least time between two fillings of a seat's upload allowance (at
    // its seating, then at a counted ready or a return from a battle): an
    // honest game uploads its pilot once per seating, and every reader keeps
    // its copies, so a ready and a cancel gain no more uploads than this.
    u32 uploadRefillMs = 60000;
};

class RoomServer {
public:
    static constexpr u32 kVersion = 20040;
    // The byte its own game's copy of a return carries when the server ends
    // a lone fighter's battle at its bound: the game ends that battle with
    // the result it holds, shows and saves it, then comes back.
    static constexpr u8 kReturnAtLoneBound = 1;
    using RoomConfig = RoomServerConfig;

    // `rooms` rooms (1..5). gameBase/dataBase 0: free ports; otherwise room
    // r listens on base + r.
    explicit RoomServer(u32 rooms = 1, const RoomConfig& config = RoomConfig{}, u16 gameBase = 0, u16 dataBase = 0);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    bool Listening() const { return listening_; }
    u16 GamePort(u32 room) const;
    u16 DataPort(u32 room) const;

    // Opens a repair of the running battle without evidence of a drift.
    void ForceRepair(u32 room);
    // The room's state as the server keeps it.
    u32 Participants(u32 room);  // seated players
    u32 SeatsUsed(u32 room);     // seated players and computer rows
    u32 Connections(u32 room);
    bool BattleRunning(u32 room);
    u32 StartValue(u32 room);
    // Bit i for seat i: the seats the start counts ready, and the players
    // still in the running battle.
    u16 ReadySeats(u32 room);
    // The room's stakes number: the changes to its settings and sides so far.
    u32 Stakes(u32 room) const;
    u16 SeatsInBattle(u32 room);
    // Messages dropped as malformed or misrouted, over all rooms.
    u64 Dropped();
    // Bytes held in the connections' input and output buffers and the
    // rooms' bulk relays, over all rooms.
    u64 BufferedBytes();
    // Turns the serving thread has taken: an idle server takes few.
    u64 Turns();
    // The temporary file of uploads: its disk, the bytes of the frames it
    // holds, its segment and its block.
    struct SpillFigures {
        u64 allocated = 0, held = 0, segment = 0, block = 0;
    };
    SpillFigures SpillFile();
    // Upload frames waiting for the game connection of `slot`.
    u32 UploadsWaiting(u32 room, u32 slot);
    // The messages the room accepted (identifier first), in order; the
    // oldest are forgotten past a bound.
    std::vector<std::vector<u8>> Received(u32 room);
    // The serving thread takes no turn while the lock lives: a test's
    // stand-in for a server its machine held (a debugger, a suspension).
    std::unique_lock<std::mutex> HoldTurns() { return std::unique_lock<std::mutex>(lock_); }

private:
    struct Conn;
    struct Room;

    // The serving thread's turns (RoomServer.cpp).
    void Run();
    // Every rule that judges a member counts the wall clock from the moment
    // the server last gave her what she herself needs to act (the others' key
    // states up to the frame she is waited on, word that a fighter she waited
    // on left, a repair's word or set, the login's answer, her start taken by
    // her line), and judges as of the last moment it had read all that
    // reached it (Room::readAt): a hold, a stall or a slow turn only delays
    // what the server gives and when it judges, and is charged to nobody;
    // what others do meanwhile gives her nothing more.
    // The later of `since` and when seat `slot` was last given what it needs
    // to act (`asOf` while that still waits in the server).
    static u32 HadSince(const Room& room, int slot, u32 since, u32 asOf);

    // Connections and pacing (RoomServerConnections.cpp): accepts, bounded
    // reads, sends queued per connection, the wait on every socket, the
    // limits per address and the log lines' allowance.
    // late: the turn came long after the last one, and what the last wait
    // told of the sockets is stale.
    bool Step(Room& room, bool late);
    void Accept(Room& room, plat::SocketId listener, bool data);
    // The connection without a seat that waited longest for one and may give
    // its place to a newcomer, or null: a data connection its address may
    // still join a seat with keeps its place.
    Conn* LongestWaiting(Room& room);
    // heardFrame: set to whether a whole frame came.
    bool Read(Room& room, Conn& conn, bool* heardFrame = nullptr);
    // asOf: the moment up to which everything that reached the server was read.
    const char* Due(const Room& room, const Conn& conn, u32 asOf) const;
    void CatchUp(Room& room);
    void Flush(Conn& conn);
    void Wait();
    void Close(Room& room, Conn& conn, const char* why);
    // Every message but an upload goes ahead of the uploads waiting for
    // the reader (behind the rest of one already on its way).
    void SendTo(Conn& conn, const u8* m, u32 size);
    void SendTo(Conn& conn, const std::vector<u8>& m) { SendTo(conn, m.data(), u32(m.size())); }
    // roomOnly: not to the players in a running battle.
    void ToRoom(Room& room, const std::vector<u8>& m, int onlyTeam = -1, bool roomOnly = false);
    // needs: the fighters (bit per seat) for whom it is what they need to act.
    void ToFighters(Room& room, const std::vector<u8>& m, u16 needs = 0);
    // Word that a fighter whose key states reached `next` left the battle was
    // just queued: what it gives each fighter still in it to act on.
    void GiveLeaving(Room& room, i32 next);
    // An upload of seat `from` to the players in the room, one copy for all
    // of them; a reader with an allowance's worth of that seat's uploads
    // still waiting goes without it.
    void ToRoomBulk(Room& room, const std::shared_ptr<const BulkFrame>& frame, roomserver::MarkKind mark, int from);
    // A newly seated reader gets every other seat's kept files, between the
    // marks of an upload.
    void ReplayUploads(Room& room, Conn& reader);
    // A reader's battle starts: no upload frame goes on its line until it
    // is back in the room, and none stays under way there meanwhile.
    void HoldUploads(Conn& reader);
    // A mark of seat `from` the server makes itself, kept in the store.
    std::shared_ptr<const BulkFrame> StoreMark(int from, u32 step);
    // The uploads of seat `from` not yet begun for any reader: its seat is
    // freed, and they would fill the next player's pilot there.
    void ForgetUploads(Room& room, int from);
    // Every line counts against the allowance of what it is about, never
    // another's: a connection without a seat its address's (LogAt), a
    // seated player her address's own (LogSeatAt, LogSeat: a seat's lines
    // are her game connection's address's), a room's battle as a whole the
    // room's (LogRoom); LogConn chooses by the connection's seat.
    enum class LineOf : u8 { Stranger, Seat, Room };
    void LogAt(u32 peer, const char* format, ...);
    void LogSeatAt(u32 peer, const char* format, ...);
    void LogSeat(const Room& room, int slot, const char* format, ...);
    void LogConn(const Conn& conn, const char* format, ...);
    void LogRoom(const Room& room, const char* format, ...);
    void LogTo(LineOf of, u32 who, const char* format, va_list args);
    roomserver::LogAllowance& AllowanceOf(LineOf of, u32 who);
    // Tells the lines over an allowance whose window ended (all: every
    // one, at the end) and forgets the addresses that are done.
    void TellUnlogged(bool all);
    void TellUnlogged(LineOf of, u32 who, roomserver::LogAllowance& a, u32 now);

    // Message rules and checks (RoomServerRules.cpp): every message's size,
    // connection, seat, place (room or battle) and rate, then its handler.
    void Handle(Room& room, Conn& conn, const u8* m, u32 size);
    void DropMessage(Room& room, Conn& conn, const u8* m, u32 size, const char* why);
    void Keep(Room& room, const u8* m, u32 size);

    // The room (RoomServerRoom.cpp): seats, rows, settings, the ready, the
    // game's start and end, the room status.
    void HandleRoom(Room& room, Conn& conn, const u8* m, u32 size);
    void Login(Room& room, Conn& conn, const u8* m);
    // A data connection naming its seat (message 18) with the seat's secret.
    void JoinSeat(Room& room, Conn& conn, const u8* m, u32 size);
    void FreeSeat(Room& room, int slot);
    std::vector<u8> EntryMessage(const Room& room, int slot) const;
    // Every seat's parts, all four positions, and colour as the room holds
    // them, for a reader newly seated.
    void TellSets(const Room& room, Conn& reader);
    std::vector<u8> StatusRecord(const Room& room) const;
    // The room's settings and its stakes number.
    static std::vector<u8> SettingsMessage(const Room& room);
    static bool Contested(const Room& room);
    // Whether row message `m` for seat `target` (own: the sender's own row)
    // changes who fights with whom.
    static bool Reshapes(const Room& room, u16 target, bool own, const u8* m);
    // The stakes changed: takes back the ready of every seat but `keep`
    // (-1: none kept), and counts the change.
    void StakesChanged(Room& room, int keep);
    // A seat's upload allowance, full again once the room's refill time
    // has passed since it was last filled.
    void FillUploads(Room& room, int slot);
    // `by`: the connection whose ready made the room look.
    void MaybeStart(Room& room, const Conn& by);
    void MaybeEnd(Room& room);

    // The battle's relay and timers (RoomServerBattle.cpp).
    void HandleBattle(Room& room, Conn& conn, const u8* m, u32 size);
    static bool Fighter(const Room& room, int slot);
    static u16 Fighters(const Room& room);
    // Sends back a member that holds the others: a fighter without key
    // states or as a repair's host or reporter past its allowance, one
    // still loading long after the others, a fighter left alone past
    // what an honest game needs to end the battle, and every fighter of a
    // decided battle past its result screens.
    void HoldTimers(Room& room);
    // The bounds of a running battle, as of `now`; the accounts last ran at
    // `lastTick`.
    void JudgeHolds(Room& room, u32 now, u32 lastTick);
    static bool HoldsTheBattle(const Room& room, u16 fighters, int slot);
    // Counts `ms` of holding the others against the fighter's allowance.
    void ChargeHold(Room& room, int slot, u32 ms);
    // Frames its key states covered earn back its grace.
    static void EarnGrace(Room& room, int slot, u32 frames);
    // Sends a fighter back to the room, as its own return would; `why`
    // (kReturnAtLoneBound) goes to its own game only.
    void DropFromBattle(Room& room, int slot, u8 why = 0);
    // Its return told (false: it was in no battle), the battle not ended,
    // the room's rows not sent.
    bool LeaveBattle(Room& room, int slot, u8 why = 0);
    // The return message to the room, and the seat out of the battle.
    void TellReturn(Room& room, int slot, u8 why = 0);
    // A fighter leaving after saying the battle was decided leaves its word.
    static void KeepWord(Room& room, int slot);
    void TellRoom(Room& room, int slot);

    // The repair (RoomServerRepair.cpp): the evidence that opens it, its
    // stop word, the reports, the host from the largest group, the set's
    // digest, the verdicts, every wait bounded; and past the battle's
    // repairs, the majority of check bytes.
    void HandleRepair(Room& room, Conn& conn, const u8* m, u32 size);
    // The check bytes of `frames` frames from `frame` on a fighter's key
    // state carried, compared with the other fighters'.
    void TakeChecks(Room& room, int slot, u32 frame, u32 frames, u8 check);
    void JudgeEvidence(Room& room);
    void OpenRepair(Room& room);
    void ChooseGroup(Room& room);
    void NameHost(Room& room);
    void NextHost(Room& room);
    void ChargeHost(Room& room, const char* why);
    void NoContest(Room& room, u8 why);
    void RepairSeatGone(Room& room, int slot);
    void MaybeEndRepair(Room& room);
    void RepairTimers(Room& room);
    void RepairWord(Room& room, u16 host);

    std::vector<Room*> rooms_;
    std::vector<u8> scratch_;  // what one read takes in
    bool listening_ = false;
    FILE* log_ = nullptr;
    mutable std::mutex lock_;
    std::atomic<bool> stop_{false};
    // The rooms' uploads and parts, one copy each for all their readers.
    std::unique_ptr<BulkStore> store_;
    std::thread thread_;
    u32 born_ = 0;
    u32 seed_ = 0;
    u64 dropped_ = 0;
    u64 turns_ = 0;
    u32 lastTurn_ = 0;  // when the last turn began
    u32 polledAt_ = 0;  // when the last wait on every socket ended
    std::vector<plat::NetPollEntry> waits_;
    // Capacity of large buffers freed since the allocator was last asked to
    // give free memory back to the system.
    u64 freedBytes_ = 0;
    u32 lastTrim_ = 0;
    std::atomic<bool> trimWanted_{false};
    std::thread trimmer_;
    void Freed(std::vector<u8>& buffer);
    u32 nextConnId_ = 1;
    struct Address {
        u32 open = 0;  // connections held now
        // Its log lines about connections without a seat, and about seats.
        roomserver::LogAllowance strangers, seats;
        // The places it took lately, and its seatings, held to a game's rate.
        roomserver::RateBucket placesTaken, seatings;
    };
    std::map<u32, Address> addresses_;
    u32 lastTell_ = 0;
};
