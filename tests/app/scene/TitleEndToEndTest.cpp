// The real game, started as a user would from a run folder of its own (the
// sample data linked in), driven by an input script under the offscreen
// video driver: the settings dialog, the title and its menu, a screenshot
// with the game's key, the close box, on a new account's empty home and on
// a save folder read-only at the start; second copies refused meanwhile,
// from its runtime folder and from their own on its save folder, and on a
// save folder made while it ran; the registry values set for the run and
// restored after it.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/core/Startup.h"
#include "platform/gfx/Image.h"
#include "platform/core/Registry.h"
#include "support/FontFolder.h"
#include "support/GameProcess.h"

namespace {

namespace fs = std::filesystem;

class TitleEndToEndTest : public testing::Test, protected GameRunFolder {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(exe)) << exe;
        // The arrow keys move pad 0 as the shipped key configuration has them.
        ASSERT_TRUE(temp.Write("run/Config.ini",
                               "[Window]\nw=1024\nh=768\nFullScreen=0\n[GameSetting]\nVolumeBGM=80\nVolumeSE=80\n"
                               "VolumeVOICE=80\nKEY_左=37\nKEY_上=38\nKEY_右=39\nKEY_下=40\n"));
    }

    // The two Direct3D values as the game left them (-1 when missing).
    std::pair<i64, i64> RegistryValues() const
    {
        ScopedRegistryFile file(temp / "registry.ini");
        plat::RegistryKey key;
        u32 a = 0, b = 0;
        if (!key.Open("software\\Microsoft\\Direct3D")) return {-1, -1};
        const i64 first = key.QueryDword("DisablePSGP", a) ? i64(a) : -1;
        const i64 second = key.QueryDword("DisableD3DXPSGP", b) ? i64(b) : -1;
        return {first, second};
    }
};

// Whether some process holds the lock on `path`, asked of the kernel's lock
// table: taking the lock to find out could make the game refuse itself.
bool LockHeld(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error)) return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
    return false;
}

u32 PixelAt(const plat::Image& image, u32 x, u32 y)
{
    u32 p = 0;
    std::memcpy(&p, image.surfaces[0].data() + (size_t(y) * image.width + x) * 4, 4);
    return p;
}

// The first and last rows of the screenshot where the chosen menu entry's
// green shows (first > last: nowhere).
std::pair<u32, u32> GreenRows(const plat::Image& shot)
{
    u32 greenTop = shot.height, greenBottom = 0;
    for (u32 y = 0; y < shot.height; ++y)
        for (u32 x = 0; x < 600; ++x) {
            const u32 p = PixelAt(shot, x, y);
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            if (std::abs(r - 82) < 6 && std::abs(g - 178) < 6 && std::abs(b - 61) < 6) {
                greenTop = std::min(greenTop, y);
                greenBottom = std::max(greenBottom, y);
            }
        }
    return {greenTop, greenBottom};
}

// One Enter skips the logo, one more (once the press-start screen is surely
// up) opens the menu: more would choose its first entry. Then down, down,
// up: the cursor ends on the second entry; a shot, then the close box.
const std::string kMenuSteps =
    "300 button 1\n2500 key Enter\n8000 key Enter\n24000 key Down\n25000 key Down\n26000 key Up\n"
    "28000 key VK_SNAPSHOT\n";
const std::string kMenuScript = kMenuSteps + "30000 close\n";

