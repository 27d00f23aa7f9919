/*
 * Gives the battle short senders that choose the game or data connection of the online pair and
 * pass it to the longer overload of the same name. Without a pair the chosen client is null, and
 * that null is passed on.
 */
#include "battle/RoomMessages.h"

#include <cstring>

#include "app/net/ClientMessages.h"
#include "app/net/NetClientPair.h"
#include "app/net/RobotInput.h"
#include "app/player/RoomState.h"
#include "platform/core/Time.h"

namespace {

CClient* Game()
{
    NetClientPair* pair = GetOnlineClients();
    return pair ? &pair->game : nullptr;
}

CClient* Data()
{
    NetClientPair* pair = GetOnlineClients();
    return pair ? &pair->data : nullptr;
}

}  // namespace

void SendSceneLoaded() { SendSceneLoaded(Game()); }

void SendKeyState(const u8 input[10], u8 check, u32 frame, u8 repeat)
{
    RobotInput in;
    in.direction = input[0];
    // Byte 0 is the direction, so the buttons are bytes 1 to 9 of the ten.
    std::memcpy(in.buttons, input + 1, 9);
    SendKeyState(&in, check, frame, repeat, Data());
}

void SendPing()
{
    SendPing(Data());
    GetRoomState().pingSendTime = plat::TimeGetTime();
}

void SendPingReport(u8 status, u16 ownPing) { SendPingReport(status, ownPing, Data()); }

void SendRobotSnapshot(const u8* block, u32 size)
{
    // A short block is padded with zeros, a long one is cut, and a null one goes out as all zeros.
    u8 full[kSnapshotBlockSize] = {};
    if (block) std::memcpy(full, block, size < kSnapshotBlockSize ? size : kSnapshotBlockSize);
    SendRobotSnapshot(full, Game());
}

void SendHostStateBlock(const u32 words[63]) { SendHostStateBlock(words, Game()); }
void SendAllDataReceived(u8 verdict, u8 hostWord) { SendAllDataReceived(verdict, hostWord, Game()); }
void SendRepairReport(u32 run, u64 digest) { SendRepairReport(run, digest, Game()); }
void SendBattleDecided(u32 run, u32 frame) { SendBattleDecided(run, frame, Data()); }
void SendReturnToRoom()
{
    GetRoomState().returnAsked = 1;
    SendReturnToRoom(Data());
}

void SendChatMessage(u16 slot, u8 flag, const char* text, u32 length)
{
    // Clamped before narrowing to u8: cast first, a length of 256 would become 0.
    SendChatMessage(slot, flag, text, u8(length >= kChatTextBytes ? kChatTextBytes : length), Data());
}

void SendRadioVoice(u16 voice, u8 flag) { SendRadioVoice(voice, flag, Game()); }
void SendPlayerLevel(u16 ownSlot, u32 rankLevel) { SendPlayerLevel(ownSlot, rankLevel, Game()); }
