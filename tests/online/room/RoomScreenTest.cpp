// The room and the login room list as the player sees them: where each text
// lands and at what size, read back from the recording device's sprite
// quads, with the room built by its own set-up in a play folder of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/core/Application.h"
#include "app/player/PilotRegistry.h"
#include "app/player/RoomState.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/Contrast.h"
#include "engine/graphics/DisplaySettings.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "engine/sound/SoundManager.h"
#include "online/login/LoginScene.h"
#include "app/net/ClientMessages.h"
#include "app/net/NetClientPair.h"
#include "online/room/RoomButtons.h"
#include "online/room/RoomScene.h"
#include "platform/audio/Audio.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Time.h"
#include "platform/gfx/Image.h"
#include "platform/input/Keyboard.h"
#include "roomserver/RoomServer.h"
#include "support/NetFrame.h"
#include "support/RecordingGraphics.h"
#include "support/SoundFixtures.h"
#include "support/TaskTestHelpers.h"
#include "support/TempFolder.h"

namespace {

// The 2D pass of every task in the list, drawn twice: the first renders the
// texts into the cache, the second is what a frame on screen draws.
std::vector<SpriteQuad> DrawnQuads(RecordingGraphics& gfx, CList<TCB>& tasks)
{
    GraphicsDevice* gd = GetGraphicsDevice();
    for (int pass = 0; pass < 2; ++pass) {
        gfx.Recorder()->ClearCalls();
        gd->device->BeginScene();
        gd->sprite->Begin(plat::SpriteAlphaBlend);
        for (TCB* t = tasks.GetHead()->next; t != tasks.GetTail(); t = t->next) t->DrawSP();
        gd->sprite->End();
        gd->device->EndScene();
    }
    return SpriteQuads(gfx.Recorder());
}

// The room's fonts (small print, rows and heading) on a 1024 x 768 screen,
// as the start-up makes them.
void MakeRoomFonts()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    ASSERT_EQ(gd->CreateFont(0, "黑体", 12), plat::GfxResult::Ok);
    ASSERT_EQ(gd->CreateFont(1, "黑体", 24), plat::GfxResult::Ok);
    ASSERT_EQ(gd->CreateFont(4, "黑体", 18), plat::GfxResult::Ok);
    GetDisplaySettings() = DisplaySettings{1, 1024, 768, 1.0f, 1.0f};
    ASSERT_EQ(CreateTextRenderTarget(1024, 768), 1);
}

// A text of font 1 (or `font`) drawn in white with its top-left corner at
// (x, y) of the layout, scaled by `scale`; a shadow's black copy does not
// count.
struct Shown {
    const char* screen;
    std::string text;
    float x, y, scale;
    int font = 1;
};

bool Found(const std::vector<SpriteQuad>& quads, const Shown& s, SpriteQuad* where)
{
    plat::Font* font = GetGraphicsDevice()->fonts[s.font];
    const plat::TextSize size = font->GetTextExtent(s.text.c_str(), -1);
    for (const SpriteQuad& q : quads) {
        if (q.colour != 0xFFFFFFFFu || std::fabs(q.left - s.x) > 1.0f || std::fabs(q.top - s.y) > 1.0f) continue;
        if (std::fabs(q.right - q.left - s.scale * float(size.cx)) > 1.5f) continue;
        if (std::fabs(q.bottom - q.top - s.scale * float(size.cy)) > 1.5f) continue;
        *where = q;
        return true;
    }
    return false;
}

// A room of `capacity` rows that allows chat, run from `play`, with no
// robot or stage folders (the stage random) and every participant entry
// empty.
void SetUpRoom(const TempFolder& play, u32 capacity)
{
    CApplication& app = *GetApplication();
    std::snprintf(app.startupDir, sizeof app.startupDir, "%s", play.Path().c_str());
    app.robotFolders.count = 0;
    app.stageFolders.count = 0;
    app.gameSettings.stage = u32(-1);  // random, as a new room has it
    NetClientPair& pair = *GetOnlineClients();
    pair.currentRoom = 0;
    pair.pilotChoice = -1;
    std::memset(pair.roomStatus, 0, sizeof pair.roomStatus);
    PutU32(pair.roomStatus[0] + 453, capacity);
    pair.roomStatus[0][458] = 1;
    for (i32 i = 0; i < app.players.GetCount(); ++i) app.players[i].Reset();
}

// The room gone, and what it left in the shared state.
void CloseRoom(CRoomScene* room)
{
    delete room;
    SetOutgoingTap(nullptr, nullptr);
    GetTextureCache()->Clear();
    ReleaseTextRenderTarget();
    GetApplication()->startupDir[0] = 0;
}

// Both connections of the game up to the room's ports (no login: the room
// only needs them up to take its keys).
void ConnectBoth(NetClientPair& pair, RoomServer& server)
{
    ASSERT_EQ(pair.game.Connect("127.0.0.1", server.GamePort(0), 0), CClient::ConnectOk);
    ASSERT_EQ(pair.data.Connect("127.0.0.1", server.DataPort(0), 1), CClient::ConnectOk);
    for (const u32 start = plat::TimeGetTime(); !pair.BothConnected() && plat::TimeGetTime() - start < 60000;)
        plat::Sleep(2);
    ASSERT_TRUE(pair.BothConnected());
}

// Both connections seated in the room as one player's, as a game's login
// makes them (the server lets go a connection that asks more than a login
// before its seat); what the server sends them is left undispatched.
void SeatBoth(NetClientPair& pair, RoomServer& server, const char* name)
{
    ASSERT_NO_FATAL_FAILURE(ConnectBoth(pair, server));
    SendLogin(name, 3, 1, kClientVersion, &pair.game);
    auto awaitMessage = [](CClient& client, u8 id, size_t least) {
        std::vector<u8> got;
        for (const u32 start = plat::TimeGetTime(); got.empty() && plat::TimeGetTime() - start < 60000; plat::Sleep(2))
            while (RECVQUEUE* m = client.PopReceived()) {
                if (got.empty() && m->payload && m->size >= least && m->payload[0] == id)
                    got.assign(m->payload, m->payload + m->size);
                delete m;
            }
        return got;
    };
    const std::vector<u8> accepted = awaitMessage(pair.game, 0, 28 + kSeatSecretSize);
    ASSERT_FALSE(accepted.empty()) << "no seat";
    SendLoginAck(GetU16(accepted.data() + 25), accepted.data() + 28, &pair.data);
    SendPing(&pair.data);
    ASSERT_FALSE(awaitMessage(pair.data, 17, 1).empty()) << "the data connection was not seated";
}

