// The dispatcher of every server message. Each message is untrusted: it is
// applied only when it is as long as its layout and every slot, index,
// count and text in it is in range; anything else changes nothing.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/core/Application.h"
#include "app/player/GameItem.h"
#include "app/player/PilotRegistry.h"
#include "app/player/PlayerEntry.h"
#include "app/player/RoomState.h"
#include "battle/GameScene.h"
#include "app/net/ClientMessages.h"
#include "app/net/NetClientPair.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/TextCodec.h"
#include "platform/core/Time.h"
#include "platform/gfx/TextureFile.h"

namespace {

constexpr u32 kMaxPilotPictureEdge = 1024;





enum ServerMessageId : u16 {
    kSrvLoginAccepted = 0,
    kSrvPlayerEntry = 1,
    kSrvColorSet = 2,
    kSrvPlayerLevel = 3,
    kSrvPlayerLeft = 4,
    kSrvLoginRefused = 5,
    kSrvRoomSettings = 6,
    kSrvGameStart = 7,
    kSrvSceneLoaded = 8,
    kSrvReturnToRoom = 9,
    kSrvRepairRequest = 10,
    kSrvRobotSnapshot = 11,
    kSrvHostStateBlock = 12,
    kSrvAllDataReceived = 13,
    kSrvKeyState = 15,
    kSrvPingReport = 16,
    kSrvPingEcho = 17,
    kSrvRoomStatus = 18,
    kSrvChatLine = 19,
    kSrvFileData = 20,
    kSrvRadioCall = 21,
    kSrvEquippedPart = 22,
    kSrvNoContest = 23,
};

// Bytes after the identifier each message needs; 0 for none.
u32 BodySize(u16 id)
{
    switch (id) {
    // Its last kSeatSecretSize bytes are the seat's secret.
    case kSrvLoginAccepted: return 27 + kSeatSecretSize;
    case kSrvPlayerEntry: return 51;
    case kSrvColorSet: return 3;
    case kSrvPlayerLevel: return 6;
    case kSrvPlayerLeft: return 6;
    case kSrvLoginRefused: return 6;
    case kSrvRoomSettings: return kRoomSettingsSize - 1;
    case kSrvGameStart: return 4;
    case kSrvSceneLoaded: return 2;
    case kSrvReturnToRoom: return 6;
    // Host (0xFFFF in the stop word), run, stop frame, digest, host word.
    case kSrvRepairRequest: return 19;
    // Repair data ends with the slot of the fighter that sent it.
    case kSrvRobotSnapshot: return kSnapshotBlockSize + 2;
    case kSrvHostStateBlock: return 4 * kHostStateWords + 2;
    case kSrvAllDataReceived: return 2;
    case kSrvKeyState: return 9;
    case kSrvPingReport: return 5;
    case kSrvPingEcho: return 0;
    case kSrvRoomStatus: return kRoomStatusSize;
    case kSrvChatLine: return 4;
    case kSrvFileData: return 8;
    case kSrvRadioCall: return 4;
    case kSrvEquippedPart: return 426;
    case kSrvNoContest: return 1;
    default: return 0;
    }
}

PlayerEntry* Entry(const OnlineTargets& t, u32 slot)
{
    return t.players && slot < u32(PlayerEntryCount) ? &t.players[slot] : nullptr;
}

PilotSlot* Pilot(const OnlineTargets& t, u32 slot)
{
    return t.pilots && slot < u32(MaxPilots) ? &t.pilots->slots[slot] : nullptr;
}

// The pilot slot of room seat `slot` for what the seat uploads: emptied
// first of anything from before this room, then kept.
PilotSlot* RoomPilot(const OnlineTargets& t, u32 slot)
{
    PilotSlot* pilot = slot < u32(PlayerEntryCount) ? Pilot(t, slot) : nullptr;
    if (pilot && t.room && !(t.room->roomPilots >> slot & 1u)) {
        pilot->Clear();
        t.room->roomPilots |= 1u << slot;
    }
    return pilot;
}

// The game holds a battle (from its set-up to its release, results and the
// way back included): its chat log goes with it, and the room's starts anew.
bool HoldsBattle(const OnlineTargets& t) { return t.room && t.room->inBattle != 0; }

// The server has told this game back in the room: its own return came back
// (asked for or not), and from then on the server sends it the room's
// messages, in order behind that word.
bool ToldBackInRoom(const OnlineTargets& t)
{
    const PlayerEntry* own = t.room ? Entry(t, t.room->ownSlot) : nullptr;
    return own && own->ReturnedToRoom();
}

// Every line for the room goes here. One that comes before the battle is
// over for this game is the battle's; one that comes after it, while the
// game still holds the battle (its results, the fade), waits for the room.
void AddChat(const OnlineTargets& t, const char* text, u32 colour)
{
    if (HoldsBattle(t) && ToldBackInRoom(t)) {
        t.room->KeepRoomLine(text, colour);
        return;
    }
    if (t.addChatLine) t.addChatLine(text, colour);
}

// Copies a text of at most `n` bytes (terminated or not) into dst, cut on a
// whole character and always terminated.
void CopyText(char* dst, size_t dstSize, const u8* src, size_t n)
{
    // A field ends at its first zero; what a stranger put before it keeps
    // only whole printable characters (a field cut part-way into one loses
    // that part).
    const char* text = reinterpret_cast<const char*>(src);
    if (dstSize == 0) return;
    plat::Utf8CopyTruncated(dst, dstSize, plat::CleanUtf8Text(text, strnlen(text, n), dstSize - 1).c_str());
}

// Rewrites a fixed text field of a record in place: cut on a whole
// character inside the field, zero-filled behind.
void TerminateField(u8* field, size_t n)
{
    char text[256] = {};
    CopyText(text, n < sizeof text ? n : sizeof text, field, n);
    std::memset(field, 0, n);
    std::memcpy(field, text, std::strlen(text));
}

bool ValidRobot(u32 robot)
{
    const i32 r = i32(robot);
    return r == -1 || (r >= 0 && r < 100) || (r >= 1000 && r < 1100);
}

bool ValidTeam(u32 team) { return team <= 9 || team == 50 || team == 100; }

void AddEnterLeaveLine(const OnlineTargets& t, const char* format, const char* name, u32 colour)
{
    char line[160];
    std::snprintf(line, sizeof line, format, name);
    AddChat(t, line, colour);
}

// Says each entered line still owed, unless the battle is not over for this
// game yet: its chat log would take the line with it.
void SayEnteredLines(const OnlineTargets& t)
{
    if (!t.players || (HoldsBattle(t) && !ToldBackInRoom(t))) return;
    for (u32 i = 0; i < u32(PlayerEntryCount); ++i) {
        PlayerEntry& e = t.players[i];
        if (!e.enteredUnsaid) continue;
        e.enteredUnsaid = 0;
        const bool player = e.seatTaken ? e.seatedRow.slotState == 1 : e.joined && e.slotState == 1;
        if (player) AddEnterLeaveLine(t, "---%s 进入房间---", e.RowName(), 0xFF00FF64u);
    }
}

// Adds the lines kept for the room once it is open, in the order they came.
void SayKeptLines(const OnlineTargets& t)
{
    if (!t.room || HoldsBattle(t) || t.room->roomLines.empty()) return;
    std::vector<KeptChatLine> kept;
    kept.swap(t.room->roomLines);
    for (const KeptChatLine& line : kept)
        if (t.addChatLine) t.addChatLine(line.text.c_str(), line.colour);
}

void ApplyPlayerEntry(const OnlineTargets& t, const u8* b)
{
    PlayerEntry* e = Entry(t, GetU16(b + 24));
    PlayerRow row;
    row.robot = i32(GetU32(b + 26));
    row.team = i32(GetU32(b + 30));
    row.inBattle = GetU32(b + 34);
    row.slotState = i32(GetU32(b + 38));
    row.readyState = b[42];
    row.rankLevel = GetU32(b + 43);
    row.idNumber = GetU32(b + 47);
    if (!e || !ValidRobot(u32(row.robot)) || !ValidTeam(u32(row.team)) || u32(row.slotState) > 2 ||
        row.readyState > 2 || row.inBattle > 1 || row.rankLevel > MaxRankLevel)
        return;
    CopyText(row.name, sizeof row.name, b, 24);
    // A row for a seat whose player left a battle this game still holds
    // is whoever sat down there since (or the seat emptied again): the
    // battle still takes her out at her frame, and the room takes the row
    // once it is done with her.
    if (e->departed) {
        // A player newly seated there owes the room his entered line from
        // his row on, in the order it came; the room takes his row later.
        if (row.slotState == 1 && !(e->seatTaken && e->seatedRow.slotState == 1)) e->enteredUnsaid = 1;
        e->seatedRow = row;
        e->seatTaken = 1;
        SayEnteredLines(t);
        return;
    }
    e->TakeRow(row);
    SayEnteredLines(t);
}

void ApplyPlayerLeft(const OnlineTargets& t, const u8* b)
{
    const u32 slot = GetU16(b);
    PlayerEntry* e = Entry(t, slot);
    if (!e) return;
    const PlayerEntry* own = t.room ? Entry(t, t.room->ownSlot) : nullptr;
    const std::string name = e->RowName();
    // One who leaves has no entered line to come.
    e->enteredUnsaid = 0;
    if (e->seatTaken) {
        // The one who sat down where a fighter left goes again before the
        // room took his row: her departure stands as it was.
        e->seatTaken = 0;
    } else if (own && own->inBattle != 0) {
        // The battle removes the participant when it reaches that frame of
        // the run it had confirmed; the room clears the row afterwards.
        e->leaveFrame = GetI32(b + 2);
        e->leaveRun = e->confirmedRuns;
        e->departed = 1;
        e->heldKeyStates.clear();
    } else {
        e->joined = 0;
        e->slotState = 0;
    }
    AddEnterLeaveLine(t, "---%s 退出房间---      ", name.c_str(), 0xFFFF0064u);
    // The seat is free: its pilot, its parts and its colour go with it (a
    // battle's robots hold copies), or whoever sits down next, a computer
    // row too, would fight with them in every game that saw them and in no
    // other.
    for (CGameItem_PowerUp*& part : e->parts) {
        delete part;
        part = nullptr;
    }
    e->colorSet = 0;
    if (PilotSlot* pilot = Pilot(t, slot)) pilot->Clear();
    if (t.room) t.room->roomPilots &= ~(1u << slot);
}

void ApplyRoomSettings(const OnlineTargets& t, const u8* b, u32 size)
{
    // The stakes number follows the record; the change it counts is the
    // one these settings (or the rows before them) brought.
    if (t.room && size >= kRoomSettingsWithStakesSize - 1) t.room->stakes = GetU32(b + kRoomSettingsSize - 1);
    if (!t.settings) return;
    u8 record[kRoomSettingsSize];
    record[0] = kMsgRoomSettings;
    std::memcpy(record + 1, b, kRoomSettingsSize - 1);
    RoomSettingsRecord s = ReadRoomSettings(record);
    ClampRoomSettings(s);
    GameSettings& g = *t.settings;
    g.roomSetting = s.inputInterval;
    g.netDelay = s.netDelay;
    g.chat = s.chatEnabled;
    g.stage = u32(s.stageNo);
    g.hpRate = s.hpRate;
    g.energyRate = s.geneRate;
    g.timeLimit = s.gameTime;
    g.voiceMode = s.voiceMode;
    g.item = s.itemEnabled;
    g.costRate = s.costRate;
    g.bgmNo = s.bgmNo;
    g.popType = s.popType;
}

void ApplyKeyState(const OnlineTargets& t, const u8* b)
{
    PlayerEntry* e = Entry(t, b[0]);
    if (!e) return;
    // Key states belong to a battle this player is in: one already back in
    // the room keeps none, or its next battle would find its queues full of
    // the last one's frames.
    const PlayerEntry* own = t.room ? Entry(t, t.room->ownSlot) : nullptr;
    if (!own || own->inBattle == 0) return;
    // In a repair, what a participant sent before it had all data belongs to
    // the abandoned run; the frames count from 0 again, so it would pass for
    // the new run's input. A participant's new run begins with its frame 0,
    // and everything before that is dropped. Key states and the confirmation
    // may come on different connections: a new run's key states that arrive
    // before their confirmation are held until it comes, never dropped.
    const u32 frame = GetU32(b + 1);
    // Before the battle enters the repair (state 1: playing on to the stop
    // frame) the run's key states are still its own.
    const bool confirmed = !(t.room && t.room->repairState >= 2 && e->snapshotState != 2);
    if (!confirmed) {
        if (e->awaitingNewRun && (frame == 0 || !e->heldKeyStates.empty()) &&
            e->heldKeyStates.size() < size_t(kKeyQueueLimit)) {
            std::array<u8, 9> held;
            std::memcpy(held.data(), b, held.size());
            e->heldKeyStates.push_back(held);
        }
        return;
    }
    if (e->awaitingNewRun) {
        if (frame != 0) return;
        e->awaitingNewRun = 0;
    }
    u8 input[10];
    DecodeKeyBits(GetU16(b + 5), input);
    const u8 check = b[7];
    const u32 count = b[8];
    // A record is applied input-delay frames after its own; those whose
    // frame has been applied already can never be used again.
    const CGameScene* scene = FindGameScene();
    const u32 delay = t.room ? t.room->inputDelay : 0;
    const u32 applied = scene && scene->battleFrame >= delay ? scene->battleFrame - delay : 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 f = frame + i;
        if (f < frame || f < applied) continue;
        if (e->keyQueue.GetCount() >= kKeyQueueLimit) break;
        KEYRECVLIST* node = CreateInListFront<KEYRECVLIST>(&e->keyQueue, 1);
        if (!node) break;
        node->frame = f;
        std::memcpy(node->input, input, sizeof input);
        node->check = check;
        node->applied = 0;
    }
}

