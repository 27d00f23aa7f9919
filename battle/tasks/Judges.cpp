// The judges of every battle mode: when the battle is over, its result
// picture, the survival ranking, online experience and the way out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/Application.h"
#include "app/core/TestSwitches.h"
#include "app/player/PilotRegistry.h"
#include "app/player/PlayerProfile.h"
#include "app/player/RoomState.h"
#include "app/scene/Camera.h"
#include "app/scene/ExpGet.h"
#include "app/scene/Fade.h"
#include "app/scene/RankingInput.h"
#include "app/scene/RankingList.h"
#include "app/scene/TitleScene.h"
#include "battle/GameScene.h"
#include "battle/Hooks.h"
#include "battle/RoomMessages.h"
#include "battle/hud/OverlayTasks.h"
#include "battle/pause/PauseMenu.h"
#include "battle/tasks/ModeTasks.h"
#include "battle/tasks/SystemTasks.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "platform/core/TextCodec.h"
#include "platform/input/InputScript.h"
#include "platform/input/Keyboard.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "robot/ship/Ship.h"

namespace {

constexpr i32 kTeamSlots = 10;
constexpr u32 kResultKeyMs = 10000;
constexpr u32 kRankingKeyMs = 1000;
// Online, the result table and the experience notice together wait this
// long for Enter before they go on by themselves: the room cannot start
// while a player sits on a result.
constexpr i32 kResultReturnFrames = 30 * 60;

// A result picture or the table drawn in layout space at the screen scale.
Mat4 ScreenScale()
{
    const CApplication& app = App();
    Mat4 m;
    plat::MatrixScaling(&m, app.video.screenScaleX, app.video.screenScaleY, 1.0f);
    return m;
}

bool CanDrawSprites()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    return gd->sprite != nullptr && gd->device != nullptr;
}

// A band across the whole screen, `height` high from `top` (layout
// pixels), in the shared dot's colour times `colour`, blended as set.
void DrawWideBand(f32 top, f32 height, u32 colour)
{
    const TextureHandle& dot = App().sharedTextures[0];
    if (!dot.texture) return;
    const f32 w = static_cast<f32>(std::max(1, dot.sourceRect.Width()));
    const f32 h = static_cast<f32>(std::max(1, dot.sourceRect.Height()));
    Mat4 m;
    plat::MatrixScaling(&m, 1024.0f / w * App().video.screenScaleX, height / h * App().video.screenScaleY, 1.0f);
    m.m[3][1] = top * App().video.screenScaleY;
    GetGraphicsDevice()->sprite->SetTransform(m);
    GetGraphicsDevice()->sprite->Draw(dot.texture, &dot.sourceRect, nullptr, nullptr, colour);
}

void LoadResultPicture(TextureHandle& texture, const std::string& file)
{
    texture.LoadScrambled((std::string(App().startupDir) + "/" + file).c_str(), plat::kGfxFromFile, plat::kGfxFromFile,
                          1, 0, plat::GfxFormat::Unknown, plat::GfxPool::Managed, plat::ImageFilterNone,
                          plat::ImageFilterNone, 0, nullptr, AssetKey);
}

// As the remaining-body rules count a robot: with no bodies left in one of
// the out states it is out of the battle for good.
bool OutForGood(const CRobot_Base& r, bool outWhenOut)
{
    const bool gone = r.state == kRobotStateNone || (outWhenOut && r.state == kRobotStateOut);
    return r.restBody == 0 && gone;
}

// Living teams of the first robot-table slots, as the remaining-body rules
// count them.
i32 CountLivingTeams(const CGameScene& scene, i32 slots, i32 teams, bool outWhenOut, i32* last)
{
    i32 count[kRobotTableSize] = {};
    for (i32 i = 0; i < slots && i < scene.robotTable.GetCount(); ++i) {
        const CRobot_Base* r = scene.robotTable[i];
        if (!r || OutForGood(*r, outWhenOut)) continue;
        if (r->team >= 0 && r->team < teams) ++count[r->team];
    }
    i32 living = 0;
    if (last) *last = -1;
    for (i32 t = 0; t < teams; ++t)
        if (count[t] > 0) {
            ++living;
            if (last) *last = t;
        }
    return living;
}

// A team present with cost left fights on in the cost rules.
bool CostLeft(const CGameScene& scene, i32 team)
{
    // A cost spent below zero is stored wrapped; it must still count as spent.
    return team >= 0 && team < static_cast<i32>(scene.teamsPresent.GetCount()) && scene.teamsPresent[team] &&
           static_cast<i32>(scene.teamCosts[team]) > 0;
}

i32 CountCostTeams(const CGameScene& scene, i32 teams, i32* last)
{
    i32 living = 0;
    if (last) *last = -1;
    for (i32 t = 0; t < teams; ++t)
        if (CostLeft(scene, t)) {
            ++living;
            if (last) *last = t;
        }
    return living;
}

}  // namespace

// ---- shared steps --------------------------------------------------------------------

void GMTCB_JudgeBase::ShowPicture(const char* file)
{
    picture = GMTCB_DrawPS_Picture::Create(&scene->tasks, 5000);
    if (picture) picture->SetPicture(0, file);
}

void GMTCB_JudgeBase::EndBattle()
{
    // A menu still open would lie over the result and take its keys.
    ClosePauseMenus(*scene);
    scene->battleEnd = 1;
}

void GMTCB_JudgeBase::DecideOffline(bool hasWon)
{
    EndBattle();
    won = hasWon ? 1 : 0;
    ShowPicture(hasWon ? kWonPicture : kLostPicture);
    scene->paused = 1;
}

namespace {
// The server sent this game back to the room unasked.
bool SentBack()
{
    const RoomState& room = GetRoomState();
    const u32 own = room.ownSlot;
    return own < u32(App().players.GetCount()) && App().players[i32(own)].ReturnedToRoom() && !room.returnAsked;
}
}  // namespace

