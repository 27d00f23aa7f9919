#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Application.h"
#include "app/core/GameSettings.h"
#include "app/player/GameItem.h"
#include "app/player/PartInventory.h"
#include "app/player/PilotRegistry.h"
#include "app/player/PlayerEntry.h"
#include "app/player/RoomState.h"
#include "app/net/ClientMessages.h"
#include "app/net/NetClientPair.h"
#include "platform/core/Time.h"
#include "platform/gfx/Image.h"
#include "online/room/RoomButtons.h"
#include "online/room/RoomScene.h"
#include "robot/Robot.h"
#include "support/RecordingGraphics.h"
#include "roomserver/RoomServer.h"

namespace {

constexpr const char* kHost = "127.0.0.1";

// One headless participant: the game's two connections and dispatcher,
// writing into state of its own.
struct Player {
    RoomState room;
    PlayerEntry players[PlayerEntryCount];
    GameSettings settings;
    std::vector<std::string> chat;
    std::unique_ptr<NetClientPair> pair;

    explicit Player(PilotRegistry* pilots)
    {
        OnlineTargets t;
        t.room = &room;
        t.players = players;
        t.settings = &settings;
        t.pilots = pilots;
        pair = std::make_unique<NetClientPair>(t);
    }
    bool Connect(const RoomServer& server)
    {
        return pair->game.Connect(kHost, server.GamePort(0), 0) == CClient::ConnectOk &&
               pair->data.Connect(kHost, server.DataPort(0), 1) == CClient::ConnectOk;
    }
    void Pump()
    {
        for (CClient* c : {static_cast<CClient*>(&pair->game), static_cast<CClient*>(&pair->data)}) {
            while (RECVQUEUE* m = c->PopReceived()) {
                if (m->payload && m->size > 0) pair->game.DispatchMessage(m->payload[0], m->payload + 1, m->size - 1);
                delete m;
            }
        }
    }
    u32 Slot() const { return room.ownSlot; }
};

// The bound only guards a hang: a busy machine never takes that long.
bool Until(const std::vector<Player*>& players, const std::function<bool()>& done, u32 ms = 60000)
{
    const u32 start = plat::TimeGetTime();
    while (plat::TimeGetTime() - start < ms) {
        for (Player* p : players) p->Pump();
        if (done()) return true;
        plat::Sleep(2);
    }
    return false;
}

std::vector<u8> SmallPng()
{
    std::vector<u32> pixels(16 * 16, 0xFF3366CCu);
    std::vector<u8> png;
    EXPECT_TRUE(plat::EncodePng(pixels.data(), 16, 16, false, &png));
    return png;
}

}  // namespace