// What the room sent, where a test listens.
std::vector<std::vector<u8>> g_roomSent;

std::vector<std::vector<u8>> SentOf(u8 id)
{
    std::vector<std::vector<u8>> of;
    for (const auto& m : g_roomSent)
        if (m[0] == id) of.push_back(m);
    return of;
}

// The room scene of participant 0 under the survival rule, built by its own
// set-up, with whatever it sends dropped.
CRoomScene* OpenRoom()
{
    GetRoomState().ownSlot = 0;
    GetRoomState().rule = 0;
    SetOutgoingTap([](const u8*, u32, void*) {}, nullptr);
    auto* room = new CRoomScene();
    SceneInstance<CRoomScene>() = room;
    room->Init();
    return room;
}

}  // namespace

// From the title straight into the room (no character selection before), the
// room offers the player's own music; ID and EXP are drawn whole and apart
// in the rows' 18-unit font, the smallest that still reads in a 640 x 480
// window;
// the room list names each room after its stage and shows the chosen room's
// places under "房间信息" at (476, 100).
TEST(OnlineScreens, RoomAndRoomListShowTheirTextsInPlaceAndSize)
{
    RecordingGraphics gfx;
    ASSERT_NO_FATAL_FAILURE(MakeRoomFonts());

    TempFolder play;
    std::filesystem::create_directories(play / "Sound/MyBgm/Folder.ogg");
    ASSERT_TRUE(play.Write("Sound/MyBgm/Alpha.ogg", "OggS"));
    ASSERT_TRUE(play.Write("Sound/MyBgm/Beta.ogg", "OggS"));
    ASSERT_TRUE(play.Write("Sound/MyBgm/Notes.txt", "not music"));
    CApplication& app = *GetApplication();
    std::snprintf(app.startupDir, sizeof app.startupDir, "%s", play.Path().c_str());
    ASSERT_TRUE(app.gameSettings.bgmList.entries.empty()) << "nothing scanned the music before the room";
    app.gameSettings.bgmList.selectedBgm = -2;  // a random pick made earlier is kept
    app.Profile().exp = 12345678;
    app.stageFolders.count = 2;
    std::strcpy(app.stageFolders.names[0], "Desert");
    std::strcpy(app.stageFolders.names[1], "Harbour");
    app.robotFolders.count = 0;

    NetClientPair& pair = *GetOnlineClients();
    pair.currentRoom = 0;
    pair.pilotChoice = -1;
    std::memset(pair.roomStatus, 0, sizeof pair.roomStatus);
    u8* status = pair.roomStatus[0];
    status[2] = 2;
    std::strcpy(reinterpret_cast<char*>(status + 3), "Alice");
    std::strcpy(reinterpret_cast<char*>(status + 3 + 25), "Bob");
    std::strcpy(reinterpret_cast<char*>(status + 253), "Evening room");
    PutU32(status + 453, 3);
    status[458] = 1;
    pair.roomStatusFlag[0] = 2;
    for (i32 i = 0; i < app.players.GetCount(); ++i) app.players[i].Reset();
    const std::pair<const char*, u32> people[2] = {{"Alice", 12345678}, {"Bob", 0}};
    for (i32 i = 0; i < 2; ++i) {
        PlayerEntry& e = app.players[i];
        e.slotState = 1;
        e.robot = 1000;
        e.idNumber = people[i].second;
        std::strcpy(e.name, people[i].first);
    }
    app.players[1].team = 50;  // a random team, in its own colour
    CRoomScene* room = OpenRoom();
    std::set<std::string> music;
    for (const auto& entry : app.gameSettings.bgmList.entries) music.insert(entry->fileName);
    EXPECT_EQ(music, (std::set<std::string>{"Alpha.ogg", "Beta.ogg"}));
    EXPECT_EQ(app.gameSettings.bgmList.selectedBgm, -2);
    const std::vector<SpriteQuad> roomQuads = DrawnQuads(gfx, room->tasks);
    delete room;

    auto* login = new CLoginScene();
    SceneInstance<CLoginScene>() = login;
    login->selectedRoom = 0;
    LGTCB_DrawSP_ServerState::Create(&login->Tasks(), 20);
    const std::vector<SpriteQuad> listQuads = DrawnQuads(gfx, login->Tasks());
    delete login;
    SetOutgoingTap(nullptr, nullptr);

    const Shown cases[] = {
        // Participant rows start at (12, 54), 42 apart; the own row alone shows EXP.
        {"room", "ID:mI4qsB", 520, 54, 1.0f, 4},
        {"room", "EXP:12345678", 614, 54, 1.0f, 4},
        {"room", "ID:aaaaaa", 520, 96, 1.0f, 4},
        {"room", "[BGM选择]", 680, 10, 1.0f, 4},
        {"room", "随机BGM   ", 680, 30, 1.0f, 4},
        {"list", "房间1:    Desert  ", 100, 102, 1.0f},
        {"list", "房间2:    Harbour  ", 100, 174, 1.0f},
        {"list", "房间3:      ", 100, 246, 1.0f},
        {"list", "房间信息      ", 476, 100, 1.0f},
        {"list", "Evening room", 130, 136, 1.0f},
        {"list", "(玩家-2/3)", 800, 102, 1.0f},
        {"list", "1:Alice", 476, 500, 1.0f},
        {"list", "2:Bob", 476, 524, 1.0f},
    };
    SpriteQuad id{}, exp{};
    for (const Shown& s : cases) {
        SpriteQuad at{};
        EXPECT_TRUE(Found(std::string(s.screen) == "room" ? roomQuads : listQuads, s, &at))
            << s.screen << ": \"" << s.text << "\" at (" << s.x << ", " << s.y << ") scaled " << s.scale;
        if (s.text == "ID:mI4qsB") id = at;
        if (s.text == "EXP:12345678") exp = at;
    }
    EXPECT_LT(id.right, exp.left) << "ID and EXP run together";
    i32 randomTeam = 0;
    for (const SpriteQuad& q : roomQuads)
        randomTeam += q.colour == CApplication::GetColor(50) &&
                      ((std::fabs(q.left - 909.0f) <= 1.0f && std::fabs(q.top - 96.0f) <= 1.0f) ||
                       std::fabs(q.top - 116.0f) <= 1.0f);
    EXPECT_EQ(randomTeam, 2) << "Bob's random team and \"玩家\" in the random team's colour";

    GetTextureCache()->Clear();
    ReleaseTextRenderTarget();
    app.startupDir[0] = 0;
}