void GMTCB_JudgeBase::DecideOnline(bool hasWon)
{
    EndBattle();
    won = hasWon ? 1 : 0;
    decidedOnline = 1;
    // Decided on what every game holds alike, the result is this game's
    // from here on; only what was known before counts against it. Sent back
    // at the lone bound, the battle is its own and stops here with it.
    voidWhenDecided = GetRoomState().noContest || (SentBack() && !stoppedAlone) ? 1 : 0;
    const CRobot_Base* own = OwnRobot();
    const char* result = undecided ? "stopped" : hasWon ? "won" : "lost";
    CGameScene::LogNetResult(result, own ? own->score : 0);
    plat::SetScriptMark("result", result);
    scene->paused = 1;
    // The battle stands still, but a repair open on the others is answered.
    scene->frameProc = &CGameScene::Proc_NetDecided;
    scene->TellDecided();
    if (App().textInputHandler == &CGameScene::ChatHook) App().textInputHandler = nullptr;
    if (!undecided) ShowPicture(hasWon ? kWonPicture : kLostPicture);
    table = GMTCB_DrawSP_ScoreResultDisp::Create(&scene->tasks, 10000);
    if (!table) return;
    table->Fill(*scene);
    table->countsForNobody = voidWhenDecided;
    table->stoppedAlone = table->banner = stoppedAlone;
    table->underPicture = picture ? 1 : 0;
}

void GMTCB_JudgeBase::DecideStopped(StopResult result)
{
    StopUnits();
    stoppedAlone = 1;
    undecided = result == StopResult::Undecided ? 1 : 0;
    DecideOnline(result == StopResult::Won);
    counter = 0;
}

i32 GMTCB_JudgeBase::ResultBonus() const { return undecided ? 0 : won ? 20000 : -10000; }

void GMTCB_JudgeBase::ShowTable()
{
    if (table) table->show = 1, table->banner = 0;
    StartReturnCountdown();
}

void GMTCB_JudgeBase::FadePicture()
{
    if (picture && picture->alpha >= 0) picture->alpha = std::min(picture->alpha + 2, 255);
}

void GMTCB_JudgeBase::RemovePicture()
{
    // The picture task removes itself at its next run.
    if (picture) picture->alpha = -1;
    picture = nullptr;
}

void GMTCB_JudgeBase::StopUnits()
{
    for (BB_Base* o = scene->unitList.GetHead()->next; o && o != scene->unitList.GetTail(); o = o->next)
        if (IsUnit(o)) static_cast<CRobot_Base*>(o)->inputEnabled = 0;
}

i32 GMTCB_JudgeBase::SwitchTo(BaseScene* (*getter)())
{
    SwitchScene(App(), getter ? getter : GetTitleSceneAsBase);
    return kTaskSceneReplaced;
}

i32 GMTCB_JudgeBase::GoTitle()
{
    if (auto* go = GMTCB_GoTitle::Create(&scene->tasks, 1)) go->Start(scene);
    return kTaskRemove;
}

void GMTCB_JudgeBase::ClearEscape() { App().input.keyTable[plat::vk::Escape] = 0; }

bool GMTCB_JudgeBase::EnterHeld() { return (App().input.keyTable[plat::vk::Return] & 0x80) != 0; }

bool GMTCB_JudgeBase::EnterPressed(u32 intervalMs) const
{
    return closing || App().IsKeyRepeat(plat::vk::Return, intervalMs) != 0;
}

void GMTCB_JudgeBase::SaveResultOnClose()
{
    if (!decidedOnline || resultSaved || OwnIsSpectator()) return;
    closing = 1;
    // The interception result waits a few frames between its steps; every
    // step is bounded, so this ends without the saving too.
    for (i32 step = 0; step < 1000 && !resultSaved; ++step) {
        if (InPhase(&GMTCB_JudgeBase::Proc_Disconnected) || !phaseProc) break;
        if ((this->*phaseProc)() != kTaskKeep) break;
    }
}

void SaveResultOnClose(CGameScene& scene)
{
    if (!scene.tasks.GetHead()) return;
    for (TCB* t = scene.tasks.GetHead()->next; t && t != scene.tasks.GetTail(); t = t->next)
        if (auto* judge = dynamic_cast<GMTCB_JudgeBase*>(t)) judge->SaveResultOnClose();
}

bool EndBattleAlone(CGameScene& scene)
{
    // The word came before its first frame (it was still loading): a
    // battle never played has no result. (One stopped short of two minutes
    // pays nothing in any rule.)
    const RoomState& room = GetRoomState();
    const bool begun = scene.battleFrame > 0 || scene.netRun > 0 || room.repairState != 0;
    if (!room.loneBound || !begun || !scene.tasks.GetHead()) return false;
    for (TCB* t = scene.tasks.GetHead()->next; t && t != scene.tasks.GetTail(); t = t->next)
        if (auto* judge = dynamic_cast<GMTCB_JudgeBase*>(t); judge && !judge->decidedOnline && judge->EndAtLoneBound())
            return true;
    return false;
}

bool GMTCB_JudgeBase::ConnectionHolds()
{
    if (NetClientsConnected()) return true;
    // The steps that save the result on the way out go on without it.
    if (closing) return false;
    // A decided result is saved whatever became of the connection since.
    SaveResultOnClose();
    StopReturnCountdown();
    SetPhase(&GMTCB_JudgeBase::Proc_Disconnected);
    ShowNotice("断开与服务器的连接...   ");
    scene->frameProc = &CGameScene::Proc_Normal;
    return false;
}

i32 GMTCB_JudgeBase::Proc_Disconnected()
{
    StopUnits();
    scene->paused = 1;
    if (!EnterHeld()) return kTaskKeep;
    return GoTitle();
}

void GMTCB_JudgeBase::ShowNotice(const char* text)
{
    if (!notice) notice = GMTCB_DrawSP_DispString2::Create(&scene->tasks, 10000);
    if (!notice) return;
    std::snprintf(notice->text, sizeof notice->text, "%s", text);
    notice->x = 0.0f;
    notice->y = 700.0f;
}

CRobot_Base* GMTCB_JudgeBase::PlayerRobot() const
{
    return scene->playerSlot < u32(scene->robotTable.GetCount()) ? scene->robotTable[scene->playerSlot] : nullptr;
}

CRobot_Base* GMTCB_JudgeBase::OwnRobot() const
{
    const u32 own = GetRoomState().ownSlot;
    return own < u32(scene->robotTable.GetCount()) ? scene->robotTable[own] : nullptr;
}

bool GMTCB_JudgeBase::OwnIsSpectator() const
{
    const CRobot_Base* own = OwnRobot();
    return !own || own->displayTeam == 100;
}

bool GMTCB_JudgeBase::BattleTooShort() const { return scene->ClockFramesRun() / 60u < 120u; }

