/*
 * Builds the in-battle pause menus and runs them. OpenPauseMenu creates the task for the game
 * mode, and a layout function hands its table of items to Build, which creates the fade, bar and
 * text tasks in the scene's list. From then on Proc calls the current state: MenuState reads the
 * keys, and Choose turns a pick into a resume, a photo state or a change of scene. Resume detaches
 * the child tasks and gives back the chat handler, whether the player closes the menu or the end
 * of the battle does. The child pointers may be null, so each use tests them.
 */
#include "battle/pause/PauseMenu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/Hooks.h"
#include "app/core/Application.h"
#include "app/player/RoomState.h"
#include "app/scene/BaseScene.h"
#include "app/scene/TitleScene.h"
#include "battle/GameScene.h"
#include "battle/Hooks.h"
#include "battle/RoomMessages.h"
#include "battle/hud/OverlayTasks.h"
#include "platform/gfx/Window.h"
#include "platform/input/Keyboard.h"
#include "platform/input/Mouse.h"
#include "platform/math/DetMath.h"
#include "robot/Robot.h"

namespace {

constexpr u32 kOnce = 999999;

// One row of a layout table. The blank counts say how many spaces Padded puts after the label and
// after the help text.
struct Item {
    const char* label;
    i32 labelBlanks;
    const char* help;
    i32 helpBlanks;
    PauseAction action;
};

constexpr const char* kPhotoHelp = "暂停作战并进入摄影模式, 截图将保存在SceenShot文件夹";

// The blank count must not be negative: cast to size_t, -1 would ask for an enormous string and
// the constructor would throw.
std::string Padded(const char* text, i32 blanks) { return std::string(text) + std::string(static_cast<size_t>(blanks), ' '); }

// Copies into a text line's fixed field; what does not fit is cut on a
// whole character.
void SetText(GMTCB_DrawSP_DispString2* line, const std::string& text)
{
    if (!line) return;
    // The whole field is cleared so that the new text replaces the old one; MenuState rewrites the
    // same help line on each run.
    std::memset(line->text, 0, sizeof line->text);
    AppendWholeCharacters(line->text, sizeof line->text, text.c_str());
}

i32 ClampAlpha(i32 a) { return a < 0 ? 0 : (a > 255 ? 255 : a); }

// These three helpers fall back to the title when the hook is not set. They are plain functions so
// that their address can be stored in leaveTo or passed to SwitchScene.
BaseScene* CharaSelectOrTitle()
{
    if (auto f = GetBattleHooks().charaSelectScene) return f();
    return GetTitleSceneAsBase();
}
BaseScene* VsRoomOrTitle()
{
    if (auto f = GetBattleHooks().vsRoomScene) return f();
    return GetTitleSceneAsBase();
}
BaseScene* RoomOrTitle()
{
    if (auto f = GetBattleHooks().roomScene) return f();
    return GetTitleSceneAsBase();
}

// Every layout: fade, bar, description line, then the items.
void Build(PauseMenuTask* menu, CGameScene* scene, const Item* items, i32 count, i32 helpBlanks, bool wholeWindow,
           u32 helpFormat, i32 wrappedItem)
{
    // The scene must not be null, and count must not exceed kPauseItemsMax, the size of the item,
    // help and action arrays filled below.
    CList<TCB>* list = &scene->tasks;
    menu->scene = scene;
    menu->fadeLevel = 0;
    menu->fade = GMTCB_DrawPS_Black::Create(list, 100000);
    if (menu->fade) {
        // The fade starts at alpha 0; the first run of MenuState raises it to 128.
        menu->fade->alpha = menu->fadeLevel;
        menu->fade->wholeWindow = wholeWindow;
    }
    menu->bar = GMTCB_DrawPS_Beta::Create(list, 100005);
    if (menu->bar) {
        menu->bar->alpha = 128;
        menu->bar->red = 255;
        menu->bar->x = 0;
        menu->bar->y = 200;
        menu->bar->width = 1024.0f;
        menu->bar->height = 48.0f;
        menu->bar->wholeWindow = wholeWindow;
    }
    auto line = [&](f32 y, i32 font, u32 format) {
        GMTCB_DrawSP_DispString2* t = GMTCB_DrawSP_DispString2::Create(list, 100010);
        // A line that could not be created comes back as null and is stored as such; SetText, Hide
        // and Resume skip it.
        if (!t) return t;
        t->x = 0.0f;
        t->y = y;
        t->rect = plat::GfxRect{0, 0, 1024, 768};
        t->font = font;
        t->format = format;
        t->wholeWindow = wholeWindow;
        return t;
    };
    menu->helpLine = line(708.0f, 1, helpFormat);
    SetText(menu->helpLine, std::string(static_cast<size_t>(helpBlanks), ' '));
    menu->count = count;
    for (i32 i = 0; i < count; ++i) {
        // Rows stand 100 apart from y 200, so item 3 is at 500. MenuState places the bar with the
        // same numbers, and the two must change together. A wrappedItem of -1 matches no row,
        // which leaves all of them with format 1.
        menu->items[i] = line(200.0f + 100.0f * static_cast<f32>(i), 2, i == wrappedItem ? 0x11u : 1u);
        SetText(menu->items[i], Padded(items[i].label, items[i].labelBlanks));
        // The padded text is kept in the task because the items table is a local of the layout
        // function, while MenuState needs the help as long as the menu lives.
        menu->help[i] = Padded(items[i].help, items[i].helpBlanks);
        menu->actions[i] = items[i].action;
    }
    // Enter picks an item here; it must not also open the chat line.
    CApplication& app = *GetApplication();
    // The handler is taken only if it is the battle's own chat hook. chatHookTaken records that,
    // so Resume does not install a hook this menu never removed.
    if (scene && scene->battleSettings.chat && app.textInputHandler == &CGameScene::ChatHook) {
        app.textInputHandler = nullptr;
        menu->chatHookTaken = 1;
    }
    menu->cursor = 0;
}

}  // namespace