namespace {


// Texts (not their black shadows) that run into one another.
void ExpectApart(const std::vector<SpriteQuad>& quads, const std::string& where)
{
    for (size_t a = 0; a < quads.size(); ++a)
        for (size_t b = a + 1; b < quads.size(); ++b) {
            const SpriteQuad &p = quads[a], &q = quads[b];
            if (p.colour == 0xFF000000u || q.colour == 0xFF000000u) continue;
            const float w = std::min(p.right, q.right) - std::max(p.left, q.left);
            const float h = std::min(p.bottom, q.bottom) - std::max(p.top, q.top);
            EXPECT_FALSE(w > 0.5f && h > 0.5f) << where << ": texts at (" << p.left << ", " << p.top << ") and ("
                                               << q.left << ", " << q.top << ") overlap";
        }
}

}  // namespace

// Every participant row, as the start-up's fonts draw it, with names of 23
// wide letters and a long robot name: each text is whole (its quad as tall
// as its font's cell, nothing cut by its rectangle), ends inside its row
// (a cut name's dots before the team column's dark plate of the room
// picture) and runs into no other text of the row nor into the row's arrows; the
// in-battle mark of a player still fighting stands clear of every text;
// the heading's texts stay inside the sample picture's heading band, clear
// of one another; and team 0's texts stand out at least 4.5 : 1 from the
// sample room picture's pixels behind them.
TEST(OnlineScreens, EveryRowTextIsWholeInsideItsRowAndTeamZeroReadsOnTheBackdrop)
{
    RecordingGraphics gfx;
    ASSERT_NO_FATAL_FAILURE(MakeRoomFonts());

    // The room without pictures but the in-battle mark: every other quad
    // drawn is a text. The player's own music puts two lines over the
    // first row.
    TempFolder play;
    std::filesystem::create_directories(play / "Sound/MyBgm");
    std::filesystem::create_directories(play / "Quillon");
    ASSERT_TRUE(play.Write("Sound/MyBgm/Alpha.ogg", "OggS"));
    std::string mark;
    ASSERT_TRUE(plat::ReadWholeFile(QUILLON_RUN_DIR "/Quillon/NowBattle.png", mark));
    ASSERT_TRUE(play.Write("Quillon/NowBattle.png", mark));
    CApplication& app = *GetApplication();
    SetUpRoom(play, 5);
    struct Row {
        const char* name;
        u32 slotState, team, ready;
        i32 robot;
    };
    // The own row ready on team 0, a player still in the battle on team 1
    // with a random robot, a computer on team 0, Carol sending her data,
    // an empty row.
    const char* wide = "WWWWWWWWWWWWWWWWWWWWWWW";
    const Row rows[5] = {{wide, 1, 0, 1, 0}, {wide, 1, 1, 0, 1000}, {wide, 2, 0, 0, 0}, {"Carol", 1, 1, 2, 0},
                         {"", 0, 0, 0, 0}};
    for (i32 i = 0; i < 5; ++i) {
        PlayerEntry& e = app.players[i];
        std::strcpy(e.name, rows[i].name);
        e.slotState = rows[i].slotState;
        e.team = rows[i].team;
        e.readyState = u8(rows[i].ready);
        e.robot = rows[i].robot;
        e.rankLevel = 12;
        e.peerPing = 35;
        e.idNumber = 12345678;
    }
    app.players[1].joined = app.players[1].inBattle = 1;
    app.Profile().exp = 12345678;
    CRoomScene* room = OpenRoom();
    std::strcpy(room->robotNames[0], "Vanguard Mk-II Long Range Heavy Assault Type");
    std::vector<SpriteQuad> quads = DrawnQuads(gfx, room->tasks);
    // Sprites land on pixel centres: back to layout units.
    for (SpriteQuad& q : quads) q.left += 0.5f, q.top += 0.5f, q.right += 0.5f, q.bottom += 0.5f;
    plat::GfxRect rects[5];
    for (i32 i = 0; i < 5; ++i) rects[i] = room->rowRects[i];
    delete room;
    SetOutgoingTap(nullptr, nullptr);

    // The whole cells of the room's fonts, as drawn and at 0.8.
    std::vector<float> cells;
    for (int font : {0, 1, 4}) {
        const float cell = float(GetGraphicsDevice()->fonts[font]->GetTextExtent("A", -1).cy);
        cells.push_back(cell);
        cells.push_back(0.8f * cell);
    }
    auto whole = [&](float h) {
        for (float c : cells)
            if (std::fabs(h - c) <= 0.5f) return true;
        return false;
    };
    u32 teamZero = 0;
    for (i32 i = 0; i < 5; ++i) {
        const plat::GfxRect& R = rects[i];
        std::vector<SpriteQuad> inRow;
        for (const SpriteQuad& q : quads)
            if (q.top >= float(R.top) && q.top < float(R.bottom) && q.left >= float(R.left) && q.left < float(R.right))
                inRow.push_back(q);
        EXPECT_GE(inRow.size(), i == 4 ? 1u : 6u) << "row " << i;
        // The in-battle mark: the one quad of row 1 no font's cell is as
        // tall as, inside the row and tall enough to read.
        const auto isMark = [&](const SpriteQuad& q) { return i == 1 && q.colour == 0xFFFFFFFFu && !whole(q.bottom - q.top); };
        const auto marks = std::count_if(inRow.begin(), inRow.end(), isMark);
        EXPECT_EQ(marks, i == 1 ? 1 : 0) << "row " << i << ": in-battle marks";
        // The row's arrows: robot, team (first line) and computer switch.
        const SpriteQuad arrows[3] = {{float(R.left + 471), float(R.top + 1), float(R.left + 501), float(R.top + 19), 0},
                                      {float(R.left + 865), float(R.top + 1), float(R.left + 895), float(R.top + 19), 0},
                                      {float(R.left + 914), float(R.top + 23), float(R.left + 928), float(R.top + 41), 0}};
        for (const SpriteQuad& q : inRow) {
            for (const SpriteQuad& a : arrows)
                EXPECT_FALSE(std::min(q.right, a.right) - std::max(q.left, a.left) > 0.5f &&
                             std::min(q.bottom, a.bottom) - std::max(q.top, a.top) > 0.5f)
                    << "row " << i << ": a text at (" << q.left << ", " << q.top << ") runs into the arrow at ("
                    << a.left << ", " << a.top << ")";
            if (isMark(q)) {
                EXPECT_GE(q.bottom - q.top, 12.0f) << "the in-battle mark is too small to read";
                EXPECT_LE(q.bottom, float(R.bottom) + 1.0f);
                EXPECT_LE(q.right, float(R.right) + 1.5f);
                continue;
            }
            EXPECT_TRUE(whole(q.bottom - q.top)) << "row " << i << ": a text at (" << q.left << ", " << q.top
                                                  << ") is cut to " << q.bottom - q.top << " units";
            EXPECT_LE(q.bottom, float(R.bottom) + 1.0f) << "row " << i << ": a text at (" << q.left << ", " << q.top
                                                        << ") ends below the row";
            EXPECT_LE(q.right, float(R.right) + 1.5f) << "row " << i;
        }
        ExpectApart(inRow, "row " + std::to_string(i));
    }
    // Above the first row: the rule's title and the music choice.
    std::vector<SpriteQuad> heading;
    for (const SpriteQuad& q : quads)
        if (q.top < float(rects[0].top)) heading.push_back(q);
    EXPECT_EQ(heading.size(), 3u);
    for (const SpriteQuad& q : heading) {
        EXPECT_TRUE(whole(q.bottom - q.top)) << "a heading text at (" << q.left << ", " << q.top << ") is cut";
        EXPECT_LE(q.bottom, 52.0f) << "a heading text at (" << q.left << ", " << q.top << ") runs into the first row";
    }
    ExpectApart(heading, "the heading");

    // Team 0's texts (its name and "玩家" or "AI" in the team column of
    // rows 0 and 2) over the sample room picture as it ships.
    std::string bytes;
    ASSERT_TRUE(plat::ReadWholeFile(QUILLON_RUN_DIR "/Quillon/netRoom.png", bytes));
    XorWords(bytes.data(), u32(bytes.size()), AssetKey);
    plat::Image backdrop;
    ASSERT_TRUE(plat::DecodeImage(bytes.data(), bytes.size(), &backdrop));
    ASSERT_EQ(backdrop.width, 1024u);
    // Every row's texts left of the team column's dark plate (the first
    // opaque pixel of the row's panel in the picture) end before it: a cut
    // name's dots too.
    for (i32 i = 0; i < 4; ++i) {
        const plat::GfxRect& R = rects[i];
        u32 plate = u32(R.left) + 1;
        const u32 y = u32(R.top + 30);
        while (plate < backdrop.width && backdrop.Surface(0, 0)[(size_t(y) * backdrop.width + plate) * 4 + 3] != 0xFF)
            ++plate;
        ASSERT_LT(plate, u32(R.right)) << "row " << i << ": no plate in the room picture";
        for (const SpriteQuad& q : quads) {
            if (q.top >= float(R.top) && q.top < float(R.bottom) && q.left >= float(R.left) && q.left < float(plate)) {
                EXPECT_LE(q.right, float(plate) + 0.5f) << "row " << i << ": a text at (" << q.left << ", " << q.top
                                                         << ") runs onto the plate at " << plate;
            }
        }
    }
    for (i32 i : {0, 2}) {
        const plat::GfxRect& R = rects[i];
        for (const SpriteQuad& q : quads) {
            if (q.colour == 0xFF000000u || q.left < float(R.left + 897) - 48.0f || q.top < float(R.top) ||
                q.top >= float(R.bottom))
                continue;
            ++teamZero;
            double worst = 99.0;
            for (u32 y = u32(q.top); y < u32(std::ceil(q.bottom)); ++y)
                for (u32 x = u32(q.left); x < u32(std::ceil(q.right)) && x < backdrop.width; ++x) {
                    u32 p = 0;
                    std::memcpy(&p, backdrop.Surface(0, 0).data() + (size_t(y) * backdrop.width + x) * 4, 4);
                    // Over black, the darkest sky behind a see-through pixel.
                    const u32 a = p >> 24;
                    u32 shown = 0;
                    for (u32 shift : {16u, 8u, 0u}) shown |= (((p >> shift) & 0xFF) * a / 255) << shift;
                    worst = std::min(worst, double(ContrastRatio(q.colour & 0xFFFFFF, shown)));
                }
            EXPECT_GE(worst, 4.5) << "row " << i << ": team 0's text at (" << q.left << ", " << q.top << ") in "
                                  << std::hex << q.colour << " on the room picture";
        }
    }
    EXPECT_EQ(teamZero, 4u) << "team 0's name and kind in two rows";

    GetTextureCache()->Clear();
    ReleaseTextRenderTarget();
    app.startupDir[0] = 0;
}