// Two players log in, see each other, chat, change the settings, upload a
// pilot and parts, ready up and get one start; then a repair is forced, one
// player drops out of the battle at the frame its keys ran out, and late
// logins are refused.
TEST(RoomSession, TwoClientsMeetUploadReadyAndStart)
{
    RecordingGraphics graphics;  // uploaded pictures become textures
    RoomServer::RoomConfig config;
    config.capacity = 2;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Player a(GetPilotRegistry()), b(nullptr);
    ASSERT_TRUE(a.Connect(server));
    ASSERT_TRUE(b.Connect(server));
    ASSERT_TRUE(Until({&a, &b}, [&] { return a.pair->game.IsConnected() && a.pair->data.IsConnected() &&
                                             b.pair->game.IsConnected() && b.pair->data.IsConnected(); }));

    // Before logging in the data connection answers the room scan.
    SendRoomStatusQuery(&a.pair->data);
    ASSERT_TRUE(Until({&a}, [&] { return a.pair->roomStatusFlag[0] == 2; }));
    EXPECT_STREQ(ViewRoomStatus(a.pair->roomStatus[0]).title, "Test room");
    EXPECT_EQ(ViewRoomStatus(a.pair->roomStatus[0]).capacity, 2u);

    SendLogin("Alice", 3, 5, kClientVersion, &a.pair->game);
    ASSERT_TRUE(Until({&a}, [&] { return a.pair->game.loginResult == kLoginAccepted; }));
    SendLogin("Bob", 1004, 9, kClientVersion, &b.pair->game);
    ASSERT_TRUE(Until({&a, &b}, [&] {
        return b.pair->game.loginResult == kLoginAccepted && a.players[b.Slot()].slotState == 1 &&
               b.players[a.Slot()].slotState == 1;
    }));
    EXPECT_NE(a.Slot(), b.Slot());
    EXPECT_STREQ(a.players[b.Slot()].name, "Bob");
    EXPECT_EQ(a.players[b.Slot()].robot, 1004);
    EXPECT_STREQ(b.players[a.Slot()].name, "Alice");
    EXPECT_EQ(server.Participants(0), 2u);

    // Chat comes back to the sender too; settings change only when the
    // server's copy arrives.
    a.chat.clear();
    SendChatMessage(u16(a.Slot()), 0, "good luck", 9, &a.pair->data);
    ASSERT_TRUE(Until({&a, &b}, [&] {
        return std::string(a.players[a.Slot()].chatText) == "good luck" &&
               std::string(b.players[a.Slot()].chatText) == "good luck";
    }));
    SendRoomSettings(2, 20, 1, 2, 3.0f, 1.5f, 10, 1, 1, 2.0f, 0, 1, &b.pair->game);
    ASSERT_TRUE(Until({&a, &b}, [&] { return a.settings.timeLimit == 10 && b.settings.timeLimit == 10; }));
    EXPECT_EQ(a.settings.netDelay, 20u);
    EXPECT_EQ(a.settings.hpRate, 3.0f);
    EXPECT_EQ(b.settings.stage, 2u);

    // Bob uploads a face, a radio line and a part, then both ready.
    PilotSlot& bobPilot = GetPilotRegistry()->slots[b.Slot()];
    bobPilot.Clear();
    const u8 begin[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    SendFileChunk(kFileKindControl, 8, begin, kCapControl, &b.pair->game, nullptr, 0);
    const std::vector<u8> png = SmallPng();
    SendFileChunk(100, u32(png.size()), png.data(), kCapFace, &b.pair->game, nullptr, 0);
    char line[100] = "Covering fire!";
    SendFileChunk(200, sizeof line, line, kCapTextLine, &b.pair->game, nullptr, 0);
    CGameItem_PowerUp part(9);
    std::strcpy(part.name, "Thruster");
    u8 record[PartWireRecordSize];
    part.WriteWireRecord(record);
    SendEquippedPart(0, 1, PartWireRecordSize, record, &b.pair->game);
    SendColorSet(u16(b.Slot()), 4, &b.pair->game);
    SendPlayerSlot(u16(b.Slot()), "Bob", 1004, 50, 1, 9, &b.pair->game);  // a random squad
    // Bob readies once his game has his change, as a player's F1.
    ASSERT_TRUE(Until({&a, &b}, [&] { return b.players[b.Slot()].team == 50 && b.room.stakes == server.Stakes(0); }));
    SendReady(1, b.room.stakes, &b.pair->game);
    ASSERT_TRUE(Until({&a, &b}, [&] { return a.players[b.Slot()].readyState == 1; }));
    EXPECT_FALSE(server.BattleRunning(0));
    // The face is decoded off the main thread and taken once a frame.
    EXPECT_TRUE(Until({&a, &b}, [&] {
        GetPilotRegistry()->TakeDecoded();
        return bobPilot.pictures[0].texture != nullptr;
    }, 60000));
    EXPECT_EQ(bobPilot.uploadReceived, png.size());
    EXPECT_STREQ(bobPilot.radioTexts[0], "Covering fire!");
    ASSERT_NE(a.players[b.Slot()].parts[0], nullptr);
    EXPECT_STREQ(a.players[b.Slot()].parts[0]->name, "Thruster");
    EXPECT_EQ(a.players[b.Slot()].colorSet, 4);

    SendReady(1, a.room.stakes, &a.pair->game);
    ASSERT_TRUE(Until({&a, &b}, [&] { return a.pair->game.gameStartFlag && b.pair->game.gameStartFlag; }));
    EXPECT_EQ(a.room.battleStartValue, b.room.battleStartValue);
    EXPECT_EQ(a.room.battleStartValue, server.StartValue(0));
    EXPECT_TRUE(server.BattleRunning(0));
    // Every client sees the same concrete squad before the battle starts.
    EXPECT_LT(a.players[b.Slot()].team, 10);
    EXPECT_EQ(a.players[b.Slot()].team, b.players[b.Slot()].team);

    // In battle: key states reach both, scene-loaded marks, a forced repair.
    RobotInput keys;
    keys.direction = 8;
    SendSceneLoaded(&a.pair->game);
    SendKeyState(&keys, 0x11, 0, 4, &b.pair->data);
    // Key states that reach a client in a repair belong to the abandoned run:
    // the repair is asked for once they are in.
    ASSERT_TRUE(Until({&a, &b}, [&] {
        return a.players[a.Slot()].sceneLoaded && a.players[b.Slot()].keyQueue.GetCount() == 4 &&
               b.players[b.Slot()].keyQueue.GetCount() == 4;
    }));
    server.ForceRepair(0);
    ASSERT_TRUE(Until({&a, &b}, [&] { return a.room.repairState == 1; }));
    EXPECT_EQ(a.players[b.Slot()].FindKeyRecord(3)->input[0], 8);

    // A late login is refused while the battle runs.
    Player late(nullptr);
    ASSERT_TRUE(late.Connect(server));
    ASSERT_TRUE(Until({&late}, [&] { return late.pair->game.IsConnected(); }));
    SendLogin("Late", 0, 0, kClientVersion, &late.pair->game);
    ASSERT_TRUE(Until({&late}, [&] { return late.pair->game.loginResult != kLoginWaiting; }));
    EXPECT_EQ(late.pair->game.loginResult, kLoginRoomInGame);
    SendLogin("Old", 0, 0, 19999, &late.pair->game);
    late.pair->game.loginResult = kLoginWaiting;
    ASSERT_TRUE(Until({&late}, [&] { return late.pair->game.loginResult != kLoginWaiting; }));
    EXPECT_EQ(late.pair->game.loginResult, kLoginVersionMismatch);
    // A message that cannot be queued ends the connection like a drop.
    std::vector<u8> huge(MaxFrameLength, 1);
    SendFileChunk(100, u32(huge.size()), huge.data(), u32(huge.size()) + 1, &late.pair->game, nullptr, 0);
    EXPECT_FALSE(late.pair->game.IsConnected());

    // Bob drops: Alice's battle keeps him up to the last frame he sent keys
    // for (frames 0..3), and goes on without him from the next.
    a.players[a.Slot()].inBattle = 1;
    b.pair->game.Disconnect();
    b.pair->data.Disconnect();
    ASSERT_TRUE(Until({&a}, [&] { return a.players[b.Slot()].leaveFrame == 3; }));
    EXPECT_EQ(GetPilotRegistry()->slots[b.Slot()].pictures[0].texture, nullptr);  // his pilot is cleared
}

// The cost-rate buttons of a room of the team rule against the room server:
// from 1.0 the left one steps down in tenths to 0.1 and from there wraps to
// 10.0; the right one wraps from 10.0 to 0.1. Each value is the server's.
TEST(RoomSession, CostRateButtonsReachBothEndsAndWrapThroughTheServer)
{
    RoomServer::RoomConfig config;
    config.rule = 3;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    NetClientPair& pair = *GetOnlineClients();
    GameSettings& g = GetApplication()->gameSettings;
    g.costRate = 5.0f;
    ASSERT_EQ(pair.game.Connect(kHost, server.GamePort(0), 0), CClient::ConnectOk);
    ASSERT_EQ(pair.data.Connect(kHost, server.DataPort(0), 1), CClient::ConnectOk);
    auto pump = [&] {
        for (CClient* c : {static_cast<CClient*>(&pair.game), static_cast<CClient*>(&pair.data)}) {
            while (RECVQUEUE* m = c->PopReceived()) {
                if (m->payload && m->size > 0) pair.game.DispatchMessage(m->payload[0], m->payload + 1, m->size - 1);
                delete m;
            }
        }
    };
    auto until = [&](const std::function<bool()>& done) {
        const u32 start = plat::TimeGetTime();
        while (plat::TimeGetTime() - start < 60000) {
            pump();
            if (done()) return true;
            plat::Sleep(2);
        }
        return false;
    };
    ASSERT_TRUE(until([&] { return pair.BothConnected(); }));
    pair.game.loginResult = kLoginWaiting;
    SendLogin("Alice", 3, 5, kClientVersion, &pair.game);
    ASSERT_TRUE(until([&] { return pair.game.loginResult == kLoginAccepted && g.costRate == 1.0f; }));

    CButton_CostRate_L left;
    CButton_CostRate_R right;
    std::vector<f32> seen;
    auto click = [&](ButtonBase& button) {
        const f32 before = g.costRate;
        button.OnClick();
        until([&] { return g.costRate != before; });
        seen.push_back(g.costRate);
    };
    for (int i = 0; i < 10; ++i) click(left);
    click(right);
    click(right);
    const std::vector<f32> expected = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 10.0f, 0.1f, 0.2f};
    EXPECT_EQ(seen, expected);
    pair.DisconnectBoth();
}

