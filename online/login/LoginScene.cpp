/*
 * Runs the online login screen, from typing an address and ID to entering a room. One task steps
 * through its states by swapping a member pointer: input, the profile deletion prompt, the room
 * scan, the room choice and a wait. During the wait, short-lived tasks connect, await the server's
 * answer and show a failure, each creating the next, and they report back through the scene's
 * loginOutcome. The player's choices are kept in the shared client pair, which the drawing tasks
 * and the connecting code both read.
 */
#include "online/login/LoginScene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/Application.h"
#include "app/core/MainLoop.h"
#include "app/player/PilotRegistry.h"
#include "app/player/PlayerProfile.h"
#include "app/scene/SharedPictures.h"
#include "app/scene/TitleScene.h"
#include "engine/graphics/FontMeasurer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "online/OnlineDraw.h"
#include "app/net/ClientMessages.h"
#include "app/net/NetClientPair.h"
#include "online/room/RoomScene.h"
#include "platform/core/Ini.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TextCodec.h"
#include "platform/core/Time.h"
#include "platform/gfx/Font.h"
#include "platform/input/InputScript.h"
#include "platform/input/Keyboard.h"
#include "platform/net/Socket.h"

namespace {

constexpr u32 OncePerPress = 10000;
constexpr u32 RepeatMs = 1000;
// Rooms are asked one after another, so this wait adds up over the rooms that are down; entering a
// chosen room waits once and may take longer.
constexpr u32 kScanConnectMs = 500;
constexpr u32 kRoomConnectMs = 2000;
// The server has this long to answer a login; then the player may go back.
constexpr u32 kLoginAnswerMs = 10000;
// A room that took its scan's connection has as long to say how it stands:
// a busy server answers late, and a room shown unreachable cannot be
// entered; one that never answers still ends the scan.
constexpr u32 kScanAnswerMs = kLoginAnswerMs;

// Code refers to these rectangles by index, so their order must hold: 0 and 1 are the address and
// ID fields, 2, 5, 8 and 11 the server, profile, robot and pilot panels, the two entries after
// each panel its stepping strips, and 14 the login button.
const plat::GfxRect kRegions[15] = {
    {258, 127, 967, 157}, {259, 179, 968, 209}, {73, 240, 584, 394},  {73, 224, 585, 240},  {73, 394, 585, 410},
    {650, 240, 970, 394}, {650, 224, 970, 240}, {650, 394, 970, 410}, {260, 441, 580, 681}, {260, 425, 580, 441},
    {260, 682, 580, 698}, {761, 441, 961, 591}, {761, 425, 961, 441}, {761, 591, 961, 607}, {778, 659, 967, 734},
};

const char* const kRuleNames[5] = {"生存战", "时间战", "破袭战", "常规战", "团队战"};

CLoginScene& LoginScene() { return *SceneInstance<CLoginScene>(); }

bool KeyOnce(u32 key, u32 interval = OncePerPress) { return App().IsKeyRepeat(key, interval) != 0; }
bool Clicked(i32 button = 0) { return (App().input.mouseButtons[button] & 1u) != 0; }

// Right and bottom edges are left out, so touching rectangles do not share a point: y = 240
// belongs to region 2, not to the strip above it that ends at 240.
bool Contains(const plat::GfxRect& r, i32 x, i32 y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

std::string ConfigPath() { return std::string(App().startupDir) + "/Config.ini"; }

// Leading and trailing blanks, ASCII and full-width, go.
std::string TrimBlanks(std::string s)
{
    // One blank goes per turn, so mixed runs of both kinds are removed. The full-width blank takes
    // three bytes and is compared and erased as a unit, which leaves no partial character behind.
    for (;;) {
        if (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
        else if (s.compare(0, 3, "\xE3\x80\x80") == 0) s.erase(0, 3);
        else break;
    }
    for (;;) {
        // The size is tested before the subtraction, which would wrap around for a string shorter
        // than three bytes.
        if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        else if (s.size() >= 3 && s.compare(s.size() - 3, 3, "\xE3\x80\x80") == 0) s.resize(s.size() - 3);
        else break;
    }
    return s;
}


void CopyCut(char* dst, size_t size, const std::string& src) { plat::Utf8CopyTruncated(dst, size, src.c_str()); }

// The result points into the registry's slot, so it is to be used at once or copied. An index out
// of range gives an empty string.
const char* PilotName(i32 index)
{
    PilotRegistry* pilots = GetPilotRegistry();
    if (!pilots || index < 0 || index >= pilots->count) return "";
    return pilots->slots[index].name;
}

// Finds the nearest available record, starting with from itself and moving by step. A start
// outside the table gives -1 at once, which is what RobotPrevious meets when it searches below
// record 0.
i32 RecordsInUse(i32 from, i32 step)
{
    const PartInventory& inv = App().partInventory;
    for (i32 r = from; r >= 0 && r < i32(RobotRecordCount); r += step)
        if (inv.robots[r].available == 1) return r;
    return -1;
}

void CutLineFromEnd(ImeLineEditor& editor, i32 maxBytes)
{
    const std::string& text = editor.GetText();
    if (i32(text.size()) <= maxBytes) return;
    // The cut moves back while it would fall inside a UTF-8 character. With a limit of 23 and a
    // character in bytes 22 to 24, byte 23 is a continuation byte, so the cut lands at 22.
    i32 end = maxBytes;
    while (end > 0 && (u8(text[size_t(end)]) & 0xC0) == 0x80) --end;
    // The caret is read before the text is replaced and put back afterwards, pulled in to the new
    // end if it stood beyond it.
    const i32 caret = editor.GetCaret();
    editor.SetText(text.substr(0, size_t(end)));
    editor.SetCaret(std::min(caret, end));
}

}  // namespace

// Editing the address or ID field, as the window hands keys to the scene.
void LoginTextEntryHook(u32 message, u64 key, i64)
{
    CApplication& app = App();
    CLoginScene* scene = SceneInstance<CLoginScene>();
    // The hook belongs to the application and can be called while no login scene exists.
    if (!scene) return;
    // These keys do not reach the line editor as key presses; the room list uses Up, Down and
    // Return itself.
    if (message == MessageKeyDown && (key == plat::vk::Up || key == plat::vk::Down || key == plat::vk::Return ||
                                      key == plat::vk::Shift))
        return;
    // Moving the mouse over a list panel changes focusField, so typing is dropped from then on
    // until an editable field is clicked again.
    const i32 field = scene->focusField;
    if (field < 0 || field > 14 || !scene->editable[field]) return;
    if (message == MessageChar) app.lineEditor.OnChar(i32(key));
    else if (message == MessageKeyDown) app.lineEditor.OnKeyDown(i32(key));
    NetClientPair& pair = OnlinePair();
    char* target = field == 0 ? pair.serverAddress : pair.playerName;
    const size_t limit = field == 0 ? sizeof pair.serverAddress : sizeof pair.playerName;
    // The address keeps at most 254 bytes, the ID 23 (a profile name field
    // of 24); what is cut goes from the end, a whole character at a time.
    CutLineFromEnd(app.lineEditor, i32(field == 0 ? limit - 2 : limit - 1));
    // The text is carried over on every key, so the login, the drawing and the saved settings read
    // it from the pair without a separate confirmation.
    CopyCut(target, limit, app.lineEditor.GetText());
}

// An ID names a profile file: no character a file name cannot hold, no
// control byte, and never "." or "..".
bool IsUsablePlayerId(const std::string& id)
{
    if (id.empty() || id == "." || id == "..") return false;
    // Bytes from 0x80 up pass, so names outside ASCII are allowed. A zero byte is refused by the
    // first test, before strchr could match it with the end of its own list.
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F || std::strchr("/\\<>*?\"|:;", c)) return false;
    return true;
}

// A Japanese system hides the rooms marked 1, any other the rooms marked 0;
// every other mark is offered to all.
bool RoomFitsLocale(u8 languageFlag, bool japaneseLocale) { return languageFlag != (japaneseLocale ? 1 : 0); }

// ---- the ID code ---------------------------------------------------------------

void PlayerIdCode(char out[7], u32 number)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char digits[16];
    // Eight digits; a larger number keeps its last eight.
    std::snprintf(digits, sizeof digits, "%08u", number % 100000000u);
    auto d = [&](int i) { return digits[i] - '0'; };
    const int pairs[6][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 7}, {1, 6}};
    // Number 12345678 gives the pairs 12, 34, 56, 78, 18 and 27; 78 wraps to 16, and the code
    // reads mI4qsB. Pairs from 62 to 99 fall on the same letters as 0 to 37, so different numbers
    // can share a code.
    for (int i = 0; i < 6; ++i) out[i] = kAlphabet[(10 * d(pairs[i][0]) + d(pairs[i][1])) % 62];
    out[6] = 0;
}

