/*
 * Holds one seat's state: construction and Reset set the empty values, TakeRow overwrites the
 * identity and room fields from a server row, and FindKeyRecord looks up received keys by frame.
 * The entry owns the objects in parts, so Reset and the destructor both delete them. TakeRow
 * leaves keyQueue and the leave and return fields alone.
 */
#include "app/player/PlayerEntry.h"

#include <cstring>

#include "app/player/GameItem.h"

PlayerEntry::PlayerEntry() { Reset(); }

PlayerEntry::~PlayerEntry()
{
    for (CGameItem_PowerUp*& part : parts) {
        delete part;
        part = nullptr;
    }
}

void PlayerEntry::Reset()
{
    idNumber = 0;
    std::memset(name, 0, sizeof name);
    slotState = 0;
    robot = 0;
    team = 0;
    computerLevel = 0;
    pilot = 0;
    colorSet = 0;
    readyState = 0;
    pendingRadio = -1;
    std::memset(pendingRadioText, 0, sizeof pendingRadioText);
    std::memset(chatText, 0, sizeof chatText);
    chatTimer = 0;
    leaveFrame = -100;
    departed = 0;
    leaveRun = 0;
    confirmedRuns = 0;
    returnMarker = -100;
    returnRun = 0;
    rankLevel = 0;
    joined = 0;
    enteredUnsaid = 0;
    seatTaken = 0;
    seatedRow = PlayerRow{};
    inBattle = 0;
    sceneLoaded = 0;
    snapshotState = 0;
    awaitingNewRun = 0;
    peerFps = 0;
    peerPing = 0;
    ping = 0;
    receivedFrames = 0;
    frameMarker = -1;
    waitCounter = 0;
    syncTarget = -1;
    arcadeScore = 0;
    keyQueue.Init();
    // The member initialisers null parts before the constructor calls Reset, so that first pass
    // deletes only null pointers.
    for (CGameItem_PowerUp*& part : parts) {
        delete part;
        part = nullptr;
    }
    snapshot.clear();
    resyncRecord.clear();
    heldKeyStates.clear();
}

KEYRECVLIST* PlayerEntry::FindKeyRecord(u32 frame)
{
    if (!keyQueue.GetHead()) return nullptr;
    // Head and tail hold no record of their own, so the walk runs strictly between them.
    for (KEYRECVLIST* k = keyQueue.GetHead()->next; k && k != keyQueue.GetTail(); k = k->next)
        if (k->frame == frame && k->applied == 0) return k;
    return nullptr;
}

void PlayerEntry::TakeRow(const PlayerRow& row)
{
    std::memcpy(name, row.name, sizeof name);
    // Must come before joined is set below: the first row with slotState 1 raises the flag, a
    // repeat does not, and a computer player's row (2) touches neither.
    if (joined == 0 && row.slotState == 1) enteredUnsaid = 1;
    if (row.slotState == 1) joined = 1;
    inBattle = row.inBattle;
    robot = row.robot;
    team = row.team;
    slotState = row.slotState;
    readyState = row.readyState;
    rankLevel = row.rankLevel;
    idNumber = row.idNumber;
}
