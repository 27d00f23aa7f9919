// The room server at whatever pace it is given: stopped and run again in
// short cycles, kept busy by strangers flooding every room, or holding a
// start behind an upload on a line that takes nothing; and whatever the
// other members and connections do meanwhile. Each rule judging a member
// counts from when the server gave her what she herself needs to act, and
// lets go only who does nothing with it, within the rule's own time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Time.h"
#include "roomserver/RoomServer.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"

namespace {

using namespace roomwire;

// A four-seat room whose seats outlast every wait these tests judge, with
// the given silence limit and hold allowance (0 keeps the server's own).
RoomServerConfig PacedRoom(u32 silenceMs, u32 holdMs = 0, FILE* log = nullptr)
{
    RoomServerConfig config = FourSeatRoom();
    if (silenceMs) config.battleSilenceMs = silenceMs;
    if (holdMs) config.battleHoldBudgetMs = holdMs;
    config.seatTimeoutMs = 60000;
    config.log = log;
    return config;
}

// A fighter's game in step with the others, by hand: it sends frame n once
// every other fighter's key states reached the room's lead of it (interval
// 1 and input delay 2), at most `perSecond` frames a second (0: as fast as
// it may), none from `stopAt` on, and keeps its seat with pings, timing
// their echoes. It notes when the others' key states up to its next frame
// reached it, when each other fighter's last moved, who went back, and when
// the last repair word came.
struct Stepper {
    static constexpr u32 kLead = 3;

    explicit Stepper(Client& c) : client(c) {}
    Client& client;
    u32 perSecond = 0;
    i64 stopAt = -1;
    u32 next = 0;
    std::map<u16, u32> seen, movedAt;  // of each other fighter still in
    std::map<u16, u32> backAt;         // who went back or left, when it heard
    u32 givenAt = 0, pacedFrom = 0, paced = 0, wordAt = 0;
    u32 pingSentAt = 0, worstPingMs = 0;

    void Fighting(const std::vector<Stepper*>& all)
    {
        const u32 now = plat::TimeGetTime();
        for (const Stepper* o : all)
            if (o != this) seen[o->client.slot] = 0, movedAt[o->client.slot] = now;
        pacedFrom = givenAt = now;
    }
    bool Back() const { return backAt.count(client.slot) > 0; }
    void Step()
    {
        const u32 now = plat::TimeGetTime();
        if (!pingSentAt && client.PingDue()) {
            client.SendPing();
            pingSentAt = now;
        }
        client.data->Pump();
        for (const auto& m : client.data->got)
            if (m[0] == 17 && pingSentAt) {
                worstPingMs = std::max(worstPingMs, now - pingSentAt);
                pingSentAt = 0;
            }
        client.data->got.clear();
        client.game->Pump();
        for (const auto& m : client.game->got) {
            if (m[0] == 15 && m.size() == 10 && m[1] != client.slot && seen.count(m[1])) {
                const u32 frame = GetU32(m.data() + 2);
                if (frame <= next) givenAt = now;
                seen[m[1]] = frame + m[9];
                movedAt[m[1]] = now;
            } else if ((m[0] == 9 || m[0] == 4) && m.size() >= 7) {
                const u16 slot = GetU16(m.data() + 1);
                backAt.emplace(slot, now);
                seen.erase(slot);
            } else if (m[0] == 10) {
                wordAt = now;
            }
        }
        client.game->got.clear();
        if (Back()) return;
        std::vector<std::vector<u8>> keys;
        while ((stopAt < 0 || next < stopAt) && keys.size() < 60) {
            if (perSecond && paced >= u64(now - pacedFrom) * perSecond / 1000) break;
            bool inStep = true;
            for (const auto& [slot, frame] : seen) inStep = inStep && next < frame + kLead;
            if (!inStep) break;
            keys.push_back(Fighter::KeyState(next++, 0, 0, 1));
            ++paced;
        }
        if (!keys.empty()) client.data->SendTogether(keys);
    }
};

// Steps every game until `done` or `ms` passed; whether it is done.
bool StepUntil(const std::vector<Stepper*>& all, const std::function<bool()>& done, u32 ms = kHangMs)
{
    for (const u32 start = plat::TimeGetTime(); !done() && plat::TimeGetTime() - start < ms; plat::Sleep(10))
        for (Stepper* s : all) s->Step();
    return done();
}

// Seats `all` in the room's battle, every one loaded.
bool StartFighting(RoomServer& server, const std::vector<Stepper*>& all)
{
    for (Stepper* s : all) s->client.SendReady();
    for (Stepper* s : all)
        if (s->client.game->Await(7).empty()) return false;
    for (Stepper* s : all) s->client.game->Send(Msg(10, 2));
    for (Stepper* s : all) s->Fighting(all);
    return server.BattleRunning(0);
}

}  // namespace