void GMTCB_JudgeBase::StartExp(i32 experience, u32 mode)
{
    expGet = TCB_ExpGet::Create(&scene->tasks, 1);
    if (expGet) expGet->Start(experience, mode);
}

bool GMTCB_JudgeBase::ResultPending()
{
    // A minute covers every wait of the server's repair.
    constexpr i32 kPendingLimitFrames = 60 * 60;
    const RoomState& room = GetRoomState();
    if (table && scene->decidedStateOutvoted) table->countsForNobody = 1;
    if (room.repairState == 0 || SentBack() || scene->decidedStateOutvoted || !NetClientsConnected() ||
        pendingFrames >= kPendingLimitFrames)
        return false;
    ++pendingFrames;
    return true;
}

void GMTCB_JudgeBase::StartOnlineExp(i32 experience, bool tooShort)
{
    if (voidWhenDecided || scene->decidedStateOutvoted) {
        CGameScene::LogNetResultVoid();
        plat::SetScriptMark("result", "void");
        StartExp(0, 2);
    } else if (tooShort) {
        StartExp(0, 1);
    } else {
        StartExp(experience, 0);
    }
}

bool GMTCB_JudgeBase::ExpSaved()
{
    if (expGet && !expGet->confirmed) return false;
    if (expGet) expGet->Finish();
    expGet = nullptr;
    // A failed save keeps the old profile on disk and is said in a notice,
    // never a box, and kept for the next save or the exit; the way to the
    // room goes on.
    App().Profile().Save();
    resultSaved = 1;
    return true;
}

void GMTCB_JudgeBase::StartReturnCountdown()
{
    returnFramesLeft = kResultReturnFrames;
    if (!countdown) countdown = GMTCB_DrawSP_DispString2::Create(&scene->tasks, 10001);
    if (!countdown) return;
    countdown->x = 0.0f;
    countdown->y = 716.0f;
    countdown->font = 1;
    countdown->format = 1;  // centred
}

bool GMTCB_JudgeBase::ReturnCountdownOver()
{
    if (returnFramesLeft < 0) return false;
    if (returnFramesLeft > 0) --returnFramesLeft;
    if (countdown)
        std::snprintf(countdown->text, sizeof countdown->text, "%d秒后自动返回房间", (returnFramesLeft + 59) / 60);
    return returnFramesLeft == 0;
}

void GMTCB_JudgeBase::StopReturnCountdown()
{
    returnFramesLeft = -1;
    if (countdown) countdown->finished = 1;
    countdown = nullptr;
}

bool GMTCB_JudgeBase::ExpSavedOrTimeUp()
{
    // Time up: the notice ends as if Enter had stepped through it, and the
    // experience it already counted is saved the same way.
    const bool timeUp = ReturnCountdownOver();
    if ((timeUp || closing) && expGet) expGet->ConfirmAll();
    if (!ExpSaved()) return false;
    StopReturnCountdown();
    return true;
}

i32 GMTCB_JudgeBase::WaitForRoom(bool fadeFirst, bool checkConnection)
{
    if (fadeFirst && counter == 0)
        if (TCB_FadeOut* fade = TCB_FadeOut::Create(&scene->tasks, 10000)) fade->speed = 5;
    FadePicture();
    const u32 slot = scene->playerSlot;
    const bool echoed = slot < u32(App().players.GetCount()) && App().players[i32(slot)].ReturnedToRoom();
    if (echoed && (!fadeFirst || counter > 60)) return SwitchTo(GetBattleHooks().roomScene);
    if (counter > kJudgeReturnWaitFrames) {
        // The server never answered the return: the title, not a wait for ever.
        DisconnectNetClients();
        return SwitchTo(GetTitleSceneAsBase);
    }
    ++counter;
    if (checkConnection) ConnectionHolds();
    return kTaskKeep;
}

// ---- survival ------------------------------------------------------------------------

namespace {
// A scripted battle may end on its own at a given battle frame, by a hit
// worth all the HP of the one whose fall decides it.
bool TestFallNow(const CGameScene& scene)
{
    const i32 frame = GetTestSwitches().fallFrame;
    return frame >= 0 && scene.battleFrame == u32(frame);
}

// In a fleet battle that is the flagship of the chosen team (the enemy's by
// default): the battle is won or lost as after a real sinking.
void TestSink(CGameScene& scene)
{
    const i32 team = GetTestSwitches().fallTeam;
    if (!TestFallNow(scene)) return;
    CShip* flagship = team == 0 ? scene.team0Flagship : scene.team1Flagship;
    if (flagship && flagship->state == kRobotStateLive)
        flagship->TakeHit(flagship->hp, flagship->hp, 1 - flagship->team, nullptr, 0, 0);
}

// Between people, and in survival, it is the robot of the first slot, so the
// fall, the loss and the judge run as after a real kill.
void TestFall(CGameScene& scene)
{
    if (!TestFallNow(scene)) return;
    auto* robot = dynamic_cast<CRobot_Normal*>(scene.robotTable[0]);
    if (robot && robot->state == kRobotStateLive)
        robot->ApplyHitDamage(robot->hp, 1.0f, 1.0f, robot->team + 1, nullptr, CRobot_Normal::HitSource::Weapon);
}

// Online, from that frame of the current run on, every client fells the
// robots nobody plays any more: the computer's and those whose players left
// (which otherwise stay on as unpiloted targets). The players still in the
// battle are left to win without aiming. A fighter's robot is taken out of
// the battle (inBattle cleared) at the frame its key states ended, the same
// on every game, since every game waits for them; a watcher sends none, so
// each game takes its departure at whatever frame it hears of it. Its robot
// decides nothing and is never felled, or the games' states would part.
void TestFallUnplayed(CGameScene& scene)
{
    const TestSwitches& s = GetTestSwitches();
    const i32 frame = s.fallFrame;
    if (frame < 0 || scene.battleFrame < u32(frame)) return;
    CApplication& app = App();
    for (i32 i = 0; i < kRobotTableSize; ++i) {
        auto* robot = dynamic_cast<CRobot_Normal*>(scene.robotTable[i]);
        if (!robot || robot->state != kRobotStateLive || robot->displayTeam == i32(kSpectatorTeam)) continue;
        const bool left = robot->controlMode == kControlNetwork && i < app.players.GetCount() && !app.players[i].inBattle;
        // The fall slots' robots fall at their own pace (TestKillSlots).
        const bool paced = std::find(s.fallSlots.begin(), s.fallSlots.end(), i) != s.fallSlots.end();
        if ((robot->controlMode == kControlComputer || left) && !paced)
            robot->ApplyHitDamage(robot->hp, 1.0f, 1.0f, robot->team + 1, nullptr, CRobot_Normal::HitSource::Weapon);
    }
}
}  // namespace