PauseMenuTask::PauseMenuTask() { state = &PauseMenuTask::MenuState; }

PauseMenuTask::~PauseMenuTask() { ShowCursorAgain(); }

void PauseMenuTask::ShowCursorAgain()
{
    // The flag pairs one show with one hide, so the destructor can call this again after a photo
    // state or CloseForBattleEnd has already done so.
    if (!cursorHidden) return;
    cursorHidden = 0;
    plat::ShowSystemCursor(true);
}

// Hides or shows the menu without ending its child tasks, so a photo mode can come back to the
// same menu with the cursor where it was.
void PauseMenuTask::Hide(bool hidden)
{
    if (fade) fade->alpha = hidden ? 0 : 128;
    if (bar) bar->alpha = hidden ? 0 : 128;
    for (GMTCB_DrawSP_DispString2* t : items)
        if (t) t->visible = hidden ? 0 : 1;
    if (helpLine) helpLine->visible = hidden ? 0 : 1;
    // The free camera is switched off in both directions. Choose therefore sets its camera mode
    // after calling Hide(true); the other way round the mode would be lost.
    if (scene) scene->freeCameraMode = 0;
    // Only bit 0 of the mask is changed, so other reasons for hiding the HUD keep their bits.
    if (online && scene) {
        if (hidden)
            scene->hudHideBits |= 1u;
        else
            scene->hudHideBits &= ~1u;
    }
}

i32 PauseMenuTask::MenuState()
{
    CApplication& app = *GetApplication();
    if (fade) fade->alpha = ClampAlpha(128);
    // The cursor wraps at both ends: with 4 items, Up from 0 gives 3 and Down from 3 gives 0. The
    // count test keeps an empty menu from moving to -1.
    if (count > 0) {
        if (app.IsKeyRepeat(plat::vk::Up, kOnce)) cursor = cursor == 0 ? count - 1 : cursor - 1;
        if (app.IsKeyRepeat(plat::vk::Down, kOnce)) cursor = cursor == count - 1 ? 0 : cursor + 1;
    }
    if (cursor >= 0 && cursor < count) SetText(helpLine, help[cursor]);
    // The phase is in degrees and 0.017453 turns it into radians; at 4 degrees a run one pulse
    // takes 90 runs.
    phase += 4;
    if (bar) {
        // The sine is brought to the range 0 to 0.5, so alpha swings between 64 and 191: phase 0
        // gives 0.25 * 255 + 64, cut to 127, and phase 90 gives 191.
        const f32 s = (plat::DetSin(static_cast<f32>(phase) * 0.017453f) + 1.0f) / 4.0f;
        bar->alpha = static_cast<i32>(s * 255.0f + 64.0f) & 0xFF;
        bar->y = 200 + 100 * cursor;
    }
    // Escape is tested first, so it wins when both keys report in the same run.
    if (app.IsKeyRepeat(plat::vk::Escape, kOnce)) return Resume();
    if (app.IsKeyRepeat(plat::vk::Return, kOnce) && cursor >= 0 && cursor < count) return Choose(actions[cursor]);
    return kTaskKeep;
}