// ---- the lists -------------------------------------------------------------------

void LGTCB_List::Next()
{
    // Apply reads the entry at selected without a check, so an empty list must not get that far.
    if (Count() == 0) return;
    // Six rows are visible. Stepping from entry 5 to 6 with firstVisible at 0 moves the window to
    // 1, while stepping past the last entry returns both to the top.
    if (++selected >= Count()) {
        selected = 0;
        firstVisible = 0;
    } else if (selected - firstVisible >= 6) {
        ++firstVisible;
    }
    Apply();
}

void LGTCB_List::Previous()
{
    if (Count() == 0) return;
    if (--selected < 0) {
        selected = Count() - 1;
        // Wrapping to the end shows the last six entries: ten entries give 4, so rows 4 to 9 are
        // visible. With fewer than six the window stays at 0.
        firstVisible = std::max(0, Count() - 6);
    } else if (selected < firstVisible) {
        --firstVisible;
    }
    Apply();
}

void LGTCB_List::Proc()
{
    if (!active || Count() == 0) return;
    const i32 mx = App().input.mousePos[0], my = App().input.mousePos[1];
    hovered = -1;
    for (i32 i = 0; i < 6; ++i) {
        const f32 top = y + f32(i * rowHeight);
        if (mx >= x && mx < x + width && my >= top && my < top + f32(rowHeight)) hovered = firstVisible + i;
    }
    // In a list shorter than six rows the mouse may be over an empty row, so hovered can lie past
    // the last entry and is tested again before it is selected.
    if (Clicked() && hovered >= 0 && hovered < Count()) {
        selected = hovered;
        Apply();
    }
}

void LGTCB_List::Draw()
{
    CLoginScene& scene = LoginScene();
    DrawStretched(scene.pictures[1], x, y, width, height, 0x80323296u);
    for (i32 i = 0; i < 6 && firstVisible + i < Count(); ++i) {
        const i32 index = firstVisible + i;
        // The bar is drawn before the row's text so that the text lies on top of it.
        if (index == selected) DrawStretched(scene.pictures[1], x, y + f32(i * rowHeight), width, f32(rowHeight), 0x806464C8u);
        DrawRow(index, i32(x) + 4, i32(y) + i * rowHeight + 3);
    }
}

i32 LGTCB_ServerList::Count() const { return i32(LoginScene().serverEntries.size()); }
// The choice goes straight into the pair and not into the line editor, which takes the new text
// when its field is next clicked. The list must not be empty here.
void LGTCB_ServerList::Apply() { CopyCut(OnlinePair().serverAddress, sizeof OnlinePair().serverAddress, LoginScene().serverEntries[size_t(selected)].address); }
void LGTCB_ServerList::DrawRow(i32 index, i32 left, i32 top)
{
    const ServerEntry& e = LoginScene().serverEntries[size_t(index)];
    // A name too long for its column ends in dots, clear of the address.
    DrawShadowedText(FitToWidth(e.name, 184).c_str(), left, top, left + 196, top + 24, 0xFFFFFFFFu, 0, 2);
    DrawShadowedText(e.address.c_str(), left + 200, top, i32(x + width), top + 24, 0xFFFFFFFFu, 0, 2);
}

i32 LGTCB_PlayerList::Count() const { return i32(LoginScene().profileNames.size()); }
// As with the server list, selected must name an existing profile; ListProfiles brings it back
// into range when the list shrinks.
void LGTCB_PlayerList::Apply() { CopyCut(OnlinePair().playerName, sizeof OnlinePair().playerName, LoginScene().profileNames[size_t(selected)]); }
void LGTCB_PlayerList::DrawRow(i32 index, i32 left, i32 top)
{
    DrawShadowedText(LoginScene().profileNames[size_t(index)].c_str(), left, top, i32(x + width), top + 24, 0xFFFFFFFFu, 0, 2);
}