i32 GMTCB_Judge_SurvivalMode::Proc_Watch()
{
    TestFall(*scene);
    const CRobot_Base* player = PlayerRobot();
    if (!player || player->state != kRobotStateDown || player->restBody != 0) return kTaskKeep;
    EndBattle();
    StopUnits();
    scene->paused = 1;
    if (scene->battleSettings.modeOption == 1) return GoTitle();
    // The ranking screens fill the window; the kill log would lie over them.
    scene->chatLogShown = 0;
    rankingInput =
        StartRankingInput(&scene->tasks, &App().rankingTables[3], player->typeIndex, player->score, player->kills);
    SetPhase(&GMTCB_Judge_SurvivalMode::Proc_RankingInput);
    counter = 0;
    // A score that did not place has no name to type: straight to the list.
    if (!rankingInput) return ShowRankingList();
    return kTaskKeep;
}

i32 GMTCB_Judge_SurvivalMode::Proc_RankingInput()
{
    ++counter;
    if (counter <= 60 || !EnterPressed(kRankingKeyMs)) return kTaskKeep;
    return ShowRankingList();
}

i32 GMTCB_Judge_SurvivalMode::ShowRankingList()
{
    if (rankingInput) rankingInput->done = 1;
    rankingInput = nullptr;
    rankingX = 1024.0f;
    rankingList = StartRankingList(&scene->tasks, &App().rankingTables[3], rankingX, "[Survival]");
    SetPhase(&GMTCB_Judge_SurvivalMode::Proc_RankingList);
    counter = 0;
    App().rankingTables[3].Save();
    return kTaskKeep;
}

i32 GMTCB_Judge_SurvivalMode::Proc_RankingList()
{
    rankingX = std::max(rankingX - 20.0f, 0.0f);
    if (rankingList) rankingList->x = rankingX;
    if (counter > 60 && EnterPressed(kRankingKeyMs)) return GoTitle();
    ++counter;
    return kTaskKeep;
}

// ---- team battle and blitz -----------------------------------------------------------

i32 GMTCB_Judge_TeamBattleMode::Proc_Watch()
{
    if (scene->paused) return kTaskKeep;
    if (scene->battleSettings.modeOption == 1) {
        if (scene->teamUnits[0] != 0 && scene->teamUnits[1] != 0) return kTaskKeep;
        return GoTitle();
    }
    const CRobot_Base* player = scene->robotTable[0];
    if (scene->teamUnits[0] != 0 && player && player->state != kRobotStateNone) {
        if (scene->teamUnits[1] != 0) return kTaskKeep;
        DecideOffline(true);
    } else {
        DecideOffline(false);
    }
    SetPhase(&GMTCB_Judge_TeamBattleMode::Proc_Result);
    return kTaskKeep;
}

i32 GMTCB_Judge_TeamBattleMode::Proc_Result()
{
    StopUnits();
    FadePicture();
    if (EnterHeld()) return SwitchTo(GetTitleSceneAsBase);
    return kTaskKeep;
}


i32 GMTCB_Judge_BlitzTacticsMode::Proc_Watch()
{
    if (scene->paused) return kTaskKeep;
    TestSink(*scene);
    // The player's flagship first: both sinking on one frame is a loss.
    if (scene->team0Flagship && scene->team0Flagship->state == kRobotStateDown) DecideOffline(false);
    else if (scene->team1Flagship && scene->team1Flagship->state == kRobotStateDown) DecideOffline(true);
    else return kTaskKeep;
    SetPhase(&GMTCB_Judge_TeamBattleMode::Proc_Result);
    return kTaskKeep;
}

// ---- local battle --------------------------------------------------------------------


i32 GMTCB_Judge_LocalBattle_RestBody::Proc_Watch()
{
    if (scene->paused) return kTaskKeep;
    TestFall(*scene);
    const u32 rule = scene->battleSettings.localRule;
    bool over = false;
    if (rule == 0) over = CountLivingTeams(*scene, 4, 4, false, nullptr) <= 1;
    else if (rule == 1) over = CountCostTeams(*scene, kTeamSlots, nullptr) < 2;
    if (!over) return kTaskKeep;
    EndBattle();
    won = 1;
    ShowPicture(kWonPicture);
    scene->paused = 1;
    counter = 0;
    SetPhase(&GMTCB_Judge_LocalBattle_RestBody::Proc_Result);
    return kTaskKeep;
}

i32 GMTCB_Judge_LocalBattle_RestBody::Proc_Result()
{
    StopUnits();
    FadePicture();
    if (EnterHeld() || counter >= 241) return SwitchTo(GetBattleHooks().vsRoomScene);
    ++counter;
    return kTaskKeep;
}

// ---- online: team survival and team cost ---------------------------------------------

namespace {
// Online, the players' robots the script names are killed, every 300
// frames from the fall frame on, each by the first robot still fighting for
// another team: a slot's robot again and again until it has no body left,
// then the next slot's. Every client kills at the same frames, so a script
// gets a battle decided by kills as fast as it needs one.
void TestKillSlots(CGameScene& scene)
{
    const TestSwitches& s = GetTestSwitches();
    if (s.fallFrame < 0 || scene.battleFrame < u32(s.fallFrame) || (scene.battleFrame - u32(s.fallFrame)) % 300 != 0)
        return;
    CRobot_Normal* victim = nullptr;
    for (const i32 slot : s.fallSlots) {
        auto* r = slot >= 0 && slot < kRobotTableSize ? dynamic_cast<CRobot_Normal*>(scene.robotTable[slot]) : nullptr;
        const bool out = !r || (r->restBody == 0 && r->state != kRobotStateLive && r->state != kRobotStateDestroyed &&
                                r->state != kRobotStateDown);
        if (out) continue;
        victim = r;
        break;
    }
    if (!victim || victim->state != kRobotStateLive) return;
    CRobot_Base* killer = nullptr;
    for (i32 i = 0; i < kRobotTableSize && !killer; ++i) {
        CRobot_Base* r = scene.robotTable[i];
        if (r && r != victim && r->team != victim->team && r->state == kRobotStateLive) killer = r;
    }
    victim->ApplyHitDamage(victim->hp, 1.0f, 1.0f, killer ? killer->team : victim->team + 1, killer,
                           CRobot_Normal::HitSource::Weapon);
}

}  // namespace