// Detaches the child tasks and removes the menu. The text lines are marked finished, while fade
// and bar get alpha -1; the pointers are then cleared so that no later call reaches a task that
// may be gone.
i32 PauseMenuTask::Resume()
{
    if (fade) fade->alpha = -1;
    for (GMTCB_DrawSP_DispString2*& t : items)
        if (t) t->finished = 1, t = nullptr;
    if (helpLine) helpLine->finished = 1, helpLine = nullptr;
    if (bar) bar->alpha = -1;
    fade = nullptr;
    bar = nullptr;
    // The online menu never stopped the battle: there the flag is the
    // lockstep's wait or a judge's decision, and clearing it would run a
    // frame without every input or set a decided battle going again.
    if (scene && !online) scene->paused = 0;
    // A battle decided while the menu was open has taken its chat line away
    // for good; Enter on the result belongs to the result.
    const bool running = scene && scene->battleEnd == 0;
    if (chatHookTaken && running && scene->battleSettings.chat)
        GetApplication()->textInputHandler = &CGameScene::ChatHook;
    chatHookTaken = 0;
    return kTaskRemove;
}

// Waits with the menu hidden. Going back only sets the state, so MenuState first reads the keys on
// the next run and the Enter that ends the photo is not also taken as a pick in this one.
i32 PauseMenuTask::PhotoState()
{
    CApplication& app = *GetApplication();
    const bool back = app.IsKeyRepeat(plat::vk::Return, kOnce) || app.IsKeyRepeat(plat::vk::Escape, kOnce);
    if (!back) return kTaskKeep;
    Hide(false);
    state = &PauseMenuTask::MenuState;
    return kTaskKeep;
}

i32 PauseMenuTask::MousePhotoState()
{
    CApplication& app = *GetApplication();
    const bool back = app.IsKeyRepeat(plat::vk::Return, kOnce) || app.IsKeyRepeat(plat::vk::Escape, kOnce);
    if (!back) return kTaskKeep;
    // Unlike PhotoState, this mode hid the system cursor, so it has to be given back before the
    // menu returns.
    ShowCursorAgain();
    Hide(false);
    state = &PauseMenuTask::MenuState;
    return kTaskKeep;
}

i32 PauseMenuTask::ClosedState() { return kTaskRemove; }

void PauseMenuTask::CloseForBattleEnd()
{
    // A second call finds the closed state and does nothing.
    if (state == &PauseMenuTask::ClosedState) return;
    ShowCursorAgain();
    // Hide has to come before Resume: it ends the free camera and brings the HUD back, and Resume
    // then drops the child pointers.
    Hide(false);
    Resume();
    // The result of Resume reaches no task runner here, so ClosedState returns the removal on the
    // next Proc. Replacing the state also drops a leave that was chosen but not yet carried out.
    state = &PauseMenuTask::ClosedState;
}

void ClosePauseMenus(CGameScene& scene)
{
    // The walk stays between the two sentinels. Closing a menu does not unlink it, so its next
    // pointer is still good for the following step.
    for (TCB* t = scene.tasks.GetHead()->next; t && t != scene.tasks.GetTail(); t = t->next)
        if (auto* menu = dynamic_cast<PauseMenuTask*>(t)) menu->CloseForBattleEnd();
}

// Carries out a leave that Choose only prepared, one run later. Without a target it goes to the
// title.
i32 PauseMenuTask::LeaveState()
{
    SwitchScene(leaveTo ? leaveTo : GetTitleSceneAsBase);
    return kTaskSceneReplaced;
}