// ---- the scene ---------------------------------------------------------------------

CLoginScene::CLoginScene()
{
    for (i32 i = 0; i < 15; ++i) regions[i] = kRegions[i];
    // Regions 15 to 19 are the rows of the five rooms, 72 units high and touching: room index 2
    // covers 244 to 316. The room list draws its rows from the same figures, so both must change
    // together.
    for (i32 r = 0; r < 5; ++r) regions[15 + r] = {0, 100 + 72 * r, 1024, 172 + 72 * r};
    editable[0] = editable[1] = 1;
}

CLoginScene::~CLoginScene()
{
    // The instance is cleared first, so LoginTextEntryHook finds no scene while this one is being
    // taken apart. The tasks go before Release frees the lists and pictures they work with.
    SceneInstance<CLoginScene>() = nullptr;
    tasks.DeleteAll();
    Release();
}

CLoginScene* GetLoginScene() { return GetSceneInstance<CLoginScene>(); }
BaseScene* GetLoginSceneAsBase() { return GetLoginScene(); }

void CLoginScene::Init()
{
    CApplication& app = App();
    NetClientPair& pair = OnlinePair();
    LGTCB_Proc_SystemKey::Create(&tasks, 10);
    LGTCB_Proc_Normal::Create(&tasks, 10);
    // The two lists are not put in the task list: the scene owns them, the input state and the
    // basic drawing task call them directly, and Release deletes them.
    serverList = new LGTCB_ServerList();
    playerList = new LGTCB_PlayerList();
    LGTCB_DrawSP_Basic::Create(&tasks, 10);

    LoadPicture(pictures[0], "Quillon/netLogin.png");
    LoadPicture(pictures[1], "Quillon/dot.png");
    // DrawSP applies the same bound of 50 before it uses one of these pictures, so the two limits
    // belong together.
    for (u32 i = 0; i < app.robotFolders.count && i < 50; ++i) {
        // The buffer is zeroed and one byte longer than what is copied, so a name that fills all
        // 100 bytes still ends properly.
        char folder[101] = {};
        std::memcpy(folder, app.robotFolders.names[i], 100);
        LoadPicture(robotPictures[i], (std::string(app.startupDir) + "/" + folder + "/Select.png").c_str());
    }
    if (PilotRegistry* pilots = GetPilotRegistry()) pilots->LoadPilotHeaders();
    for (i32 i = 0; i < app.players.GetCount(); ++i) app.players[i].Reset();
    pair.robotChoice = RecordsInUse(0, 1);
    // An answer left over from an earlier login must not be taken for the answer to the next one.
    pair.game.loginResult = kLoginWaiting;
    focusField = 0;

    const std::string config = ConfigPath();
    plat::GetProfileString("GameSetting", "DefaultIP", "", pair.serverAddress, sizeof pair.serverAddress,
                           config.c_str());
    plat::GetProfileString("GameSetting", "DefaultName", "", pair.playerName, sizeof pair.playerName, config.c_str());
    ReadServerList();
    // No address of its own yet: the first server of the list.
    if (!pair.serverAddress[0] && !serverEntries.empty()) serverList->Apply();
    ListProfiles();
    // It is static because the application's line editor, which outlives this function, is given
    // its address. Font 1 is also the font the fields are drawn with, so the caret matches the
    // visible text.
    static const FontMeasurer measurer(1);
    app.lineEditor.SetMeasureDC(&measurer);
    // This comes after the address is settled from the settings or the server list, so the editor
    // starts with what field 0 shows.
    app.lineEditor.SetText(pair.serverAddress);
    app.textInputHandler = LoginTextEntryHook;
}

void CLoginScene::Release()
{
    CApplication& app = App();
    // Deleting null does nothing and both pointers are cleared below, so releasing twice is
    // harmless for the lists.
    delete serverList;
    delete playerList;
    serverList = nullptr;
    playerList = nullptr;
    // The handler is removed only if it is still this scene's, so one that another scene has set
    // stays in place.
    if (app.textInputHandler == LoginTextEntryHook) app.textInputHandler = nullptr;
    // The settings file of the start-up folder, whatever folder is current.
    // Both in one replacement of the file.
    const std::string config = ConfigPath();
    plat::WriteProfileStrings({{"GameSetting", "DefaultIP", OnlinePair().serverAddress},
                               {"GameSetting", "DefaultName", OnlinePair().playerName}},
                              config.c_str());
    for (TextureHandle& p : pictures) p.Release();
    for (TextureHandle& p : robotPictures) p.Release();
}

void CLoginScene::OnCloseRequest() { OnlinePair().DisconnectBoth(); }

void CLoginScene::ReadServerList()
{
    serverEntries.clear();
    const std::string file = std::string(App().startupDir) + "/server.ini";
    // Read once: up to 2,001 keys are looked up in it.
    const plat::ParsedIni servers(file.c_str());
    // No file is no list, as on a first start; a damaged one is named with
    // its fault, in a notice that does not stop the scene.
    const std::string fault = servers.Fault();
    if (!fault.empty()) {
        const std::string text = "The server list " + file + " cannot be used: " + fault + ".";
        plat::ShowMessageBox(App().mainWindow, text.c_str(), "");
    }
    // A thousand entries with two keys each, plus Cnt itself, make up the 2,001 lookups. A
    // negative count gives an empty list.
    const i32 count = std::clamp(servers.GetInt("ServerList", "Cnt", 0), 0, 1000);
    // Keys count from zero: S0_IP and S0_Name, then S1_IP and so on. A missing key leaves an empty
    // text, but the entry still takes its row.
    for (i32 i = 0; i < count; ++i) {
        char key[32], ip[256], name[256];
        std::snprintf(key, sizeof key, "S%d_IP", i);
        servers.GetString("ServerList", key, "", ip, sizeof ip);
        std::snprintf(key, sizeof key, "S%d_Name", i);
        servers.GetString("ServerList", key, "", name, sizeof name);
        serverEntries.push_back({name, ip});
    }
}

void CLoginScene::ListProfiles()
{
    profileNames.clear();
    ListPlayerProfiles(profileNames);
    // After a deletion the old selection may lie past the end; it then returns to the first entry.
    // The list object is tested because the names can be read without it.
    if (playerList && playerList->selected >= i32(profileNames.size())) playerList->selected = playerList->firstVisible = 0;
}

