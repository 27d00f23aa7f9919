// The notices at the foot of the screen: a fault met every frame shows once,
// a repeat keeps a notice up while it shows, and the same text raised again
// once it has gone is told again. Time is counted in frames only. A long
// notice shows whole, on as many lines as it needs, at every window size.
#include "app/scene/NoticeBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Application.h"
#include "app/player/SaveFolder.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "platform/core/MessageBox.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Window.h"
#include "support/TempFolder.h"
#include "support/TextPicture.h"

namespace {

size_t Occurrences(const std::string& in, const std::string& what)
{
    size_t n = 0;
    for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
}

bool Showing(const std::string& text)
{
    const std::vector<std::string> shown = ShownNotices();
    return std::find(shown.begin(), shown.end(), text) != shown.end();
}

// The notices up now drawn over a frame in a window of the given
// size, on the OpenGL device, as the game shows them; kept as a picture.
plat::Image ShootNotices(i32 width, i32 height)
{
    plat::Image shot;
    auto window = plat::Window::Create("notices", 0, 0, width, height, plat::Window::Hidden);
    EXPECT_NE(window, nullptr);
    if (!window) return shot;
    GraphicsDevice* gd = GetGraphicsDevice();
    EXPECT_EQ(gd->Create(window.get(), width, height, plat::GfxFormat::X8R8G8B8, false), 1);
    CApplication& app = *GetApplication();
    app.video.screenWidth = width;
    app.video.screenHeight = height;
    app.video.screenScaleX = f32(width) / 1024.0f;
    app.video.screenScaleY = f32(height) / 768.0f;
    app.sharedTextures[0].LoadScrambled("Quillon/dot.png", plat::kGfxFromFile, plat::kGfxFromFile, 1, 0,
                                        plat::GfxFormat::X8R8G8B8, plat::GfxPool::Managed, plat::ImageFilterNone,
                                        plat::ImageFilterNone, 0, nullptr, AssetKey);
    CreateTextRenderTarget(width, height);
    gd->CreateFont(4, "黑体", 18);

    // A blue-grey frame, so the board's dark strip shows in the picture.
    gd->device->Clear(plat::ClearTarget, 0xFF3A5A80u, 1.0f, 0);
    DrawNotices();
    std::vector<u32> pixels;
    const plat::GfxRect all{0, 0, width, height};
    gd->device->ReadPixels(gd->backBuffer, &all, &pixels);
    if (pixels.size() == size_t(width) * size_t(height)) {
        const std::string name = "notice_save_" + std::to_string(width) + "x" + std::to_string(height) + ".png";
        plat::SavePng(name.c_str(), pixels.data(), u32(width), u32(height), false);
        shot.width = u32(width);
        shot.height = u32(height);
        shot.surfaces.emplace_back(reinterpret_cast<const u8*>(pixels.data()),
                                   reinterpret_cast<const u8*>(pixels.data() + pixels.size()));
    }

    app.sharedTextures[0].Release();
    GetTextureCache()->Clear();
    ReleaseTextRenderTarget();
    gd->Release();
    app.video.screenScaleX = app.video.screenScaleY = 0.0f;
    return shot;
}

// Its last characters "时再试" as the face draws them at the height they
// are seen, in the amber's red, anywhere along the board's last line, at
// each window size: its last character drawn, and drawn whole.
void CheckTheLastCharacterShows()
{
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const plat::Image shot = ShootNotices(width, height);
        ASSERT_EQ(shot.width, u32(width));
        const TextCoverage last("时再试", "黑体", i32(std::lround(18.0 * height / 768.0)));
        ASSERT_GT(last.width, 0) << "no face to draw the notice with";
        const i32 line = i32(std::lround(22.0 * height / 768.0));
        const i32 against = TextMismatch(shot, last, 0, height - 2 * line, width - last.width,
                                         height - last.height, 16, false);
        EXPECT_LE(against * 20, last.width * last.height)
            << "the notice's last characters: " << against << " pixels of " << last.width << " x " << last.height;
    }
}

}  // namespace