// After a battle every game in the room holds who is ready as the server
// counts it, whatever order its players come back in: a return before or
// after one's own, one leaving the room mid-battle, a spectator sent back
// with the last fighter, a login refused during the battle and taken once
// it is over. Each member applies what it hears through the game's
// dispatcher and takes returns and departures in as its room does; after
// each step, every member in the room shows each row as the server counts
// its seat (a member still in the battle shows no room).
TEST(RoomSession, EveryGameInTheRoomShowsTheServersReadinessWhateverOrderThePlayersComeBackIn)
{
    enum Do { Login, Ready, Watch, Return, Drop };
    struct Step {
        Do what;
        int who;
    };
    struct Order {
        const char* what;
        std::vector<Step> steps;
    };
    const char* const names[5] = {"Alice", "Bob", "Carol", "Sam", "Dave"};
    const std::vector<Step> threeStart = {{Login, 0}, {Login, 1}, {Login, 2}, {Ready, 0}, {Ready, 1}, {Ready, 2}};
    auto then = [](std::vector<Step> steps, const std::vector<Step>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    const Order orders[] = {
        {"back in seat order, one ready before the others are back, and a second battle",
         then(threeStart, {{Return, 0}, {Ready, 0}, {Return, 1}, {Return, 2}, {Ready, 2}, {Ready, 1}, {Return, 2},
                           {Return, 0}, {Return, 1}})},
        {"back in reverse order, one leaving the room mid-battle",
         then(threeStart, {{Return, 1}, {Drop, 2}, {Return, 0}, {Ready, 1}, {Ready, 0}})},
        {"a spectator, sent back with the last fighter",
         {{Login, 0}, {Login, 1}, {Login, 3}, {Watch, 3}, {Ready, 3}, {Ready, 0}, {Ready, 1}, {Return, 1},
          {Return, 0}, {Ready, 0}, {Ready, 3}, {Ready, 1}}},
        {"a login refused during the battle and taken once it is over",
         then(threeStart, {{Return, 2}, {Login, 4}, {Return, 0}, {Return, 1}, {Login, 4}, {Ready, 4}, {Ready, 2},
                           {Ready, 0}, {Ready, 1}})},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        RoomServer::RoomConfig config;
        config.lifetimeMs = 0;
        // The members stay silent but for the test's markers, many of them.
        config.seatTimeoutMs = 600000;
        config.relayAllowance = 100;
        RoomServer server(1, config);
        ASSERT_TRUE(server.Listening());
        std::unique_ptr<Player> members[5];
        auto inRoom = [&] {
            std::vector<Player*> in;
            for (auto& m : members)
                if (m && m->pair->game.loginResult == kLoginAccepted) in.push_back(m.get());
            return in;
        };
        auto until = [&](const std::function<bool()>& done) { return Until(inRoom(), done); };
        u16 marker = 0;
        for (size_t k = 0; k < order.steps.size(); ++k) {
            const Step step = order.steps[k];
            const std::string at = std::string("step ") + std::to_string(k) + ", " + names[step.who];
            std::unique_ptr<Player>& m = members[step.who];
            switch (step.what) {
            case Login: {
                // Afresh each time: a refused login's connection is let go.
                m = std::make_unique<Player>(nullptr);
                ASSERT_TRUE(m->Connect(server)) << at;
                ASSERT_TRUE(Until({m.get()}, [&] { return m->pair->BothConnected(); })) << at;
                const bool running = server.BattleRunning(0);
                SendLogin(names[step.who], 3, 1, kClientVersion, &m->pair->game);
                ASSERT_TRUE(Until({m.get()}, [&] { return m->pair->game.loginResult != kLoginWaiting; })) << at;
                EXPECT_EQ(m->pair->game.loginResult, running ? kLoginRoomInGame : kLoginAccepted) << at;
                if (running) m.reset();
                break;
            }
            case Ready: {
                // As a player's F1: once its game has every change the room took.
                ASSERT_TRUE(until([&] { return m->room.stakes == server.Stakes(0); })) << at;
                SendReady(1, m->room.stakes, &m->pair->game);
                const u16 seat = u16(1u << m->Slot());
                ASSERT_TRUE(until([&] { return (server.ReadySeats(0) & seat) || (server.SeatsInBattle(0) & seat); }))
                    << at << ": the ready never counted";
                break;
            }
            case Watch:
                SendPlayerSlot(u16(m->Slot()), names[step.who], 3, 100, 1, 1, &m->pair->game);
                ASSERT_TRUE(until([&] { return m->players[m->Slot()].team == 100; })) << at;
                break;
            case Return: {
                const u16 seat = u16(1u << m->Slot());
                ASSERT_TRUE(server.SeatsInBattle(0) & seat) << at << ": not in the battle";
                SendReturnToRoom(&m->pair->data);
                ASSERT_TRUE(until([&] { return !(server.SeatsInBattle(0) & seat); })) << at;
                break;
            }
            case Drop: {
                const u32 seated = server.Participants(0);
                m.reset();
                ASSERT_TRUE(until([&] { return server.Participants(0) + 1 == seated; })) << at;
                break;
            }
            }
            // A marker every member hears after all the step made the server
            // send: its rows are then as they will stay.
            const std::vector<Player*> in = inRoom();
            ASSERT_FALSE(in.empty());
            const u32 sender = in.front()->Slot();
            SendPingReport(0, ++marker, &in.front()->pair->data);
            ASSERT_TRUE(until([&] {
                for (Player* p : in)
                    if (p->players[sender].peerPing != marker) return false;
                return true;
            })) << at << ": the marker never came";
            // The server's rows, one letter a seat: - empty, B in the
            // battle, R ready, . not ready.
            std::string counted(4, '-');
            for (Player* p : in) counted[p->Slot()] = '.';
            for (u32 s = 0; s < 4; ++s) {
                if (server.ReadySeats(0) & (1u << s)) counted[s] = 'R';
                if (server.SeatsInBattle(0) & (1u << s)) counted[s] = 'B';
            }
            for (Player* p : in) {
                // Its battle set up, as the battle scene does with a start.
                if (p->pair->game.gameStartFlag) p->pair->game.gameStartFlag = 0, p->room.gameStarting = 0;
                TakeReturnsAndDepartures(p->players, PlayerEntryCount, i32(p->Slot()), p->room.gameStarting);
                if (p->players[p->Slot()].inBattle) continue;
                std::string shown(4, '?');
                for (u32 s = 0; s < 4; ++s) shown[s] = "-BRS."[u32(ShownRow(p->players[s]))];
                EXPECT_EQ(shown, counted) << at << ", seen by " << p->players[p->Slot()].name;
            }
        }
    }
}

// Carol readies with a robot carrying four parts; Dave comes into the room
// (his seating takes her ready back) and she readies with one carrying two,
// then with one carrying none, as her room's F1 sends them: every position
// and her colour at each ready. After each ready every game, hers and the
// newcomer's included, holds exactly her latest parts at each position and
// her colour. Then her connection, a hostile member's now, says one
// position alone and readies, and Eve comes: every game, Eve's too, holds
// what the server relayed, whatever the member left unsaid.
TEST(RoomSession, EveryGameHoldsASeatsLatestEquipmentWhoeverCameBetweenItsReadies)
{
    RoomServer::RoomConfig config;
    config.capacity = 4;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    const char* const names[4] = {"Alice", "Carol", "Dave", "Eve"};
    std::unique_ptr<Player> games[4];
    std::vector<Player*> seated;
    auto login = [&](int who) {
        games[who] = std::make_unique<Player>(nullptr);
        Player& p = *games[who];
        if (!p.Connect(server) || !Until({&p}, [&] { return p.pair->BothConnected(); })) return false;
        SendLogin(names[who], 3, 1, kClientVersion, &p.pair->game);
        if (!Until({&p}, [&] { return p.pair->game.loginResult == kLoginAccepted; })) return false;
        seated.push_back(&p);
        return true;
    };
    ASSERT_TRUE(login(0) && login(1));
    Player& carol = *games[1];
    const u16 carolBit = u16(1u << carol.Slot());

    // Her robots 0, 4 and 7: four parts (one slot left on the no-equipment
    // part between them), two, none; each in a colour of its own.
    PartInventory inventory;
    inventory.Reset();
    const char* const partNames[6] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"};
    for (const char* name : partNames) inventory.AddNewPart()->SetText(name, "");
    const i32 fitted[3][10] = {{1, 0, 2, 3, 4, 5}, {5, 6}, {}};
    const i32 robots[3] = {0, 4, 7};
    for (int k = 0; k < 3; ++k) {
        std::copy(fitted[k], fitted[k] + 10, inventory.robots[robots[k]].partIds);
        inventory.robots[robots[k]].chosenColour = u32(3 + 2 * k);
    }
    auto ready = [&](i32 robot) {
        const std::vector<CGameItem_PowerUp> parts = inventory.PartsFitted(robot, kPartPositions);
        SendPartSet(parts.data(), u32(parts.size()), &carol.pair->game);
        SendColorSet(u16(carol.Slot()), u8(inventory.robots[robot].chosenColour), &carol.pair->game);
        SendReady(1, carol.room.stakes, &carol.pair->game);
    };
    // What a game holds for her seat: each position's part name ("-": none).
    auto held = [&](const Player& p) {
        std::string text;
        for (const CGameItem_PowerUp* part : p.players[carol.Slot()].parts)
            text += std::string(text.empty() ? "" : ",") + (part ? part->name : "-");
        return text + " colour " + std::to_string(p.players[carol.Slot()].colorSet);
    };
    auto everyGameHolds = [&](const std::string& expected) {
        const bool all = Until(seated, [&] {
            return std::all_of(seated.begin(), seated.end(), [&](Player* p) { return held(*p) == expected; });
        });
        for (Player* p : seated) EXPECT_EQ(held(*p), expected) << "seen by " << p->players[p->Slot()].name;
        return all;
    };
    auto counted = [&] { return Until(seated, [&] { return (server.ReadySeats(0) & carolBit) != 0; }); };

    ready(robots[0]);
    ASSERT_TRUE(counted());
    ASSERT_TRUE(everyGameHolds("Alpha,Beta,Gamma,Delta,-,-,-,-,-,- colour 3"));
    ASSERT_TRUE(login(2));
    ASSERT_TRUE(Until(seated, [&] { return server.ReadySeats(0) == 0 && carol.room.stakes == server.Stakes(0); }))
        << "Dave's seating did not take her ready back";
    ASSERT_TRUE(everyGameHolds("Alpha,Beta,Gamma,Delta,-,-,-,-,-,- colour 3")) << "Dave came after her first ready";
    ready(robots[1]);
    ASSERT_TRUE(counted());
    ASSERT_TRUE(everyGameHolds("Epsilon,Zeta,-,-,-,-,-,-,-,- colour 5"));
    SendReady(0, carol.room.stakes, &carol.pair->game);
    ready(robots[2]);
    ASSERT_TRUE(counted());
    ASSERT_TRUE(everyGameHolds("-,-,-,-,-,-,-,-,-,- colour 7"));

    // One position said alone, then a ready.
    u8 record[PartWireRecordSize];
    inventory.PartAt(1)->WriteWireRecord(record);
    SendEquippedPart(2, kPartKindFitted, PartWireRecordSize, record, &carol.pair->game);
    SendReady(1, carol.room.stakes, &carol.pair->game);
    ASSERT_TRUE(everyGameHolds("-,-,Alpha,-,-,-,-,-,-,- colour 7"));
    ASSERT_TRUE(login(3));
    EXPECT_TRUE(everyGameHolds("-,-,Alpha,-,-,-,-,-,-,- colour 7")) << "Eve came after the member's word";
}