void CLoginScene::RobotNext()
{
    i32& r = OnlinePair().robotChoice;
    // The value 1000 is the random choice, one more stop in the cycle. With records 0 and 3 in
    // use, the steps run 0, 3, 1000 and back to 0. With no record in use, a choice of -1 stays -1.
    if (r >= 0 && r < 1000) {
        const i32 next = RecordsInUse(r + 1, 1);
        r = next >= 0 ? next : 1000;
    } else {
        r = RecordsInUse(0, 1);
    }
}

void CLoginScene::RobotPrevious()
{
    i32& r = OnlinePair().robotChoice;
    // The same cycle backwards: with records 0 and 3 in use, 0 leads to 1000, then 3, then 0.
    if (r >= 0 && r < 1000) {
        const i32 previous = RecordsInUse(r - 1, -1);
        r = previous >= 0 ? previous : 1000;
    } else {
        r = RecordsInUse(i32(RobotRecordCount) - 1, -1);
    }
}

void CLoginScene::PilotNext()
{
    const i32 count = GetPilotRegistry() ? GetPilotRegistry()->count : 0;
    i32& p = OnlinePair().pilotChoice;
    // With a count of zero the wrapping loop below would subtract nothing and never end.
    if (count <= 0) return;
    // While this pad input is held the step is ten. The wrap repeats as often as needed, so short
    // lists work too: with 4 pilots, 3 becomes 13, then 9, 5 and 1.
    if (App().input.padState[0][5]) {
        p += 10;
        while (p >= count) p -= count;
    } else if (++p >= count) {
        p = 0;
    }
}

void CLoginScene::PilotPrevious()
{
    const i32 count = GetPilotRegistry() ? GetPilotRegistry()->count : 0;
    i32& p = OnlinePair().pilotChoice;
    if (count <= 0) return;
    // The same step of ten downwards: with 4 pilots, 1 becomes -9, then -5, -1 and 3.
    if (App().input.padState[0][5]) {
        p -= 10;
        while (p < 0) p += count;
    } else if (--p < 0) {
        p = count - 1;
    }
}

i32 CLoginScene::RegionAt(i32 x, i32 y, i32 last) const
{
    // The lowest index wins where rectangles overlap. The room rows from 15 on cross the form's
    // panels, so a caller can leave them out through last.
    for (i32 i = 0; i <= last && i < kLoginRegions; ++i)
        if (Contains(regions[i], x, y)) return i;
    return -1;
}

// ---- tasks -------------------------------------------------------------------------

LGTCB_Proc_SystemKey* LGTCB_Proc_SystemKey::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<LGTCB_Proc_SystemKey>(list, priority);
}

LGTCB_Proc_Normal* LGTCB_Proc_Normal::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<LGTCB_Proc_Normal>(list, priority);
}

LGTCB_DrawSP_Basic* LGTCB_DrawSP_Basic::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<LGTCB_DrawSP_Basic>(list, priority);
}

LGTCB_DrawSP_ServerState* LGTCB_DrawSP_ServerState::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<LGTCB_DrawSP_ServerState>(list, priority);
}

LGTCB_DrawSP_DispString* LGTCB_DrawSP_DispString::Create(CList<TCB>* list, const char* text)
{
    auto* t = CreateInList<LGTCB_DrawSP_DispString>(list, 10000);
    // The task keeps its own copy, so the caller's text may go away, and the text can be rewritten
    // while it is on screen, as happens when a login is accepted.
    if (t) plat::Utf8CopyTruncated(t->text, sizeof t->text, text);
    return t;
}

LGTCB_Proc_Connect* LGTCB_Proc_Connect::Create(CList<TCB>* list, u32 priority)
{
    auto* t = CreateInList<LGTCB_Proc_Connect>(list, priority);
    if (t) {
        // The message is a separate task in the same list. Whoever ends this task must set its
        // remove mark, or the text would stay on screen.
        t->message = LGTCB_DrawSP_DispString::Create(list, "正在连接... ");
        t->started = plat::TimeGetTime();
    }
    return t;
}

LGTCB_Proc_LoginSuccess* LGTCB_Proc_LoginSuccess::Create(CList<TCB>* list, u32 priority)
{
    auto* t = CreateInList<LGTCB_Proc_LoginSuccess>(list, priority);
    if (t) {
        t->message = LGTCB_DrawSP_DispString::Create(list, "正在进入... ");
        t->started = plat::TimeGetTime();
    }
    return t;
}

LGTCB_Proc_LoginFail* LGTCB_Proc_LoginFail::Create(CList<TCB>* list, const char* text)
{
    auto* t = CreateInList<LGTCB_Proc_LoginFail>(list, 1);
    if (t) t->message = LGTCB_DrawSP_DispString::Create(list, text);
    return t;
}