// The serving thread is stopped for 3 s and run for a few turns, over and
// over, from the battle's start, as on a host swapping hard. Bea's game
// runs at a third of full speed, so between the stops she is the one the
// others wait for; Sal goes silent after two stops but keeps pinging. The
// server sends Sal back within the silence limit and one stop of when her
// line last had the others' key states, well before the others' games
// would give up (three silence limits without her input), and charges
// nobody else: Ann and Bea play on.
TEST(RoomServerPace, AServerStallingInCyclesSendsTheSilentFighterBackOnTimeAndChargesNobodyElse)
{
    TempLog log;
    ASSERT_TRUE(log);
    RoomServerConfig config = PacedRoom(6000, 8000, log.get());
    constexpr u32 kStopMs = 3000, kGiveUpMs = 3 * 6000;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client ann(server, "Ann"), bea(server, "Bea"), sal(server, "Sal");
    for (Client* c : {&ann, &bea, &sal}) ASSERT_TRUE(c->Seated());
    Stepper annGame(ann), beaGame(bea), salGame(sal);
    beaGame.perSecond = 20;
    const std::vector<Stepper*> all = {&annGame, &beaGame, &salGame};
    ASSERT_TRUE(StartFighting(server, all));

    u32 stops = 0;
    auto salBack = [&] { return annGame.backAt.count(sal.slot) > 0; };
    for (const u32 start = plat::TimeGetTime(); !salBack() && plat::TimeGetTime() - start < kHangMs;) {
        {
            const auto held = server.HoldTurns();
            StepUntil(all, [] { return false; }, kStopMs);
        }
        // Sal stops after the second stop; the server runs a few turns, a
        // tenth of the time it stood still at least.
        if (++stops == 2) salGame.stopAt = salGame.next;
        const u64 turns = server.Turns();
        const u32 from = plat::TimeGetTime();
        StepUntil(all, [&] { return server.Turns() >= turns + 3 && plat::TimeGetTime() - from >= kStopMs / 10; });
    }
    const std::string said = LogSoFar(log.get());
    ASSERT_TRUE(salBack()) << "Sal was never sent back\n" << said;
    const u32 back = annGame.backAt[sal.slot];
    const i32 silent = i32(back - salGame.givenAt), unheard = i32(back - annGame.movedAt[sal.slot]);
    std::printf("Sal went back %d ms after her line had the others' key states, %d ms after her last reached Ann, "
                "after %u stops\n", silent, unheard, stops);
    EXPECT_GE(silent, i32(config.battleSilenceMs) - 1000) << said;
    EXPECT_LE(silent, i32(config.battleSilenceMs + kStopMs) + 2000) << said;
    EXPECT_LT(unheard, i32(kGiveUpMs)) << "the others' games gave up first\n" << said;
    EXPECT_GT(i64(beaGame.next), salGame.stopAt) << "Bea never played past Sal";
    EXPECT_FALSE(annGame.backAt.count(bea.slot) || annGame.backAt.count(ann.slot)) << said;
    EXPECT_EQ(server.SeatsInBattle(0), u16((1u << ann.slot) | (1u << bea.slot))) << said;
    EXPECT_EQ(Lines(said, "held the battle"), 1u) << said;
    EXPECT_EQ(Lines(said, "held the others"), 0u) << said;
}