TEST_F(TitleEndToEndTest, MenuReachedAndShotThenClosedWithRegistryRestored)
{
    // The close waits for the test's go-ahead, so the second copies are
    // tried while the first still runs, however fast it plays its script.
    const std::string goClose = temp / "go-close";
    // (It waits at a slow pace, or the idle title would start its demonstration.)
    ASSERT_TRUE(temp.Write("title.script", kMenuSteps + "28500 pace 10\n29000 waitfile " + goClose + "\n30000 close\n"));
    // A new account's: a home with nothing in it and no XDG_DATA_HOME. Then
    // a home whose save folder the player may not write when the game
    // starts, made writable while it runs: the folder is held all the same.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "save folder read-only at the start" : "new account");
        const std::string home = temp / (readOnly ? "home-read-only" : "home");
        const std::string saves = home + "/.local/share/Tervalis";
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        if (readOnly) {
            for (const std::string& folder : {home + "/.local", home + "/.local/share", saves})
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
            ASSERT_EQ(::chmod(saves.c_str(), 0500), 0);
        }
        fs::remove_all(run + "/ScreenShot");
        fs::remove(goClose);
        std::vector<std::string> env = Env("title.script");
        env.insert(env.end(), {"HOME=" + home, "-XDG_DATA_HOME"});

        GameProcess game(exe, run, env, temp / "first.err");
        ASSERT_TRUE(game.Started());

        // A second copy while the first runs is refused with its message,
        // and the values the first one set stay as they are: from the same
        // runtime folder, and from runtime and temporary folders of its own
        // but the same save folder, where it would write over the first
        // one's saves. Scripted time runs as fast as the game can go, so the
        // copies start as soon as the first holds its locks.
        const std::string lock = temp / (std::string(SingleInstanceName) + ".lock");
        for (int i = 0; i < 30000 && !(LockHeld(lock) && LockHeld(saves)) && game.Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(game.Running()) << temp.Read("first.err");
        if (readOnly) {
            ASSERT_EQ(::chmod(saves.c_str(), 0700), 0);
        }
        const std::string elsewhere = temp / "elsewhere";
        fs::create_directory(elsewhere);
        const std::vector<std::string> ownFolders = {"QUILLON_INSTANCE_DIR=" + elsewhere,
                                                     "XDG_RUNTIME_DIR=" + elsewhere, "TMPDIR=" + elsewhere};
        for (const bool ownRuntime : {false, true}) {
            SCOPED_TRACE(ownRuntime ? "own runtime folder" : "same runtime folder");
            std::vector<std::string> secondEnv = env;
            if (ownRuntime) secondEnv.insert(secondEnv.end(), ownFolders.begin(), ownFolders.end());
            {
                GameProcess second(exe, run, secondEnv, temp / "second.err");
                ASSERT_TRUE(second.Started());
                EXPECT_EQ(second.Wait(std::chrono::seconds(300)), 1) << "a refused copy ends with a failure status";
            }
            const std::string said = temp.Read("second.err");
            EXPECT_NE(said.find("ゲームは既に起動しています。"), std::string::npos) << said;
            if (ownRuntime) {
                EXPECT_NE(said.find("同一个存档文件夹：" + saves), std::string::npos) << said;
            }
            EXPECT_EQ(RegistryValues(), (std::pair<i64, i64>{1, 1}));
            EXPECT_TRUE(game.Running());
        }

        ASSERT_TRUE(temp.Write("go-close", ""));
        ASSERT_EQ(game.Wait(std::chrono::seconds(300)), 0) << temp.Read("first.err");
        EXPECT_EQ(RegistryValues(), (std::pair<i64, i64>{0, 0}));
        // The save folder was made with every folder above it, each open to
        // the player alone.
        for (const std::string& made : {home + "/.local", home + "/.local/share", saves})
            EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;

        plat::Image shot;
        ASSERT_TRUE(ReadShot(run + "/ScreenShot/Shot000.png", shot));
        ASSERT_EQ(shot.width, 1024u);
        ASSERT_EQ(shot.height, 768u);
        EXPECT_FALSE(fs::exists(run + "/ScreenShot/Shot001.png"));
        // Not a blank or uniform frame: the earth, the stars and the menu.
        std::vector<u32> colours;
        for (u32 y = 0; y < shot.height; y += 4)
            for (u32 x = 0; x < shot.width; x += 4) colours.push_back(PixelAt(shot, x, y) & 0xFFFFFF);
        std::sort(colours.begin(), colours.end());
        colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
        EXPECT_GT(colours.size(), 200u);
        // The chosen entry is drawn in its green, on the second row of the menu.
        const auto [greenTop, greenBottom] = GreenRows(shot);
        EXPECT_GE(greenTop, 150u);
        EXPECT_LE(greenBottom, 240u);
    }
}