void ApplyAllDataReceived(const OnlineTargets& t, const u8* b)
{
    PlayerEntry* e = Entry(t, GetU16(b));
    if (!e) return;
    e->snapshotState = 2;
    // The run it confirmed is the one repaired, however many hosts' sets
    // that took.
    e->confirmedRuns = t.room ? t.room->run + 1 : e->confirmedRuns + 1;
    std::vector<std::array<u8, 9>> held;
    held.swap(e->heldKeyStates);
    for (const auto& k : held) ApplyKeyState(t, k.data());
}

void ApplyRoomStatus(NetClientPair* pair, const u8* b)
{
    const i8 r = i8(b[0]);
    if (!pair || r < 0 || r >= i8(kRoomCount)) return;
    u8* record = pair->roomStatus[r];
    std::memcpy(record, b, kRoomStatusSize);
    for (int i = 0; i < 10; ++i) TerminateField(record + 3 + 25 * i, 25);
    TerminateField(record + 253, 200);
    // Rule, head count and capacity index the login scene's tables.
    if (record[1] > 4) record[1] = 0;
    const u32 capacity = GetU32(record + 453);
    PutU32(record + 453, capacity < 1 ? 1 : (capacity > 10 ? 10 : capacity));
    if (i8(record[2]) < 0) record[2] = 0;
    if (record[2] > GetU32(record + 453)) record[2] = u8(GetU32(record + 453));
    pair->roomStatusFlag[r] = 2;
}

