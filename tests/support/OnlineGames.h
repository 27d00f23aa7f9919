#pragma once
// Scripted real games in a room of the test room server: the script steps
// that log a game in and take it into the room, the pause menu's way back
// to the room, and the waits on what the server sees.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Types.h"
#include "roomserver/RoomServer.h"
#include "support/PlayFolder.h"
#include "support/RoomLog.h"

// One game's BattleHash.log: the fingerprint line of each (run, frame).
struct HashLog {
    std::map<std::pair<int, int>, std::string> frames;
    int runs = 0;
    std::string result;  // "won" or "lost" once the battle was decided
    int score = 0;       // the own robot's score then

    // Read while the game still writes it, which our own file layer refuses.
    explicit HashLog(const std::string& path)
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            int run = 0, frame = 0;
            char hash[32] = {};
            char what[16] = {};
            int points = 0;
            const int read = std::sscanf(line.c_str(), "run %d result %15s score %d", &run, what, &points);
            if (read >= 2) result = what, score = points;
            if (std::sscanf(line.c_str(), "run %d frame %d %31s", &run, &frame, hash) != 3) continue;
            frames[{run, frame}] = line;
            runs = std::max(runs, run + 1);
        }
    }
    int Last(int run) const
    {
        int last = -1;
        for (const auto& f : frames)
            if (f.first.first == run) last = std::max(last, f.first.second);
        return last;
    }
};

// Frames of `run` both logs hold, and how many of them disagree; the first
// disagreeing frame in *first.
inline std::pair<int, int> Compare(const HashLog& a, const HashLog& b, int run, int* first = nullptr)
{
    int common = 0, differ = 0;
    for (const auto& [key, line] : a.frames) {
        if (key.first != run) continue;
        auto other = b.frames.find(key);
        if (other == b.frames.end()) continue;
        ++common;
        if (other->second != line && differ++ == 0 && first) *first = key.second;
    }
    return {common, differ};
}

// The game port a test serves its room on (the data port 1000 above): each
// online test has a block of ten of its own, so they run side by side. A
// second build's tests run beside the first's with every block moved by
// QUILLON_TEST_PORT_SHIFT (0 to 20000).
inline u16 RoomPorts(u16 base)
{
    static const long shift = [] {
        const char* v = std::getenv("QUILLON_TEST_PORT_SHIFT");
        const long n = v ? std::strtol(v, nullptr, 10) : 0;
        return n >= 0 && n <= 20000 ? n : 0;
    }();
    return u16(base + shift);
}

// The game's switch that points it at those ports.
inline std::string PortSwitch(u16 port) { return "QUILLON_TEST_PORT_BASE=" + std::to_string(port); }

// Title to the login scene, the first server of the list, log in and take
// the first room.
inline std::string LoginSteps()
{
    std::string s = "300 button 1\n";
    auto step = [&](int t, const std::string& what) { s += std::to_string(t) + " " + what + "\n"; };
    // After the logo, the menu opened once: a further Enter would choose
    // its first entry.
    s += "2400 wait title press\n2500 key Enter\n3000 wait title menu\n";
    for (int i = 0; i < 7; ++i) step(9500 + 1000 * i, "key Down");
    step(17000, "key Enter");
    // A loaded machine slows the server's answers and the scenes' own
    // frame counts: the form, the scanned rooms and the room are waited for.
    step(19500, "wait login input");
    step(20000, "click 200 250");
    step(21000, "click 850 700");
    step(25500, "wait login rooms");
    step(26000, "key Enter");
    step(28500, "wait scene room");
    step(29000, "key Enter");
    return s;
}

// Waits until the room shows `row` in `team`: a player readies only once
// another's change of squad has come, for the change takes back the readies
// given before it.
inline std::string WaitTeam(int at, int row, int team)
{
    return ScriptStep(at, "wait team" + std::to_string(row) + " " + std::to_string(team));
}

