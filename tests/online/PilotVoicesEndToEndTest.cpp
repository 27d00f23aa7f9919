// Two real games and the test server: the pilots each player chose reach the
// other's battle. Each one's face shows on the other's network panel, and
// the radio line each one calls plays its voice on both games.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"

namespace {

// How often voice n of pilot p played on a game.
int VoiceLines(const PlayFolder& game, int pilot, int voice)
{
    return int(VoicesPlayed(game).Of(pilot, voice).size());
}

}  // namespace

// Alice flies with the scripted pilot (her face and voice come in pictures,
// sounds and an animation), Bob with the plain one (a face, a text, a voice).
// Mallory, a spectator on the wire, readies last: the battle starts once
// each game can play the other's first radio voice, which came with its
// player's ready (a start never waits for an upload, nor a radio line for
// a voice still being decoded). In the battle both open the network panel
// and call radio line 0, and once both voices played on both games each
// shoots the screen with its radio boxes closed: each panel shows both
// faces.
TEST(OnlineEndToEnd, EachPlayersFaceShowsOnTheOthersPanelAndItsRadioVoicePlays)
{
    RoomServer server(1, RoomServerConfig{0, 4, "Pilot room", 0}, RoomPorts(2512), u16(RoomPorts(2512) + 1000));
    ASSERT_TRUE(server.Listening()) << "the pilot test's room ports are taken";
    PlayFolder alice("Alice"), bob("Bob");
    std::string a = LoginSteps(), b = LoginSteps();
    b += ScriptStep(20500, "click 860 599");  // the pilot before the first: the last, Rex
    // Mallory sits in row 2 and watches (her change of squad would take
    // back a ready given before it).
    for (std::string* s : {&a, &b}) *s += ScriptStep(31000, "wait members 3") + WaitTeam(31100, 2, 100);
    // The host lets radio voices through (a room sends none at first), and
    // both get ready once the room has the setting: voices sent before it
    // are dropped.
    a += ScriptStep(32000, "click 996 609");
    for (std::string* s : {&a, &b}) *s += ScriptStep(32500, "wait voices 1");
    b += ScriptStep(33000, "key F1");
    a += ScriptStep(34000, "key F1");
    const std::string goShot = alice.temp / "go-shot", goClose = alice.temp / "go-close";
    for (std::string* s : {&a, &b}) {
        *s += ScriptStep(36000, "wait battle running") + ScriptStep(40000, "key Tab");
        *s += ScriptStep(43000, "waitfile " + goShot) + ScriptStep(43100, "wait cutins 0") +
              ScriptStep(43200, "key VK_SNAPSHOT") + ScriptStep(47000, "waitfile " + goClose) +
              ScriptStep(48000, "close");
    }
    a += ScriptStep(41000, "key 0");
    b += ScriptStep(42000, "key 0");
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));
    const std::vector<std::string> env = {"QUILLON_TEST_VOICE_LOG=1", PortSwitch(RoomPorts(2512))};
    GameProcess pa(alice.exe, alice.run, alice.Env(env), alice.temp / "err.txt");
    ASSERT_TRUE(pa.Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    GameProcess pb(bob.exe, bob.run, bob.Env(env), bob.temp / "err.txt");
    ASSERT_TRUE(pb.Started() && Seated(server, 2)) << bob.temp.Read("err.txt");
    roomwire::Client mallory(server, "Mallory");
    ASSERT_TRUE(mallory.Seated());
    mallory.game->Send(roomwire::PlayerSlot(mallory.slot, 3, 100, 1, 0));

    auto story = [&] {
        return "\nAlice: " + alice.temp.Read("err.txt") + VoicesPlayed(alice).text + "\nBob: " +
               bob.temp.Read("err.txt") + VoicesPlayed(bob).text;
    };
    // Mallory keeps her seat as a game does while the test waits, and takes
    // what the room and the battle send her; a game that ended stops a wait.
    auto waitHeard = [&](auto done) {
        return WaitFor(400, [&] {
            roomwire::KeepHeard(mallory);
            mallory.game->Pump();
            mallory.game->got.clear();
            return done() || !pa.Running() || !pb.Running();
        });
    };
    // Alice sits in row 0 (slot 0), Bob in row 1.
    auto eachHolds = [&] {
        return server.ReadySeats(0) == 0x3 && VoicesPlayed(alice).Holds(1, 0) && VoicesPlayed(bob).Holds(0, 0);
    };
    ASSERT_TRUE(waitHeard(eachHolds) && eachHolds()) << "the games never both readied with the other's voice"
                                                      << story();
    mallory.SendReady();
    auto bothHeard = [&] {
        for (const PlayFolder* game : {&alice, &bob})
            if (VoiceLines(*game, 0, 0) < 1 || VoiceLines(*game, 1, 0) < 1) return false;
        return true;
    };
    EXPECT_TRUE(waitHeard(bothHeard) && bothHeard()) << "the radio voices never played on both games" << story();
    ASSERT_TRUE(alice.temp.Write("go-shot", ""));
    plat::Image shotA, shotB;
    auto shot = [](const PlayFolder& game) {
        plat::Image image;
        return game.Shot(0, image);
    };
    EXPECT_TRUE(waitHeard([&] { return shot(alice) && shot(bob); })) << "no panel shot" << story();
    ASSERT_TRUE(alice.temp.Write("go-close", ""));
    EXPECT_EQ(pa.Wait(std::chrono::seconds(400)), 0) << story();
    EXPECT_EQ(pb.Wait(std::chrono::seconds(100)), 0) << story();

    // Each game played both.
    for (const PlayFolder* game : {&alice, &bob}) {
        EXPECT_GE(VoiceLines(*game, 0, 0), 1) << "Alice's radio voice\n" << VoicesPlayed(*game).text;
        EXPECT_GE(VoiceLines(*game, 1, 0), 1) << "Bob's radio voice\n" << VoicesPlayed(*game).text;
    }
    // The panel lists a robot a row of 60 pixels from y 76, its pilot's face
    // at x 824, 80 by 60: both sample faces are skin on a background, which
    // nothing else of the panel or the sky behind it is.
    ASSERT_TRUE(alice.Shot(0, shotA, "online_faces_alice"));
    ASSERT_TRUE(bob.Shot(0, shotB, "online_faces_bob"));
    for (const auto& [image, who] : {std::pair{&shotA, "Alice's"}, {&shotB, "Bob's"}}) {
        for (u32 row = 0; row < 2; ++row) {
            const u32 y = 76 + 60 * row;
            const u32 skin = CountPixels(*image, 824, y, 904, y + 60, [](u32 p) {
                // Skin, under the panel's shade of either team: warm and
                // light, which neither team's row nor the sky is.
                const u32 r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                return r > 180 && g > 140 && r >= g && r > b + 20;
            });
            EXPECT_GT(skin, 300u) << "the face in row " << row << " of " << who << " panel";
        }
    }
}
