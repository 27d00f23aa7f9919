// The login's room list in a real game, in windows of three sizes, over a
// server whose first room answers and whose other four do not; and the
// room it leads into.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"
#include "roomserver/RoomServer.h"
#include "support/PlayFolder.h"

namespace {

// The first and last pixel rows holding white text in a rectangle; {1, 0}
// when there is none.
std::pair<u32, u32> InkRows(const plat::Image& shot, u32 left, u32 top, u32 right, u32 bottom)
{
    u32 first = 1, last = 0;
    for (u32 y = top; y < bottom; ++y)
        if (CountPixels(shot, left, y, right, y + 1, White) > 0) {
            if (first > last) first = y;
            last = y;
        }
    return {first, last};
}

// Pixels of a rectangle that are not its first pixel's colour.
u32 Mixed(const plat::Image& shot, u32 left, u32 top, u32 right, u32 bottom)
{
    const u32 first = PixelAt(shot, left, top);
    u32 n = 0;
    for (u32 y = top; y < bottom; ++y)
        for (u32 x = left; x < right; ++x) {
            const u32 p = PixelAt(shot, x, y);
            for (int c = 0; c < 24; c += 8)
                if (std::abs(int(p >> c & 0xFF) - int(first >> c & 0xFF)) > 6) {
                    ++n;
                    break;
                }
        }
    return n;
}

}  // namespace

// The list stands on a panel of its own: where it draws no text, nothing of
// the form behind it (the hint, the fields, the server and ID lists) shows;
// and each room's state, its places or "-无法连接-", is on the line of the
// room's name. In the room, the player's own row reads at every size: its ID
// and EXP as tall as the row's other texts, and "玩家" clear of the frame
// round the row.
TEST(LoginRoomListEndToEnd, TheRoomListHasItsOwnPanelAndEachStateOnItsRoomsLine)
{
    std::vector<std::unique_ptr<RoomServer>> servers;
    std::vector<std::unique_ptr<PlayFolder>> plays;
    std::vector<std::unique_ptr<GameProcess>> games;
    u16 base = 47011;
    for (const LayoutWindow& win : kCheckedWindows) {
        // One room served on a free stretch of ports; the next four refuse.
        for (; base < 60000 && servers.size() < plays.size() + 1; base += 37) {
            auto s = std::make_unique<RoomServer>(1, RoomServerConfig{0, 4, "Evening room", 0}, base, u16(base + 1000));
            if (s->Listening()) servers.push_back(std::move(s));
        }
        ASSERT_EQ(servers.size(), plays.size() + 1) << "no free ports";
        const u16 ports = u16(base - 37);
        plays.push_back(std::make_unique<PlayFolder>("Dana"));
        PlayFolder& play = *plays.back();
        ASSERT_TRUE(play.temp.Write("run/Config.ini", win.Config("DefaultName=Dana\n")));
        std::string s = "300 button 1\n2400 wait title press\n2500 key Enter\n3000 wait title menu\n";
        for (int i = 0; i < 7; ++i) s += ScriptStep(9500 + 500 * i, "key Down");
        s += ScriptStep(13500, "key Enter") + ScriptStep(16000, "wait login input");
        s += ScriptStep(16500, "click " + std::to_string(win.X(200)) + " " + std::to_string(win.Y(250)));
        s += ScriptStep(17500, "click " + std::to_string(win.X(850)) + " " + std::to_string(win.Y(700)));
        s += ScriptStep(20000, "wait login rooms") + ScriptStep(20500, "key VK_SNAPSHOT") + ScriptStep(21000, "key Enter");
        s += ScriptStep(23500, "wait scene room") + ScriptStep(24000, "wait members 1");
        s += ScriptStep(25000, "key VK_SNAPSHOT") + ScriptStep(25500, "close");
        ASSERT_TRUE(play.temp.Write("play.script", s));
        games.push_back(std::make_unique<GameProcess>(
            play.exe, play.run, play.Env({"QUILLON_TEST_PORT_BASE=" + std::to_string(ports)}), play.temp / "play.err"));
        ASSERT_TRUE(games.back()->Started());
    }
    for (size_t i = 0; i < 3; ++i) {
        const LayoutWindow& win = kCheckedWindows[i];
        SCOPED_TRACE(win.Name());
        plat::Image rooms;
        ASSERT_TRUE(FirstShotOf(*games[i], *plays[i], win, "login_room_list", rooms));

        // Above the heading, where the hint "请使用鼠标操作" was, and below
        // the names of the four rooms that do not answer (the form's fields
        // and lists lie there), one colour.
        EXPECT_EQ(Mixed(rooms, win.X(12), win.Y(9), win.X(400), win.Y(18)), 0u) << "the hint shows above the heading";
        for (u32 r = 1; r < 5; ++r)
            EXPECT_EQ(Mixed(rooms, win.X(130), win.Y(100 + 72 * r + 34), win.X(790), win.Y(100 + 72 * r + 70)), 0u)
                << "the form shows under room " << r + 1;

        // Each room's state at x 800 on the rows of its name at x 100.
        for (u32 r = 0; r < 5; ++r) {
            const u32 top = win.Y(100 + 72 * r), bottom = win.Y(172 + 72 * r);
            const auto name = InkRows(rooms, win.X(100), top, win.X(128), bottom);
            const auto state = InkRows(rooms, win.X(800), top, win.X(1016), bottom);
            ASSERT_LE(name.first, name.second) << "room " << r + 1 << " has no name";
            ASSERT_LE(state.first, state.second) << "room " << r + 1 << " has no state";
            EXPECT_LE(std::max(name.first, state.first), std::min(name.second, state.second))
                << "room " << r + 1 << ": its state (rows " << state.first << ".." << state.second
                << ") is not on the line of its name (rows " << name.first << ".." << name.second << ")";
        }

        // The own row, the first, from (12, 54) to (1004, 96): "ID:…" and
        // "EXP:0" in white on its first line, at least 11.5 units tall
        // from their capitals' tops to their bottoms (7 pixels at 640 x 480).
        plat::Image room;
        ASSERT_TRUE(plays[i]->Shot(1, room, "login_room_" + win.Name())) << plays[i]->temp.Read("play.err");
        const auto small = InkRows(room, win.X(520), win.Y(54), win.X(740), win.Y(73));
        ASSERT_LE(small.first, small.second) << "no ID nor EXP";
        EXPECT_GE(double(small.second - small.first + 1), 11.5 * win.h / 768) << "ID and EXP too small to read";
        // "玩家" in team 0's blue, flush right on the row's second line: a
        // pixel at least between its letters and the frame's right bar (at
        // 1004) and bottom bar (from 94).
        const u32 barLeft = win.X(1004), barTop = win.Y(94);
        u32 right = 0, bottom = 0, seen = 0;
        for (u32 y = win.Y(74); y < barTop + 2; ++y)
            for (u32 x = win.X(940); x < barLeft + 2; ++x) {
                const u32 p = PixelAt(room, x, y);
                if ((p & 0xFF) > 120 && (p & 0xFF) > (p >> 16 & 0xFF) + 40) {
                    ++seen;
                    right = std::max(right, x), bottom = std::max(bottom, y);
                }
            }
        EXPECT_GT(seen, 10u) << "no \"玩家\"";
        EXPECT_LT(right + 1, barLeft) << "\"玩家\" runs onto the frame's right bar";
        EXPECT_LT(bottom + 1, barTop) << "\"玩家\" runs onto the frame's bottom bar";
    }
}