bool LeavingCostsExperience(const CGameScene& scene, LeaveBy how)
{
    // A decided battle has its result; leaving it then is no desertion, nor
    // is leaving one that counts for nobody or stood still for another.
    if (scene.battleSettings.gameMode != GameMode::Online || scene.battleEnd == 1 || GetRoomState().noContest ||
        scene.heldForOthers)
        return false;
    // Closing the window charges in every rule but interception; the
    // menu's leave in every rule.
    if (how == LeaveBy::ClosingWindow && GetRoomState().rule == 2) return false;
    // The modulo keeps the slot inside the table. Before the table is created there is no own
    // robot, and leaving costs nothing.
    const CRobot_Base* own = scene.robotTable.IsCreated()
                                 ? scene.robotTable[static_cast<i32>(scene.playerSlot % kRobotTableSize)]
                                 : nullptr;
    // A watcher deserts nobody.
    if (!own || own->displayTeam == static_cast<i32>(kSpectatorTeam)) return false;
    // Whole seconds at 60 frames each: 7199 frames give 119 and cost nothing, 7200 give 120 and
    // are charged.
    return scene.ClockFramesRun() / 60u >= 120u;
}

// Makes the test itself, so callers need not ask first. It has to run while the scene and the room
// state still describe the battle being left.
void ChargeForLeaving(const CGameScene& scene, LeaveBy how)
{
    if (!LeavingCostsExperience(scene, how)) return;
    PlayerProfile& profile = GetApplication()->Profile();
    profile.AddExp(-10000);
    profile.Save();
}

// Carries out a picked item. The value returned becomes the result of Proc, so it decides whether
// the task is kept, removed or left along with a replaced scene.
i32 PauseMenuTask::Choose(PauseAction action)
{
    CApplication& app = *GetApplication();
    switch (action) {
    case PauseAction::Resume: return Resume();
    case PauseAction::Photo:
        Hide(true);
        if (scene) scene->freeCameraMode = 1;
        state = &PauseMenuTask::PhotoState;
        return kTaskKeep;
    case PauseAction::MousePhoto:
        Hide(true);
        if (scene) scene->freeCameraMode = 2;
        // The guard keeps the number of hides equal to the one show that ShowCursorAgain will
        // make.
        if (!cursorHidden) {
            plat::ShowSystemCursor(false);
            cursorHidden = 1;
        }
        plat::MoveCursorToClient(app.mainWindow, app.video.screenWidth / 2, app.video.screenHeight / 2);
        state = &PauseMenuTask::MousePhotoState;
        return kTaskKeep;
    case PauseAction::LeaveToCharaSelect:
        leaveTo = CharaSelectOrTitle;
        state = &PauseMenuTask::LeaveState;
        return kTaskKeep;
    case PauseAction::LeaveToVsRoom:
        leaveTo = VsRoomOrTitle;
        state = &PauseMenuTask::LeaveState;
        return kTaskKeep;
    case PauseAction::TitleDisconnect:
        DisconnectNetClients();
        SwitchScene(GetTitleSceneAsBase);
        return kTaskSceneReplaced;
    case PauseAction::TitleEndStory:
        if (app.currentStory) {
            CStoryBase* story = app.currentStory;
            // The application's pointer is cleared before the story is deleted, so nothing can
            // reach a half-deleted story through it.
            app.currentStory = nullptr;
            DeleteStory(story);
        }
        SwitchScene(GetTitleSceneAsBase);
        return kTaskSceneReplaced;
    // Returning to the room keeps the network clients connected, unlike the two title entries that
    // disconnect them.
    case PauseAction::LeaveToRoom:
        SendReturnToRoom();
        if (scene) ChargeForLeaving(*scene, LeaveBy::Menu);
        if (scene) {
            const u32 own = scene->playerSlot;
            // The slot is checked against the player list, which may be shorter, before the
            // player's battle mark is cleared.
            if (own < static_cast<u32>(app.players.GetCount())) app.players[static_cast<i32>(own)].inBattle = 0;
        }
        SwitchScene(RoomOrTitle);
        return kTaskSceneReplaced;
    case PauseAction::TitleFromOnline:
        if (scene) ChargeForLeaving(*scene, LeaveBy::Menu);
        DisconnectNetClients();
        SwitchScene(GetTitleSceneAsBase);
        return kTaskSceneReplaced;
    }
    return kTaskKeep;
}

