#pragma once
// What the room server keeps of its rooms, seats and connections, shared by
// the files its class is spread over; only roomserver/*.cpp include it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>

#include "platform/core/Sha256.h"
#include <vector>

#include "platform/core/ByteOrder.h"
#include "roomserver/BulkStore.h"
#include "roomserver/RateBucket.h"
#include "roomserver/RoomServer.h"

namespace roomserver {

inline void Put16(std::vector<u8>& m, size_t at, u16 v) { PutU16(m.data() + at, v); }

// The later of two moments of the millisecond clock, across its wrap.
inline u32 Later(u32 a, u32 b) { return i32(a - b) > 0 ? a : b; }
inline void Put32(std::vector<u8>& m, size_t at, u32 v) { PutU32(m.data() + at, v); }

// The seat's secret: drawn from the system's random source at each seating,
// told only to the seat's game connection, and named by its data
// connection's join.
constexpr u32 kSeatSecretSize = 16;
constexpr u32 kJoinSize = 3 + kSeatSecretSize;
// Joins an unseated data connection may have refused before it is let go.
constexpr u32 kJoinTries = 8;

// The team of a player who only watches the battle.
constexpr u32 kSpectatorTeam = 100;

// A seat's parts: positions 0..3, each a part's 414-byte record (kind 1)
// or the word that the position holds none (kind 0, a zero record),
// relayed to the room as message 22 with the seat in front.
constexpr u32 kPartPositions = 4;
constexpr u32 kPartRecordSize = 414;
constexpr u32 kPartRelaySize = 428;

// What one ready's pilot files come to at most, as the readers get them
// (each relayed chunk 13 bytes and its data, just under its cap): 50 voices
// under 51,200 bytes, 10 animation tables under 102,400, pictures of
// 204,800 in all, ten text lines of 100 and the two marks, with the face
// and the text lines a game sends as it enters the room: 3,893,724 bytes.
// A seat may put this much on the readers' lines, filled again at most once
// a minute (RoomServer::FillUploads); a reader holds this much of one seat's
// uploads waiting at most, and what does not fit it goes without.
constexpr u32 kUploadAllowance = 4u << 20;
// What a relayed chunk puts on a reader's line beyond the chunk the seat
// sent: the frame's length and the sender's slot.
constexpr u32 kRelayExtra = 6;
// The kind of a file chunk that marks an upload's begin or end: eight bytes
// every reader gets, whatever it went without. Relayed, a mark is 21 bytes.
constexpr u16 kUploadMark = 999;
constexpr u32 kUploadMarkFrame = 4 + 9 + 8;
// What one upload frame waiting for a reader counts at least against its
// allowance of that seat's uploads: a frame costs the server its keeping
// whatever its size, so however small the files, no more than 4,096 frames
// of a seat wait for one reader. A game's largest upload still fits: its
// voices and tables count no more than their caps, and its face, 50
// pictures, ten text lines and two marks a kilobyte more each at most.
constexpr u32 kLeastWaitingCost = 1024;
static_assert(3893724 + 63 * kLeastWaitingCost <= kUploadAllowance);
inline u32 WaitingCost(const BulkFrame& frame) { return std::max(frame.Size(), kLeastWaitingCost); }
// A reader with this many marks of one seat waiting, the seat's last frame
// waiting being a mark, has that mark take the next one's place: a game
// takes a run of marks for the last of them, and a seat's marks waiting
// are four at most, or one more than its files waiting.
constexpr u32 kMarksWaiting = 4;
// A file chunk of seat `from` as every reader gets it (message 20).
inline std::vector<u8> ChunkRelay(u16 from, u16 kind, const u8* data, u32 n)
{
    std::vector<u8> m(9 + size_t(n), 0);
    m[0] = 20;
    PutU16(m.data() + 1, from);
    PutU16(m.data() + 3, kind);
    PutU32(m.data() + 5, n);
    if (n > 0) std::memcpy(m.data() + 9, data, n);
    return m;
}

// What a relayed chunk does to its seat's upload on a reader's line: a
// mark of step 0 begins one, of step 1 ends it, of any other step does
// nothing; a file is taken as part of the upload under way.
constexpr u32 kBeginStep = 0, kEndStep = 1;
enum class MarkKind : u8 { None, Begin, End, Other };
inline MarkKind MarkOf(u16 kind, const u8* data)
{
    if (kind != kUploadMark) return MarkKind::None;
    const u32 step = GetU32(data);
    return step == kBeginStep ? MarkKind::Begin : step == kEndStep ? MarkKind::End : MarkKind::Other;
}
// A mark of seat `from` the server makes itself; a begin carries a total
// of 0, as a game's does.
inline std::vector<u8> MarkRelay(u16 from, u32 step)
{
    u8 data[8] = {};
    PutU32(data, step);
    return ChunkRelay(from, kUploadMark, data, 8);
}

// A seat's last file of each kind is kept for the readers who come after
// it: one allowance of them at most, with the two marks they travel between.
constexpr u32 kKeptBound = kUploadAllowance - 2 * kUploadMarkFrame;

// What one address may upload through one seat in any refill time, however
// often it leaves and logs in again: two allowances, as much as one seating
// can (what its last filling left, and a filling), so a player who comes
// back still sends its pilot and a leave-and-login loop gains nothing. With
// the allowance a reader may have waiting (or the kept files a newcomer
// gets), one seat's uploads put three allowances on a line in that time.
constexpr u64 kSeatUploadsPerRefill = 2ull * kUploadAllowance;

// The bytes one address's uploads through one seat came to over the last
// refill time, kept across its seatings. The window is counted in sixty
// slices and the one under way, so it never counts short.
struct UploadWindow {
    static constexpr u32 kSlices = 61;
    u32 bytes[kSlices] = {};
    u32 head = 0;   // the slice under way, begun at `since`
    u32 since = 0;
    u64 total = 0;
    u64 Taken(u32 now, u32 windowMs)
    {
        const u32 slice = std::max(1u, (windowMs + kSlices - 2) / (kSlices - 1));
        const u32 steps = (now - since) / slice;
        for (u32 i = 0; i < std::min(steps, kSlices); ++i) {
            head = (head + 1) % kSlices;
            total -= bytes[head];
            bytes[head] = 0;
        }
        since += steps * slice;
        return total;
    }
    void Add(u32 n)
    {
        bytes[head] += n;
        total += n;
    }
};
inline u64 UploaderKey(u32 peer, int slot) { return u64(peer) << 8 | u32(slot); }

// What the server gave a member to act on (and so when her wait restarts):
// queued with the message, and hers from the flush that follows it in the
// same turn, whether her line takes it or not (her line is hers).
struct Given {
    bool queued = false;
    u32 at = 0;
    void Queue() { queued = true; }
    void Flushed(u32 now)
    {
        if (queued) queued = false, at = now;
    }
    void Reset(u32 now) { queued = false, at = now; }
    // The later of `since` and when it was given (`asOf` while it still
    // waits in the server).
    u32 Since(u32 since, u32 asOf) const { return Later(since, queued ? asOf : at); }
};

// An address's seatings after its first few at once, a second.
inline u32 SeatingsPerSecond(const RoomServerConfig& config) { return std::max(config.seatingsPerSecond, 1u); }

// Kinds of message whose relays are paced per player, one bucket each.
constexpr u32 kRateKinds = 21;

// The grace before holding the others counts, and what each frame a
// fighter's key states cover earns back: three frames' time, so a game at a
// third of full speed or better is never charged.
constexpr u32 kHoldGraceMs = 1000;
constexpr u32 kGraceMsPerFrame = 50;
// What the frames read between two accounts may earn at most: ten minutes.
constexpr u32 kEarnedBound = 600000;

// The check bytes a fighter's key states carried, by frame of its current
// run: wider than the lead one fighter may have on another's key states.
constexpr u32 kCheckRing = 1024;

// The value checks of the room's messages (RoomServerRules.cpp).
bool ValidRobot(u32 robot);
bool ValidTeam(u32 team);
bool ValidSettings(u8* p);
bool ValidFileChunk(u16 kind, u32 n);

}  // namespace roomserver