// 1,200 data connections (fewer where the system allows this process fewer
// files) from 40 addresses over the five rooms ping without pause and
// come back as soon as they are let go, while Ann and Sal fight in the
// first room and Sal falls silent. Every stranger is let go within what a
// connection may ask before its seat; Ann's pings stay prompt; Sal goes
// back within the silence limit of her line having the others' key states;
// and the log says why, though every stranger's address has used up its
// lines.
TEST(RoomServerPace, StrangersPingingWithoutPauseLeaveEveryRuleOnTimeAndThePlayersAnswered)
{
    const u64 files = RaiseFileLimit();
    constexpr u32 kAddresses = 40, kRooms = 5;
    // The strangers' ends and the server's, beside what else the test holds.
    const u32 strangers = u32(std::min<u64>(kAddresses * 30, files > 400 ? (files - 400) / 2 : 0));
    ASSERT_GE(strangers, 200u) << "too few files for the flood";
    std::printf("%u strangers\n", strangers);

    TempLog log;
    ASSERT_TRUE(log);
    RoomServerConfig config = PacedRoom(3000, 0, log.get());
    config.logLinesPerAddress = 20;
    RoomServer server(kRooms, config);
    ASSERT_TRUE(server.Listening());
    Client ann(server, "Ann", kLoopback + 2), sal(server, "Sal", kLoopback + 3);
    ASSERT_TRUE(ann.Seated() && sal.Seated());
    Stepper annGame(ann), salGame(sal);
    const std::vector<Stepper*> all = {&annGame, &salGame};
    ASSERT_TRUE(StartFighting(server, all));

    // The flood: each stranger keeps as many pings on its line as the system
    // takes, reads and counts its echoes, and once let go comes back on a
    // new connection.
    std::atomic<bool> stop{false};
    std::atomic<u32> opened{0}, letGo{0}, mostEchoes{0};
    Joiner flood([&] { stop = true; });
    flood.Add([&] {
        struct Stranger {
            std::unique_ptr<Wire> wire;
            u32 echoes = 0;
        };
        std::vector<Stranger> crowd(strangers);
        std::vector<u8> pings(6 * 10000);
        for (size_t i = 0; i < pings.size(); i += 6) {
            PutU32(pings.data() + i, 6);
            pings[i + 4] = 12;
        }
        while (!stop) {
            for (u32 i = 0; i < strangers && !stop; ++i) {
                Stranger& s = crowd[i];
                if (!s.wire) {
                    s.wire = std::make_unique<Wire>(server.DataPort(i % kRooms), kLoopback + 0x100 + i % kAddresses);
                    s.echoes = 0;
                    ++opened;
                }
                const bool open = s.wire->SendSome(pings) && s.wire->Pump();
                for (const auto& m : s.wire->got) s.echoes += m[0] == 17;
                s.wire->got.clear();
                if (s.echoes > mostEchoes) mostEchoes = s.echoes;
                if (!open) {
                    s.wire.reset();
                    ++letGo;
                }
            }
        }
    });
    // Every stranger came and was let go; then Sal falls silent.
    ASSERT_TRUE(StepUntil(all, [&] { return letGo >= 2 * strangers; }, 4 * kHangMs)) << "the strangers were not let go";
    annGame.worstPingMs = 0;
    salGame.stopAt = salGame.next;
    StepUntil(all, [&] { return annGame.backAt.count(sal.slot) > 0; });
    const u32 came = opened, went = letGo;
    flood.Join();
    const std::string said = LogSoFar(log.get());
    ASSERT_TRUE(annGame.backAt.count(sal.slot)) << "Sal was never sent back";
    const i32 silent = i32(annGame.backAt[sal.slot] - salGame.givenAt);
    std::printf("%u stranger connections, %u let go, at most %u echoes each; Ann's worst ping %u ms; Sal went back %d "
                "ms after her line had the others' key states\n",
                came, went, mostEchoes.load(), annGame.worstPingMs, silent);
    EXPECT_LE(mostEchoes.load(), 10u) << "a stranger was answered past its rate";
    EXPECT_LT(annGame.worstPingMs, kStalledMs);
    EXPECT_GE(silent, i32(config.battleSilenceMs) - 1000);
    EXPECT_LE(silent, i32(config.battleSilenceMs) + 2000);
    EXPECT_FALSE(annGame.Back()) << said.substr(said.size() - std::min<size_t>(said.size(), 4000));
    EXPECT_EQ(Lines(said, "slot " + std::to_string(sal.slot) + " held the battle"), 1u) << "the log does not say why";
}

