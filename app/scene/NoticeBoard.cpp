#include "app/scene/NoticeBoard.h"

#include <deque>

#include "app/core/Application.h"
#include "app/scene/Camera.h"
#include "app/scene/SceneDevice.h"
#include "app/scene/SharedPictures.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TextWrap.h"
#include "platform/math/Math.h"

namespace {

// The notices' font slot, and where their lines stand on the layout: the
// width keeps the right margin as wide as the left one.
constexpr i32 NoticeFont = 4;
constexpr f32 NoticeLeft = 8.0f;
constexpr i32 NoticeWidth = 1008;
constexpr f32 NoticeLineHeight = 22.0f;

struct Notice {
    std::string text;
    i32 framesLeft = NoticeFrames;
    // The text broken into the lines shown, for the font and window scale
    // last drawn with: measured once, not every frame.
    std::vector<std::string> lines;
    const plat::Font* wrappedWith = nullptr;
    f32 wrappedAt = 0.0f;
};

std::deque<Notice>& Board()
{
    static std::deque<Notice> board;
    return board;
}

// Tells the boxes which notices are up: a repeat of one of them only keeps
// it up, one that has left is told afresh. Frames are the one clock.
std::vector<std::string> Texts()
{
    std::vector<std::string> shown;
    for (const Notice& n : Board()) shown.push_back(n.text);
    return shown;
}

void Publish() { plat::SetNoticesOnScreen(Texts()); }

void TakeNew()
{
    std::deque<Notice>& board = Board();
    for (std::string& text : plat::TakeNotices()) {
        // Told again while still up: the one line starts its time afresh as
        // the newest, rather than a second copy beside it.
        for (auto it = board.begin(); it != board.end(); ++it)
            if (it->text == text) {
                board.erase(it);
                break;
            }
        board.emplace_back().text = std::move(text);
    }
    while (board.size() > static_cast<size_t>(NoticeLines)) board.pop_front();
    Publish();
}

}  // namespace

std::vector<std::string> ShownNotices()
{
    TakeNew();
    return Texts();
}

void DrawNotices()
{
    TakeNew();
    std::deque<Notice>& board = Board();
    while (!board.empty() && board.front().framesLeft <= 0) board.pop_front();
    Publish();
    if (board.empty()) return;
    for (Notice& n : board) --n.framesLeft;

    GraphicsDevice* gd = GetGraphicsDevice();
    plat::GfxDevice* device = gd->device;
    if (!device || !gd->sprite || !plat::Succeeded(device->BeginScene())) return;
    if (plat::Succeeded(gd->sprite->Begin(plat::SpriteAlphaBlend))) {
        // A notice names files and folders, a home's path among them: it
        // breaks onto as many lines as it needs, measured as it is drawn at
        // this window's size, so its end is never cut off at the edge.
        const CApplication* app = GetApplication();
        Mat4 scale;
        plat::MatrixScaling(&scale, app->video.screenScaleX, app->video.screenScaleY, 1.0f);
        gd->sprite->SetTransform(scale);
        plat::Font* font = gd->fonts[NoticeFont];
        size_t lines = 0;
        for (Notice& n : board) {
            if (n.lines.empty() || n.wrappedWith != font || n.wrappedAt != app->video.screenScaleY) {
                n.lines = plat::WrapText(n.text, [font](std::string_view line) {
                    return TextFitsWidth(font, line.data(), i32(line.size()), NoticeWidth);
                });
                n.wrappedWith = font;
                n.wrappedAt = app->video.screenScaleY;
            }
            lines += n.lines.size();
        }
        // At the foot of the screen: the scenes keep their titles and hints
        // at the top.
        const f32 height = 8.0f + NoticeLineHeight * static_cast<f32>(lines);
        FillLayoutRect(GetSharedPicture(SharedPicture::Dot).texture, 0.0f, 768.0f - height, 1024.0f, height,
                       0xB4000000u);
        const plat::GfxRect rect{0, 0, NoticeWidth, 24};
        f32 y = 768.0f - height + 4.0f;
        for (const Notice& n : board)
            for (const std::string& line : n.lines) {
                DrawTextAt(NoticeFont, NoticeLeft + 1.0f, y + 1.0f, line.c_str(), -1, &rect, 0, 0xFF000000u);
                DrawTextAt(NoticeFont, NoticeLeft, y, line.c_str(), -1, &rect, 0, 0xFFFFD040u);
                y += NoticeLineHeight;
            }
        gd->sprite->End();
    }
    device->EndScene();
}
