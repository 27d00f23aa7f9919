/*
 * Draws covers, rectangles, pictures, lines and text over the battle for tasks that are ended from
 * outside. Each Proc checks the end mark, alpha -1 or finished, and the draw methods paint the
 * current field values, so an owner animates an overlay by writing its fields. LayoutMatrix turns
 * 1024 x 768 layout positions into the current view. Tasks with a wholeWindow flag bracket their
 * drawing with BeginWholeWindow and EndWholeWindow, which switch viewport and layout and then put
 * them back.
 */
#include "battle/hud/OverlayTasks.h"

#include <cstring>
#include <string>

#include "app/core/Application.h"
#include "app/scene/Camera.h"
#include "app/scene/SceneDevice.h"
#include "battle/GameScene.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "platform/math/Math.h"

namespace {

u32 AlphaColour(i32 alpha, u32 rgb) { return (static_cast<u32>(alpha) & 0xFFu) << 24 | rgb; }


// A whole-window overlay draws once, in the last view's pass, over the
// whole window; false when this pass is not the one.
bool BeginWholeWindow(u8 wholeWindow)
{
    // A true result must be paired with EndWholeWindow; after false nothing has been changed and
    // nothing needs restoring.
    if (!wholeWindow) return true;
    CGameScene* scene = FindGameScene();
    if (!scene || !scene->currentView) return true;
    if (scene->currentView != &scene->views[static_cast<i32>(scene->lastActiveView)]) return false;
    GraphicsDevice* gd = GetGraphicsDevice();
    // Sprites already queued belong to this view, so they are flushed before the viewport changes
    // under them.
    gd->sprite->Flush();
    gd->device->SetViewport(scene->fullView.viewport);
    SetLayoutView(nullptr);
    return true;
}

void EndWholeWindow(u8 wholeWindow)
{
    if (!wholeWindow) return;
    CGameScene* scene = FindGameScene();
    if (!scene || !scene->currentView) return;
    GraphicsDevice* gd = GetGraphicsDevice();
    // The overlay's own sprites must go out while the full viewport is still set.
    gd->sprite->Flush();
    gd->device->SetViewport(scene->currentView->viewport);
    SetLayoutView(&scene->currentView->viewport);
}

bool CanDrawOverlay() { return GetGraphicsDevice()->sprite != nullptr && GetGraphicsDevice()->device != nullptr; }

}  // namespace

Mat4 LayoutMatrix(f32 scaleX, f32 scaleY, f32 x, f32 y)
{
    const LayoutPlacement at = CurrentLayout();
    Mat4 m;
    // The scale arguments size the picture but leave x and y alone. In a view with layout scale
    // 0.5 and origin 512, x = 100 lands at 100 * 0.5 + 512 = 562.
    plat::MatrixScaling(&m, scaleX * at.scaleX, scaleY * at.scaleY, 1.0f);
    m.m[3][0] = x * at.scaleX + at.x;
    m.m[3][1] = y * at.scaleY + at.y;
    return m;
}

i32 GMTCB_DrawPS_Black::Proc() { return alpha == -1 ? kTaskRemove : kTaskKeep; }

void GMTCB_DrawPS_Black::DrawSP()
{
    // CanDrawOverlay comes first because BeginWholeWindow uses the sprite and device without
    // checking them.
    if (!CanDrawOverlay() || !BeginWholeWindow(wholeWindow)) return;
    const CApplication& app = *GetApplication();
    const TextureHandle& dot = app.sharedTextures[0];
    GraphicsDevice* gd = GetGraphicsDevice();
    if (dot.texture && dot.sourceRect.Width() > 0 && dot.sourceRect.Height() > 0) {
        Mat4 m;
        // The texture is stretched by window pixels, not layout units: 8 texels across a
        // 1920-pixel window give a scale of 240.
        plat::MatrixScaling(&m, static_cast<f32>(app.video.screenWidth) / static_cast<f32>(dot.sourceRect.Width()),
                            static_cast<f32>(app.video.screenHeight) / static_cast<f32>(dot.sourceRect.Height()),
                            1.0f);
        gd->sprite->SetTransform(m);
        gd->sprite->Draw(dot.texture, &dot.sourceRect, nullptr, nullptr, AlphaColour(alpha, 0));
    }
    // Reached even when the texture is unusable, since the viewport may already have been
    // switched.
    EndWholeWindow(wholeWindow);
}