void AddChatMessage(const OnlineTargets& t, const char* name, const char* text, u32 colour)
{
    std::string line = name;
    line += ":";
    line += text;
    AddChat(t, line.c_str(), colour);
}

void ApplyChatLine(const OnlineTargets& t, const u8* b, u32 size)
{
    char text[100];
    CopyText(text, sizeof text, b + 4, size - 4);
    const i8 kind = i8(b[2]);
    if (kind == 10) {
        AddChat(t, text, 0xFF00FF00u);
        return;
    }
    PlayerEntry* e = Entry(t, GetU16(b));
    if (!e) return;
    // A newcomer's words are no one's in this battle: the robot of the
    // seat is still the one who left.
    if (!e->seatTaken) {
        std::memcpy(e->chatText, text, sizeof text);
        e->chatTimer = 600;
        e->pendingRadio = 999;
        std::memcpy(e->pendingRadioText, text, sizeof text);
    }
    if (kind == 0) AddChatMessage(t, e->RowName(), text, 0xFFFFFFFFu);
    else if (kind == 1) AddChatMessage(t, e->RowName(), text, 0xFFFF00FFu);
}

// What tells a peer's refused voice (kinds 0..49) or picture (100..149) in
// the chat, on the main thread once the worker has refused it: one line
// per upload, however many of its files are refused.
VoiceRefusalTell RefusalTeller(const OnlineTargets& t, PilotSlot& pilot, u16 slot, u32 kind)
{
    const PlayerEntry* e = Entry(t, slot);
    const std::string name = e ? e->RowName() : "";
    return [t, &pilot, name, kind](VoiceRefusal refusal) {
        if (pilot.voiceRefusalTold || refusal == VoiceRefusal::Unreadable) return;
        pilot.voiceRefusalTold = true;
        const bool picture = kind >= 100;
        const char* what = picture ? "图片" : "语音";
        const u32 number = picture ? kind - 100 : kind;
        char line[200];
        if (refusal == VoiceRefusal::TooLong)
            std::snprintf(line, sizeof line, "---%s 的语音%u被拒收  语音不能超过%u秒---", name.c_str(), number,
                          kMaxVoiceSeconds);
        else if (refusal == VoiceRefusal::OverBudget)
            std::snprintf(line, sizeof line, "---%s 的%s%u被拒收  %s总量不能超过%uMB---", name.c_str(), what, number,
                          what, u32((picture ? PilotPictureBudget : PilotVoiceBudget) >> 20));
        else
            std::snprintf(line, sizeof line, "---%s 的%s%u被拒收  无法解码---", name.c_str(), what, number);
        AddChat(t, line, 0xFFFF0000u);
    };
}

