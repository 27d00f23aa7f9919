// What the selection draws: the background with the orbiting preview, its
// glow, and the 2D panels of each step.
#include <cstdio>

#include "app/core/Application.h"
#include "app/scene/Camera.h"
#include "app/scene/SharedPictures.h"
#include "app/player/PilotRegistry.h"
#include "app/scene/SceneDevice.h"
#include "app/scene/SelectInterface.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shaders.h"
#include "frontend/charaselect/CharaSelectScene.h"
#include "frontend/charaselect/CharaSelectTasks.h"
#include "platform/gfx/Font.h"
#include "platform/math/Math.h"
#include "robot/RobotType.h"

namespace {

bool HdrOn() { return GetApplication()->video.hdr != 0; }

// The back buffer's size in real pixels, for the full-screen quads; the 2D panels use the fixed
// 1024 by 768 layout instead.
f32 BackWidth() { return f32(GetApplication()->video.screenWidth); }
f32 BackHeight() { return f32(GetApplication()->video.screenHeight); }

// A picture without a texture draws nothing, so a file that did not load leaves a gap and no
// error. Without a source the picture's own sourceRect is used, which is its whole loaded area.
void DrawAt(TextureHandle& picture, f32 x, f32 y, const plat::GfxRect* source = nullptr)
{
    if (!picture.texture) return;
    SetSpriteAt(x, y);
    GetGraphicsDevice()->sprite->Draw(picture.texture, source ? source : &picture.sourceRect, nullptr, nullptr,
                                      0xFFFFFFFFu);
}

void DrawHeading(TextureHandle& picture)
{
    // Centred on the 1024 wide layout: a heading 400 wide starts at 512 - 200 = 312.
    DrawAt(picture, f32(512 - picture.sourceRect.Width() / 2), 10.0f);
}

// "dot.png" over the whole back buffer in black at alpha 200.
void Dim()
{
    FillLayoutRect(CharaScene().pictures[CharaPictureDot].texture, 0.0f, 0.0f, 1024.0f, 768.0f, 0xC8000000u);
    SetAlphaBlend();
}

// The text is placed by the rectangle alone: the position stays 0, 0 and the length -1 means up to
// the terminating zero.
void RectText(i32 font, const char* text, const plat::GfxRect& rect, u32 format, u32 colour)
{
    DrawTextAt(font, 0.0f, 0.0f, text, -1, &rect, format, colour);
}

}  // namespace

// The fade's black cover. The low byte of level becomes the alpha over black, so 128 gives
// 0x80000000 and 255 hides the screen. The fade tasks change level while this one draws it.
void CCTCB_DrawPS_Black::DrawSP()
{
    if (CCharaSelectScene* scene = SceneInstance<CCharaSelectScene>())
        FillLayoutRect(scene->pictures[CharaPictureDot].texture, 0.0f, 0.0f, 1024.0f, 768.0f, (level & 0xFF) << 24);
}

CCTCB_Draw_Robot* CCTCB_Draw_Robot::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_Draw_Robot>(list, priority);
}
CCTCB_BeginHDRState* CCTCB_BeginHDRState::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_BeginHDRState>(list, priority);
}
CCTCB_Draw_RobotHDR* CCTCB_Draw_RobotHDR::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_Draw_RobotHDR>(list, priority);
}
CCTCB_EndHDRState* CCTCB_EndHDRState::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_EndHDRState>(list, priority);
}
CCTCB_DrawSP_All* CCTCB_DrawSP_All::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_DrawSP_All>(list, priority);
}