// Bea's and Cal's games read their lines through 4 KiB buffers: Bea takes
// nothing once she is seated, Cal 4 KiB every 0.2 s, and Ann's picture is on
// both lines when the battle starts, so both starts wait in the server
// behind its rest. The seat timeout is ten minutes. Ann and Dee load at
// once. Bea, whose line takes nothing of her start, goes back at the
// loading bound from their loading; Cal, whose line moves but would carry
// his start only after the loading limit, goes back at that limit from
// the start; Ann and Dee play on.
TEST(RoomServerPace, AStartNobodyTakesHoldsTheOthersNoLongerThanTheLoadingBounds)
{
    TempLog log;
    ASSERT_TRUE(log);
    RoomServerConfig config = FourSeatRoom();
    config.seatTimeoutMs = 600000;
    config.loadingWaitMs = 3000;
    config.loadingLimitMs = 5000;
    config.log = log.get();
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client ann(server, "Ann"), bea(server, "Bea", 0, 4 << 10), cal(server, "Cal", 0, 4 << 10), dee(server, "Dee");
    for (Client* c : {&ann, &bea, &cal, &dee}) ASSERT_TRUE(c->Seated());
    bea.game->Pump();
    ASSERT_TRUE(ann.game->SendTogether({UploadMark(0), FileChunk(100, 204799, 1, 0), UploadMark(1)}));
    // The upload is under way on Cal's line before the start.
    u32 calPumped = 0;
    bool calUploadBegun = false;
    auto calReads = [&] {
        if (plat::TimeGetTime() - calPumped < 200) return;
        calPumped = plat::TimeGetTime();
        cal.game->Pump(4096);
        for (const auto& m : cal.game->got) calUploadBegun = calUploadBegun || m[0] == 20;
        cal.game->got.clear();
    };
    for (const u32 start = plat::TimeGetTime(); !calUploadBegun && plat::TimeGetTime() - start < kHangMs;
         plat::Sleep(20))
        calReads();
    ASSERT_TRUE(calUploadBegun);
    for (Client* c : {&ann, &bea, &cal, &dee}) c->SendReady();

    std::map<u16, u32> backAt;
    u32 startAt = 0, lastLoadedAt = 0;
    bool deeStarted = false;
    auto tick = [&] {
        for (Client* c : {&ann, &bea, &cal, &dee}) KeepHeard(*c);
        calReads();
        dee.game->Pump();
        for (const auto& m : dee.game->got)
            if (m[0] == 7 && !deeStarted) {
                deeStarted = true;
                dee.game->Send(Msg(10, 2));
            }
        dee.game->got.clear();
        ann.game->Pump();
        for (const auto& m : ann.game->got) {
            const u32 now = plat::TimeGetTime();
            if (m[0] == 7 && !startAt) {
                startAt = now;
                ann.game->Send(Msg(10, 2));
            }
            if (m[0] == 8) lastLoadedAt = now;
            if (m[0] == 9 && m.size() >= 7) backAt.emplace(GetU16(m.data() + 1), now);
        }
        ann.game->got.clear();
        plat::Sleep(20);
    };
    for (const u32 start = plat::TimeGetTime(); backAt.size() < 2 && plat::TimeGetTime() - start < kHangMs;) tick();
    const std::string said = LogSoFar(log.get());
    ASSERT_TRUE(backAt.count(bea.slot) && backAt.count(cal.slot)) << "held past the loading bounds\n" << said;
    std::printf("Bea went back %d ms after the last loaded word, Cal %d ms after the start\n",
                i32(backAt[bea.slot] - lastLoadedAt), i32(backAt[cal.slot] - startAt));
    EXPECT_EQ(backAt.size(), 2u) << said;
    EXPECT_GE(i32(backAt[bea.slot] - lastLoadedAt), i32(config.loadingWaitMs) - 1000) << said;
    EXPECT_GE(i32(backAt[cal.slot] - startAt), i32(config.loadingLimitMs) - 1000) << said;
    EXPECT_EQ(Lines(said, "slot " + std::to_string(bea.slot) + " was not loaded, its line took nothing"), 1u) << said;
    EXPECT_EQ(Lines(said, "slot " + std::to_string(cal.slot) + " was not loaded 5 s after the start"), 1u) << said;
    EXPECT_EQ(server.SeatsInBattle(0), u16((1u << ann.slot) | (1u << dee.slot))) << said;
}

namespace {

// Runs `act` once, the first time `when` holds, as the games are stepped.
struct Cue {
    std::function<bool()> when;
    std::function<void()> act;
    u32 doneAt = 0;
};
bool StepWithCues(const std::vector<Stepper*>& all, std::vector<Cue>& cues, const std::function<bool()>& done)
{
    return StepUntil(all, [&] {
        for (Cue& c : cues)
            if (!c.doneAt && c.when()) c.act(), c.doneAt = plat::TimeGetTime();
        return done();
    });
}

// Seat `who` leaves the room: both its connections close.
void LeaveRoom(Client& who)
{
    who.game->Close();
    who.data->Close();
}

bool Since(u32 at, u32 ms) { return at != 0 && plat::TimeGetTime() - at >= ms; }

}  // namespace