// A save that fails under a home of 120 characters whose save folder cannot
// be made (a file stands in its path, which stops root too): its notice
// names that folder and then says the data stays in memory, and it shows
// to its end inside the window.
TEST(NoticeBoard, AFailedSavesNoticeUnderALongHomeShowsWholeAtEveryWindowSize)
{
    TempFolder temp;
    ASSERT_TRUE(temp.Write("file", "not a folder"));
    std::string home = temp / "file/";
    home += std::string(home.size() < 120 ? 120 - home.size() : 1, 'h');
    ScopedEnv homeEnv("HOME", home.c_str());
    ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    plat::HoldBoxesAsNotices(true);
    testing::internal::CaptureStderr();
    const u8 image[4] = {1, 2, 3, 4};
    EXPECT_FALSE(WriteSaveFile("vant-D", image, sizeof image));
    testing::internal::GetCapturedStderr();
    DropPendingSave("vant-D");
    const std::vector<std::string> shown = ShownNotices();
    ASSERT_EQ(shown.size(), 1u);
    const std::string& notice = shown[0];
    EXPECT_NE(notice.find(home + "/.local/share/Tervalis"), std::string::npos) << notice;
    EXPECT_EQ(notice.substr(notice.size() - 3), "试") << notice;

    // Drawn on a thread of its own, as the other device pictures: the
    // software driver's thread-local blocks end with it.
    std::thread(CheckTheLastCharacterShows).join();
    plat::HoldBoxesAsNotices(false);
    for (i32 frame = 0; frame <= NoticeFrames; ++frame) DrawNotices();
}

// Each case raises the bad-ID refusal at the given frames (60 a second,
// however long the frames take to run) and checks, frame by frame, that it
// shows exactly while some raising is less than NoticeFrames old, and how
// often it is printed.
TEST(NoticeBoard, RepeatsKeepANoticeUpWhileShownAndBringItBackOnceGone)
{
    const std::string id = "ID包含无效字符";
    std::vector<i32> login;  // LOGIN clicked every 0.6 s for 9 s
    for (i32 f = 0; f <= 540; f += 36) login.push_back(f);
    std::vector<i32> flood;  // met on every one of 100 frames
    for (i32 f = 0; f < 100; ++f) flood.push_back(f);
    const struct {
        const char* what;
        std::vector<i32> raised;
        size_t printed;
    } cases[] = {
        {"LOGIN every 0.6 s", login, 1},
        {"every frame", flood, 1},
        {"a repeat while showing", {0, 300}, 1},
        {"a repeat after it left the screen", {0, 400}, 2},
        {"a repeat on its last frame up", {0, NoticeFrames}, 1},
        {"a repeat a frame after it left", {0, NoticeFrames + 1}, 2},
    };
    plat::HoldBoxesAsNotices(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const i32 last = c.raised.back() + NoticeFrames + 10;
        i32 wrong = 0;
        for (i32 frame = 0; frame <= last; ++frame) {
            if (std::count(c.raised.begin(), c.raised.end(), frame)) plat::ShowMessageBox(nullptr, id.c_str(), "");
            DrawNotices();
            const bool due = std::any_of(c.raised.begin(), c.raised.end(),
                                         [frame](i32 r) { return r <= frame && frame - r < NoticeFrames; });
            if (Showing(id) != due && wrong++ < 3) ADD_FAILURE() << "frame " << frame << " shown " << !due;
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Occurrences(printed, id), c.printed) << printed;
    }

    // Told again while up, a line becomes the newest with its full time;
    // pushed off the board by newer lines, it is told again.
    testing::internal::CaptureStderr();
    plat::ShowMessageBox(nullptr, id.c_str(), "");
    plat::ShowMessageBox(nullptr, "other.png", "Texture");
    for (i32 frame = 0; frame < 100; ++frame) DrawNotices();
    plat::ShowMessageBox(nullptr, id.c_str(), "");
    EXPECT_EQ(ShownNotices(), (std::vector<std::string>{"Texture: other.png", id}));
    for (i32 frame = 0; frame < NoticeFrames - 50; ++frame) DrawNotices();
    EXPECT_EQ(ShownNotices(), (std::vector<std::string>{id}));
    for (i32 n = 0; n < NoticeLines; ++n) plat::ShowMessageBox(nullptr, std::to_string(n).c_str(), "");
    EXPECT_FALSE(Showing(id));
    plat::ShowMessageBox(nullptr, id.c_str(), "");
    EXPECT_TRUE(Showing(id));
    for (i32 frame = 0; frame <= NoticeFrames; ++frame) DrawNotices();
    EXPECT_TRUE(ShownNotices().empty());
    const std::string printed = testing::internal::GetCapturedStderr();
    plat::HoldBoxesAsNotices(false);
    EXPECT_EQ(Occurrences(printed, id), 2u) << printed;
}