struct RoomServer::Conn {
    u32 id = 0;
    u32 room = 0;
    plat::SocketId socket = plat::InvalidSocket;
    bool data = false;
    u32 peer = 0; // the address it came from
    int slot = -1;
    // Since when the server waits for its login or its seat's name: its
    // coming; a seated game connection's wait for its data connection counts
    // from when the login's answer, which that connection needs to join,
    // went on its line (answerQueued till then). A data connection not yet
    // joined counts once from the first answer a game connection of its
    // address got in its room after it came (answered), whose secret it
    // names; later logins of that address never extend it.
    u32 loginSince = 0;
    bool answerQueued = false;
    bool answered = false;
    // It asked the room something other than to join a seat before it had
    // one (a scan asks the status): no seat's data connection, which joins
    // with its first word.
    bool asked = false;
    // What its player needs to act (the others' key states before the frame
    // she is waited on, a repair's words and set, word that a fighter whose
    // key states she waited on left the battle), and the word that she was
    // left alone in it, which starts the bounds of a lone fighter.
    roomserver::Given need, alone;
    // What it asked of the server before it had a seat, held to a rate.
    roomserver::RateBucket asks;
    u32 loggedDrops = 0;
    u32 joinsRefused = 0;  // message 18s refused before it joined a seat
    // Input: bytes from inStart on are not handled yet.
    std::vector<u8> in;
    size_t inStart = 0;
    // Output: whole frames, sent from outStart on; outQueued counts every
    // byte ever put on it.
    std::vector<u8> out;
    size_t outStart = 0;
    u64 outQueued = 0;
    // Its battle's start: where it ends in outQueued while it waits, and
    // once the socket took its last byte, when.
    bool startWaits = false, startTaken = false;
    u64 startEnd = 0;
    u32 startTakenAt = 0;
    // Uploads relayed to it, each kept once for all its readers, sent when
    // `out` is empty; the first has laterSent bytes gone. laterFrom: what
    // waits of each seat's uploads (WaitingCost); goingWithout: the seats
    // whose uploads it went without lately (told in the log once).
    struct Upload {
        std::shared_ptr<const BulkFrame> frame;
        u8 from = 0;
        roomserver::MarkKind mark = roomserver::MarkKind::None;
    };
    std::deque<Upload> later;
    u32 laterSent = 0;
    u32 laterFrom[10] = {};
    u16 goingWithout = 0;
    // Frames taken off the front of `later` so far: later[i] is frame
    // laterTaken + i. Of each seat: its marks waiting and not yet begun on
    // the line, and 1 + the number of its last frame waiting when that is
    // such a mark (0: none).
    u64 laterTaken = 0;
    u32 marksFrom[10] = {};
    u64 lastMark[10] = {};
    void Queue(Upload u)
    {
        Count(u, laterTaken + later.size(), false);
        later.push_back(std::move(u));
    }
    // A mark every reader gets, whatever it goes without: past a few of
    // the seat's marks waiting it takes the place of the seat's last frame
    // waiting when that is a mark too (of the same size and cost).
    void QueueMark(Upload u)
    {
        if (marksFrom[u.from] >= roomserver::kMarksWaiting && lastMark[u.from] != 0) {
            later[size_t(lastMark[u.from] - 1 - laterTaken)] = std::move(u);
            return;
        }
        Queue(std::move(u));
    }
    // The first frame's first byte goes on the line: nothing takes its place now.
    void Begun()
    {
        const Upload& u = later.front();
        OnLine(u);
        if (u.mark == roomserver::MarkKind::None) return;
        --marksFrom[u.from];
        if (lastMark[u.from] == laterTaken + 1) lastMark[u.from] = 0;
    }
    // The first frame is all sent.
    void Sent()
    {
        laterFrom[later.front().from] -= roomserver::WaitingCost(*later.front().frame);
        later.pop_front();
        ++laterTaken;
        laterSent = 0;
    }
    // Counts what waits again, once frames were taken from or put in the middle.
    void Recount()
    {
        std::fill(std::begin(laterFrom), std::end(laterFrom), 0u);
        std::fill(std::begin(marksFrom), std::end(marksFrom), 0u);
        std::fill(std::begin(lastMark), std::end(lastMark), u64(0));
        for (size_t i = 0; i < later.size(); ++i) Count(later[i], laterTaken + i, i == 0 && laterSent > 0);
    }
    // Counts frame `number` waiting (`begun`: on the line already).
    void Count(const Upload& u, u64 number, bool begun)
    {
        laterFrom[u.from] += roomserver::WaitingCost(*u.frame);
        const bool mark = u.mark != roomserver::MarkKind::None && !begun;
        marksFrom[u.from] += mark ? 1 : 0;
        lastMark[u.from] = mark ? number + 1 : 0;
    }
    // The next bytes of a bulk relay kept in the file, from stageStart on,
    // and the frame they were read from: till its first byte is sent, the
    // frame at the front may be taken off or given another's place.
    std::vector<u8> stage;
    size_t stageStart = 0;
    std::shared_ptr<const BulkFrame> staged;
    u32 lastTaken = 0;  // when it last took bytes, or had none waiting
    bool readable = true, writable = true;  // as the last wait found it
    // From a battle's start until its player is back in the room no upload
    // begins on its line: on a slow line each frame would hold its lockstep
    // for seconds. They wait for its return, and meanwhile are nothing it
    // has to take.
    bool uploadsHeld = false;
    // The seats whose upload began on its line and has not ended there: a
    // frame counts from its first byte, as nothing passes it after that.
    u16 marksOpen = 0;
    void OnLine(const Upload& u)
    {
        const u16 bit = u16(1u << u.from);
        if (u.mark == roomserver::MarkKind::Begin) marksOpen = u16(marksOpen | bit);
        if (u.mark == roomserver::MarkKind::End) marksOpen = u16(marksOpen & ~bit);
    }
    bool Waiting() const { return outStart < out.size() || (!later.empty() && (laterSent > 0 || !uploadsHeld)); }
    // A seated player's game connection, still open: what the room's relays go to.
    bool RoomReader() const { return !data && slot >= 0 && socket != plat::InvalidSocket; }
    void DropOutput()
    {
        out.clear();
        outStart = 0;
        startWaits = false;
        later.clear();
        laterSent = 0;
        marksOpen = 0;
        Recount();
        stage.clear();
        stageStart = 0;
        staged.reset();
    }
};