// Once the test writes `file`, and the room shows the game not ready, F1
// again.
inline std::string ReadyAgainWhenTold(const std::string& file)
{
    return ScriptStep(39100, "waitfile " + file) + ScriptStep(39200, "wait ready 0") + ScriptStep(42600, "key F1");
}

// In the battle, the game closes once the test writes `file`.
inline std::string CloseInBattleWhenTold(const std::string& file)
{
    return ScriptStep(43000, "wait battle running") + ScriptStep(43100, "waitfile " + file) + ScriptStep(43200, "close");
}

// The pause menu's way back to the room.
inline std::string LeaveToRoom(int at)
{
    std::string s = ScriptStep(at, "key Escape");
    for (int i = 1; i <= 3; ++i) s += ScriptStep(at + 500 * i, "key Down");
    return s + ScriptStep(at + 2000, "key Enter");
}

// Waits (up to `seconds`) until test() holds.
template <class Test>
inline bool WaitFor(int seconds, Test test)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (test()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return test();
}

// Waits until `count` people sit in the server's first room. Each game is
// started once the one before sits there, so the seats (and the host, the
// first) follow the order given however slowly a loaded machine logs them in.
inline bool Seated(RoomServer& server, u32 count)
{
    return WaitFor(300, [&] { return server.Participants(0) >= count; });
}

// What a game's VoiceLog.log says its radio lines played (under
// QUILLON_TEST_VOICE_LOG=1): one "pilot p voice n samples b" a voice, and
// which voices could play ("pilot p voice n held samples b").
struct VoicesPlayed {
    struct Voice {
        int pilot, voice;
        unsigned long long samples;
    };
    std::vector<Voice> played, held;
    std::string text;

    explicit VoicesPlayed(const PlayFolder& game) : text(ReadWhileWritten(game.run + "/VoiceLog.log"))
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            Voice v{};
            if (std::sscanf(line.c_str(), "pilot %d voice %d samples %llu", &v.pilot, &v.voice, &v.samples) == 3)
                played.push_back(v);
            else if (std::sscanf(line.c_str(), "pilot %d voice %d held samples %llu", &v.pilot, &v.voice, &v.samples) == 3)
                held.push_back(v);
        }
    }
    // The sample bytes of each time voice n of pilot p played.
    std::vector<unsigned long long> Of(int pilot, int voice) const { return Samples(played, pilot, voice); }
    // ... and of each copy of it that came to be ready to play.
    std::vector<unsigned long long> HeldOf(int pilot, int voice) const { return Samples(held, pilot, voice); }
    bool Holds(int pilot, int voice) const { return !HeldOf(pilot, voice).empty(); }

private:
    static std::vector<unsigned long long> Samples(const std::vector<Voice>& voices, int pilot, int voice)
    {
        std::vector<unsigned long long> of;
        for (const Voice& v : voices)
            if (v.pilot == pilot && v.voice == voice) of.push_back(v.samples);
        return of;
    }
};

// The room server's log in a file of the test's: made before the server
// and closed after it, which writes to it until it is gone.
struct ServerLog {
    explicit ServerLog(std::string at) : path(std::move(at)), file(std::fopen(path.c_str(), "w")) {}
    ~ServerLog()
    {
        if (file) std::fclose(file);
    }
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;
    std::string path;
    FILE* file;
};

// What each game's room showed and said and its error output, then the
// server's log when the test keeps one: what a failure tells.
inline std::string GamesStory(std::initializer_list<std::pair<const char*, const PlayFolder*>> games,
                              const ServerLog* server = nullptr)
{
    std::string out;
    for (auto [name, f] : games)
        out += std::string("\n") + name + "'s Room.log:\n" + ReadWhileWritten(f->run + "/Room.log") +
               ReadWhileWritten(f->temp / "err.txt");
    if (!server || !server->file) return out;
    std::fflush(server->file);
    return out + "\nThe server's log:\n" + ReadWhileWritten(server->path);
}