// Sal falls silent beside Ann and Bea, while strangers on Sal's own address
// connect and close without pause and use up its log lines; Bea goes back
// to the room a quarter of the silence limit later and leaves it at 0.6 of
// it. Sal goes back within the silence limit of her line having the
// others' key states (not that of Bea's going, nor of her leaving), Ann
// plays on, and the log says why Sal went back. Then Bea, Cal and Dee
// freeze at one frame, as behind a shared link that went down, while Ann
// runs ahead: they go back together, within the silence limit, none of
// their departures giving the others more time.
TEST(RoomServerPace, NobodyElsesComingOrGoingGivesASilentFighterMoreTime)
{
    {
        TempLog log;
        ASSERT_TRUE(log);
        RoomServerConfig config = PacedRoom(5000, 0, log.get());
        config.logLinesPerAddress = 20;
        const u32 limit = config.battleSilenceMs;
        RoomServer server(1, config);
        ASSERT_TRUE(server.Listening());
        constexpr u32 kSalAddress = kLoopback + 3;
        Client ann(server, "Ann", kLoopback + 2), bea(server, "Bea", kLoopback + 4), sal(server, "Sal", kSalAddress);
        for (Client* c : {&ann, &bea, &sal}) ASSERT_TRUE(c->Seated());
        Stepper annGame(ann), beaGame(bea), salGame(sal);
        std::vector<Stepper*> all = {&annGame, &beaGame, &salGame};
        ASSERT_TRUE(StartFighting(server, all));

        std::atomic<bool> stop{false};
        std::atomic<u32> churned{0};
        Joiner churn([&] { stop = true; });
        churn.Add([&] {
            for (; !stop; plat::Sleep(1)) {
                Wire w(server.GamePort(0), kSalAddress);
                ++churned;
            }
        });
        ASSERT_TRUE(StepUntil(all, [&] { return churned >= 200 && annGame.next >= 30; }));
        salGame.stopAt = salGame.next;
        const u32 silentFrom = plat::TimeGetTime();
        std::vector<Cue> cues = {
            {[&] { return Since(silentFrom, limit / 4); }, [&] { bea.data->Send(Msg(9, 2)); }},
            {[&] { return Since(silentFrom, limit * 3 / 5); }, [&] { LeaveRoom(bea), all.erase(all.begin() + 1); }},
        };
        auto salBack = [&] { return annGame.backAt.count(sal.slot) > 0; };
        StepWithCues(all, cues, salBack);
        churn.Join();
        const std::string said = LogSoFar(log.get());
        ASSERT_TRUE(salBack()) << said;
        const u32 back = annGame.backAt[sal.slot];
        const i32 silent = i32(back - salGame.givenAt);
        std::printf("Sal went back %d ms after her line had the others' key states; Bea went back %d ms and left %d "
                    "ms after Sal fell silent; %u strangers on Sal's address\n",
                    silent, i32(cues[0].doneAt - silentFrom), i32(cues[1].doneAt - silentFrom), churned.load());
        EXPECT_TRUE(cues[1].doneAt && i32(back - cues[1].doneAt) > 0) << "Bea left only after Sal went back";
        EXPECT_GE(silent, i32(limit) - 1000) << said;
        EXPECT_LE(silent, i32(limit) + 2000) << said;
        EXPECT_FALSE(annGame.Back()) << said;
        EXPECT_EQ(Lines(said, "slot " + std::to_string(sal.slot) + " held the battle"), 1u) << said;
        EXPECT_EQ(Lines(said, "slot " + std::to_string(bea.slot) + " left"), 1u) << said;
        EXPECT_LE(Lines(said, "from 127.0.0.3"), config.logLinesPerAddress) << "the strangers' lines were not bounded";
    }

    RoomServerConfig config = PacedRoom(3000);
    const u32 limit = config.battleSilenceMs;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client ann(server, "Ann"), bea(server, "Bea"), cal(server, "Cal"), dee(server, "Dee");
    for (Client* c : {&ann, &bea, &cal, &dee}) ASSERT_TRUE(c->Seated());
    Stepper annGame(ann), beaGame(bea), calGame(cal), deeGame(dee);
    const std::vector<Stepper*> all = {&annGame, &beaGame, &calGame, &deeGame};
    const std::vector<Stepper*> frozen = {&beaGame, &calGame, &deeGame};
    ASSERT_TRUE(StartFighting(server, all));
    ASSERT_TRUE(StepUntil(all, [&] { return annGame.next >= 20; }));
    u32 at = 0;
    for (const Stepper* s : all) at = std::max(at, s->next + 5);
    for (Stepper* s : frozen) s->stopAt = at;
    auto allBack = [&] {
        for (const Stepper* s : frozen)
            if (!annGame.backAt.count(s->client.slot)) return false;
        return true;
    };
    ASSERT_TRUE(StepUntil(all, allBack)) << "the frozen fighters never went back";
    u32 first = ~0u, last = 0;
    for (const Stepper* s : frozen) {
        const u32 back = annGame.backAt[s->client.slot];
        first = std::min(first, back);
        last = std::max(last, back);
        const i32 silent = i32(back - s->givenAt);
        std::printf("slot %u went back %d ms after its line had the others' key states\n", s->client.slot, silent);
        EXPECT_GE(silent, i32(limit) - 1000);
        EXPECT_LE(silent, i32(limit) + 2000);
    }
    EXPECT_LT(last - first, 1000u) << "the frozen fighters went back one after another";
    EXPECT_FALSE(annGame.Back());
}