// A return the server tells between the game start and the battle's set-up
// belongs to that battle, which takes the member out at its frame: the
// room keeps it, and the row stays in the battle. Outside a start the room
// clears a return at once, and a room back at its ready, which takes no
// start, drops one that came as the ready was taken back.
TEST(OnlineScreens, AReturnHeardAsTheBattleStartsIsKeptForTheBattle)
{
    RecordingGraphics gfx;
    ASSERT_NO_FATAL_FAILURE(MakeRoomFonts());
    TempFolder play;
    CApplication& app = *GetApplication();
    SetUpRoom(play, 4);
    CRoomScene* room = OpenRoom();
    TCB* upkeep = room->tasks.GetHead()->next;  // the system-key task runs first, every frame
    RMTCB_Proc_Normal* normal = nullptr;
    for (TCB* t = room->tasks.GetHead()->next; t != room->tasks.GetTail(); t = t->next)
        if (auto* n = dynamic_cast<RMTCB_Proc_Normal*>(t)) normal = n;
    ASSERT_NE(normal, nullptr);
    for (i32 i = 0; i < 2; ++i) {
        app.players[i].slotState = 1;
        app.players[i].joined = 1;
        app.players[i].inBattle = 1;
    }
    PlayerEntry& mallory = app.players[1];
    GetRoomState().gameStarting = 1;
    GetOnlineClients()->game.gameStartFlag = 1;
    mallory.returnMarker = -1;
    for (int f = 0; f < 5; ++f) EXPECT_EQ(upkeep->Proc(), 0);
    EXPECT_EQ(mallory.returnMarker, -1) << "the room cleared a return of the starting battle";
    EXPECT_EQ(mallory.inBattle, 1u);

    // Taking no start, the room drops it, tells the server it is out of
    // that battle and says so; the return is the room's again.
    g_roomSent.clear();
    SetOutgoingTap([](const u8* m, u32 n, void*) { g_roomSent.emplace_back(m, m + n); }, nullptr);
    EXPECT_EQ(normal->Proc(), 1) << "no connection: the room says so";
    EXPECT_EQ(GetRoomState().gameStarting, 0);
    EXPECT_EQ(GetOnlineClients()->game.gameStartFlag, 0);
    EXPECT_EQ(SentOf(kMsgReturnToRoom).size(), 1u) << "the server holds the seat in a battle its game never loads";
    EXPECT_EQ(app.chatLog.GetAt(0)->text, "对战开始时你已不在准备状态，未参加本场对战");
    EXPECT_EQ(upkeep->Proc(), 0);
    EXPECT_EQ(mallory.returnMarker, -100);
    EXPECT_EQ(mallory.inBattle, 0u);
    CloseRoom(room);
}

