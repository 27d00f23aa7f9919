#pragma once
// The per-mode tasks the set-up creates: the judge of each mode, which
// decides when the battle is over, shows the result, records it and leaves,
// and the online rules' clock, score and result-table tasks.
#include "battle/tasks/GMTCB.h"
#include "engine/graphics/TextureManager.h"

class BaseScene;
class CGameScene;
class CRobot_Base;
class GMTCB_DrawPS_Picture;
class GMTCB_DrawSP_DispString2;
class GMTCB_DrawSP_ScoreResultDisp;
class TCB_ExpGet;
class TCB_RankingInput;
class TCB_RankingList;

inline constexpr const char* kWonPicture = "Quillon/Complete.png";
inline constexpr const char* kLostPicture = "Quillon/failed.png";
// What a lone fighter's screens say when the server stopped its battle:
// the others all left, opponents or squad-mates alike (in interception
// every player defends).
inline constexpr const char* kStoppedAloneText = "其他玩家已全部离开，战斗中止";
// Frames a judge waits for the server's echo of its return to the room.
inline constexpr i32 kJudgeReturnWaitFrames = 60 + 20 * 60;

// What every judge holds, and the steps they share.
class GMTCB_JudgeBase : public GMTCB {
public:
    CGameScene* scene = nullptr;
    GMTCB_DrawPS_Picture* picture = nullptr;
    GMTCB_DrawSP_ScoreResultDisp* table = nullptr;
    TCB_ExpGet* expGet = nullptr;
    GMTCB_DrawSP_DispString2* notice = nullptr;
    TCB_RankingInput* rankingInput = nullptr;
    TCB_RankingList* rankingList = nullptr;
    f32 rankingX = 0.0f;
    i32 counter = 0;
    u8 won = 0;
    // Online: frames the result screens still wait for Enter (-1: none
    // counting), and the line that shows the seconds.
    i32 returnFramesLeft = -1;
    GMTCB_DrawSP_DispString2* countdown = nullptr;
    u8 decidedOnline = 0;
    // Online: the battle already counted for nobody, or the server had sent
    // this game back, when it was decided here.
    u8 voidWhenDecided = 0;
    u8 resultSaved = 0;
    u8 closing = 0;
    // Online: the server ended this lone fighter's battle at its bound.
    u8 stoppedAlone = 0;
    // Online: stopped there before its rule decided it: neither won nor
    // lost, it pays the score alone and shows no result picture.
    u8 undecided = 0;

    // How a battle stopped at the lone bound reads.
    enum class StopResult : u8 { Won, Lost, Undecided };

    i32 Proc_Disconnected();
    // The server ended the battle of this fighter left alone: it ends here
    // with the result the rule gives the state it holds, shown and saved.
    // False for a rule that has none (the offline judges).
    virtual bool EndAtLoneBound() { return false; }
    // The window closes on a decided online result: the result steps on as
    // Enter steps it, until the experience Enter would have brought is
    // saved. Nothing for a spectator, a lost connection or a result saved.
    void SaveResultOnClose();

protected:
    // The battle is decided: any pause menu closes and the result follows.
    void EndBattle();
    void ShowPicture(const char* file);
    void DecideOffline(bool hasWon);
    void DecideOnline(bool hasWon);
    // The battle stopped at the lone bound, read as `result`.
    void DecideStopped(StopResult result);
    // The experience a decided online result adds to the score: a win's
    // bonus, a loss's charge, nothing for a battle stopped undecided.
    i32 ResultBonus() const;
    // The result table comes up, with its countdown back to the room.
    void ShowTable();
    void FadePicture();
    void RemovePicture();
    void StopUnits();
    i32 SwitchTo(BaseScene* (*getter)());
    i32 GoTitle();
    static void ClearEscape();
    static bool EnterHeld();
    // Enter, or the window closing on the result (which takes every step).
    bool EnterPressed(u32 intervalMs) const;
    // Online: false (and the judge now shows the lost connection) when
    // either connection is gone; a decided result is saved first.
    bool ConnectionHolds();
    CRobot_Base* PlayerRobot() const;
    CRobot_Base* OwnRobot() const;
    bool OwnIsSpectator() const;
    // Under two minutes of the battle have run (CGameScene::ClockFramesRun).
    bool BattleTooShort() const;
    void StartExp(i32 experience, u32 mode);
    // Online, a decided result waits while a repair is open on the others:
    // its largest group may hold another state than this game's. The wait
    // is bounded; a lost connection or this game sent back ends it.
    bool ResultPending();
    // The online experience notice: nothing is counted when the battle
    // counted for nobody or this game was sent back before its decision,
    // or a repair's group outvoted the state it decided on. Nothing a
    // member does after the decision takes the result away otherwise.
    void StartOnlineExp(i32 experience, bool tooShort);
    i32 pendingFrames = 0;
    // The experience notice confirmed: finished and the profile saved (a
    // failed save is shown). False while the player has not confirmed.
    bool ExpSaved();
    // The online result screens' own way back to the room: the countdown
    // starts with the table and runs through the experience notice.
    void StartReturnCountdown();
    // One frame of the countdown; true once the time is up.
    bool ReturnCountdownOver();
    void StopReturnCountdown();
    // ExpSaved, the notice confirmed by the countdown when its time is up.
    bool ExpSavedOrTimeUp();
    void ShowNotice(const char* text);
    // The team rules' steps from the decision to the experience.
    i32 DecideLastTeam(i32 living, i32 last, Phase showResult);
    i32 ShowResultUntilEnter(Phase resultTable);
    i32 ResultTableUntilEnter(Phase expSave, Phase returnToRoom);
    // Waits for the server's echo of the return, then the room; gives up
    // for the title when it never comes.
    i32 WaitForRoom(bool fadeFirst, bool checkConnection);
};