// A repair's report wait: Sal never reports after the stop word, while Bea
// reports, goes back to the room and leaves it within the wait. Sal goes
// back at the report wait from her stop word. Then a lone fighter's bound:
// Ann, Bea and Cal decide their battle at once; Bea and Cal go back, and
// leave the room one after the other while Ann's game shows its results.
// Ann goes back at the results' bound from when word that she was alone
// reached her, whoever leaves the room meanwhile.
TEST(RoomServerPace, ARepairsAndALoneFightersWaitsCountFromTheirOwnWord)
{
    {
        TempLog log;
        ASSERT_TRUE(log);
        RoomServerConfig config = PacedRoom(0, 0, log.get());
        config.repairReportWaitMs = 5000;
        const u32 wait = config.repairReportWaitMs;
        RoomServer server(1, config);
        ASSERT_TRUE(server.Listening());
        Client ann(server, "Ann"), bea(server, "Bea"), sal(server, "Sal");
        for (Client* c : {&ann, &bea, &sal}) ASSERT_TRUE(c->Seated());
        Stepper annGame(ann), beaGame(bea), salGame(sal);
        std::vector<Stepper*> all = {&annGame, &beaGame, &salGame};
        ASSERT_TRUE(StartFighting(server, all));
        ASSERT_TRUE(StepUntil(all, [&] { return annGame.next >= 20; }));
        server.ForceRepair(0);
        ASSERT_TRUE(StepUntil(all, [&] { return annGame.wordAt && beaGame.wordAt && salGame.wordAt; }));
        for (Client* c : {&ann, &bea}) c->game->Send(Report(0, 0x5EED));
        const u32 word = salGame.wordAt;
        std::vector<Cue> cues = {
            {[&] { return Since(word, wait / 4); }, [&] { bea.data->Send(Msg(9, 2)); }},
            {[&] { return Since(word, wait * 3 / 5); }, [&] { LeaveRoom(bea), all.erase(all.begin() + 1); }},
        };
        auto salBack = [&] { return annGame.backAt.count(sal.slot) > 0; };
        StepWithCues(all, cues, salBack);
        const std::string said = LogSoFar(log.get());
        ASSERT_TRUE(salBack()) << said;
        const i32 after = i32(annGame.backAt[sal.slot] - word);
        std::printf("Sal went back %d ms after the stop word; Bea left %d ms after it\n", after,
                    i32(cues[1].doneAt - word));
        EXPECT_TRUE(cues[1].doneAt && i32(annGame.backAt[sal.slot] - cues[1].doneAt) > 0) << said;
        EXPECT_GE(after, i32(wait) - 1000) << said;
        EXPECT_LE(after, i32(wait) + 2000) << said;
        EXPECT_EQ(Lines(said, "slot " + std::to_string(sal.slot) + " never reported"), 1u) << said;
        EXPECT_FALSE(annGame.Back()) << said;
    }

    RoomServerConfig config = PacedRoom(2000, 4000);
    const u32 results = config.battleSilenceMs + config.battleHoldBudgetMs;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client ann(server, "Ann"), bea(server, "Bea"), cal(server, "Cal");
    for (Client* c : {&ann, &bea, &cal}) ASSERT_TRUE(c->Seated());
    Stepper annGame(ann), beaGame(bea), calGame(cal);
    std::vector<Stepper*> all = {&annGame, &beaGame, &calGame};
    ASSERT_TRUE(StartFighting(server, all));
    ASSERT_TRUE(StepUntil(all, [&] { return annGame.next >= 20 && beaGame.next >= 20 && calGame.next >= 20; }));
    // Every game decides at its last frame and sends nothing after.
    for (Stepper* s : all) {
        s->stopAt = s->next;
        s->client.data->Send(Msg(22, 9, {{1, 0}, {5, s->next - 1}}));
    }
    for (Client* c : {&bea, &cal}) c->data->Send(Msg(9, 2));
    auto alone = [&] { return annGame.backAt.count(bea.slot) && annGame.backAt.count(cal.slot); };
    ASSERT_TRUE(StepUntil(all, alone));
    const u32 aloneAt = std::max(annGame.backAt[bea.slot], annGame.backAt[cal.slot]);
    std::vector<Cue> cues = {
        {[&] { return Since(aloneAt, results / 2); }, [&] { LeaveRoom(bea); }},
        {[&] { return Since(aloneAt, results * 9 / 10); }, [&] { LeaveRoom(cal); }},
    };
    all = {&annGame};
    StepWithCues(all, cues, [&] { return annGame.Back(); });
    ASSERT_TRUE(annGame.Back()) << "Ann stayed alone in her decided battle";
    const i32 after = i32(annGame.backAt[ann.slot] - aloneAt);
    std::printf("Ann went back %d ms after she was alone; Cal left %d ms after it\n", after,
                i32(cues[1].doneAt - aloneAt));
    EXPECT_TRUE(cues[1].doneAt && i32(annGame.backAt[ann.slot] - cues[1].doneAt) > 0);
    EXPECT_GE(after, i32(results) - 1000);
    EXPECT_LE(after, i32(results) + 2000);
}

