// The title's ranking screen drawn on OpenGL at each window size the game
// offers: every table, once slid in, stays inside the window, and each row
// shows its robot by its name, beside its face when it has one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/core/AppClock.h"
#include "app/core/Application.h"
#include "app/core/Startup.h"
#include "app/player/RankingTable.h"
#include "app/scene/RankingList.h"
#include "frontend/score/ScoreScene.h"
#include "platform/input/Keyboard.h"
#include "support/FakeClock.h"
#include "support/LayoutShot.h"

namespace {

// The list picture's own colours: the dark field, the two row stripes
// (0x0A0A18, 0x181830, 0x202048) and their blends where they meet.
bool ListGround(u32 p)
{
    const u32 r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r == g && r <= 0x20 && b <= 0x48 && b >= 2 * r;
}

// Where a row's robot is drawn, in window pixels: what differs from the
// list picture in the row's robot column (right of the count's digits).
InkBox RobotInk(const LayoutShot& shot, u32 row)
{
    const f32 top = 64.0f + 64.0f * f32(row);
    return shot.Ink(shot.ToX(860.0f), shot.ToY(top), shot.Width(), shot.ToY(top + 64.0f), ListGround);
}

}  // namespace

// The four tables turned with Right at 640x480, 800x600 and 1024x768. The
// easy table keeps the defaults (every row the first robot); the others
// show a robot of each kind, a robot whose folder has no face picture and,
// as a score file from a larger set of robots may hold, a robot type no
// folder has.
TEST(ScoreSceneTest, EveryTableStaysInsideTheWindowAndShowsEachRowsRobot)
{
    gNow = 0;
    SetAppClock({[] { return gNow; }, [](u32) {}});
    CApplication& app = *GetApplication();
    FillFolderLists(app);
    ASSERT_GT(app.robotFolders.count, 3u);
    // A robot folder with its settings but no face picture.
    const u32 faceless = app.robotFolders.count;
    std::filesystem::create_directories("ranking_faceless");
    std::filesystem::copy_file(std::string(app.robotFolders.names[2]) + "/Script.spt", "ranking_faceless/Script.spt",
                               std::filesystem::copy_options::overwrite_existing);
    std::snprintf(app.robotFolders.names[faceless], sizeof app.robotFolders.names[faceless], "ranking_faceless");
    ++app.robotFolders.count;
    for (RankingTable& table : app.rankingTables) table.SetDefaults();
    for (u32 t = 1; t < 4; ++t)
        for (u32 i = 0; i < RankingEntryCount; ++i) {
            RankingEntry& e = app.rankingTables[t].entries[i];
            e.robotType = i == 3 ? faceless : (i * 3 + t) % faceless;
            e.count = i * 111;
            e.name[0] = u8(i + t);
        }
    app.rankingTables[3].entries[9].robotType = 999;

    for (const auto& [width, height] : kWindowSizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        LayoutShot shot(width, height);
        ASSERT_TRUE(shot.Ready());
        CScoreScene* scene = GetScoreScene();
        ASSERT_NE(scene, nullptr);
        const char* names[4] = {"easy", "normal", "hard", "survival"};
        for (u32 t = 0; t < 4; ++t) {
            SCOPED_TRACE(names[t]);
            if (t > 0) {
                gNow += 1000;
                app.input.keyTable[plat::vk::Right] = 0x80;
                RunTaskProcs(scene->Tasks());
                app.input.keyTable[plat::vk::Right] = 0;
                app.IsKeyRepeat(plat::vk::Right, 0);
            }
            for (int pass = 0; pass < 30; ++pass) {
                gNow += 16;
                RunTaskProcs(scene->Tasks());
            }
            shot.Take(scene->Tasks(), "score_" + std::string(names[t]) + "_" + std::to_string(width));
            ASSERT_TRUE(shot.Taken());
            EXPECT_EQ(shot.Outside(), 0u) << "pixels drawn beyond the window";
            const f32 row = 64.0f * f32(height) / 768.0f;
            for (u32 r = 0; r < RankingEntryCount; ++r) {
                SCOPED_TRACE("row " + std::to_string(r + 1));
                const u32 type = app.rankingTables[t].entries[r].robotType;
                const InkBox ink = RobotInk(shot, r);
                if (type >= faceless + 1) {
                    EXPECT_TRUE(ink.Empty()) << "a robot no folder has shows nothing";
                    continue;
                }
                ASSERT_FALSE(ink.Empty()) << "no robot shown";
                EXPECT_GT(ink.top, shot.ToY(64.0f + 64.0f * f32(r))) << "up to the row above";
                EXPECT_LT(ink.bottom, shot.ToY(128.0f + 64.0f * f32(r))) << "down to the row below";
                EXPECT_LE(ink.right, shot.ToX(1000.0f)) << "past the row's end";
                if (type == faceless) {
                    EXPECT_GT(ink.right - ink.left, ink.bottom - ink.top) << "its name, a line of text";
                    EXPECT_LT(ink.bottom - ink.top, u32(0.5f * row)) << "a line of text alone";
                } else {
                    EXPECT_GE(f32(ink.bottom - ink.top), 0.7f * row) << "a face most of a row high";
                    // The name runs on right of the face.
                    EXPECT_GT(ink.right, shot.ToX(855.0f + 4.0f + 48.0f + 20.0f)) << "no name beside the face";
                }
            }
        }
        delete scene;
        GetTextureCache()->Clear();
    }
    --app.robotFolders.count;
    for (RankingTable& table : app.rankingTables) table.SetDefaults();
    SetAppClock({});
}
