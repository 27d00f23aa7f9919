#pragma once
// A run folder of a scripted game's own: links to everything the build's run
// folder holds but the settings, the server list and the screenshots, the
// executable linked beside them; and the pixel questions the tests ask of
// its screenshots.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/FileSystem.h"
#include "platform/gfx/Image.h"
#include "support/GameProcess.h"
#include "support/TempFolder.h"

struct PlayFolder {
    TempFolder temp;
    std::string run = temp / "run";
    std::string exe = run + "/quillon";

    // name is the player's default name; extraConfig is added to Config.ini.
    explicit PlayFolder(const std::string& name = "", const std::string& extraConfig = "")
    {
        namespace fs = std::filesystem;
        fs::create_directory(run);
        for (const auto& entry : fs::directory_iterator(QUILLON_RUN_DIR)) {
            const std::string leaf = entry.path().filename().string();
            if (leaf == "Config.ini" || leaf == "server.ini" || leaf == "ScreenShot" || leaf == "quillon") continue;
            fs::create_symlink(entry.path(), run + "/" + leaf);
        }
        std::error_code error;
        fs::create_hard_link(GamePath(), exe, error);
        if (error) fs::copy_file(GamePath(), exe, error);
        EXPECT_FALSE(error) << error.message();
        std::string config =
            "[Window]\nw=1024\nh=768\nFullScreen=0\n[GameSetting]\nVolumeBGM=80\nVolumeSE=80\n"
            "VolumeVOICE=80\nKEY_左=37\nKEY_上=38\nKEY_右=39\nKEY_下=40\n";
        if (!name.empty()) config += "DefaultName=" + name + "\n";
        EXPECT_TRUE(temp.Write("run/Config.ini", config + extraConfig));
        EXPECT_TRUE(temp.Write("run/server.ini", "[ServerList]\nCnt=1\nS0_IP=127.0.0.1\nS0_Name=Loopback\n"));
    }
    // The pilot folder `name` made the game's own (a copy of every file, the
    // other pilots still linked), so a test can change its files while the
    // game runs.
    void OwnPilot(const std::string& name)
    {
        namespace fs = std::filesystem;
        const std::string pilots = run + "/pilot", own = pilots + "/" + name;
        std::error_code error;
        fs::remove(pilots, error);
        fs::create_directory(pilots, error);
        for (const auto& entry : fs::directory_iterator(std::string(QUILLON_RUN_DIR) + "/pilot")) {
            if (entry.path().filename() == name) fs::copy(entry.path(), own, error);
            else fs::create_symlink(entry.path(), pilots + "/" + entry.path().filename().string(), error);
            EXPECT_FALSE(error) << error.message();
        }
    }
    // The scripted game's environment; extra entries ("NAME=value") are added.
    std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> env = {
            "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null", "QUILLON_QUIET_BOXES=1",
            "QUILLON_INPUT_SCRIPT=" + temp / "play.script", "QUILLON_REGISTRY_FILE=" + temp / "registry.ini",
            "QUILLON_INSTANCE_DIR=" + temp.Path(), "XDG_DATA_HOME=" + temp / "data", "ASAN_OPTIONS=detect_leaks=0"};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    // Screenshot n (0 = the first taken) of this run.
    bool Shot(int n, plat::Image& image) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "/ScreenShot/Shot%03d.png", n);
        return ReadShot(run + name, image);
    }
    // Screenshot n read, and kept as <keep>.png in the current folder (the test
    // program's own) for people to look at.
    bool Shot(int n, plat::Image& image, const std::string& keep) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "/ScreenShot/Shot%03d.png", n);
        std::error_code error;
        std::filesystem::copy_file(run + name, keep + ".png",
                                   std::filesystem::copy_options::overwrite_existing, error);
        return !error && Shot(n, image);
    }
};

// One line of an input script: "t what".
inline std::string ScriptStep(int t, const std::string& what) { return std::to_string(t) + " " + what + "\n"; }

// 0xRRGGBB of a screenshot pixel.
inline u32 PixelAt(const plat::Image& image, u32 x, u32 y)
{
    u32 p = 0;
    std::memcpy(&p, image.surfaces[0].data() + (size_t(y) * image.width + x) * 4, 4);
    return p & 0xFFFFFF;
}

// Distinct colours in a rectangle, sampled every 4 pixels.
inline size_t Colours(const plat::Image& image, u32 left, u32 top, u32 right, u32 bottom)
{
    std::vector<u32> seen;
    for (u32 y = top; y < bottom; y += 4)
        for (u32 x = left; x < right; x += 4) seen.push_back(PixelAt(image, x, y));
    std::sort(seen.begin(), seen.end());
    return size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
}

// Mean brightness (0..255) of a rectangle.
inline double Brightness(const plat::Image& image, u32 left, u32 top, u32 right, u32 bottom)
{
    double sum = 0;
    u32 n = 0;
    for (u32 y = top; y < bottom; y += 2)
        for (u32 x = left; x < right; x += 2, ++n) {
            const u32 p = PixelAt(image, x, y);
            sum += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0;
        }
    return n ? sum / n : 0;
}

// Pixels of a rectangle that pass test (given 0xRRGGBB).
template <class Test>
u32 CountPixels(const plat::Image& image, u32 left, u32 top, u32 right, u32 bottom, Test test)
{
    u32 n = 0;
    for (u32 y = top; y < bottom; ++y)
        for (u32 x = left; x < right; ++x) n += test(PixelAt(image, x, y)) ? 1 : 0;
    return n;
}

// Near white: text, menu entries, the panels' lettering.
inline bool White(u32 p) { return (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) > 200; }

// The green of the cockpit radar's rings.
inline bool RadarGreen(u32 p)
{
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return g > 150 && g > r + 40 && g > b + 40;
}

// A window size for a scripted game: layout units of the 1024 x 768 screen
// in its pixels, its name ("640x480") and its Config.ini.
struct LayoutWindow {
    u32 w, h;
    u32 X(u32 v) const { return v * w / 1024; }
    u32 Y(u32 v) const { return v * h / 768; }
    std::string Name() const { return std::to_string(w) + "x" + std::to_string(h); }
    std::string Config(const std::string& settings = "") const
    {
        return "[Window]\nw=" + std::to_string(w) + "\nh=" + std::to_string(h) + "\nFullScreen=0\n[GameSetting]\n" +
               settings;
    }
};

// The sizes every screen is checked at.
inline constexpr LayoutWindow kCheckedWindows[3] = {{640, 480}, {800, 600}, {1024, 768}};

// Waits for a game that writes its errors to play.err to end well, then
// reads its first shot, kept as <keep>_<window>.png; false (with a failure
// naming the game's errors) otherwise.
inline bool FirstShotOf(GameProcess& game, const PlayFolder& play, const LayoutWindow& window,
                        const std::string& keep, plat::Image& shot)
{
    const int code = game.Wait(std::chrono::seconds(300));
    EXPECT_EQ(code, 0) << play.temp.Read("play.err");
    const bool read = code == 0 && play.Shot(0, shot, keep + "_" + window.Name());
    EXPECT_TRUE(read) << "no shot: " << play.temp.Read("play.err");
    EXPECT_TRUE(!read || shot.width == window.w) << "a shot " << shot.width << " wide";
    return read && shot.width == window.w;
}