i32 LGTCB_Proc_Normal::Proc_Input()
{
    CLoginScene& scene = LoginScene();
    CApplication& app = App();
    // While the interface is disabled no input is handled, Escape included.
    if (!scene.uiEnabled) return kTaskKeep;
    plat::SetScriptMark("login", "input");
    if (KeyOnce(plat::vk::Escape)) {
        OnlinePair().DisconnectBoth();
        // The switch replaces the scene this task belongs to, so the method returns at once with
        // the code that reports it and touches nothing of the scene afterwards.
        SwitchScene(app, GetTitleSceneAsBase);
        return kTaskSceneReplaced;
    }
    const i32 mx = app.input.mousePos[0], my = app.input.mousePos[1];
    const i32 region = scene.RegionAt(mx, my);
    // The mouse only has to be over the profile panel; what gets deleted is the selected profile,
    // not the one under the pointer.
    if (region == 5 && KeyOnce(plat::vk::Delete) && !scene.profileNames.empty()) {
        scene.confirmOpen = 1;
        state = &LGTCB_Proc_Normal::Proc_Delete;
        return kTaskKeep;
    }
    if (region == 2 || region == 5 || region == 8 || region == 11) {
        // Pointing at a panel is enough to take the focus, which also stops text entry into the
        // two fields.
        scene.focusField = region;
        const i32 wheel = app.input.wheelDelta;
        if (wheel != 0) {
            if (region == 2) wheel < 0 ? scene.serverList->Next() : scene.serverList->Previous();
            if (region == 5) wheel < 0 ? scene.playerList->Next() : scene.playerList->Previous();
            if (region == 8) wheel < 0 ? scene.RobotNext() : scene.RobotPrevious();
            if (region == 11) wheel < 0 ? scene.PilotNext() : scene.PilotPrevious();
        }
    }
    if (Clicked() && region >= 0) {
        NetClientPair& pair = OnlinePair();
        switch (region) {
        // Both fields share one line editor, so clicking a field first loads that field's current
        // text into it.
        case 0: app.lineEditor.SetText(pair.serverAddress); break;
        case 1: app.lineEditor.SetText(pair.playerName); break;
        case 3: scene.serverList->Previous(); break;
        case 4: scene.serverList->Next(); break;
        case 6: scene.playerList->Previous(); break;
        case 7: scene.playerList->Next(); break;
        case 9: scene.RobotPrevious(); break;
        case 10: scene.RobotNext(); break;
        case 12: scene.PilotNext(); break;
        case 13: scene.PilotPrevious(); break;
        case 14: Login(); break;
        default: break;
        }
        // A successful Login above has already moved the state to the scan. The focus and, below,
        // the lists are then left alone, so the same click does not also act on the form.
        if (state == &LGTCB_Proc_Normal::Proc_Input) scene.focusField = region;
    }
    if (state == &LGTCB_Proc_Normal::Proc_Input) {
        scene.serverList->Proc();
        scene.playerList->Proc();
    }
    return kTaskKeep;
}

i32 LGTCB_Proc_Normal::Login()
{
    CLoginScene& scene = LoginScene();
    NetClientPair& pair = OnlinePair();
    CApplication& app = App();
    std::string id = TrimBlanks(pair.playerName);
    // An empty ID falls back to the name of the chosen pilot, which then has to pass the same
    // check as a typed one.
    if (id.empty()) id = PilotName(pair.pilotChoice);
    CopyCut(pair.playerName, sizeof pair.playerName, id);
    // The ID is read back because the copy may have shortened it; the check, the profile and the
    // login must all use the same text.
    id = pair.playerName;
    if (!IsUsablePlayerId(id)) {
        plat::ShowMessageBox(app.mainWindow, "ID包含无效字符            ", "");
        return 0;
    }
    PlayerProfile& profile = app.Profile();
    // -1: the file was damaged and is set aside, the player told where (or
    // it could not be moved and is closed to saving), so the new profile
    // below never takes its place on disk.
    if (profile.Load(id.c_str()) != 1) {
        profile.Clear();
        CopyCut(profile.name, sizeof profile.name, id);
        profile.exp = 0;
        profile.rankLevel = 0;
        // A save that fails is said and kept, to be written at the next
        // save or the exit, so the login goes on; a profile file closed to
        // saving this run stops it (the player was told when it was read).
        if (!profile.Save() && !profile.SaveIsPending()) return 0;
    }
    // The lists stop taking clicks until the player leaves the room list and comes back to the
    // form.
    if (scene.serverList) scene.serverList->active = 0;
    if (scene.playerList) scene.playerList->active = 0;
    // The list is read again so that a profile just created shows up in it.
    scene.ListProfiles();
    StartScan();
    return 1;
}

// The scan asks the rooms one after another, a step per frame, so the
// window keeps drawing and answering while a room is slow.
void LGTCB_Proc_Normal::StartScan()
{
    NetClientPair& pair = OnlinePair();
    std::memset(pair.roomStatus, 0, sizeof pair.roomStatus);
    // A room's flag is 0 while nothing is known of it, 1 once it has been asked and 2 once its
    // status has come in. Starting from zero, a room that is skipped counts as unreachable.
    std::memset(pair.roomStatusFlag, 0, sizeof pair.roomStatusFlag);
    scanRoom = 0;
    scanPhase = 0;
    message = LGTCB_DrawSP_DispString::Create(owner, "正在连接... ");
    state = &LGTCB_Proc_Normal::Proc_Scan;
}

i32 LGTCB_Proc_Normal::Proc_Scan()
{
    NetClientPair& pair = OnlinePair();
    CDataClient& data = pair.data;
    if (scanRoom >= i32(kRoomCount)) {
        FinishScan();
        return kTaskKeep;
    }
    if (scanPhase == 0) {
        // Rooms are told apart by port, the base plus the room's index. If the connection cannot
        // even be started, the room is passed over with its flag still 0.
        if (!data.ConnectAsync(pair.serverAddress, pair.dataPortBase + u32(scanRoom), kScanConnectMs, 0)) {
            ++scanRoom;
            return kTaskKeep;
        }
        pair.roomStatusFlag[scanRoom] = 0;
        scanPhase = 1;
        scanStart = plat::TimeGetTime();
        return kTaskKeep;
    }
    while (RECVQUEUE* m = data.PopReceived()) {
        // The first byte is the message's id and the rest its body, so a message of 5 bytes passes
        // on 4. The size test keeps size - 1 from wrapping on an empty one.
        if (m->payload && m->size > 0) data.DispatchMessage(m->payload[0], m->payload + 1, m->size - 1);
        // A popped message belongs to the caller and is deleted here, whether or not it was
        // dispatched.
        delete m;
    }
    bool done = false;
    // The scan speaks only through the room list: a room that is down is an
    // ordinary answer, not something to report.
    if (data.GetConnectState() == CClient::ConnectFailed) {
        done = true;
    } else if (data.IsConnected()) {
        u8& flag = pair.roomStatusFlag[scanRoom];
        if (flag == 0) {
            flag = 1;
            SendRoomStatusQuery(&data);
            // The clock starts again with the question, so a slow connect does not use up the time
            // allowed for the answer.
            scanStart = plat::TimeGetTime();
        } else if (flag == 1 && plat::TimeGetTime() - scanStart >= kScanAnswerMs) {
            done = true;
        } else if (flag == 2) {
            done = true;
        }
    } else if (plat::TimeGetTime() - scanStart >= kScanConnectMs + kScanAnswerMs) {
        // This limit is 500 + 10000 = 10500 ms from the start of the connect, and it keeps one
        // silent connection from holding up the scan.
        done = true;  // a connect that never reports
    }
    if (!done) return kTaskKeep;
    // The same data client asks every room, so it must be disconnected before the next one.
    data.Disconnect();
    if (pair.roomStatusFlag[scanRoom] == 2 && !RoomFitsLocale(pair.roomStatus[scanRoom][457], App().IsJapaneseLocale())) {
        // A room hidden for this locale is made to look like an unreachable one, and its status is
        // wiped so that none of it can be shown.
        pair.roomStatusFlag[scanRoom] = 0;
        std::memset(pair.roomStatus[scanRoom], 0, kRoomStatusSize);
    } else if (pair.roomStatusFlag[scanRoom] != 2) {
        // A room that was asked but did not answer still has flag 1. The room choice refuses only
        // 0, so without this reset it could be entered.
        pair.roomStatusFlag[scanRoom] = 0;
    }
    ++scanRoom;
    scanPhase = 0;
    return kTaskKeep;
}