// Waits for `done` while the game runs (a bounded count of looks, for an
// event the test cannot be told of).
template <typename Done>
bool WaitWhileRunning(GameProcess& game, Done done)
{
    for (int i = 0; i < 30000 && game.Running(); ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A new account whose save folder cannot be made as the game starts (a
// file stands where ~/.local/share goes: as a folder the player may not
// write, and one that stops root too), so none is held. Made possible
// while the game is in the hangar, another game then takes the folder, and the save on
// leaving the hangar writes nothing into it: it is kept and said, and
// written by the next save once the other game is gone. From that save on
// the folder is held, and a third game on it is refused, naming it.
TEST_F(TitleEndToEndTest, ASaveFolderMadeLateIsHeldFromTheSaveThatMakesIt)
{
    const std::string home = temp / "home";
    const std::string share = home + "/.local/share";
    const std::string saves = share + "/Tervalis";
    for (const std::string& folder : {home, home + "/.local"})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    ASSERT_TRUE(temp.Write("home/.local/share", ""));
    const auto go = [&](const char* name) { return temp / (std::string("go-") + name); };

    // The title, down to the hangar and a shot there; each step on waits
    // for the test's go-ahead. Leaving saves; then back to the hangar, and
    // leaving saves once more.
    std::string s = "300 button 1\n10000 key Enter\n";
    for (int t = 12000; t <= 14400; t += 600) s += std::to_string(t) + " key Down\n";
    s += "15000 key Enter\n26000 key VK_SNAPSHOT\n26500 waitfile " + go("held elsewhere") + "\n27000 key Escape\n";
    // The way back waits at the title until the other game is gone, so the
    // save that writes what was kept comes on entering the hangar or on
    // leaving it, whatever the machine's speed; the shot is the last step
    // before the test looks. The title waits at a slow pace: left alone at
    // full speed it would soon start its demonstration battle.
    s += "28000 wait title press\n28100 pace 10\n28200 waitfile " + go("free") +
         "\n28300 pace 0\n28500 key Enter\n29000 wait title menu\n";
    for (int t = 29600; t <= 32000; t += 600) s += std::to_string(t) + " key Down\n";
    s += "32600 key Enter\n43000 key VK_SNAPSHOT\n44000 key Escape\n";
    s += "45000 wait title press\n45100 pace 10\n45500 waitfile " + go("close") + "\n46000 close\n";
    ASSERT_TRUE(temp.Write("late.script", s));
    // Other games: runtime, temporary and registry folders of their own,
    // the same home; each closes when told.
    ASSERT_TRUE(temp.Write("other.script", "300 button 1\n1000 waitfile " + go("other") + "\n1500 close\n"));
    const std::string elsewhere = temp / "elsewhere";
    fs::create_directory(elsewhere);
    std::vector<std::string> env = Env("late.script");
    env.insert(env.end(), {"HOME=" + home, "-XDG_DATA_HOME"});
    std::vector<std::string> otherEnv = Env("other.script");
    otherEnv.insert(otherEnv.end(), {"HOME=" + home, "-XDG_DATA_HOME", "QUILLON_INSTANCE_DIR=" + elsewhere,
                                     "XDG_RUNTIME_DIR=" + elsewhere, "TMPDIR=" + elsewhere,
                                     "QUILLON_REGISTRY_FILE=" + elsewhere + "/registry.ini"});

    GameProcess game(exe, run, env, temp / "late.err");
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(WaitWhileRunning(game, [&] { return fs::exists(run + "/ScreenShot/Shot000.png"); }))
        << temp.Read("late.err");
    ASSERT_FALSE(fs::exists(saves));
    ASSERT_TRUE(fs::remove(share));
    ASSERT_EQ(::mkdir(share.c_str(), 0700), 0);
    const std::string said = "另一个正在运行的游戏正在使用同一个存档文件夹";
    const std::string vant = saves + "/vant-D";
    {
        // Started now, the other game makes the folder and holds it.
        GameProcess other(exe, run, otherEnv, temp / "other.err");
        ASSERT_TRUE(other.Started());
        ASSERT_TRUE(WaitWhileRunning(other, [&] { return LockHeld(saves); })) << temp.Read("other.err");
        ASSERT_TRUE(temp.Write("go-held elsewhere", ""));
        WaitWhileRunning(game, [&] {
            return temp.Read("late.err").find(said) != std::string::npos || fs::exists(vant);
        });
        const std::string text = temp.Read("late.err");
        EXPECT_NE(text.find("无法保存数据（部件数据）：" + said + " " + saves + "，已留在内存中"), std::string::npos)
            << text;
        EXPECT_FALSE(fs::exists(vant)) << "written into a folder another game holds";
        ASSERT_TRUE(temp.Write("go-other", ""));
        EXPECT_EQ(other.Wait(std::chrono::seconds(300)), 0) << temp.Read("other.err");
    }

    // The other game gone, the next save writes what was kept, and holds
    // the folder from then on.
    ASSERT_TRUE(temp.Write("go-free", ""));
    // Back in the hangar and out again: the shot there, then the saves.
    ASSERT_TRUE(WaitWhileRunning(game, [&] {
        return fs::exists(run + "/ScreenShot/Shot001.png") && temp.Read("late.err").find("数据已保存（部件数据）") !=
                                                                     std::string::npos;
    })) << temp.Read("late.err");
    ASSERT_TRUE(WaitWhileRunning(game, [&] { return fs::exists(vant) && LockHeld(saves); })) << temp.Read("late.err");
    {
        GameProcess third(exe, run, otherEnv, temp / "third.err");
        ASSERT_TRUE(third.Started());
        EXPECT_EQ(third.Wait(std::chrono::seconds(300)), 1) << "a refused copy ends with a failure status";
        const std::string text = temp.Read("third.err");
        EXPECT_NE(text.find("同一个存档文件夹：" + saves), std::string::npos) << text;
    }
    ASSERT_TRUE(game.Running());
    ASSERT_TRUE(temp.Write("go-close", ""));
    ASSERT_EQ(game.Wait(std::chrono::seconds(300)), 0) << temp.Read("late.err");
    EXPECT_EQ(temp.Read("late.err").find("已丢失"), std::string::npos) << temp.Read("late.err");
}

// The installed Noto Sans CJK face gone to junk since the system last
// scanned its fonts: the menu's text is drawn with the next installed face
// that has its characters, and stderr names the junk file and that face.
TEST_F(TitleEndToEndTest, MenuTextShowsWhenTheCjkFontIsJunk)
{
    FontFolder fonts;
    fonts.Link("NotoSansCJK-Regular.ttc", kNotoSans);
    fonts.Link("NotoSerifCJK-Regular.ttc", kNotoSerif);
    fonts.Scan();
    fonts.Junk("NotoSansCJK-Regular.ttc");
    ASSERT_TRUE(temp.Write("junkfont.script", kMenuScript));
    std::vector<std::string> env = Env("junkfont.script");
    env.push_back(fonts.EnvEntry());
    GameProcess game(exe, run, env, temp / "junkfont.err");
    ASSERT_TRUE(game.Started());
    ASSERT_EQ(game.Wait(std::chrono::seconds(300)), 0) << temp.Read("junkfont.err");
    const std::string said = temp.Read("junkfont.err");
    EXPECT_NE(said.find(fonts.fonts + "/NotoSansCJK-Regular.ttc"), std::string::npos) << said;
    EXPECT_NE(said.find("drawn with Noto Serif CJK SC"), std::string::npos) << said;

    plat::Image shot;
    ASSERT_TRUE(ReadShot(run + "/ScreenShot/Shot000.png", shot));
    const auto [greenTop, greenBottom] = GreenRows(shot);
    EXPECT_GE(greenTop, 150u) << "the chosen entry's text shows";
    EXPECT_LE(greenBottom, 240u);
    EXPECT_GT(greenBottom, greenTop + 10) << "the chosen entry's text shows";
}

TEST_F(TitleEndToEndTest, CancelledSettingsDialogEndsWithRegistryRestored)
{
    ASSERT_TRUE(temp.Write("cancel.script", "300 button 2\n"));
    GameProcess game(exe, run, Env("cancel.script"), temp / "cancel.err");
    ASSERT_TRUE(game.Started());
    EXPECT_EQ(game.Wait(std::chrono::seconds(300)), 0) << temp.Read("cancel.err");
    EXPECT_EQ(RegistryValues(), (std::pair<i64, i64>{0, 0}));
    EXPECT_FALSE(fs::exists(run + "/ScreenShot"));
}

}  // namespace