// The team rules after the watch: the last team standing decides, the
// picture shows until Enter or 240 frames, the table until Enter, then the
// experience, or the room for a spectator.
i32 GMTCB_JudgeBase::DecideLastTeam(i32 living, i32 last, Phase showResult)
{
    // The loading wait runs the judge on games that wait, before frame 0's
    // check byte: a test's falls act only on frames every game plays.
    if (scene->frameProc != &CGameScene::Proc_NetWaitStart) {
        TestFallUnplayed(*scene);
        TestKillSlots(*scene);
    }
    if (living > 1) {
        ConnectionHolds();
        return kTaskKeep;
    }
    counter = 0;
    const CRobot_Base* player = PlayerRobot();
    DecideOnline(living == 1 && player && player->displayTeam == last);
    phaseProc = showResult;
    return kTaskKeep;
}

i32 GMTCB_JudgeBase::ShowResultUntilEnter(Phase resultTable)
{
    ClearEscape();
    FadePicture();
    if (!EnterPressed(kResultKeyMs) && counter < 240) {
        ++counter;
        ConnectionHolds();
        return kTaskKeep;
    }
    phaseProc = resultTable;
    ShowTable();
    return kTaskKeep;
}

i32 GMTCB_JudgeBase::ResultTableUntilEnter(Phase expSave, Phase returnToRoom)
{
    ClearEscape();
    // The table stays, its countdown standing, while a repair is open.
    if (ResultPending() || (!ReturnCountdownOver() && !EnterPressed(kResultKeyMs))) {
        ConnectionHolds();
        return kTaskKeep;
    }
    if (table) table->show = 0;
    RemovePicture();
    counter = 0;
    if (OwnIsSpectator()) {
        StopReturnCountdown();
        SendReturnToRoom();
        phaseProc = returnToRoom;
        ConnectionHolds();
        return kTaskKeep;
    }
    StartOnlineExp(BattleExperience(ResultBonus(), OwnRobot()->score), BattleTooShort());
    phaseProc = expSave;
    return kTaskKeep;
}

i32 GMTCB_Judge_NetTeamSurvival::Proc_Watch()
{
    i32 last = -1;
    const i32 living = CountLivingTeams(*scene, kTeamSlots, kTeamSlots, true, &last);
    return DecideLastTeam(living, last, static_cast<Phase>(&GMTCB_Judge_NetTeamSurvival::Proc_ShowResult));
}

// The rules decided by falls, stopped at the lone bound: the last squad
// standing has won and a fighter fallen for good has lost, as the rule
// would have it; one still standing beside another squad has neither won
// nor lost, and is paid its score alone.
static GMTCB_JudgeBase::StopResult StoppedByFalls(bool lastStanding, bool ownOut)
{
    if (lastStanding) return GMTCB_JudgeBase::StopResult::Won;
    return ownOut ? GMTCB_JudgeBase::StopResult::Lost : GMTCB_JudgeBase::StopResult::Undecided;
}

bool GMTCB_Judge_NetTeamSurvival::EndAtLoneBound()
{
    i32 last = -1;
    const i32 living = CountLivingTeams(*scene, kTeamSlots, kTeamSlots, true, &last);
    const CRobot_Base* player = PlayerRobot();
    DecideStopped(StoppedByFalls(living == 1 && player && player->displayTeam == last,
                                 !player || OutForGood(*player, true)));
    SetPhase(&GMTCB_Judge_NetTeamSurvival::Proc_ShowResult);
    return true;
}

i32 GMTCB_Judge_NetTeamSurvival::Proc_ShowResult()
{
    return ShowResultUntilEnter(static_cast<Phase>(&GMTCB_Judge_NetTeamSurvival::Proc_ResultTable));
}

i32 GMTCB_Judge_NetTeamSurvival::Proc_ResultTable()
{
    return ResultTableUntilEnter(static_cast<Phase>(&GMTCB_Judge_NetTeamSurvival::Proc_ExpSave),
                                 static_cast<Phase>(&GMTCB_Judge_NetTeamSurvival::Proc_ReturnToRoom));
}

i32 GMTCB_Judge_NetTeamSurvival::Proc_ExpSave()
{
    ClearEscape();
    if (!ExpSavedOrTimeUp()) return kTaskKeep;
    SendPlayerLevel(static_cast<u16>(GetRoomState().ownSlot), App().Profile().rankLevel);
    SendReturnToRoom();
    SetPhase(&GMTCB_Judge_NetTeamSurvival::Proc_ReturnToRoom);
    counter = 0;
    return kTaskKeep;
}

i32 GMTCB_Judge_NetTeamSurvival::Proc_ReturnToRoom()
{
    ClearEscape();
    return WaitForRoom(true, true);
}

i32 GMTCB_Judge_NetTeamCost::Proc_Watch()
{
    i32 last = -1;
    const i32 living = CountCostTeams(*scene, kTeamSlots, &last);
    return DecideLastTeam(living, last, static_cast<Phase>(&GMTCB_Judge_NetTeamCost::Proc_ShowResult));
}

bool GMTCB_Judge_NetTeamCost::EndAtLoneBound()
{
    i32 last = -1;
    const i32 living = CountCostTeams(*scene, kTeamSlots, &last);
    const CRobot_Base* player = PlayerRobot();
    DecideStopped(StoppedByFalls(living == 1 && player && player->displayTeam == last,
                                 !player || !CostLeft(*scene, player->displayTeam)));
    SetPhase(&GMTCB_Judge_NetTeamCost::Proc_ShowResult);
    return true;
}

i32 GMTCB_Judge_NetTeamCost::Proc_ShowResult()
{
    return ShowResultUntilEnter(static_cast<Phase>(&GMTCB_Judge_NetTeamCost::Proc_ResultTable));
}

i32 GMTCB_Judge_NetTeamCost::Proc_ResultTable()
{
    return ResultTableUntilEnter(static_cast<Phase>(&GMTCB_Judge_NetTeamCost::Proc_ExpSave),
                                 static_cast<Phase>(&GMTCB_Judge_NetTeamSurvival::Proc_ReturnToRoom));
}