// A ready player hears, in the room's chat, whom the start waits for: the
// players still in the battle (or on its results) and those not ready,
// each line once when its names change and never again frame after frame;
// a computer row is never waited for, and readying anew says it again.
TEST(OnlineScreens, AReadyRoomSaysOnceWhomTheStartWaitsFor)
{
    RecordingGraphics gfx;
    ASSERT_NO_FATAL_FAILURE(MakeRoomFonts());
    TempFolder play;
    CApplication& app = *GetApplication();
    SetUpRoom(play, 4);
    const char* names[4] = {"Alice", "Bob", "Carol", "Gunner"};
    for (i32 i = 0; i < 4; ++i) {
        std::strcpy(app.players[i].name, names[i]);
        app.players[i].slotState = i == 3 ? 2 : 1;
        app.players[i].joined = i < 3;
    }
    app.players[1].inBattle = 1;  // Bob sits on the battle's results
    // What the room said between the login and its screen is kept; what
    // came before the login goes.
    app.AddChatLine("a battle's line", 0xFFFFFFFFu);
    app.BeginRoomChat();
    app.AddChatLine("---Carol entered---", 0xFF00FF00u);
    CRoomScene* room = OpenRoom();
    ASSERT_EQ(app.chatLog.GetCount(), 1u);
    EXPECT_EQ(app.chatLog.GetAt(0)->text, "---Carol entered---");
    TCB* upkeep = room->tasks.GetHead()->next;  // the system-key task runs first, every frame
    u32 seen = 1;
    auto framesSay = [&](int frames) {
        for (int f = 0; f < frames; ++f) EXPECT_EQ(upkeep->Proc(), 0);
        std::vector<std::string> lines;
        for (u32 j = app.chatLog.GetCount(); j-- > seen;) lines.push_back(app.chatLog.GetAt(j - seen)->text);
        seen = app.chatLog.GetCount();
        return lines;
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(framesSay(5), Lines{}) << "the room spoke before the player was ready";
    app.players[0].readyState = 1;
    EXPECT_EQ(framesSay(5), (Lines{"等待以下玩家回到房间：Bob", "等待以下玩家准备：Carol"}));
    app.players[2].readyState = 1;
    EXPECT_EQ(framesSay(5), Lines{});
    app.players[1].returnMarker = 0;  // Bob back in the room, not ready yet
    EXPECT_EQ(framesSay(5), Lines{"等待以下玩家准备：Bob"});
    app.players[0].readyState = 0;  // Alice cancels and readies again
    EXPECT_EQ(framesSay(5), Lines{});
    app.players[0].readyState = 1;
    EXPECT_EQ(framesSay(5), Lines{"等待以下玩家准备：Bob"});

    // F1 while Bob sits on the results again is kept, not lost: the room
    // says it waits for Bob, and when Bob leaves instead of coming back the
    // ready goes out by itself.
    RoomServer server(1, RoomServerConfig{0, 4, "Kept ready room", 0});
    NetClientPair& pair = *GetOnlineClients();
    ASSERT_NO_FATAL_FAILURE(SeatBoth(pair, server, "Alice"));
    app.players[0].readyState = 0;
    app.players[0].robot = 3;
    app.players[1].readyState = 0;
    app.players[1].inBattle = 1;
    EXPECT_EQ(framesSay(5), Lines{});
    RMTCB_Proc_Normal* normal = nullptr;
    for (TCB* t = room->tasks.GetHead()->next; t != room->tasks.GetTail(); t = t->next)
        if (auto* n = dynamic_cast<RMTCB_Proc_Normal*>(t)) normal = n;
    ASSERT_NE(normal, nullptr);
    for (int f = 0; f < 130; ++f) EXPECT_EQ(normal->Proc(), 0) << "the room's wait for F1 ended by itself";
    app.input.keyTable[plat::vk::F1] = 0x80;
    EXPECT_EQ(normal->Proc(), 0);
    app.input.keyTable[plat::vk::F1] = 0;
    EXPECT_EQ(normal->Proc(), 0);
    EXPECT_EQ(framesSay(5), Lines{"等待以下玩家回到房间：Bob"});
    EXPECT_EQ(app.players[0].readyState, 0) << "ready while a player was still on the results";
    // "准备完毕" in red in Alice's state column, as the room draws it.
    auto readyDrawn = [&] {
        for (const SpriteQuad& q : DrawnQuads(gfx, room->tasks))
            if (q.colour == 0xFFFF0000u && q.left >= 743 && q.left < 873 && q.top >= 52 && q.top < 74) return true;
        return false;
    };
    EXPECT_FALSE(readyDrawn()) << "the kept F1 shown as ready: no other game could show it";
    app.players[1].joined = 0;  // Bob leaves from the results
    app.players[1].slotState = 0;
    framesSay(1);
    normal->Proc();
    EXPECT_EQ(app.players[0].readyState, 2) << "the F1 pressed while Bob was on the results was lost";
    app.players[0].readyState = 1;  // the server's row
    EXPECT_TRUE(readyDrawn()) << "the server's ready not shown";
    pair.DisconnectBoth();
    CloseRoom(room);
}

// A ready goes out only under the stakes its player saw, and a battle is
// fought only under them. Alice's room, as the server's words reach it:
// - on a stage this game does not have, the room shows it unknown and F1
//   readies nothing but says why;
// - a change the server counts (the room's stakes number moves) before her
//   queued ready leaves: the ready never goes, the room says why;
// - her ready names the number she readied under; the change and the start
//   reach the room in one frame: the game stays in the room, tells the
//   server it is out of that battle and says why;
// - a player coming or going takes her ready back, and the room names them;
// - a start under the stakes she readied under is taken.
TEST(OnlineScreens, AReadyGoesOnlyUnderTheStakesItsPlayerSawAndAStartUnderOthersIsDeclined)
{
    RecordingGraphics gfx;
    ASSERT_NO_FATAL_FAILURE(MakeRoomFonts());
    TempFolder play;
    CApplication& app = *GetApplication();
    SetUpRoom(play, 4);
    for (i32 i = 0; i < 2; ++i) {
        app.players[i].slotState = 1;
        app.players[i].joined = 1;
        app.players[i].team = i;
    }
    app.players[0].robot = 3;
    app.gameSettings.stage = 5;  // no stage folders here
    RoomServer server(1, RoomServerConfig{0, 4, "Stakes room", 0});
    NetClientPair& pair = *GetOnlineClients();
    // Seated, so the server takes every message a ready sends (its parts
    // are longer than anything it takes before a seat); what it answers is
    // never dispatched here.
    ASSERT_NO_FATAL_FAILURE(SeatBoth(pair, server, "Alice"));
    ASSERT_EQ(server.Participants(0), 1u);
    CRoomScene* room = OpenRoom();
    g_roomSent.clear();
    SetOutgoingTap([](const u8* m, u32 n, void*) { g_roomSent.emplace_back(m, m + n); }, nullptr);
    RoomState& state = GetRoomState();
    state.stakes = 7;
    auto frames = [&](int n) {
        for (int f = 0; f < n; ++f) ASSERT_EQ(RunTaskProcs(room->tasks), 0) << "the room left";
    };
    // F1 once the room takes it again.
    auto pressF1 = [&] {
        frames(125);
        app.input.keyTable[plat::vk::F1] = 0x80;
        frames(1);
        app.input.keyTable[plat::vk::F1] = 0;
    };
    auto said = [&](const std::string& line) {
        for (u32 j = 0; j < app.chatLog.GetCount(); ++j)
            if (app.chatLog.GetAt(j)->text.find(line) != std::string::npos) return true;
        return false;
    };
    auto has = [&](auto isTask) {
        for (TCB* t = room->tasks.GetHead()->next; t != room->tasks.GetTail(); t = t->next)
            if (isTask(t)) return true;
        return false;
    };
    auto waiting = [&] { return has([](TCB* t) { return dynamic_cast<RMTCB_Proc_GoGame*>(t) != nullptr; }); };

    std::string stageLabel;
    for (ButtonBase* b : room->buttons)
        if (dynamic_cast<CButton_StageNo_L*>(b)) stageLabel = (b->UpdateLabel(), b->label);
    EXPECT_NE(stageLabel.find("未知(5)"), std::string::npos) << stageLabel;
    pressF1();
    frames(10);
    EXPECT_TRUE(said("本机没有对战区域 5")) << "F1 on a stage this game lacks said nothing";
    EXPECT_TRUE(SentOf(kMsgReady).empty()) << "ready for a stage this game lacks";
    EXPECT_FALSE(waiting());

    app.gameSettings.stage = u32(-1);
    pressF1();
    ASSERT_TRUE(waiting());
    state.stakes = 8;  // the server counted a change before the ready left
    app.gameSettings.hpRate = 10.0f;
    frames(20);
    EXPECT_TRUE(SentOf(kMsgReady).empty()) << "a ready queued under stakes since changed went out";
    EXPECT_TRUE(said("房间设置或对阵已变更，请确认后重新准备"));
    EXPECT_FALSE(waiting());
    EXPECT_EQ(app.players[0].readyState, 0);

    pressF1();
    frames(20);
    ASSERT_EQ(SentOf(kMsgReady).size(), 1u);
    const std::vector<u8> ready = SentOf(kMsgReady)[0];
    ASSERT_EQ(ready.size(), kReadySize);
    EXPECT_EQ(GetU32(ready.data() + 1), 1u);
    EXPECT_EQ(GetU32(ready.data() + 5), 8u) << "the ready names the stakes its player saw";
    app.players[0].readyState = 1;  // the server's row
    frames(1);
    // The next change and a start together, as a dispatch pass can bring them.
    state.stakes = 9;
    app.gameSettings.hpRate = 1.0f;
    pair.game.gameStartFlag = 1;
    state.gameStarting = 1;
    frames(1);
    EXPECT_EQ(SentOf(kMsgReturnToRoom).size(), 1u) << "the server was not told the game stays out of that battle";
    EXPECT_TRUE(said("房间设置或对阵已变更，未参加本场对战，请确认后重新准备"));
    EXPECT_EQ(pair.game.gameStartFlag, 0);
    EXPECT_FALSE(waiting());
    EXPECT_FALSE(has([](TCB* t) { return dynamic_cast<RMTCB_DrawSP_DispPicture*>(t) != nullptr; }))
        << "the start picture of a battle at stakes the player never readied for";

    // F1 again: the ready, the n-th sent, names the stakes as they are, and
    // the server's row shows it.
    auto readiesUnder = [&](size_t n, u32 stakes) {
        app.players[0].readyState = 0;
        pressF1();
        frames(20);
        ASSERT_EQ(SentOf(kMsgReady).size(), n);
        EXPECT_EQ(GetU32(SentOf(kMsgReady)[n - 1].data() + 5), stakes);
        app.players[0].readyState = 1;
        frames(1);
    };
    readiesUnder(2, 9);

    // Carol comes into the room: the server's row takes the ready back and
    // the stakes move, and the room says who came.
    std::strcpy(app.players[2].name, "Carol");
    app.players[2].idNumber = 1002;
    app.players[2].slotState = 1;
    app.players[2].joined = 1;
    app.players[0].readyState = 0;
    state.stakes = 10;
    frames(2);
    EXPECT_TRUE(said("Carol 进入房间，对阵已变更，请确认后重新准备")) << "the line does not name who came";
    EXPECT_FALSE(waiting());
    readiesUnder(3, 10);
    // She leaves: the stakes move before any row, and the ready sent is
    // taken back by the game itself.
    app.players[2].slotState = 0;
    app.players[2].joined = 0;
    state.stakes = 11;
    frames(2);
    EXPECT_TRUE(said("Carol 退出房间，对阵已变更，请确认后重新准备")) << "the line does not name who went";
    ASSERT_EQ(SentOf(kMsgReady).size(), 4u);
    EXPECT_EQ(GetU32(SentOf(kMsgReady)[3].data() + 1), 0u) << "the ready given with Carol there was not taken back";
    readiesUnder(5, 11);
    pair.game.gameStartFlag = 1;
    frames(1);
    EXPECT_EQ(SentOf(kMsgReturnToRoom).size(), 1u);
    EXPECT_TRUE(has([](TCB* t) { return dynamic_cast<RMTCB_DrawSP_DispPicture*>(t) != nullptr; }))
        << "a start under the stakes the player readied under was not taken";

    pair.DisconnectBoth();
    CloseRoom(room);
    app.gameSettings.stage = u32(-1);
    app.gameSettings.hpRate = 1.0f;
}

// What another player uploads is kept from whenever it came: Bob's pilot
// reached this game before its room's screen opened, as it does between a
// battle's return and the room, and another voice of his on the way back
// from the next battle; the room keeps them all. What a slot held from
// before this room (an earlier room's files, a menu's pilot header) is gone
// once the room opens, and a seat freed takes its pilot with it.
TEST(OnlineScreens, APlayersPilotFilesAreKeptFromWheneverTheyCameAndOnlyThisRoomsAre)
{
    RecordingGraphics gfx;
    ASSERT_NO_FATAL_FAILURE(MakeRoomFonts());
    TempFolder play;
    CApplication& app = *GetApplication();
    SetUpRoom(play, 4);
    app.gameSettings.voiceMode = 1;
    plat::AudioSetTarget(plat::AudioTarget::Loopback, 48000);
    ASSERT_EQ(GetSoundManager().Init(nullptr), 1);
    PilotRegistry& pilots = *GetPilotRegistry();
    auto dispatch = [](const std::vector<u8>& m) {
        GetOnlineClients()->game.DispatchMessage(m[0], m.data() + 1, u32(m.size() - 1));
    };
    const std::vector<u8> accepted(28 + kSeatSecretSize, 0);  // seat 0
    const std::string rex = std::string(QUILLON_RUN_DIR) + "/pilot/Rex";
    std::string voice;
    ASSERT_TRUE(plat::ReadWholeFile((rex + "/0.ogg").c_str(), voice));
    auto decoded = [&] {
        ASSERT_TRUE(fixtures::WaitForVoiceDecodes());
        pilots.TakeDecoded();
    };
    // An earlier room, Eve's voice in seat 2; then the login's pilot headers.
    dispatch(accepted);
    dispatch(FileRelay(2, 0, voice));
    pilots.slots[3].LoadHeader(rex.c_str());
    ASSERT_NE(pilots.slots[3].name[0], '\0');
    // This room: Bob, in seat 1, sends his pilot before its screen opens.
    dispatch(accepted);
    dispatch(FileRelay(1, 200, std::string("Roger") + '\0'));
    dispatch(FileRelay(1, 0, voice));
    ASSERT_NO_FATAL_FAILURE(decoded());
    CRoomScene* room = OpenRoom();
    const PilotSlot& bob = pilots.slots[1];
    EXPECT_FALSE(bob.sounds[0].IsEmpty()) << "Bob's voice thrown away as the room opened";
    EXPECT_STREQ(bob.radioTexts[0], "Roger");
    EXPECT_TRUE(pilots.slots[2].sounds[0].IsEmpty()) << "an earlier room's voice kept";
    EXPECT_EQ(pilots.slots[3].name[0], '\0') << "a menu's pilot header kept";

    // Back from a battle: a voice that came on the way, before the room's
    // screen opened again.
    dispatch(FileRelay(1, 1, voice));
    ASSERT_NO_FATAL_FAILURE(decoded());
    delete room;
    room = OpenRoom();
    EXPECT_FALSE(bob.sounds[0].IsEmpty()) << "Bob's voice lost after a battle";
    EXPECT_FALSE(bob.sounds[1].IsEmpty()) << "a voice that came on the way back thrown away";
    EXPECT_STREQ(bob.radioTexts[0], "Roger");

    // Bob leaves: his seat is free, and his pilot goes with it.
    std::vector<u8> left(7, 0);
    left[0] = 4;
    PutU16(left.data() + 1, 1);
    dispatch(left);
    EXPECT_TRUE(bob.sounds[0].IsEmpty() && bob.sounds[1].IsEmpty()) << "a freed seat kept its pilot";
    EXPECT_EQ(bob.radioTexts[0][0], '\0');
    CloseRoom(room);
    GetSoundManager().Release();
    plat::AudioSetTarget(plat::AudioTarget::Default);
}

// Carol left the battle Alice's game still holds, and the server seated
// someone in her row; whatever order her leave (L), the newcomer's row (D)
// and the room's opening (E) reach the game, with the battle done with her
// first (R), her leave told after Alice's own row came back from the
// battle (O), or the newcomer gone again before the room (X): until the
// room opens the entry stays hers, as the battle takes her out at her
// frame; from the room's first frame on the row is the newcomer's (Dave,
// Carol herself logged in again, or a computer row), with one entered line
// for a player, and nothing of her parts.
TEST(OnlineScreens, ASeatTakenAfterAFighterLeftIsTheNewcomersFromTheRoomsFirstFrameInEveryOrder)
{
    RecordingGraphics gfx;
    ASSERT_NO_FATAL_FAILURE(MakeRoomFonts());
    TempFolder play;
    CApplication& app = *GetApplication();
    struct Case {
        const char* steps;
        const char* name;
        u32 state;  // the newcomer's row: 1 a player, 2 a computer
        bool seated;
    };
    const Case cases[] = {
        {"LDE", "Dave", 1, true},   {"LED", "Dave", 1, true},   {"ELD", "Dave", 1, true},
        {"LRDE", "Dave", 1, true},  {"OLDE", "Dave", 1, true},  {"LDE", "Carol", 1, true},
        {"LDE", "Gunner", 2, true}, {"LDXE", "Dave", 1, false},
    };
    auto dispatch = [](const std::vector<u8>& m) {
        GetOnlineClients()->game.DispatchMessage(m[0], m.data() + 1, u32(m.size() - 1));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.steps) + " " + c.name);
        SetUpRoom(play, 4);
        app.chatLog.DeleteAll();
        app.chatLog.Init();
        app.roomChatLines = -1;
        // Alice (own row 0), Bob and Carol fight, Carol with a part of hers;
        // Alice's game holds the battle.
        const char* names[3] = {"Alice", "Bob", "Carol"};
        for (u16 i = 0; i < 3; ++i) dispatch(ServerRow(i, names[i], 1, i, 1, 3, 0, 1000 + i));
        std::vector<u8> part(427, 0);
        part[0] = 22;
        PutU16(part.data() + 1, 2);
        PutU32(part.data() + 5, 1);
        dispatch(part);
        ASSERT_NE(app.players[2].parts[0], nullptr);
        GetRoomState().inBattle = 1;
        PlayerEntry& row = app.players[2];
        CRoomScene* room = nullptr;
        bool left = false, removed = false;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 'O') dispatch(ServerRow(0, "Alice", 1, 0, 0, 3, 0, 1000));
            if (*s == 'L') dispatch(LeftRelay(2, 120)), left = true;
            if (*s == 'D') dispatch(ServerRow(2, c.name, c.state, 2, 0, 3, 0, 1007));
            if (*s == 'X') dispatch(LeftRelay(2));
            if (*s == 'R') {  // the battle reaches her frame
                row.slotState = 0;
                row.inBattle = row.joined = 0;
                removed = true;
            }
            if (*s == 'E') {  // the battle is gone (its own return came), the room opens
                GetRoomState().inBattle = 0;
                app.players[0].returnMarker = 300;
                room = OpenRoom();
            }
            if (room) {
                TCB* upkeep = room->tasks.GetHead()->next;  // the system-key task, every frame
                for (int f = 0; f < 3; ++f) EXPECT_EQ(upkeep->Proc(), 0);
            } else if (left && app.players[0].inBattle) {
                // The battle's view: Carol leaves at her frame, the newcomer nowhere.
                EXPECT_EQ(row.departed, 1);
                EXPECT_EQ(row.leaveFrame, 120);
                EXPECT_STREQ(row.name, "Carol");
                EXPECT_EQ(row.idNumber, 1002u);
                EXPECT_EQ(row.inBattle, removed ? 0u : 1u);
                EXPECT_EQ(row.slotState, removed ? 0 : 1);
            }
        }
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(row.departed, 0);
        EXPECT_EQ(row.parts[0], nullptr) << "Carol's part stayed with her seat";
        EXPECT_EQ(ShownRow(row), c.seated ? RowShows::Waiting : RowShows::Empty);
        if (c.seated) {
            EXPECT_STREQ(row.name, c.name);
            EXPECT_EQ(row.slotState, i32(c.state));
            EXPECT_EQ(row.idNumber, 1007u);
        }
        u32 entered = 0;
        for (u32 i = 0; i < app.chatLog.GetCount(); ++i)
            entered += app.chatLog.GetAt(i)->text == std::string("---") + c.name + " 进入房间---";
        EXPECT_EQ(entered, c.seated && c.state == 1 ? 1u : 0u);
        EXPECT_EQ(ShownRow(app.players[1]), RowShows::InBattle) << "Bob, still on his results";
        CloseRoom(room);
    }
}