// An address logs in (and leaves at once) every second beside a data
// connection that never names its seat, then opens a second one. Each is
// let go at the login bound from the first answer its address got after it
// came: the later logins' answers are the secrets of other seats.
TEST(RoomServerPace, AnUnjoinedDataConnectionWaitsOnlyForItsOwnChance)
{
    RoomServerConfig config = FourSeatRoom();
    config.loginTimeoutMs = 3000;
    const u32 bound = config.loginTimeoutMs;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    constexpr u32 kAddress = kLoopback + 7;
    Wire first(server.DataPort(0), kAddress);
    std::unique_ptr<Wire> second;
    std::vector<u32> answers;
    u32 secondCame = 0, firstGone = 0, secondGone = 0;
    for (u32 last = 0, start = plat::TimeGetTime(); !(firstGone && secondGone) && plat::TimeGetTime() - start < kHangMs;
         plat::Sleep(10)) {
        if (plat::TimeGetTime() - last >= 1000) {
            last = plat::TimeGetTime();
            Wire game(server.GamePort(0), kAddress);
            game.Send(Login("Xavier"));
            ASSERT_FALSE(game.Await(0).empty()) << "a login went unanswered";
            answers.push_back(plat::TimeGetTime());
        }
        if (!second && !answers.empty() && Since(answers[0], 500)) {
            second = std::make_unique<Wire>(server.DataPort(0), kAddress);
            secondCame = plat::TimeGetTime();
        }
        if (!firstGone && !first.Pump()) firstGone = plat::TimeGetTime();
        if (second && !secondGone && !second->Pump()) secondGone = plat::TimeGetTime();
    }
    ASSERT_TRUE(firstGone && secondGone) << "an unjoined data connection kept its place through " << answers.size()
                                         << " logins";
    // The second's own chance: the first answer after it came.
    const auto after = std::find_if(answers.begin(), answers.end(), [&](u32 a) { return i32(a - secondCame) > 0; });
    ASSERT_NE(after, answers.end());
    std::printf("the first went %d ms after its first answer, the second %d ms after its own, of %zu logins\n",
                i32(firstGone - answers[0]), i32(secondGone - *after), answers.size());
    EXPECT_GE(i32(firstGone - answers[0]), i32(bound) - 1000);
    EXPECT_LE(i32(firstGone - answers[0]), i32(bound) + 2000);
    EXPECT_GE(i32(secondGone - *after), i32(bound) - 1000);
    EXPECT_LE(i32(secondGone - *after), i32(bound) + 2000);
}