void ApplyFileData(const OnlineTargets& t, const u8* b, u32 size)
{
    const u32 kind = GetU16(b + 2);
    const u32 n = GetU32(b + 4);
    if (Entry(t, GetU16(b)) == nullptr || n > size - 8) return;
    // Kept from whenever it came: before the room's screen opens, at a
    // battle's start or on its results alike.
    PilotSlot* pilot = RoomPilot(t, GetU16(b));
    if (!pilot) return;
    const u8* data = b + 8;
    if (kind >= 100 && kind < 100 + u32(PilotPictureCount)) {
        if (!(n < kCapScriptPicture)) return;
        // Decoded in the helper on the worker, within the pilot's picture
        // budget: nothing of it is read here.
        pilot->TakePicture(i32(kind - 100), data, n, RefusalTeller(t, *pilot, GetU16(b), kind));
        pilot->uploadReceived += n;
    } else if (kind >= 200 && kind < 200 + u32(RadioTextCount)) {
        if (!(n < kCapTextLine)) return;
        CopyText(pilot->radioTexts[kind - 200], sizeof pilot->radioTexts[0], data, n);
    } else if (kind >= 300 && kind < 300 + u32(PilotAnimationCount)) {
        // Whole words only, within the sender's cap.
        if (!(n < kCapAnimation) || n % 4 != 0) return;
        std::vector<AnimationFrame>& frames = pilot->animations[kind - 300];
        frames.assign(n / 4, AnimationFrame{});
        for (u32 i = 0; i < n / 4; ++i) {
            const u32 w = GetU32(data + 4 * i);
            frames[i].duration = u16(w & 0xFFFF);
            frames[i].picture = u8(w >> 16);
            frames[i].voice = u8(w >> 24);
        }
        pilot->pictureSource = 2;
    } else if (kind == kFileKindControl) {
        if (n < 8 || !(n < kCapControl)) return;
        const u32 step = GetU32(data);
        if (step == 0) {
            pilot->uploadTotal = i32(GetU32(data + 4));
            pilot->uploadReceived = 0;
            pilot->voiceRefusalTold = false;
        } else if (step == 1) {
            pilot->uploadTotal = -1;
        }
    } else if (kind < u32(PilotSoundCount)) {
        // A room that sends no voices takes none either.
        if (!(n < kCapVoice) || (t.settings != nullptr && t.settings->voiceMode == 0)) return;
        // Decoded in the helper on the worker: no temporary file, no frame
        // held up, and no more samples than a pilot may keep.
        pilot->TakeVoice(i32(kind), data, n, 0, RefusalTeller(t, *pilot, GetU16(b), kind));
        pilot->uploadReceived += n;
    }
}