template <class D>
class JudgeTask : public GMTCB_JudgeBase {
public:
    static D* Create(CList<TCB>* list, u32 priority) { return CreateBattleTask<D>(list, priority); }
};

// The scene's judges save a decided online result as the window closes.
void SaveResultOnClose(CGameScene& scene);
// The server sent this game back at the bound of a fighter left alone: true
// when its judge ended the battle with its result; false when there is
// none to end (no such word, a battle not begun, or no online judge).
bool EndBattleAlone(CGameScene& scene);

class GMTCB_Judge_SurvivalMode : public JudgeTask<GMTCB_Judge_SurvivalMode> {
public:
    GMTCB_Judge_SurvivalMode() { SetPhase(&GMTCB_Judge_SurvivalMode::Proc_Watch); }
    i32 Proc_Watch();
    i32 Proc_RankingInput();
    i32 Proc_RankingList();
    i32 ShowRankingList();
};

class GMTCB_Judge_TeamBattleMode : public JudgeTask<GMTCB_Judge_TeamBattleMode> {
public:
    GMTCB_Judge_TeamBattleMode() { SetPhase(&GMTCB_Judge_TeamBattleMode::Proc_Watch); }
    i32 Proc_Watch();
    // Shared with the blitz judge.
    i32 Proc_Result();
};

class GMTCB_Judge_BlitzTacticsMode : public JudgeTask<GMTCB_Judge_BlitzTacticsMode> {
public:
    GMTCB_Judge_BlitzTacticsMode() { SetPhase(&GMTCB_Judge_BlitzTacticsMode::Proc_Watch); }
    i32 Proc_Watch();
};

class GMTCB_Judge_LocalBattle_RestBody : public JudgeTask<GMTCB_Judge_LocalBattle_RestBody> {
public:
    GMTCB_Judge_LocalBattle_RestBody() { SetPhase(&GMTCB_Judge_LocalBattle_RestBody::Proc_Watch); }
    i32 Proc_Watch();
    i32 Proc_Result();
};

class GMTCB_Judge_NetTeamSurvival : public JudgeTask<GMTCB_Judge_NetTeamSurvival> {
public:
    GMTCB_Judge_NetTeamSurvival() { SetPhase(&GMTCB_Judge_NetTeamSurvival::Proc_Watch); }
    i32 Proc_Watch();
    i32 Proc_ShowResult();
    i32 Proc_ResultTable();
    i32 Proc_ExpSave();
    // Shared with the team-cost judge.
    i32 Proc_ReturnToRoom();
    bool EndAtLoneBound() override;
};