i32 GMTCB_DrawPS_Beta::Proc() { return alpha == -1 ? kTaskRemove : kTaskKeep; }

void GMTCB_DrawPS_Beta::DrawSP()
{
    if (!CanDrawOverlay() || !BeginWholeWindow(wholeWindow)) return;
    const TextureHandle& dot = GetApplication()->sharedTextures[0];
    if (dot.texture && dot.sourceRect.Width() > 0 && dot.sourceRect.Height() > 0) {
        GraphicsDevice* gd = GetGraphicsDevice();
        // The size tests above keep these divisions from dividing by zero. A width of 200 over an
        // 8-texel texture gives a scale of 25.
        gd->sprite->SetTransform(LayoutMatrix(width / static_cast<f32>(dot.sourceRect.Width()),
                                              height / static_cast<f32>(dot.sourceRect.Height()),
                                              static_cast<f32>(x), static_cast<f32>(y)));
        const u32 rgb = static_cast<u32>(red) << 16 | static_cast<u32>(green) << 8 | blue;
        gd->sprite->Draw(dot.texture, &dot.sourceRect, nullptr, nullptr, AlphaColour(alpha, rgb));
    }
    EndWholeWindow(wholeWindow);
}

i32 GMTCB_DrawPS_Picture::Proc() { return alpha == -1 ? kTaskRemove : kTaskKeep; }

void GMTCB_DrawPS_Picture::SetPicture(u8 startAlpha, const char* file)
{
    alpha = startAlpha;
    this->file = file;
    const std::string path = std::string(GetApplication()->startupDir) + "/" + file;
    // The outcome is not checked here; DrawSP draws nothing while the picture has no texture.
    picture.LoadScrambled(path.c_str(), plat::kGfxFromFile, plat::kGfxFromFile, 1, 0, plat::GfxFormat::Unknown,
                          plat::GfxPool::Managed, plat::ImageFilterNone, plat::ImageFilterNone, 0, nullptr, AssetKey);
}

void GMTCB_DrawPS_Picture::DrawSP()
{
    // A negative alpha has to stop here: AlphaColour keeps the low byte, so -1 would come out as
    // 255, fully opaque.
    if (alpha < 0 || !picture.texture || !CanDrawOverlay()) return;
    const i32 w = picture.sourceRect.Width();
    const i32 h = picture.sourceRect.Height();
    GraphicsDevice* gd = GetGraphicsDevice();
    // A 640 x 480 picture gets its top left corner at (192, 144).
    gd->sprite->SetTransform(LayoutMatrix(1.0f, 1.0f, static_cast<f32>(512 - w / 2), static_cast<f32>(384 - h / 2)));
    gd->sprite->Draw(picture.texture, &picture.sourceRect, nullptr, nullptr, AlphaColour(alpha, 0xFFFFFF));
}

i32 GMTCB_DrawPS_Picture2::Proc() { return alpha == -1 ? kTaskRemove : kTaskKeep; }

void GMTCB_DrawPS_Picture2::DrawSP()
{
    // The handle is borrowed, so its owner must keep it alive for as long as this pointer is set.
    if (alpha < 0 || !texture || !texture->texture || !CanDrawOverlay()) return;
    // With w 200, scaleX 2 and x 512 the left edge is -100 * 2 + 512 = 312, and the picture spans
    // 312 to 712.
    const i32 w = texture->sourceRect.Width();
    const i32 h = texture->sourceRect.Height();
    // Centred on its own middle, scaled, then placed at (x, y) in layout space.
    const Mat4 m = LayoutMatrix(scaleX, scaleY, static_cast<f32>(-(w / 2)) * scaleX + x,
                                static_cast<f32>(-(h / 2)) * scaleY + y);
    GraphicsDevice* gd = GetGraphicsDevice();
    gd->sprite->SetTransform(m);
    const plat::GfxRect src{0, 0, w, h};
    gd->sprite->Draw(texture->texture, &src, nullptr, nullptr, AlphaColour(alpha, 0xFFFFFF));
}