i32 GMTCB_Judge_NetTeamCost::Proc_ExpSave()
{
    ClearEscape();
    if (!ExpSavedOrTimeUp()) return kTaskKeep;
    SendReturnToRoom();
    SetPhase(&GMTCB_Judge_NetTeamSurvival::Proc_ReturnToRoom);
    counter = 0;
    return kTaskKeep;
}

// ---- online: time survival -----------------------------------------------------------

void GMTCB_Judge_NetTimeSurvival::SumTeamScores()
{
    for (i32 t = 0; t < 20; ++t) {
        u32 sum = 0;
        if (scene->teamsPresent[t])
            for (i32 i = 0; i < 20; ++i) {
                const CRobot_Base* r = scene->robotTable[i];
                if (r && r->displayTeam == t) sum += static_cast<u32>(r->score);
            }
        scene->teamScores[t] = sum;
    }
}

i32 GMTCB_Judge_NetTimeSurvival::Proc_Watch()
{
    SumTeamScores();
    if (scene->battleTime != 0) {
        ConnectionHolds();
        return kTaskKeep;
    }
    StopUnits();
    DecideOnline(BestScoreIsPlayers());
    counter = 0;
    SetPhase(&GMTCB_Judge_NetTimeSurvival::Proc_ShowResult);
    return kTaskKeep;
}

bool GMTCB_Judge_NetTimeSurvival::BestScoreIsPlayers() const
{
    i32 best = 0;
    for (i32 t = 0; t < 20; ++t)
        if (scene->teamsPresent[t]) best = std::max(best, static_cast<i32>(scene->teamScores[t]));
    const CRobot_Base* player = PlayerRobot();
    const i32 team = player ? player->displayTeam : -1;
    return team >= 0 && team < 20 && static_cast<i32>(scene->teamScores[team]) == best;
}

// Stopped, the battle is read as if its clock ran out there, on the scores
// it holds. A clock stopped before two minutes had run pays nothing, as a
// short battle of the other rules.
bool GMTCB_Judge_NetTimeSurvival::EndAtLoneBound()
{
    stoppedShort = BattleTooShort() ? 1 : 0;
    SumTeamScores();
    DecideStopped(BestScoreIsPlayers() ? StopResult::Won : StopResult::Lost);
    SetPhase(&GMTCB_Judge_NetTimeSurvival::Proc_ShowResult);
    return true;
}

i32 GMTCB_Judge_NetTimeSurvival::Proc_ShowResult()
{
    FadePicture();
    if (!EnterPressed(kResultKeyMs) && counter < 240) {
        ++counter;
        return kTaskKeep;
    }
    SetPhase(&GMTCB_Judge_NetTimeSurvival::Proc_ResultTable);
    ShowTable();
    return kTaskKeep;
}

i32 GMTCB_Judge_NetTimeSurvival::Proc_ResultTable()
{
    if (ResultPending() || (!ReturnCountdownOver() && !EnterPressed(kResultKeyMs))) return kTaskKeep;
    if (table) table->show = 0;
    RemovePicture();
    counter = 0;
    if (OwnIsSpectator()) {
        StopReturnCountdown();
        SendReturnToRoom();
        SetPhase(&GMTCB_Judge_NetTimeSurvival::Proc_ReturnToRoom);
        return kTaskKeep;
    }
    StartOnlineExp(BattleExperience(ResultBonus(), OwnRobot()->score), stoppedShort != 0);
    SetPhase(&GMTCB_Judge_NetTimeSurvival::Proc_ExpSave);
    return kTaskKeep;
}

i32 GMTCB_Judge_NetTimeSurvival::Proc_ExpSave()
{
    if (!ExpSavedOrTimeUp()) return kTaskKeep;
    SendReturnToRoom();
    SetPhase(&GMTCB_Judge_NetTimeSurvival::Proc_ReturnToRoom);
    counter = 0;
    return kTaskKeep;
}

i32 GMTCB_Judge_NetTimeSurvival::Proc_ReturnToRoom() { return WaitForRoom(false, true); }

i32 GMTCB_Proc_TimeDec::Proc()
{
    if (scene && !scene->paused && scene->battleTime > 0) --scene->battleTime;
    return kTaskKeep;
}

void GMTCB_DrawPS_AllTeamScore::DrawSP()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!scene || !CanDrawSprites() || !gd->fonts[0]) return;
    gd->sprite->SetTransform(ScreenScale());
    const CRobot_Base* player =
        scene->playerSlot < u32(scene->robotTable.GetCount()) ? scene->robotTable[scene->playerSlot] : nullptr;
    const i32 own = player ? player->displayTeam : -1;
    i32 x = 330, y = 0;
    for (i32 t = 0; t < 20; ++t) {
        if (!scene->teamsPresent[t]) continue;
        char text[64];
        std::snprintf(text, sizeof text, "Team%dスコア : %d", t, static_cast<i32>(scene->teamScores[t]));
        const plat::GfxRect shadow{x + 1, y + 4, x + 1 + 400, y + 4 + 40};
        const plat::GfxRect at{x, y + 3, x + 400, y + 3 + 40};
        GetTextureCache()->DrawTextDefault(gd->fonts[0], text, -1, &shadow, 0, 0xFF000000u);
        GetTextureCache()->DrawTextDefault(gd->fonts[0], text, -1, &at, 0, t == own ? 0xFFFFFF00u : 0xFFFFFFFFu);
        y += 12;
        if (y == 120) {
            y = 0;
            x += 230;
        }
    }
}

// ---- online: interception ------------------------------------------------------------