// Fighters decide their battle together, then only ping, as games at their
// result screens do: two, then three. Every one goes back within the result
// screens' bound (the silence limit and the hold allowance together) from
// the decision, no sooner, and a newcomer is seated right after. Two of
// three deciding while the third plays on past their word is a decision
// that stands too: the one who played on has nobody to play, and all three
// go back alike, nobody charged for holding the others. One against one,
// the one who plays on past the other's word leaves no decision standing:
// the one who decided holds the battle, and the silence limit sends her
// back as before.
TEST(RoomServerPace, EveryFighterOfABattleWhoseDecisionStandsGoesBackAndTheRoomOpens)
{
    struct Row {
        const char* what;
        u32 fighters, deciding;
        bool standing;
        // Two decide ahead of the other two, a third plays past their word
        // (the decision falls) and then the fourth decides (it stands again).
        bool fallsAndStandsAgain = false;
    };
    const Row rows[] = {
        {"two decide", 2, 2, true},
        {"three decide", 3, 3, true},
        {"two of three decide, the third plays on", 3, 2, true},
        {"one of two decides, the other plays on", 2, 1, false},
        {"two of four decide, a third plays past, the fourth decides", 4, 2, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempLog log;
        ASSERT_TRUE(log);
        RoomServerConfig config = PacedRoom(2000, 4000, log.get());
        config.capacity = 5;  // a seat for the newcomer beside four fighters
        const u32 results = config.battleSilenceMs + config.battleHoldBudgetMs;
        RoomServer server(1, config);
        ASSERT_TRUE(server.Listening());
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<std::unique_ptr<Stepper>> steppers;
        std::vector<Stepper*> all;
        for (u32 i = 0; i < row.fighters; ++i) {
            clients.push_back(std::make_unique<Client>(server, "Fighter"));
            ASSERT_TRUE(clients.back()->Seated());
            steppers.push_back(std::make_unique<Stepper>(*clients.back()));
            all.push_back(steppers.back().get());
        }
        ASSERT_TRUE(StartFighting(server, all));
        ASSERT_TRUE(StepUntil(all, [&] {
            for (const Stepper* s : all)
                if (s->next < 20) return false;
            return true;
        }));
        auto decide = [](Stepper& s) {
            s.stopAt = s.next;
            s.client.data->Send(Msg(22, 9, {{1, 0}, {5, s.next - 1}}));
        };
        if (row.fallsAndStandsAgain) {
            // All meet at one frame, then the two who decide play one more:
            // the other two are a frame behind their word.
            u32 meet = 0;
            for (Stepper* s : all) meet = std::max(meet, s->next);
            for (Stepper* s : all) s->stopAt = meet;
            for (u32 i = 0; i < 2; ++i) all[i]->stopAt = meet + 1;
            ASSERT_TRUE(StepUntil(all, [&] {
                for (const Stepper* s : all)
                    if (s->next != u32(s->stopAt)) return false;
                return true;
            }));
        }
        // Each game that decides stops at its last frame and says so.
        for (u32 i = 0; i < row.deciding; ++i) decide(*all[i]);
        const u32 decidedAt = plat::TimeGetTime();
        if (row.fallsAndStandsAgain) {
            StepUntil(all, [] { return false; }, 500);
            all[2]->stopAt = -1;
            StepUntil(all, [] { return false; }, 1000);
            decide(*all[3]);
        }
        Stepper& watcher = *all[0];
        if (row.standing) {
            auto allBack = [&] { return watcher.backAt.size() == row.fighters; };
            ASSERT_TRUE(StepUntil(all, allBack)) << LogSoFar(log.get());
            for (const Stepper* s : all) {
                const i32 after = i32(watcher.backAt[s->client.slot] - decidedAt);
                std::printf("slot %u went back %d ms after the decision\n", s->client.slot, after);
                EXPECT_GE(after, i32(results) - 500);
                EXPECT_LE(after, i32(results) + 1000);
            }
            EXPECT_TRUE(WaitUntil([&] { return !server.BattleRunning(0); }));
            Client newcomer(server, "Newcomer");
            EXPECT_TRUE(newcomer.Seated()) << "the room stayed closed";
            const std::string said = LogSoFar(log.get());
            EXPECT_EQ(Lines(said, "in its decided battle"), size_t(row.fighters)) << said;
            EXPECT_EQ(Lines(said, "held"), 0u) << said;
            continue;
        }
        // The one who decided is the slowest fighter, silent since her word.
        const u16 decider = all[0]->client.slot;
        Stepper& runner = *all[1];
        ASSERT_TRUE(StepUntil(all, [&] { return runner.backAt.count(decider) > 0; }));
        const i32 after = i32(runner.backAt[decider] - decidedAt);
        std::printf("the one who decided went back %d ms after her word\n", after);
        EXPECT_GE(after, i32(config.battleSilenceMs) - 1000);
        EXPECT_LE(after, i32(config.battleSilenceMs) + 2000);
        StepUntil(all, [&] { return runner.Back(); }, results + 1000);
        EXPECT_FALSE(runner.Back()) << "the one who played on went back with no decision standing";
        const std::string said = LogSoFar(log.get());
        EXPECT_EQ(Lines(said, "slot " + std::to_string(decider) + " held the battle"), 1u) << said;
        EXPECT_EQ(Lines(said, "in its decided battle"), 0u) << said;
    }
}