void LGTCB_Proc_Normal::FinishScan()
{
    // The message field holds the text during the scan and the room list afterwards. The cast has
    // to match the current state, so the field changes together with the state.
    if (auto* m = static_cast<LGTCB_DrawSP_DispString*>(message)) m->remove = 1;
    message = LGTCB_DrawSP_ServerState::Create(owner, 20);
    counter = 0;
    state = &LGTCB_Proc_Normal::Proc_RoomChoice;
}

i32 LGTCB_Proc_Normal::Proc_RoomChoice()
{
    CLoginScene& scene = LoginScene();
    NetClientPair& pair = OnlinePair();
    CApplication& app = App();
    const i32 mx = app.input.mousePos[0], my = app.input.mousePos[1];
    for (i32 r = 0; r < 5; ++r)
        if (Contains(scene.regions[15 + r], mx, my)) scene.selectedRoom = r;
    // Adding 4 modulo 5 is one step up without a negative value: 0 leads to 4.
    if (KeyOnce(plat::vk::Up, RepeatMs)) scene.selectedRoom = (scene.selectedRoom + 4) % 5;
    if (KeyOnce(plat::vk::Down, RepeatMs)) scene.selectedRoom = (scene.selectedRoom + 1) % 5;
    if (KeyOnce(plat::vk::Escape) || Clicked(1)) {
        // Leaving takes the room list off the screen and lets the form's lists react again. This
        // works at once, without the waiting passes below.
        if (auto* list = static_cast<LGTCB_DrawSP_ServerState*>(message)) list->remove = 1;
        message = nullptr;
        scene.serverList->active = 1;
        scene.playerList->active = 1;
        state = &LGTCB_Proc_Normal::Proc_Input;
        return kTaskKeep;
    }
    // Return and clicks are ignored for the first 61 passes, so the click that started the login
    // or closed a failure notice does not enter a room as well. Choosing a row already works
    // meanwhile.
    if (++counter <= 61) return kTaskKeep;
    // The mark is set only after the waiting passes, when Return and a click are really accepted.
    plat::SetScriptMark("login", "rooms");
    if (!(KeyOnce(plat::vk::Return) || Clicked())) return kTaskKeep;
    const i32 room = scene.selectedRoom;
    if (room < 0 || room >= 5 || pair.roomStatusFlag[room] == 0) return kTaskKeep;
    // Both connections have to start. If the second one cannot, the first is dropped again, and
    // the player stays in the room list.
    if (!pair.game.ConnectAsync(pair.serverAddress, pair.gamePortBase + u32(room), kRoomConnectMs, 0) ||
        !pair.data.ConnectAsync(pair.serverAddress, pair.dataPortBase + u32(room), kRoomConnectMs, 1)) {
        pair.DisconnectBoth();
        return kTaskKeep;
    }
    scene.loginOutcome = 0;
    // The room list task stays in message during the attempt, so the list remains visible and is
    // still there if the login fails.
    LGTCB_Proc_Connect::Create(owner, 1);
    pair.currentRoom = u32(room);
    state = &LGTCB_Proc_Normal::Proc_Wait;
    return kTaskKeep;
}

i32 LGTCB_Proc_Normal::Proc_Wait()
{
    CLoginScene& scene = LoginScene();
    // The outcome is 1 when the server has accepted the login and 2 when the player has dismissed
    // a failure notice; until then it is 0 and the state waits.
    if (scene.loginOutcome == 1) {
        SwitchScene(App(), GetRoomSceneAsBase);
        return kTaskSceneReplaced;
    }
    if (scene.loginOutcome == 2) {
        scene.loginOutcome = 0;
        // The counter starts again, so the click that dismissed the notice cannot choose a room.
        counter = 0;
        state = &LGTCB_Proc_Normal::Proc_RoomChoice;
    }
    return kTaskKeep;
}

i32 LGTCB_Proc_Normal::Proc_Delete()
{
    CLoginScene& scene = LoginScene();
    if (!Clicked()) return kTaskKeep;
    const i32 mx = App().input.mousePos[0], my = App().input.mousePos[1];
    // These figures must match the box that LGTCB_DrawSP_Basic draws. The yes button covers 382 to
    // 482 across and 414 to 464 down, the no button 542 to 642 across.
    const i32 x = 362, y = 284;
    const bool yes = Contains({x + 20, y + 130, x + 120, y + 180}, mx, my);
    const bool no = Contains({x + 180, y + 130, x + 280, y + 180}, mx, my);
    // A click elsewhere leaves the prompt open.
    if (!yes && !no) return kTaskKeep;
    scene.confirmOpen = 0;
    if (yes && scene.playerList->selected < i32(scene.profileNames.size())) {
        DeletePlayerProfile(scene.profileNames[size_t(scene.playerList->selected)].c_str());
        scene.ListProfiles();
    }
    state = &LGTCB_Proc_Normal::Proc_Input;
    return kTaskKeep;
}