void GMTCB_Judge_NetGeigekisen::SpawnWave()
{
    static const f32 kPoints[4][3] = {{1500, 20, 1600}, {1500, 20, 1400}, {1600, 20, 1500}, {1400, 20, 1500}};
    cMTRand& random = GetBattleRandom();
    const i32 level = static_cast<i32>(scene->battleFrame / 3600) + 1;
    i32 size = 1;
    size += random.GetRand() % 100 == 0 ? 1 : 0;
    size += random.GetRand() % 100 == 0 ? 1 : 0;
    const u32 types = App().robotFolders.count;
    for (i32 n = 0; n < size; ++n) {
        i32 enemies = 0;
        for (BB_Base* o = scene->unitList.GetHead()->next; o && o != scene->unitList.GetTail(); o = o->next)
            if (o->GetKind() == kKindRobot && static_cast<CRobot_Base*>(o)->displayTeam == 1) ++enemies;
        if (enemies >= 10 || types == 0) return;
        const f32* p = kPoints[random.GetRand() % 400 / 100];
        if (static_cast<i32>(random.GetRand() % 10) > level) {
            const i32 type = static_cast<i32>(random.GetRand() % types);
            CRobot_Normal* r = scene->SpawnRobot(type, p[0], p[1], p[2], 0.3f, 1, kControlComputer, 0, 0.0f, nullptr);
            if (!r) continue;
            r->aiLevel = 1;
            r->inputEnabled = 1;
        } else {
            AiPilotRecord pilot{};
            GetRandomAiPilot(&pilot);
            const i32 type = static_cast<i32>(random.GetRand() % types);
            const f32 scale = static_cast<f32>(pilot.level) / 10.0f * 0.7f + 0.3f;
            CRobot_Normal* r = scene->SpawnRobot(type, p[0], p[1], p[2], scale, 1, kControlComputer, 0, 0.0f, nullptr);
            if (!r) continue;
            r->aiLevel = static_cast<i32>(pilot.level);
            plat::Utf8CopyTruncated(r->displayName, sizeof r->displayName, pilot.name);
            r->inputEnabled = 1;
        }
    }
}

namespace {
// A scripted interception, from the fall frame on and every 300 frames: the
// oldest robot of the waves falls to the first defender still fighting, as
// by its hit, so the defender scores as by a kill, on every client alike.
void TestFellWave(CGameScene& scene)
{
    const i32 frame = GetTestSwitches().fallFrame;
    if (frame < 0 || scene.battleFrame < u32(frame) || (scene.battleFrame - u32(frame)) % 300 != 0) return;
    CRobot_Base* defender = nullptr;
    for (i32 i = 0; i < kTeamSlots && !defender; ++i) {
        CRobot_Base* r = scene.robotTable[i];
        if (r && r->displayTeam == 0 && r->state == kRobotStateLive) defender = r;
    }
    for (BB_Base* o = scene.unitList.GetHead()->next; defender && o && o != scene.unitList.GetTail(); o = o->next) {
        auto* r = o->GetKind() == kKindRobot ? static_cast<CRobot_Normal*>(o) : nullptr;
        if (!r || r->displayTeam != 1 || r->state != kRobotStateLive) continue;
        r->ApplyHitDamage(r->hp, 1.0f, 1.0f, defender->team, defender, CRobot_Normal::HitSource::Weapon);
        return;
    }
}
}  // namespace

i32 GMTCB_Judge_NetGeigekisen::Proc_Watch()
{
    // Only while the battle plays its frames: the loading wait and a repair
    // run the judge a number of times, or none, that differs from game to
    // game, and a wave's draws there would come before one game's check
    // byte and after another's.
    const bool playing =
        scene->frameProc != &CGameScene::Proc_NetWaitStart && scene->frameProc != &CGameScene::Proc_NetResync;
    // Once per wave frame, even while the frame count stands still.
    if (playing && scene->battleFrame % 600 == 0 && lastWaveFrame != scene->battleFrame) {
        lastWaveFrame = scene->battleFrame;
        SpawnWave();
    }
    if (playing && lastTestFellFrame != scene->battleFrame) {
        lastTestFellFrame = scene->battleFrame;
        TestFellWave(*scene);
    }
    if (scene->teamUnits[0] > 0) {
        ConnectionHolds();
        return kTaskKeep;
    }
    DecideOnline(true);
    counter = 0;
    SetPhase(&GMTCB_Judge_NetGeigekisen::Proc_ShowResult);
    return kTaskKeep;
}

// The waves never end: stopped, the defender is paid its score as when it
// falls, a battle neither won nor lost.
bool GMTCB_Judge_NetGeigekisen::EndAtLoneBound()
{
    DecideStopped(StopResult::Undecided);
    SetPhase(&GMTCB_Judge_NetGeigekisen::Proc_ShowResult);
    return true;
}

i32 GMTCB_Judge_NetGeigekisen::Proc_ShowResult()
{
    FadePicture();
    if (counter > 30 && (EnterPressed(kResultKeyMs) || counter >= 240)) {
        SetPhase(&GMTCB_Judge_NetGeigekisen::Proc_ResultTable);
        ShowTable();
        counter = 0;
        return kTaskKeep;
    }
    ConnectionHolds();
    ++counter;
    return kTaskKeep;
}

i32 GMTCB_Judge_NetGeigekisen::Proc_ResultTable()
{
    if (ResultPending()) {
        ConnectionHolds();
        return kTaskKeep;
    }
    const bool timeUp = ReturnCountdownOver();
    if (counter > 30 && (timeUp || EnterPressed(kResultKeyMs))) {
        if (table) table->show = 0;
        RemovePicture();
        counter = 0;
        if (OwnIsSpectator()) {
            StopReturnCountdown();
            SendReturnToRoom();
            SetPhase(&GMTCB_Judge_NetGeigekisen::Proc_ReturnToRoom);
            return kTaskKeep;
        }
        StartOnlineExp(BattleExperience(0, OwnRobot()->score), BattleTooShort());
        SetPhase(&GMTCB_Judge_NetGeigekisen::Proc_ExpSave);
        return kTaskKeep;
    }
    ++counter;
    ConnectionHolds();
    return kTaskKeep;
}

i32 GMTCB_Judge_NetGeigekisen::Proc_ExpSave()
{
    ClearEscape();
    if (!ExpSavedOrTimeUp()) return kTaskKeep;
    SendReturnToRoom();
    SetPhase(&GMTCB_Judge_NetGeigekisen::Proc_ReturnToRoom);
    counter = 0;
    return kTaskKeep;
}

i32 GMTCB_Judge_NetGeigekisen::Proc_ReturnToRoom() { return WaitForRoom(true, false); }

// ---- the online result table ---------------------------------------------------------

GMTCB_DrawSP_ScoreResultDisp::~GMTCB_DrawSP_ScoreResultDisp()
{
    background.Release();
    for (TextureHandle& face : faces) face.Release();
}