void BuildPauseMenu_Battle(PauseMenuTask* menu, CGameScene* scene)
{
    const Item items[] = {
        {"继续作战", 0, "退出菜单继续作战", 2, PauseAction::Resume},
        {"-摄影模式-", 0, kPhotoHelp, 34, PauseAction::Photo},
        {"作战准备", 8, "结束作战并返回准备界面", 16, PauseAction::LeaveToCharaSelect},
        {"返回标题", 2, "结束作战并返回标题界面", 10, PauseAction::TitleDisconnect},
    };
    // The count must match the table above. The 30 blanks are only the first content of the help
    // line, until MenuState writes the selected item's help.
    Build(menu, scene, items, 4, 30, false, 1u, -1);
}

void BuildPauseMenu_Arcade(PauseMenuTask* menu, CGameScene* scene)
{
    const Item items[] = {
        {"继续作战", 0, "退出菜单继续作战", 2, PauseAction::Resume},
        {"-摄影模式-", 0, kPhotoHelp, 34, PauseAction::Photo},
        {"返回标题", 2, "结束作战并返回标题界面", 10, PauseAction::TitleEndStory},
    };
    // Arcade is the one layout whose title entry also deletes the running story.
    Build(menu, scene, items, 3, 30, true, 1u, -1);
}

void BuildPauseMenu_Local(PauseMenuTask* menu, CGameScene* scene)
{
    const Item items[] = {
        {"继续作战", 0, "退出菜单继续作战", 2, PauseAction::Resume},
        {"-摄影模式-", 0, kPhotoHelp, 34, PauseAction::Photo},
        {"-作战设定-", 0, "结束作战并回到作战设定", 10, PauseAction::LeaveToVsRoom},
        {"返回标题", 2, "结束作战并返回标题界面", 10, PauseAction::TitleDisconnect},
    };
    Build(menu, scene, items, 4, 28, true, 1u, -1);
}

void BuildPauseMenu_Online(PauseMenuTask* menu, CGameScene* scene)
{
    const Item items[] = {
        {"继续作战", 0, "退出菜单继续作战", 2, PauseAction::Resume},
        {"-摄影模式-", 0, kPhotoHelp, 34, PauseAction::Photo},
        {"鼠标摄影模式", 8, "", 169, PauseAction::MousePhoto},
        {"-待机房间-", 0, "", 69, PauseAction::LeaveToRoom},
        {"返回标题", 2, "", 69, PauseAction::TitleFromOnline},
    };
    // Makes Hide switch the HUD bit and makes Resume leave the scene's pause flag alone.
    menu->online = 1;
    // The last argument counts from zero, so 1 gives the photo mode row the other text format.
    Build(menu, scene, items, 5, 30, false, 0x11u, 1);
}

// Returns true only when a menu task was created. It does not set the pause flag itself, although
// Resume clears it in the offline modes.
bool CGameScene::OpenPauseMenu()
{
    // Once decided, the result screens own the keys (online the battle's
    // pause flag does not stop the menu opening).
    if (battleEnd == 1) return false;
    CList<TCB>* list = &tasks;
    PauseMenuTask* menu = nullptr;
    switch (battleSettings.gameMode) {
    case GameMode::Arcade:
        menu = GMTCB_Proc_Pause_NormalMode::Create(list, 1);
        if (menu) BuildPauseMenu_Arcade(menu, this);
        break;
    case GameMode::Survival:
    case GameMode::Team:
    case GameMode::Fleet:
        menu = GMTCB_Proc_Pause_SurvivalMode::Create(list, 1);
        if (menu) BuildPauseMenu_Battle(menu, this);
        break;
    case GameMode::Practice:
        menu = GMTCB_Proc_Pause_PracticeMode::Create(list, 1);
        if (menu) BuildPauseMenu_Battle(menu, this);
        break;
    case GameMode::LocalBattle:
        menu = GMTCB_Proc_Pause_LocalBattleMode::Create(list, 1);
        if (menu) BuildPauseMenu_Local(menu, this);
        break;
    case GameMode::Online:
        menu = GMTCB_Proc_Pause_OnlineMode::Create(list, 1);
        if (menu) BuildPauseMenu_Online(menu, this);
        break;
    // A mode without a menu leaves the pointer null, and the caller gets false.
    default: break;
    }
    return menu != nullptr;
}