// A part, or at a position where the robot carries none its record of kind
// 0: each ready says every position, so nothing said before outlives it.
void ApplyEquippedPart(const OnlineTargets& t, const u8* b)
{
    const u32 slot = GetU16(b), index = GetU16(b + 2), kind = GetU32(b + 4);
    PlayerEntry* e = Entry(t, slot);
    if (!e || slot >= 10 || (kind != kPartKindFitted && kind != kPartKindNone) || index >= 10) return;
    CGameItem_PowerUp* part = nullptr;
    if (kind == kPartKindFitted) {
        part = new (std::nothrow) CGameItem_PowerUp(0xFFFFFFFFu);
        if (!part) return;
        part->ReadWireRecord(b + 12);
    }
    delete e->parts[index];
    e->parts[index] = part;
}

}  // namespace

void CRoboClient::SayRoomLines()
{
    if (!pair) return;
    SayEnteredLines(pair->targets);
    SayKeptLines(pair->targets);
}

void CRoboClient::DispatchMessage(u16 id, const u8* b, u32 size)
{
    if (id == 14 || id > kSrvNoContest) return;
    if (size < BodySize(id) || (BodySize(id) > 0 && !b) || !pair || !pair->targets.room) return;
    const OnlineTargets& t = pair->targets;
    RoomState& room = *t.room;
    switch (id) {
    case kSrvLoginAccepted: {
        const u16 slot = GetU16(b + 24);
        if (slot >= PlayerEntryCount) return;
        room.ownSlot = slot;
        room.rule = b[26] <= 4 ? b[26] : 0;
        // A room entered: nothing its players upload is held yet, and what
        // the slots hold from before goes as each seat's first file comes
        // (or as the room's screen opens).
        room.roomPilots = 0;
        loginResult = kLoginAccepted;
        SendLoginAck(slot, b + 27, &pair->data);
        break;
    }
    case kSrvPlayerEntry: ApplyPlayerEntry(t, b); break;
    case kSrvColorSet:
        if (PlayerEntry* e = Entry(t, GetU16(b)); e && i8(b[2]) >= 0 && i8(b[2]) < 10) e->colorSet = i8(b[2]);
        break;
    case kSrvPlayerLevel:
        if (PlayerEntry* e = Entry(t, GetU16(b)); e && GetU32(b + 2) <= MaxRankLevel)
            (e->seatTaken ? e->seatedRow.rankLevel : e->rankLevel) = GetU32(b + 2);
        break;
    case kSrvPlayerLeft: ApplyPlayerLeft(t, b); break;
    case kSrvLoginRefused: {
        const u32 code = GetU32(b + 2);
        if (code <= 2) loginResult = kLoginRoomFull + code;
        break;
    }
    case kSrvRoomSettings: ApplyRoomSettings(t, b, size); break;
    case kSrvGameStart:
        gameStartFlag = 1;
        room.battleStartValue = GetU32(b);
        // Every battle starts from empty key queues: nothing of an earlier
        // one may stand for its frames or fill its queues.
        for (u32 i = 0; t.players && i < u32(PlayerEntryCount); ++i) {
            PlayerEntry& e = t.players[i];
            e.keyQueue.DeleteAll();
            e.keyQueue.Init();
            e.heldKeyStates.clear();
            e.awaitingNewRun = 0;
            e.confirmedRuns = 0;
        }
        if (t.players) ResetRepair(room, t.players, PlayerEntryCount);
        room.gameStarting = 1;
        break;
    case kSrvSceneLoaded:
        if (PlayerEntry* e = Entry(t, GetU16(b))) e->sceneLoaded = 1;
        break;
    case kSrvReturnToRoom:
        if (PlayerEntry* e = Entry(t, GetU16(b))) {
            // Read in the run it had confirmed, like a departure's frame.
            e->returnMarker = std::max(GetI32(b + 2), -1);
            e->returnRun = e->confirmedRuns;
            // Back from a battle no one is ready, as the server counts it,
            // until its own ready row comes.
            e->readyState = 0;
            // Why the server sends this game back, a byte only its own copy
            // carries (an older server's return has none).
            if (size > BodySize(id) && GetU16(b) == room.ownSlot && b[6] == kReturnAtLoneBound) room.loneBound = 1;
            // Back in the room: an entered line owed from before goes ahead
            // of whatever the room says from here on.
            if (GetU16(b) == room.ownSlot) SayEnteredLines(t);
        }
        break;
    case kSrvRepairRequest:
        // The server's word opens a repair (or names its host); a repair
        // already under way is never started again half-way.
        if (t.players)
            TakeRepairWord(room, t.players, PlayerEntryCount, GetU16(b), GetU32(b + 2), GetU32(b + 6),
                           u64(GetU32(b + 10)) | u64(GetU32(b + 14)) << 32, b[18]);
        break;
    case kSrvNoContest:
        // Kept for the battle: its result then counts for nobody.
        if (b[0] <= 2 && room.inBattle) room.noContest = 1;
        break;
    case kSrvRobotSnapshot:
        if (t.players)
            TakeRobotSnapshot(room, t.players, PlayerEntryCount, b, kSnapshotBlockSize,
                              GetU16(b + kSnapshotBlockSize));
        break;
    case kSrvHostStateBlock:
        if (t.players) TakeHostStateBlock(room, t.players, PlayerEntryCount, b, GetU16(b + 4 * kHostStateWords));
        break;
    case kSrvAllDataReceived: ApplyAllDataReceived(t, b); break;
    case kSrvKeyState: ApplyKeyState(t, b); break;
    case kSrvPingReport:
        if (PlayerEntry* e = Entry(t, GetU16(b))) {
            e->peerFps = b[2];
            e->peerPing = GetU16(b + 3);
        }
        break;
    case kSrvPingEcho:
        if (PlayerEntry* e = Entry(t, room.ownSlot)) e->ping = plat::TimeGetTime() - room.pingSendTime;
        break;
    case kSrvRoomStatus: ApplyRoomStatus(pair, b); break;
    case kSrvChatLine: ApplyChatLine(t, b, size); break;
    case kSrvFileData: ApplyFileData(t, b, size); break;
    case kSrvRadioCall:
        // Radio lines are the ten digit keys. The server relays a call to
        // every fighter, its caller too, whose game showed it at the key
        // press: shown again as the relay came, it would restart its voice
        // after the round trip, or open a second box once the first closed.
        if (GetU16(b) == room.ownSlot) break;
        if (PlayerEntry* e = Entry(t, GetU16(b)); e && GetU16(b + 2) < 10) {
            e->pendingRadio = GetU16(b + 2);
            std::memset(e->pendingRadioText, 0, sizeof e->pendingRadioText);
        }
        break;
    case kSrvEquippedPart: ApplyEquippedPart(t, b); break;
    default: break;
    }
}