class GMTCB_Judge_NetTimeSurvival : public JudgeTask<GMTCB_Judge_NetTimeSurvival> {
public:
    GMTCB_Judge_NetTimeSurvival() { SetPhase(&GMTCB_Judge_NetTimeSurvival::Proc_Watch); }
    i32 Proc_Watch();
    i32 Proc_ShowResult();
    i32 Proc_ResultTable();
    i32 Proc_ExpSave();
    i32 Proc_ReturnToRoom();
    bool EndAtLoneBound() override;
    // Each present team's score, the sum of its units'.
    void SumTeamScores();
    // Every team with the best score wins when the clock runs out.
    bool BestScoreIsPlayers() const;
    // Stopped before two minutes of its clock had run: no experience.
    u8 stoppedShort = 0;
};

class GMTCB_Judge_NetGeigekisen : public JudgeTask<GMTCB_Judge_NetGeigekisen> {
public:
    GMTCB_Judge_NetGeigekisen() { SetPhase(&GMTCB_Judge_NetGeigekisen::Proc_Watch); }
    i32 Proc_Watch();
    i32 Proc_ShowResult();
    i32 Proc_ResultTable();
    i32 Proc_ExpSave();
    i32 Proc_ReturnToRoom();
    bool EndAtLoneBound() override;
    // Every 600 battle frames a wave of computer robots joins team 1.
    void SpawnWave();
    u32 lastWaveFrame = 0xFFFFFFFFu;
    u32 lastTestFellFrame = 0xFFFFFFFFu;
};

class GMTCB_Judge_NetTeamCost : public JudgeTask<GMTCB_Judge_NetTeamCost> {
public:
    GMTCB_Judge_NetTeamCost() { SetPhase(&GMTCB_Judge_NetTeamCost::Proc_Watch); }
    i32 Proc_Watch();
    i32 Proc_ShowResult();
    i32 Proc_ResultTable();
    i32 Proc_ExpSave();
    bool EndAtLoneBound() override;
};

// Counts the time-survival clock down while the battle runs.
class GMTCB_Proc_TimeDec : public BattleTask<GMTCB_Proc_TimeDec> {
public:
    i32 Proc() override;
    CGameScene* scene = nullptr;
};

// Every present team's score, in columns of ten.
class GMTCB_DrawPS_AllTeamScore : public BattleTask<GMTCB_DrawPS_AllTeamScore> {
public:
    void DrawSP() override;
    CGameScene* scene = nullptr;
};

// One row of the online result table.
struct ScoreResultRow {
    u16 slot = 0;
    i32 face = -1;
    char name[256] = {};
    i32 kills = 0;
    i32 score = 0;
    u32 valid = 0;
    u32 colour = 0;
};

// The online result table: every participant's kills and score, best first.
class GMTCB_DrawSP_ScoreResultDisp : public BattleTask<GMTCB_DrawSP_ScoreResultDisp> {
public:
    ~GMTCB_DrawSP_ScoreResultDisp() override;
    void DrawSP() override;
    // Fills the rows from the robot table (spectators and empty slots give
    // empty rows), sorts them by score with equal scores in slot order, and
    // loads the background and the faces shown.
    void Fill(CGameScene& scene);
    // The line that says the server stopped the lone battle, its text's
    // top at y, on a dark band; band and shadow take the rows from
    // kStoppedLineAbove over y to kStoppedLineBelow under it.
    static void DrawStoppedLine(f32 y);
    static constexpr f32 kStoppedLineAbove = 4.0f, kStoppedLineBelow = 42.0f;
    // Where that line stands this frame (layout units), or a negative value
    // when it does not show: no text drawn after it may cover its band.
    f32 StoppedLineTop() const;

    i32 show = 0;
    // The result counts for nobody here: the table says so above its rows.
    u8 countsForNobody = 0;
    // The server stopped this lone battle: the table says so above its
    // rows and, before it shows, in the result picture's place (or under
    // the picture when there is one).
    u8 stoppedAlone = 0;
    u8 banner = 0;
    u8 underPicture = 0;
    ScoreResultRow rows[11];  // the eleventh is the spare of the exchanges
    TextureHandle background;
    TextureHandle faces[100];
    u32 ownSlot = 0;
};