struct RoomServer::Room {
    struct Seat {
        bool used = false;
        bool human = false;
        char name[24] = {};
        u32 robot = 0, team = 0, inBattle = 0, slotState = 0, rank = 0, id = 0;
        u8 ready = 0;
        Conn* game = nullptr;
        Conn* data = nullptr;
        u8 secret[roomserver::kSeatSecretSize] = {};
        u32 lastHeard = 0;           // when a frame last came from either connection
        roomserver::RateBucket rates[roomserver::kRateKinds];
        // What its uploads may still put on the readers' lines, when the
        // allowance was last filled, and whether an upload it began waits
        // for its end mark (whose bytes stay kept for it).
        u32 uploadLeft = roomserver::kUploadAllowance;
        u32 filledAt = 0;
        bool uploadOpen = false;
        // Its last file of each kind, for a reader seated after it sent them.
        std::map<u16, std::shared_ptr<const BulkFrame>> kept;
        u32 keptBytes = 0;
        // Its parts as the room was last told them, each position's relay
        // (empty: no part there), and its colour set: every game in the room
        // holds these, and a newcomer is told them at its seating.
        std::vector<u8> parts[roomserver::kPartPositions];
        u8 colour = 0;
        // Within its kind's rate; the message counts against it.
        bool WithinRate(u8 id, u32 now, const RoomConfig& config);
        // The server was held from `from` to `now`: what came meanwhile may
        // take what each kind's rate allowed, until the backlog of its
        // connection (data or game) was read (EndHoldCredit).
        void HoldRates(u32 from, u32 now, const RoomConfig& config);
        void EndHoldCredit(bool data);
        i32 nextKeyFrame = 0;        // the first frame of its run its key states have not covered
        bool awaitingNewRun = false; // confirmed a repair; its new run starts with frame 0
        bool loaded = false;         // its battle is set up
        u8 hostReplaced = 0;         // times it was replaced as a repair's host this battle
        // The check byte of each frame its relayed key states covered in
        // run checkRun: entry frame % kCheckRing holds frame + 1 (0: none).
        u32 checkRun = 0;
        u32 checkFrame[roomserver::kCheckRing] = {};
        u8 check[roomserver::kCheckRing] = {};
        // Its check byte for `frame` of `run`, or -1 when its key states never covered it.
        int CheckOf(u32 run, i32 frame) const
        {
            const u32 at = u32(frame) % roomserver::kCheckRing;
            return checkRun == run && frame >= 0 && checkFrame[at] == u32(frame) + 1 ? check[at] : -1;
        }
        void NewCheckRun(u32 run)
        {
            checkRun = run;
            std::fill(std::begin(checkFrame), std::end(checkFrame), 0u);
        }
        u64 reportDigest = 0;        // its digest of the state at the repair's stop frame
        bool holding = false;        // behind another fighter's key states, since holdingSince
        u32 holdingSince = 0;
        u32 keyAt = 0;               // when its last key state was relayed
        // The time it held the others this battle past its grace, and the
        // grace left: the frames its key states cover earn it back.
        u32 heldMs = 0;
        u32 graceMs = 0;
        // Earned by the frames read since the hold accounts last ran: a burst
        // read after a stall pays for the time it was sent over, whatever
        // the grace's bound.
        u32 earnedMs = 0;
        // Its last relayed key state: the run it was of and the last frame
        // it covered (-1: none yet).
        u32 keyRun = 0;
        i32 keyLast = -1;
        // It said its battle was decided, when its key states reached frame
        // claimReach of run claimRun; a key state it sends after that proves
        // the word false (claimBroken), and it says it no more this battle.
        bool decided = false;
        bool claimBroken = false;
        u32 claimRun = 0;
        i32 claimReach = -1;
        // Its key states ran past the point where a claim (of `run`, as far
        // as `reach`) says the battle ended: every honest game ends its key
        // states at one frame.
        bool PlayedPast(u32 run, i32 reach) const { return keyRun > run || (keyRun == run && keyLast > reach); }
        bool PlayedPast(const Seat& claimant) const { return PlayedPast(claimant.claimRun, claimant.claimReach); }
        // The frame its next key state must be for.
        i32 NextKey() const { return awaitingNewRun ? 0 : nextKeyFrame; }
        // The leave frame the clients get: the last frame covered, -1 for none.
        i32 LastKeyFrame() const { return nextKeyFrame - 1; }
    };
    u32 index = 0;
    RoomConfig config;
    plat::SocketId gameListener = plat::InvalidSocket, dataListener = plat::InvalidSocket;
    u16 gamePort = 0, dataPort = 0;
    std::vector<Conn*> conns;
    Seat seats[10];
    u8 settings[37] = {};
    // Counts the changes to the stakes (the settings, a player's squad, a
    // computer row): the settings message carries it, sent after every
    // such change, and a ready counts only naming the number its game had
    // when its player pressed F1.
    u32 stakes = 0;
    // What each address uploaded through each seat lately, by UploaderKey.
    std::map<u64, roomserver::UploadWindow> uploaders;
    bool running = false;
    bool starting = false; // a start's relays may cut off a slow reader
    u16 battleSlots = 0; // the rows whose robots are in the battle
    // A repair, opened by the server on evidence (two fighters' check bytes
    // for one frame differ) or forced. Its stop word ends the run at one
    // frame for everybody; each fighter reports a digest of its state there;
    // the host comes from the largest group of equal digests and its set is
    // relayed only if it digests to the group's, then checked by every
    // client too. A set that does not match charges its host; a fighter
    // refusing one that does is charged itself.
    enum class Phase : u8 { None, Reports, Set };
    bool repairing = false;
    Phase phase = Phase::None;
    i32 repairStop = 0;      // the run's first frame no fighter's key states cover yet
    u32 phaseSince = 0;      // the report phase's start
    u16 reported = 0;        // fighters whose report came
    u16 candidates = 0;      // the group's members not yet tried as host
    u16 passedGroups = 0;    // reporters of groups found wanting
    u64 groupDigest = 0;
    u8 hostWords = 0;        // host words of this repair: a verdict names the one it answers
    int repairHost = -1;
    u16 repairConfirmed = 0; // fighters that took the host's set
    u32 repairs = 0; // completed this battle: the run the next one repairs
    u32 repairsOpened = 0;
    // The battle counts for nobody: no state could be trusted (told once).
    bool noContest = false;
    // Past the repairs: a frame whose check bytes differed, decided once
    // every fighter's byte for it is known (-1: none).
    i32 evidenceFrame = -1;
    // What of the host's set has been relayed, in order (the team arrays,
    // then one block per row of the battle, ascending: a spectator's robot
    // stands in it too), and its digest so far.
    bool setBlock = false;
    u16 setSnapshots = 0;
    plat::Sha256 setHash;
    u32 hostNamedAt = 0, setWholeAt = 0;
    bool SetWhole() const { return setBlock && (setSnapshots & battleSlots) == battleSlots; }
    // Every fighter of the battle reported its game set up: nobody waits
    // for a spectator's.
    bool FightersLoaded() const
    {
        for (const Seat& s : seats)
            if (s.used && s.human && s.inBattle && s.team != roomserver::kSpectatorTeam && !s.loaded) return false;
        return true;
    }
    // The most frames a game's key states can run ahead of the slowest
    // other fighter's: its input delay and one send's frames, as the room
    // was set when the battle started.
    i32 keyLead = 0;
    // The words of fighters that said the battle was decided and then left
    // it: what they said stays said. One who left before saying it is
    // counted neither way: it saw no end.
    struct Word {
        u32 run = 0;
        i32 reach = -1;
    };
    std::vector<Word> wordsOfLeavers;
    // The fighters that said the battle was decided (those still in it and
    // those gone) outnumber those in it that did not, or match them while no
    // key state of the silent ones ran past where a word says it ended:
    // every honest game decides on the same frame and sends nothing after,
    // so one member alone can neither outvote the others' decision nor fake
    // one, in one against one too.
    bool DecisionStands(u16 fighters) const
    {
        int said = int(wordsOfLeavers.size()), silent = 0;
        for (int i = 0; i < 10; ++i)
            if (fighters & (1u << i)) (seats[i].decided ? said : silent) += 1;
        if (said == 0 || said < silent) return false;
        if (said > silent) return true;
        for (int j = 0; j < 10; ++j) {
            if (!(fighters & (1u << j)) || seats[j].decided) continue;
            for (int i = 0; i < 10; ++i)
                if ((fighters & (1u << i)) && seats[i].decided && seats[j].PlayedPast(seats[i])) return false;
            for (const Word& w : wordsOfLeavers)
                if (seats[j].PlayedPast(w.run, w.reach)) return false;
        }
        return true;
    }
    // Fighters the battle started with: one left of several has nobody to
    // fight, and holds only the room. It is alone since aloneSince.
    int fightersAtStart = 0;
    int alone = -1;
    u32 aloneSince = 0;
    // The decision first stood (outside a repair) at standingSince: the
    // battle holds only the room from then on, however many are left in it,
    // and a decision that falls and stands again counts from then.
    bool standing = false;
    u32 standingSince = 0;
    // The minutes of the battle's clock, as the room was set at its start
    // (0: a rule without one).
    u32 clockMinutes = 0;
    u32 holdTick = 0;        // the hold accounts' last judging time
    // The silence limit applies (every fighter loaded, no repair, no
    // decision that stands) since watchSince.
    bool watching = false;
    u32 watchSince = 0;
    // Everything that reached the room's connections up to this moment was
    // read: the rules judge as of it, so a stall after it (or a slow turn)
    // charges nobody.
    u32 readAt = 0;
    u32 startAt = 0;         // the battle's start was sent
    // The start, or the last time a member of the battle said its game was
    // set up: loading that has not moved on since is over.
    u32 loadMovedAt = 0;
    u32 startValue = 0;
    u32 nextId = 1000;
    std::vector<std::vector<u8>> log;
    bool gameWaiting = true, dataWaiting = true;  // a listener has a connection to take
    // Its log lines about its battles as a whole (starts, ends, repairs).
    roomserver::LogAllowance lines;
};