void GMTCB_DrawSP_ScoreResultDisp::Fill(CGameScene& scene)
{
    ownSlot = scene.playerSlot;
    for (ScoreResultRow& row : rows) row = ScoreResultRow{};
    for (i32 i = 0; i < kTeamSlots && i < scene.robotTable.GetCount(); ++i) {
        const CRobot_Base* r = scene.robotTable[i];
        if (!r || r->displayTeam == 100) continue;
        ScoreResultRow& row = rows[i];
        row.valid = 1;
        row.slot = static_cast<u16>(i);
        plat::Utf8CopyTruncated(row.name, sizeof row.name, r->displayName);
        row.face = r->GetKind() == kKindRobot ? r->typeIndex : -1;
        row.kills = r->kills;
        row.score = r->score;
        row.colour = CApplication::GetColor(r->displayTeam);
    }
    // Best score first; equal scores stay in slot order, and empty rows keep
    // their places.
    ScoreResultRow sorted[kTeamSlots];
    i32 n = 0;
    for (i32 i = 0; i < kTeamSlots; ++i)
        if (rows[i].valid) sorted[n++] = rows[i];
    std::stable_sort(sorted, sorted + n,
                     [](const ScoreResultRow& a, const ScoreResultRow& b) { return a.score > b.score; });
    for (i32 i = 0, k = 0; i < kTeamSlots; ++i)
        if (rows[i].valid) rows[i] = sorted[k++];

    LoadResultPicture(background, "Quillon/NetResult.png");
    const FolderList& folders = App().robotFolders;
    for (i32 i = 0; i < kTeamSlots; ++i) {
        const i32 face = rows[i].face;
        if (!rows[i].valid || face < 0 || face >= 100 || static_cast<u32>(face) >= folders.count) continue;
        if (!faces[face].texture) LoadResultPicture(faces[face], std::string(folders.names[face]) + "/face2.png");
    }
}

void GMTCB_DrawSP_ScoreResultDisp::DrawSP()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!CanDrawSprites()) return;
    const f32 lineTop = StoppedLineTop();
    if (!show) {
        if (lineTop >= 0.0f) DrawStoppedLine(lineTop);
        return;
    }
    const Mat4 scale = ScreenScale();
    auto at = [&](f32 x, f32 y) {
        Mat4 m = scale;
        m.m[3][0] = x * App().video.screenScaleX;
        m.m[3][1] = y * App().video.screenScaleY;
        return m;
    };
    // The background stands under the table, in the band between the last
    // row's place and the notice line, centred and shrunk (never grown) to
    // fit: laid over the rows it made their names unreadable, and no text
    // covers its middle there.
    const f32 backW = static_cast<f32>(background.sourceRect.Width());
    const f32 backH = static_cast<f32>(background.sourceRect.Height());
    if (background.texture && backW > 0.0f && backH > 0.0f) {
        constexpr f32 kBandTop = 524.0f, kBandBottom = 696.0f;
        const f32 fit = std::min({1.0f, (kBandBottom - kBandTop) / backH, 1024.0f / backW});
        Mat4 m;
        plat::MatrixScaling(&m, fit * App().video.screenScaleX, fit * App().video.screenScaleY, 1.0f);
        m.m[3][0] = (512.0f - backW * fit / 2.0f) * App().video.screenScaleX;
        m.m[3][1] = (kBandTop + (kBandBottom - kBandTop - backH * fit) / 2.0f) * App().video.screenScaleY;
        gd->sprite->SetTransform(m);
        gd->sprite->Draw(background.texture, &background.sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
    }
    plat::Font* font = gd->fonts[5];
    for (i32 i = 0; i < kTeamSlots; ++i) {
        const ScoreResultRow& row = rows[i];
        if (!row.valid) continue;
        const f32 y = static_cast<f32>(120 + 40 * i);
        if (row.slot == ownSlot) {
            SetAddBlend();
            DrawWideBand(y, 36.0f, 0xC8646464u);
            SetAlphaBlend();
        }
        if (row.face >= 0 && row.face < 100 && faces[row.face].texture) {
            gd->sprite->SetTransform(at(0.0f, y));
            gd->sprite->Draw(faces[row.face].texture, &faces[row.face].sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
        }
        if (!font) continue;
        char text[300];
        gd->sprite->SetTransform(scale);
        std::snprintf(text, sizeof text, "%02d:%s", row.slot, row.name);
        const plat::GfxRect name{50, static_cast<i32>(y), 500, static_cast<i32>(y) + 40};
        GetTextureCache()->DrawTextDefault(font, text, -1, &name, 0, row.colour);
        std::snprintf(text, sizeof text, "摧毁数-%d", row.kills);
        const plat::GfxRect kills{500, static_cast<i32>(y), 700, static_cast<i32>(y) + 40};
        GetTextureCache()->DrawTextDefault(font, text, -1, &kills, 0, row.colour);
        std::snprintf(text, sizeof text, "Score=%d", row.score);
        const plat::GfxRect score{700, static_cast<i32>(y), 1024, static_cast<i32>(y) + 40};
        GetTextureCache()->DrawTextDefault(font, text, -1, &score, 0, row.colour);
    }
    // Above the rows (the first at 120): the rectangle places the line, so
    // it is drawn from the layout's origin.
    if (countsForNobody) {
        const plat::GfxRect line{0, 72, 1024, 112};
        DrawTextAt(5, 0.0f, 0.0f, NoContestText, -1, &line, plat::TextCenter, 0xFFFF6464u);
    }
    if (lineTop >= 0.0f) DrawStoppedLine(lineTop);
}

f32 GMTCB_DrawSP_ScoreResultDisp::StoppedLineTop() const
{
    // Before the table, the reason the battle ended stands where the result
    // picture does, or under it; with the table, above its rows (the first
    // at 120) and the line that says the result counts for nobody.
    if (!show) return banner ? (underPicture ? 560.0f : 366.0f) : -1.0f;
    return stoppedAlone ? (countsForNobody ? 32.0f : 72.0f) : -1.0f;
}

void GMTCB_DrawSP_ScoreResultDisp::DrawStoppedLine(f32 y)
{
    // On a dark band, with a shadow: the battle behind may be as bright as
    // the letters.
    DrawWideBand(y - kStoppedLineAbove, 44.0f, 0xA0000000u);
    const plat::GfxRect line{0, i32(y), 1024, i32(y) + 40};
    DrawTextAt(5, 2.0f, 2.0f, kStoppedAloneText, -1, &line, plat::TextCenter, 0xFF000000u);
    DrawTextAt(5, 0.0f, 0.0f, kStoppedAloneText, -1, &line, plat::TextCenter, 0xFFFFFFFFu);
}