// Background first, then the model over it. A colour set must exist before set 0 is taken, and the
// model can be null, since Step_Robot deletes it when the selection moves.
void CCTCB_Draw_Robot::Draw()
{
    CCharaSelectScene& scene = CharaScene();
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
    // The background writes no depth, so it cannot hide the model drawn after it; the model itself
    // needs depth writes for its own parts.
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 0);
    TextureHandle& back = GetSharedPicture(SharedPicture::Back);
    if (back.texture) back.DrawScreenQuadUV(0.0f, 0.0f, BackWidth(), BackHeight(), 0.0f, 0.0f, 1024.0f, 768.0f, 1, 1, 1, 1);
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 1);
    RobotModelData* model = scene.previewModel;
    if (model && model->hierarchy.root && model->colorSets.GetCount() > 0)
        model->DrawMesh(&model->hierarchy, &model->colorSets[0]);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
}

// First of the three glow steps: it turns drawing to bloomTarget, which CCTCB_Draw_RobotHDR fills
// and CCTCB_EndHDRState blurs and adds to the picture. Without HDR, device or target it leaves the
// back buffer in place.
void CCTCB_BeginHDRState::Draw()
{
    CCharaSelectScene& scene = CharaScene();
    plat::GfxDevice* d = GetGraphicsDevice()->device;
    if (!HdrOn() || !d || !scene.bloomTarget.texture) return;
    scene.bloomTarget.SetAsRenderTarget();
    // Only the colour is cleared, to opaque black, so whatever the model does not cover adds
    // nothing to the glow.
    d->Clear(plat::ClearTarget, 0xFF000000u, 1.0f, 0);
    d->SetTexture(0, nullptr);
    SetDeviceRenderState(plat::GfxRenderState::AlphaBlendEnable, 0);
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 0);
}

// Tests for HDR and the target as CCTCB_BeginHDRState does, or the glow version of the model would
// land on the back buffer. With no model the target simply stays black.
void CCTCB_Draw_RobotHDR::Draw()
{
    CCharaSelectScene& scene = CharaScene();
    RobotModelData* model = scene.previewModel;
    if (!HdrOn() || !scene.bloomTarget.texture || !model || !model->hierarchy.root ||
        model->colorSets.GetCount() <= 0)
        return;
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
    model->DrawMeshHDR(&model->hierarchy, &model->colorSets[0]);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
}

// The conditions must stay equal to those of CCTCB_BeginHDRState, so that the render target is
// restored exactly when it was changed.
void CCTCB_EndHDRState::Draw()
{
    CCharaSelectScene& scene = CharaScene();
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!HdrOn() || !gd->device || !scene.bloomTarget.texture) return;
    // The back buffer has to be the target again before the glow quad is drawn, or the glow would
    // not reach the screen.
    gd->RestoreRenderTarget();
    GetShaderBloom()->DrawBloom(&scene.bloomTarget, 0.0f, 0.0f, f32(scene.bloomTarget.sourceRect.Width()),
                                f32(scene.bloomTarget.sourceRect.Height()));
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
    // Added to the picture, the glow can only brighten it: black parts leave the back buffer as it
    // is.
    SetAddBlend();
    if (TextureHandle* glow = GetShaderBloom()->BloomResult(); glow && glow->texture)
        glow->DrawScreenQuad(0.0f, 0.0f, BackWidth(), BackHeight(), 1, 1, 1, 1);
    gd->device->SetTexture(0, nullptr);
    SetAlphaBlend();
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
}