// Alice's battle is over for her once the server says she is back in the
// room; her room opens only after her results and the fade. Whatever
// reaches her game between the two (Bob's line, Dave sitting down where
// Carol left the battle, a voice of Dave's the decoder refuses, Dave's
// line, Bob leaving) her room shows once as it opens, in the order it came,
// under the name of the row that said it, and nothing said during the
// battle; the room goes on from there. What was kept for a room the game
// never opened, as it left online play from its results, no later room
// shows.
TEST(OnlineScreens, WhatReachesAGameBetweenItsBattleAndItsRoomIsInTheRoomOnceInOrder)
{
    RecordingGraphics gfx;
    ASSERT_NO_FATAL_FAILURE(MakeRoomFonts());
    TempFolder play;
    CApplication& app = *GetApplication();
    SetUpRoom(play, 4);
    app.chatLog.DeleteAll();
    app.chatLog.Init();
    app.roomChatLines = -1;
    app.gameSettings.voiceMode = 1;
    plat::AudioSetTarget(plat::AudioTarget::Loopback, 48000);
    ASSERT_EQ(GetSoundManager().Init(nullptr), 1);
    // Ten seconds of voice whose stream says it lasts 40.
    std::vector<u8> endless = fixtures::Ogg(fixtures::Tone(1, 8000, 10.0f, 440.0f), 1, 8000);
    ASSERT_GE(fixtures::OggPages(endless).size(), 4u);  // the length is the last page's alone
    fixtures::SetGranule(endless, fixtures::OggPages(endless).back(), 40 * 8000);
    auto dispatch = [](const std::vector<u8>& m) {
        GetOnlineClients()->game.DispatchMessage(m[0], m.data() + 1, u32(m.size() - 1));
    };
    RoomState& state = GetRoomState();
    state.ownSlot = 0;
    const char* names[3] = {"Alice", "Bob", "Carol"};
    for (u16 i = 0; i < 3; ++i) dispatch(ServerRow(i, names[i], 1, i, 1, 3, 0));
    // The battle's own: Bob's line, Carol leaving it.
    state.inBattle = 1;
    dispatch(ChatRelay(1, "good luck"));
    dispatch(LeftRelay(2, 120));
    // Alice's return comes back, and the room's messages behind it.
    dispatch(ReturnRelay(0, 300));
    dispatch(ServerRow(0, "Alice", 1, 0, 0, 3, 0));
    dispatch(ChatRelay(1, "gg"));
    dispatch(ServerRow(2, "Dave", 1, 2, 0, 3, 0));
    dispatch(FileRelay(2, 5, std::string(endless.begin(), endless.end())));
    ASSERT_TRUE(fixtures::WaitForVoiceDecodes());
    GetPilotRegistry()->TakeDecoded();
    dispatch(ChatRelay(2, "hi all"));
    dispatch(LeftRelay(1));
    // The battle is gone, and the room opens.
    state.inBattle = 0;
    CRoomScene* room = OpenRoom();
    TCB* upkeep = room->tasks.GetHead()->next;  // the system-key task, every frame
    auto shown = [&] {
        for (int f = 0; f < 3; ++f) EXPECT_EQ(upkeep->Proc(), 0);
        std::vector<std::string> lines;
        for (u32 i = app.chatLog.GetCount(); i-- > 0;) lines.push_back(app.chatLog.GetAt(i)->text);
        return lines;
    };
    using Lines = std::vector<std::string>;
    Lines kept = {"Bob:gg", "---Dave 进入房间---", "---Dave 的语音5被拒收  语音不能超过30秒---", "Dave:hi all",
                  "---Bob 退出房间---      "};
    EXPECT_EQ(shown(), kept);
    dispatch(ChatRelay(2, "again"));
    kept.push_back("Dave:again");
    EXPECT_EQ(shown(), kept);
    CloseRoom(room);

    // Back from the next battle, the game leaves online play before its
    // room; its next login's room starts afresh.
    state.inBattle = 1;
    dispatch(ReturnRelay(0, 500));
    dispatch(ChatRelay(2, "bye"));
    GetOnlineClients()->DisconnectBoth();
    state.inBattle = 0;
    app.BeginRoomChat();
    room = OpenRoom();
    upkeep = room->tasks.GetHead()->next;
    EXPECT_EQ(shown(), Lines{});
    CloseRoom(room);
    GetPilotRegistry()->slots[2].Clear();
    app.gameSettings.voiceMode = 0;
    GetSoundManager().Release();
    plat::AudioSetTarget(plat::AudioTarget::Default);
}