i32 LGTCB_Proc_Connect::Proc()
{
    NetClientPair& pair = OnlinePair();
    // One failed connection is enough to give up on both. The limit is 3000 ms, one second more
    // than the connects were given, so they have time to report a failure themselves.
    const bool failed = pair.game.GetConnectState() == CClient::ConnectFailed ||
                        pair.data.GetConnectState() == CClient::ConnectFailed ||
                        plat::TimeGetTime() - started > kRoomConnectMs + 1000;
    if (failed) {
        pair.DisconnectBoth();
        LGTCB_Proc_LoginFail::Create(owner, "连接失败!                  ");
        if (message) message->remove = 1;
        return kTaskRemove;
    }
    if (!pair.BothConnected()) return kTaskKeep;
    // The sockets are set up once both are connected and before the login is sent. Failing to turn
    // off the send delay is only logged, and the login goes on.
    for (plat::SocketId s : {pair.game.GetSocket(), pair.data.GetSocket()}) {
        if (!plat::NetSetNoDelay(s, true)) std::fprintf(stderr, "Couldn't setsockopt(TCP_NODELAY)\n");
        plat::NetSetBufferSizes(s, 0x140000, 0x140000);
    }
    const char* name = pair.playerName[0] ? pair.playerName : PilotName(pair.pilotChoice);
    App().BeginRoomChat();
    SendLogin(name, u32(pair.robotChoice), App().Profile().rankLevel, kClientVersion, &pair.game);
    // The next task takes over the wait for the server's answer, so this one can end.
    LGTCB_Proc_LoginSuccess::Create(owner, 1);
    if (message) message->remove = 1;
    return kTaskRemove;
}

i32 LGTCB_Proc_LoginSuccess::Proc()
{
    // Despite its name, this task waits for the server's verdict and handles refusals as well as
    // acceptance.
    NetClientPair& pair = OnlinePair();
    CRoboClient& game = pair.game;
    // The answer arrives through the main loop's dispatch of both connections.
    const char* failure = nullptr;
    switch (game.loginResult) {
    case kLoginAccepted:
        if (message) plat::Utf8CopyTruncated(message->text, sizeof message->text, "连接成功! ");
        LoginScene().loginOutcome = 1;
        // The task stays after acceptance; Proc_Wait sees the outcome and replaces the scene, and
        // the task goes with the scene's list.
        return kTaskKeep;
    case kLoginRoomFull: failure = "此房间人数已达上限            "; break;
    case kLoginRoomInGame: failure = "此房间已进入游戏            "; break;
    case kLoginVersionMismatch:
        failure = "您使用的客户端版本于服务器版本不一致\n请更换于服务器相同的版本            ";
        break;
    // This covers both an answer still to come and a value not known here. Waiting ends after 10
    // seconds or as soon as either connection is lost.
    default:
        // No answer (or one this client does not know) in time: give up.
        if (plat::TimeGetTime() - started < kLoginAnswerMs && pair.BothConnected()) return kTaskKeep;
        failure = "连接失败!                  ";
        break;
    }
    pair.DisconnectBoth();
    LGTCB_Proc_LoginFail::Create(owner, failure);
    if (message) message->remove = 1;
    // The refusal is cleared, or the next attempt would read it at once as its own answer.
    game.loginResult = kLoginWaiting;
    return kTaskRemove;
}

i32 LGTCB_Proc_LoginFail::Proc()
{
    if (!(KeyOnce(plat::vk::Return) || Clicked())) return kTaskKeep;
    if (message) message->remove = 1;
    // The outcome is reported only when the player confirms, so Proc_Wait holds still while the
    // notice is on screen.
    LoginScene().loginOutcome = 2;
    return kTaskRemove;
}

// ---- drawing -----------------------------------------------------------------------

void LGTCB_DrawSP_Basic::DrawSP()
{
    CLoginScene& scene = LoginScene();
    CApplication& app = App();
    NetClientPair& pair = OnlinePair();
    DrawPictureAt(scene.pictures[0], 0, 0);
    DrawShadowedText("请使用鼠标操作", 8, 8, 400, 32, 0xFFFFFFFFu);
    const plat::GfxRect& address = scene.regions[0];
    const plat::GfxRect& id = scene.regions[1];
    DrawLayoutText(pair.serverAddress, address.left + 4, address.top + 4, address.right, address.bottom, 0xFFFFFFFFu);
    DrawLayoutText(pair.playerName, id.left + 4, id.top + 4, id.right, id.bottom, 0xFFFFFFFFu);
    if ((scene.focusField == 0 || scene.focusField == 1) && scene.editable[scene.focusField]) {
        const plat::GfxRect& f = scene.regions[scene.focusField];
        // The offset of 4 is the inset the field's text is drawn with, so the caret stands right
        // after the measured part.
        const i32 caretX = f.left + 4 + app.lineEditor.GetCaretExtent().cx;
        if (app.lineEditor.IsComposing()) {
            // Text still being composed is not in the field yet, so it is drawn separately, in
            // red, from the caret on.
            const std::string shown = app.lineEditor.GetComposition() + "|";
            DrawLayoutText(shown.c_str(), caretX, f.top + 4, f.right, f.bottom, 0xFFFF0000u);
        } else {
            DrawLayoutText("|", caretX - 2, f.top + 4, f.right, f.bottom, 0xFFFFFFFFu);
        }
    }
    scene.serverList->Draw();
    scene.playerList->Draw();
    const plat::GfxRect& robot = scene.regions[8];
    // 1000 is the random choice that RobotNext and RobotPrevious set. Values from 50 to 999 have
    // no picture loaded and draw nothing.
    if (pair.robotChoice >= 1000) {
        DrawShadowedText("Random", robot.left, robot.top, robot.right, robot.bottom, 0xFFFFFFFFu, 5);
    } else if (pair.robotChoice >= 0 && pair.robotChoice < 50) {
        DrawPictureAt(scene.robotPictures[pair.robotChoice], f32(robot.left), f32(robot.top));
    }
    if (PilotRegistry* pilots = GetPilotRegistry(); pilots && pair.pilotChoice >= 0 && pair.pilotChoice < pilots->count) {
        PilotSlot& pilot = pilots->slots[pair.pilotChoice];
        const plat::GfxRect& face = scene.regions[11];
        // The part taken from the picture, 200 x 150, is exactly the size of region 11, so the
        // face fills its panel unscaled.
        const plat::GfxRect source{0, 0, 200, 150};
        DrawPictureAt(pilot.pictures[0], f32(face.left), f32(face.top), 0xFFFFFFFFu, 1.0f, &source);
        char label[64];
        std::snprintf(label, sizeof label, "[%u]%s", pilot.folderIndex, pilot.name);
        DrawShadowedText(label, face.left, face.bottom + 20, face.right + 60, face.bottom + 44, 0xFFFFFFFFu);
    }
    if (scene.confirmOpen) {
        const i32 x = 362, y = 284;
        DrawStretched(scene.pictures[1], f32(x), f32(y), 300, 200, 0xDC323232u);
        std::string text;
        if (scene.playerList->selected < i32(scene.profileNames.size()))
            text = scene.profileNames[size_t(scene.playerList->selected)];
        text += "    \n\n确定删除该ID吗    ";
        DrawLayoutText(text.c_str(), x + 5, y + 5, x + 295, y + 195, 0xFFFFFFFFu, plat::TextWordBreak);
        for (auto [bx, label] : {std::pair<i32, const char*>{x + 20, "确定"}, {x + 180, "退出"}}) {
            // The buttons are drawn over the same areas that Proc_Delete tests for clicks.
            DrawStretched(scene.pictures[1], f32(bx), f32(y + 130), 100, 50, 0xC0780000u);
            DrawShadowedText(label, bx, y + 130, bx + 100, y + 180, 0xFFFFFFFFu, 5, 2);
        }
    }
}