// Draws the panel of the current step. The fade-in, leaving and started states have no case here
// and so show no panel.
void CCTCB_DrawSP_All::DrawSP()
{
    CCharaSelectScene& scene = CharaScene();
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!gd->sprite) return;
    const plat::GfxRect screen{0, 0, 1024, 768};
    switch (scene.state) {
    case CharaStateRobot: {
        if (scene.robotRing) scene.robotRing->visible = 1;
        char player[32];
        // Players are counted from 0 inside and from 1 on the screen.
        std::snprintf(player, sizeof player, " 玩 家 %d", scene.playerIndex + 1);
        RectText(1, player, screen, plat::TextLeft, 0xFFFFFFFFu);
        DrawHeading(scene.pictures[CharaPictureRobotHeading]);
        // With no robot to choose, the player number and heading are still drawn, but no name and
        // no weapons.
        const CharaSelectEntry* entry = scene.SelectedEntry();
        if (!entry) break;
        // The name outlined: four offset copies, then the face colour.
        RectText(2, entry->name, {-2, 518, 1022, 768}, plat::TextCenter, 0xFFFFFFFFu);
        // White copies lie 2 pixels left and up, grey ones 2 pixels right and down. Each rectangle
        // is moved as a whole, so the centring shifts with it and the size stays the same.
        RectText(2, entry->name, {2, 518, 1026, 768}, plat::TextCenter, 0xFF808080u);
        RectText(2, entry->name, {0, 516, 1024, 766}, plat::TextCenter, 0xFFFFFFFFu);
        RectText(2, entry->name, {0, 520, 1024, 770}, plat::TextCenter, 0xFF808080u);
        RectText(2, entry->name, {0, 518, 1024, 768}, plat::TextCenter, 0xFF3B80FFu);
        if (plat::Font* font = gd->fonts[1]) {
            char lines[5][128];
            // The lines are measured before drawing, since the backing must lie under them. A
            // widest line of 300 gives a backing 314 wide, from x 4 to 318, around text from 10 to
            // 310; the cap of 1000 keeps its right edge at 1018, inside the layout.
            i32 widest = 0;
            for (i32 k = 0; k < 5; ++k) {
                std::snprintf(lines[k], sizeof lines[k], "武器%d : %s", k + 1, entry->weapon[k]);
                const i32 w = font->GetTextExtent(lines[k], -1).cx;
                if (w > widest) widest = w;
            }
            // The list lies over the ring's cards, pale ones among them: a
            // dark backing and a black copy 2 pixels down and right, as the
            // other screens cast, keep the white lines readable.
            FillLayoutRect(scene.pictures[CharaPictureDot].texture, 4.0f, 563.0f,
                           f32((widest < 1000 ? widest : 1000) + 14), 24.0f * 5 + 8.0f, 0xB4000000u);
            SetAlphaBlend();
            SetSpriteAt(0.0f, 0.0f);
            for (i32 k = 0; k < 5; ++k) {
                const char* line = lines[k];
                // Rows are 24 apart, so the fifth line starts at 566 + 96 = 662, within the
                // backing that ends at 691.
                plat::GfxRect shadow{12, 568 + 24 * k, 1026, 770};
                font->DrawText(gd->sprite, line, -1, &shadow, plat::TextLeft, 0xFF000000u);
                plat::GfxRect at{10, 566 + 24 * k, 1024, 768};
                font->DrawText(gd->sprite, line, -1, &at, plat::TextLeft, 0xFFFFFFFFu);
            }
        }
        break;
    }
    case CharaStatePilot: {
        Dim();
        const PilotRegistry& pilots = *GetPilotRegistry();
        // Without a ring the index is -1, which fails the range test, so no name is drawn.
        const i32 p = scene.pilotRing ? scene.pilotRing->target : -1;
        if (p >= 0 && p < pilots.count)
            RectText(2, pilots.slots[p].name, {0, 668, 1024, 768}, plat::TextCenter, 0xFFFFFFFFu);
        DrawHeading(scene.pictures[CharaPicturePilotHeading]);
        break;
    }
    case CharaStateStage: {
        Dim();
        // LoadStagePicture puts the highlighted stage's large picture into the slot drawn here. At
        // most 640 by 480 of it is shown, with x 192 leaving equal margins: (1024 - 640) / 2.
        const plat::GfxRect large{0, 0, 640, 480};
        DrawAt(scene.pictures[CharaPicturePilotHeading], 192.0f, 104.0f, &large);
        DrawHeading(scene.pictures[CharaPictureStageHeading]);
        break;
    }
    case CharaStateMusic:
        Dim();
        DrawHeading(scene.pictures[CharaPictureMusicHeading]);
        break;
    default:
        break;
    }
}
