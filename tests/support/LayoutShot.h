#pragma once
// The game's screens drawn on OpenGL into a hidden window larger than the
// one the layout is scaled to: the layout fills width x height at the top
// left, and whatever lands right of or below it would lie beyond the
// player's window. The start-up's display basics are loaded as the game
// loads them: the dot, back and digit pictures, the text target, the fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Application.h"
#include "app/core/Startup.h"
#include "engine/core/AssetFile.h"
#include "engine/core/TaskList.h"
#include "engine/graphics/DisplaySettings.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Window.h"
#include "support/OffscreenDevice.h"

// The window sizes the settings offer.
inline constexpr std::pair<i32, i32> kWindowSizes[] = {{640, 480}, {800, 600}, {1024, 768}};

class LayoutShot {
public:
    static constexpr i32 kMargin = 160;  // pixels beyond the window on the right and below
    static constexpr u32 kOutside = 0xFF00FF;  // what the margin is cleared to

    LayoutShot(i32 width, i32 height) : width_(width), height_(height)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        plat::SetGfxBackend(plat::GfxBackend::OpenGL);
        const i32 w = width + kMargin, h = height + kMargin;
        window_ = plat::Window::Create("layout shot", 0, 0, w, h, plat::Window::Hidden);
        if (!window_) return;
        GraphicsDevice* gd = GetGraphicsDevice();
        if (gd->Create(window_.get(), u32(w), u32(h), plat::GfxFormat::X8R8G8B8, false) != 1) return;
        gd->SetDefaultRenderStates();
        LoadBasics();
    }
    // Over the OpenGL device a battle runner made with at least the margin
    // added to the window's size (so a battle's scene and its robots are
    // there for the tasks drawn); the device and its window stay the
    // runner's, and one runner serves shots of several sizes.
    struct OnRunnersDevice {};
    LayoutShot(i32 width, i32 height, OnRunnersDevice) : width_(width), height_(height), ownDevice_(false)
    {
        if (GetGraphicsDevice()->device) LoadBasics();
    }
    ~LayoutShot()
    {
        CApplication& app = *GetApplication();
        for (int slot : {0, 1, 3}) app.sharedTextures[slot].Release();
        GetTextureCache()->Clear();
        ReleaseTextRenderTarget();
        if (ownDevice_) GetGraphicsDevice()->Release();
        window_.reset();
        app.video.screenScaleX = app.video.screenScaleY = 0.0f;
        GetDisplaySettings() = DisplaySettings{};
    }
    LayoutShot(const LayoutShot&) = delete;
    LayoutShot& operator=(const LayoutShot&) = delete;

    bool Ready() const { return ready_; }
    i32 Width() const { return width_; }
    i32 Height() const { return height_; }

    // The sprite pass of a task list over the margin's colour, read back
    // whole and kept as <name>.png in the test's folder.
    void Take(CList<TCB>& tasks, const std::string& name)
    {
        GraphicsDevice* gd = GetGraphicsDevice();
        plat::GfxDevice* d = gd->device;
        d->Clear(plat::ClearTarget, 0xFF000000u | kOutside, 1.0f, 0);
        d->BeginScene();
        if (plat::Succeeded(gd->sprite->Begin(plat::SpriteAlphaBlend))) {
            RunTaskSprites(tasks);
            gd->sprite->End();
        }
        d->EndScene();
        all_ = width_ + kMargin;
        const plat::GfxRect rect{0, 0, all_, height_ + kMargin};
        pixels_.clear();
        d->ReadPixels(gd->backBuffer, &rect, &pixels_);
        if (!name.empty() && !pixels_.empty())
            plat::SavePng((name + ".png").c_str(), pixels_.data(), u32(all_), u32(height_ + kMargin), false);
    }
    u32 At(i32 x, i32 y) const { return pixels_[size_t(y) * size_t(all_) + size_t(x)] & 0xFFFFFF; }
    bool Taken() const { return !pixels_.empty(); }
    // The last picture taken, the margin's columns and rows included.
    const std::vector<u32>& Pixels() const { return pixels_; }
    // Pixels drawn beyond the window's right or bottom edge.
    u32 Outside() const
    {
        u32 n = 0;
        for (i32 y = 0; y < height_ + kMargin; ++y)
            for (i32 x = 0; x < all_; ++x) n += (x >= width_ || y >= height_) && At(x, y) != kOutside;
        return n;
    }
    // Pixels of a layout rectangle (1024 x 768 units) that pass a test.
    template <class Test>
    u32 CountIn(f32 left, f32 top, f32 right, f32 bottom, Test test) const
    {
        u32 n = 0;
        for (i32 y = ToY(top); y < ToY(bottom); ++y)
            for (i32 x = ToX(left); x < ToX(right); ++x) n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    // The box of the pixels of a window rectangle that are not ground.
    template <class Ground>
    InkBox Ink(i32 left, i32 top, i32 right, i32 bottom, Ground ground) const
    {
        InkBox box;
        for (i32 y = top; y < bottom; ++y)
            for (i32 x = left; x < right; ++x)
                if (!ground(At(x, y))) box.Add(x, y);
        return box;
    }
    i32 ToX(f32 layout) const { return i32(layout * f32(width_) / 1024.0f + 0.5f); }
    i32 ToY(f32 layout) const { return i32(layout * f32(height_) / 768.0f + 0.5f); }

private:
    // What the start-up loads for every scene, at the layout's window size.
    void LoadBasics()
    {
        const i32 width = width_, height = height_;
        CApplication& app = *GetApplication();
        app.video.screenWidth = width;
        app.video.screenHeight = height;
        app.video.screenScaleX = f32(width) / 1024.0f;
        app.video.screenScaleY = f32(height) / 768.0f;
        DisplaySettings& display = GetDisplaySettings();
        display.screenWidth = width;
        display.screenHeight = height;
        display.screenScaleX = app.video.screenScaleX;
        display.screenScaleY = app.video.screenScaleY;
        const std::pair<int, const char*> pictures[] = {
            {0, "Quillon/dot.png"}, {1, "Quillon/back.png"}, {3, "Quillon/digifont.png"}};
        for (auto [slot, file] : pictures)
            app.sharedTextures[slot].LoadScrambled(file, plat::kGfxFromFile, plat::kGfxFromFile, 1, 0,
                                                   plat::kGfxFormatFromFile, plat::GfxPool::Managed,
                                                   plat::ImageFilterNone, plat::ImageFilterNone, 0, nullptr,
                                                   AssetKey);
        CreateTextRenderTarget(width, height);
        CreateGameFonts();
        ready_ = true;
    }

    i32 width_, height_, all_ = 0;
    bool ready_ = false, ownDevice_ = true;
    std::unique_ptr<plat::Window> window_;
    std::vector<u32> pixels_;
};