i32 GMTCB_Draw_Line::Proc() { return finished ? kTaskRemove : kTaskKeep; }

void GMTCB_Draw_Line::Draw()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!visible || !gd->device) return;
    // Lighting and fog would change the line's colour. Both are set to 1 afterwards, not to a
    // saved value, so later drawing finds them on.
    gd->device->SetRenderState(plat::GfxRenderState::Lighting, 0);
    gd->device->SetRenderState(plat::GfxRenderState::FogEnable, 0);
    gd->DrawLine2D(x1, y1, x2, y2, colour, LayoutMatrix(1.0f, 1.0f, 0.0f, 0.0f));
    gd->device->SetRenderState(plat::GfxRenderState::Lighting, 1);
    gd->device->SetRenderState(plat::GfxRenderState::FogEnable, 1);
}

i32 GMTCB_DrawSP_DispString::Proc() { return finished ? kTaskRemove : kTaskKeep; }

void GMTCB_DrawSP_DispString::DrawSP()
{
    if (!visible || !CanDrawOverlay()) return;
    const CApplication& app = *GetApplication();
    const TextureHandle& dot = app.sharedTextures[0];
    GraphicsDevice* gd = GetGraphicsDevice();
    if (dot.texture && dot.sourceRect.Width() > 0 && dot.sourceRect.Height() > 0) {
        Mat4 m;
        plat::MatrixScaling(&m, static_cast<f32>(app.video.screenWidth) / static_cast<f32>(dot.sourceRect.Width()),
                            static_cast<f32>(app.video.screenHeight) / static_cast<f32>(dot.sourceRect.Height()),
                            1.0f);
        gd->sprite->SetTransform(m);
        gd->sprite->Draw(dot.texture, &dot.sourceRect, nullptr, nullptr, 0xC8000000u);
    }
    if (plat::Font* f = gd->fonts[1]) {
        const plat::GfxRect screen{0, 0, 1024, 768};
        // The darkening left its stretch in the sprite transform, so it is replaced before the
        // text is drawn.
        gd->sprite->SetTransform(LayoutMatrix(1.0f, 1.0f, 0.0f, 0.0f));
        GetTextureCache()->DrawTextDefault(f, text, -1, &screen, 5, 0xFFFFFFFFu);
    }
}

i32 GMTCB_DrawSP_DispString2::Proc()
{
    ++frameCounter;
    const i32 length = static_cast<i32>(strnlen(text, sizeof text));
    // The counter has already advanced, so framesPerChar 3 adds to shown on frames 3, 6 and 9. A
    // value of 0 stops the typing and also avoids a modulo by zero.
    if (mode == 1 && shown < length && framesPerChar && frameCounter % framesPerChar == 0) ++shown;
    // Pulls shown back when the owner has put in a shorter text.
    if (length <= shown) shown = length;
    return finished ? kTaskRemove : kTaskKeep;
}

void GMTCB_DrawSP_DispString2::DrawSP()
{
    if (!visible || !CanDrawOverlay() || !BeginWholeWindow(wholeWindow)) return;
    GraphicsDevice* gd = GetGraphicsDevice();
    plat::Font* f = font >= 0 && font < GraphicsDevice::kFontSlots ? gd->fonts[font] : nullptr;
    if (f) {
        const i32 count = mode == 1 ? shown : -1;
        const u32 layout = mode == 1 ? 1 : 0;
        TextureCache* cache = GetTextureCache();
        gd->sprite->SetTransform(LayoutMatrix(1.0f, 1.0f, x + 1.0f, y + 1.0f));
        // The shadow is black with the text's own alpha, so both fade together.
        cache->DrawText(f, text, count, &rect, format, colour & 0xFF000000u, 60, layout, 0);
        gd->sprite->SetTransform(LayoutMatrix(1.0f, 1.0f, x, y));
        cache->DrawText(f, text, count, &rect, format, colour, 60, layout, 0);
    }
    EndWholeWindow(wholeWindow);
}