namespace {

// The room list's panel: the form stays dimmed around it, and nothing of it
// shows behind the rows. It reaches down to the places of the largest
// offered room, so it keeps its size while the player moves between rooms.
constexpr i32 kRoomPanelLeft = 4, kRoomPanelRight = 1020, kRoomPanelTop = 4, kRoomPanelMargin = 8;
constexpr u32 kRoomPanelColour = 0xFF1E2046u;
constexpr u32 kRoomPanelEdge = 0xFF6464C8u;
constexpr u32 kMostPlacesShown = 10;

i32 RoomPanelBottom(const NetClientPair& pair)
{
    // The panel covers at least the five rows, which end at 460. A room with 8 places needs 500 +
    // 24 * 8 = 692, so the panel ends at 700 with the margin; ten or more places give 748, still
    // inside the 768 units of the layout.
    i32 bottom = 100 + 72 * 5;
    for (i32 r = 0; r < 5; ++r)
        if (pair.roomStatusFlag[r] == 2) {
            const u32 places = std::min(ViewRoomStatus(pair.roomStatus[r]).capacity, kMostPlacesShown);
            if (places > 0) bottom = std::max(bottom, 500 + 24 * i32(places));
        }
    return bottom + kRoomPanelMargin;
}

}  // namespace

void LGTCB_DrawSP_ServerState::DrawSP()
{
    CLoginScene& scene = LoginScene();
    NetClientPair& pair = OnlinePair();
    TextureHandle& dot = scene.pictures[1];
    // The whole form is darkened first; the opaque panel and its four edges of 2 units follow, and
    // then the rows.
    DrawStretched(dot, 0, 0, 1024, 768, 0xC8000000u);
    const f32 left = f32(kRoomPanelLeft), top = f32(kRoomPanelTop), width = f32(kRoomPanelRight - kRoomPanelLeft);
    const f32 bottom = f32(RoomPanelBottom(pair));
    DrawStretched(dot, left, top, width, bottom - top, kRoomPanelColour);
    DrawStretched(dot, left, top, width, 2, kRoomPanelEdge);
    DrawStretched(dot, left, bottom - 2, width, 2, kRoomPanelEdge);
    DrawStretched(dot, left, top, 2, bottom - top, kRoomPanelEdge);
    DrawStretched(dot, left + width - 2, top, 2, bottom - top, kRoomPanelEdge);
    DrawShadowedText("- 选  择  房  间 -", 10, 20, 1024, 60, 0xFFFFFFFFu);
    for (i32 r = 0; r < 5; ++r) {
        const i32 y = 100 + 72 * r;
        if (r == scene.selectedRoom) DrawStretched(dot, left + 2, f32(y), width - 4, 72, 0x60FFFFFFu);
        const RoomStatusView v = ViewRoomStatus(pair.roomStatus[r]);
        char text[128];
        // A room's line: its name (after the first five stages) and whether
        // it can be entered, its places or "-无法连接-". Below it the room's
        // title and rule, clear of the name and of "房间信息" above.
        const FolderList& stages = GetApplication()->stageFolders;
        // With fewer than five stage folders the remaining rooms show just their number.
        std::snprintf(text, sizeof text, "房间%d:    %s  ", r + 1, u32(r) < stages.count ? stages.names[r] : "");
        DrawShadowedText(text, 100, y + 2, 476, y + 26, 0xFFFFFFFFu);
        if (pair.roomStatusFlag[r] == 2) {
            DrawShadowedText(v.title, 130, y + 36, 460, y + 72, 0xFFFFFFFFu);
            // A rule number outside the table shows the first name instead of reading past the
            // end.
            DrawShadowedText(kRuleNames[v.rule >= 0 && v.rule < 5 ? v.rule : 0], 460, y + 36, 800, y + 72, 0xFFFFFFFFu);
            std::snprintf(text, sizeof text, "(玩家-%d/%u)", v.players, v.capacity);
            DrawShadowedText(text, 800, y + 2, 1016, y + 26, 0xFFFFFFFFu);
        } else {
            DrawShadowedText("-无法连接-", 800, y + 2, 1016, y + 26, 0xFFFFFFFFu);
        }
    }
    const i32 r = scene.selectedRoom;
    if (r >= 0 && r < 5 && pair.roomStatusFlag[r] == 2) {
        const RoomStatusView v = ViewRoomStatus(pair.roomStatus[r]);
        DrawShadowedText("房间信息      ", 476, 100, 1024, 124, 0xFFFFFFFFu);
        // The limit of ten matches RoomPanelBottom: the tenth line runs from 716 to 740 and so
        // ends above the panel's edge at 748.
        for (u32 place = 0; place < v.capacity && place < kMostPlacesShown; ++place) {
            char text[64];
            std::snprintf(text, sizeof text, "%u:%s", place + 1, v.names[place]);
            DrawShadowedText(text, 476, 500 + 24 * i32(place), 1024, 524 + 24 * i32(place), 0xFFFFFFFFu);
        }
    }
}

void LGTCB_DrawSP_DispString::DrawSP()
{
    // The dimming goes first, so the text itself keeps its full brightness.
    if (darken) DrawFullScreenPicture(SharedPicture::Dot, 0xC8000000u);
    DrawLayoutText(text, 0, 0, 1024, 768, 0xFFFFFFFFu, 5);
}
