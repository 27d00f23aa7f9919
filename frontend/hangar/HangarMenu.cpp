#include "frontend/hangar/HangarMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/scene/SceneDevice.h"
#include "app/core/Application.h"
#include "app/scene/TitleScene.h"
#include "battle/hud/KillMessage.h"
#include "engine/graphics/Contrast.h"
#include "engine/graphics/GraphicsDevice.h"
#include "frontend/hangar/HangarEquipMenu.h"
#include "frontend/hangar/HangarScene.h"
#include "platform/gfx/Font.h"
#include "platform/math/Math.h"

namespace {

constexpr u32 HangarPadUp = 1, HangarPadDown = 3, HangarPadDecide = 12, HangarPadCancel = 13;

// The top menu's panel lets the hall show through, but dark enough that
// its rows read even where the hall behind it is brightest.
constexpr HangarMenuStyle TopStyle{300, 400, {0x000080, 200}, 500, 10000, 10000};
// The lists open over the top menu: their panels are opaque, or the rows
// would read mixed with the labels beneath.
constexpr HangarMenuStyle FrameStyle{600, 350, {0x800000, 255}, 500, 10000, 10000};
constexpr HangarMenuStyle ColorStyle{300, 470, {0x800000, 255}, 500, 10000, 10000};

// How far a row stands out from its panel (luminance contrast): the cursor
// of the menu in use, the other rows and a waiting menu's cursor, a waiting
// menu's other rows. Even the faintest reads (3 : 1 is the least a label
// may have).
constexpr f32 CursorContrast = 7.0f, RowContrast = 4.5f, WaitingContrast = 3.8f;

bool Pressed(u32 button, u32 interval) { return GetApplication()->IsPadButtonRepeat(0, button, interval) != 0; }

u32 AlphaByte(f32 a) { return u32(i32(a)) & 0xFF; }

// from at t = 0, to at t = 1.
u32 Mix(u32 from, u32 to, f32 t)
{
    u32 out = 0;
    for (u32 shift : {16u, 8u, 0u}) {
        const f32 a = f32(from >> shift & 0xFF), b = f32(to >> shift & 0xFF);
        out |= u32(std::clamp(a + (b - a) * t + 0.5f, 0.0f, 255.0f)) << shift;
    }
    return out;
}

// What a panel shows at its brightest: a see-through one over a white hall.
u32 Backdrop(const HangarPanelLook& panel) { return Mix(0xFFFFFF, panel.rgb, std::min(panel.alpha, 255.0f) / 255.0f); }

// A row's colour standing `wanted` : 1 out from the backdrop: the row's own
// colour faded toward the backdrop where it stands out more, lifted toward
// white where it stands out less (a dark blue name on a dark panel).
u32 ToneAgainst(u32 rgb, u32 backdrop, f32 wanted)
{
    rgb &= 0xFFFFFF;
    if (RelativeLuminance(rgb) < RelativeLuminance(backdrop)) rgb = 0xFFFFFF;  // dark letters never read on these panels
    const auto along = [&](f32 s) { return s <= 1.0f ? Mix(backdrop, rgb, s) : Mix(rgb, 0xFFFFFF, s - 1.0f); };
    f32 lo = 0.0f, hi = 2.0f;
    if (ContrastRatio(along(hi), backdrop) < wanted) return 0xFFFFFF;
    for (int i = 0; i < 16; ++i) {
        const f32 mid = 0.5f * (lo + hi);
        (ContrastRatio(along(mid), backdrop) >= wanted ? hi : lo) = mid;
    }
    return along(hi);
}

}  // namespace

void StepListCursor(i32& cursor, i32& first, i32 count, i32 step, i32 rows)
{
    if (count <= 0) {
        cursor = -1;
        first = 0;
        return;
    }
    if (step > 0) {
        if (++cursor >= count) cursor = first = 0;
        if (cursor - first >= rows) ++first;
    } else {
        if (--cursor < 0) {
            cursor = count - 1;
            first = std::max(count - rows, 0);
        }
        if (cursor < first) --first;
    }
}

// ---- shared behaviour ------------------------------------------------------------

HGTCB_MenuBase::HGTCB_MenuBase(const HangarMenuStyle& menuStyle) : style(menuStyle) {}

i32 HGTCB_MenuBase::Proc()
{
    if (state == Opening) {
        alpha += 0.08f;
        if (alpha >= 1.0f) {
            alpha = 1.0f;
            state = Open;
        }
        xSlide = std::min(xSlide + 4.0f, 0.0f);
        return kTaskKeep;
    }
    if (state == Open) return Input();
    if (state == Closing) {
        alpha -= 0.16f;
        if (alpha < 0.0f) {
            alpha = 0.0f;
            state = Closed;
        }
        xSlide -= 8.0f;
        if (xSlide < -50.0f) xSlide = -50.0f;
        return kTaskKeep;
    }
    if (state >= Closed && ++state >= Removed) return kTaskRemove;
    return kTaskKeep;
}

void HGTCB_MenuBase::DrawPanelAt(f32 px, f32 py, f32 width, f32 height, const HangarPanelLook& look) const
{
    if (!scene) return;
    FillLayoutRect(scene->dot.texture, px, py, width, height, AlphaByte(alpha * look.alpha) << 24 | (look.rgb & 0xFFFFFF));
}

// A waiting menu keeps its panel as it is: only its rows dim, so the menu
// beneath never reads through and the dimmed rows still stand out.
void HGTCB_MenuBase::DrawPanel() const { DrawPanelAt(X(), Y(), style.width, style.height, style.panel); }

bool HGTCB_MenuBase::UnderChild(f32 left, f32 top, f32 right, f32 bottom) const
{
    for (const HGTCB_MenuBase* c = child; c; c = c->child) {
        const f32 l = c->x - HangarMenuSlide, r = c->x + c->style.width;
        const f32 t = c->y + c->yOffset, b = t + c->style.height;
        if (left < r && right > l && top < b && bottom > t) return true;
    }
    return false;
}

void HGTCB_MenuBase::DrawRow(i32 font, f32 px, f32 py, i32 clipWidth, i32 clipHeight, u32 format, const char* rowText,
                             u32 rgb, bool selected, f32 shadow, const HangarPanelLook* on) const
{
    if (!rowText) return;
    // The box its letters take: a panel over part of it would cut the row,
    // so the row gives way to the panel whole.
    f32 width = f32(clipWidth);
    const i32 slot = font >= 0 && font < GraphicsDevice::kFontSlots ? font : -1;
    if (plat::Font* f = slot >= 0 ? GetGraphicsDevice()->fonts[slot] : nullptr; f && !(format & plat::TextWordBreak))
        width = std::min(width, f32(f->GetTextExtent(rowText, -1).cx));
    f32 left = px;
    if (format & plat::TextCenter) left += (f32(clipWidth) - width) / 2.0f;
    else if (format & plat::TextRight) left += f32(clipWidth) - width;
    if (UnderChild(left, py, left + width + shadow, py + f32(clipHeight) + shadow)) return;

    const bool cursor = selected && active;
    const f32 wanted = cursor ? CursorContrast : selected || active ? RowContrast : WaitingContrast;
    const u32 backdrop = Backdrop(on ? *on : style.panel);
    // The cursor keeps the row's own colour where that reads well already.
    const u32 shown = cursor && ContrastRatio(rgb, backdrop) >= wanted ? rgb & 0xFFFFFF : ToneAgainst(rgb, backdrop, wanted);
    const u32 a = AlphaByte(alpha * 255.0f) << 24;
    const plat::GfxRect clip{0, 0, clipWidth, clipHeight};
    DrawShadowText(font, px, py, rowText, -1, &clip, format, a | shown, shadow, shadow, a);
}

bool HGTCB_MenuBase::Up() const { return Pressed(HangarPadUp, style.moveMs); }
bool HGTCB_MenuBase::Down() const { return Pressed(HangarPadDown, style.moveMs); }
bool HGTCB_MenuBase::Decide() const { return Pressed(HangarPadDecide, style.decideMs); }
bool HGTCB_MenuBase::Cancel() const { return Pressed(HangarPadCancel, style.cancelMs); }

bool HGTCB_MenuBase::WaitForChild()
{
    if (active) return false;
    if (!child || child->IsClosed()) {
        active = 1;
        child = nullptr;
    }
    return true;
}

// ---- top menu --------------------------------------------------------------------

HGTCB_Menu_Top* HGTCB_Menu_Top::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<HGTCB_Menu_Top>(list, priority);
}

HGTCB_Menu_Top::HGTCB_Menu_Top() : HGTCB_MenuBase(TopStyle)
{
    x = y = 50.0f;
    rowCount = Rows;
}

i32 HGTCB_Menu_Top::Input()
{
    if (WaitForChild()) return kTaskKeep;
    if (!visible) {
        if (Decide() || Cancel()) visible = 1;
        return kTaskKeep;
    }
    if (Down()) cursor = (cursor + 1) % Rows;
    if (Up()) cursor = (cursor + Rows - 1) % Rows;
    const bool leave = Cancel();
    if (!leave && Decide()) {
        switch (cursor) {
        case 0:
            if (auto* menu = OpenChild<HGTCB_Menu_SelectFrame>(); menu && scene) {
                menu->cursor = scene->selected;
                menu->firstRow = menu->cursor >= 10 ? menu->cursor - 9 : 0;
            }
            return kTaskKeep;
        case 1:
            if (auto* menu = OpenChild<HGTCB_Menu_SelectColor>(); menu && scene)
                menu->cursor = scene->ShownColourSet();
            return kTaskKeep;
        case 2: OpenChild<HGTCB_Menu_EquipItem>(); return kTaskKeep;
        case 3: OpenChild<HGTCB_Menu_MyItem>(); return kTaskKeep;
        case 4: visible = 0; return kTaskKeep;
        default: break;
        }
    } else if (!leave) {
        return kTaskKeep;
    }
    // Leaving deletes the hangar, which saves the inventory once more.
    SwitchScene(GetTitleSceneAsBase);
    return kTaskSceneReplaced;
}

void HGTCB_Menu_Top::DrawSP()
{
    if (!visible) return;
    static const char* const kLabels[Rows] = {"机体选择", "更换涂装", "装备部件", "持有部件", "隐藏菜单", "返回标题"};
    DrawPanel();
    for (i32 r = 0; r < Rows; ++r)
        DrawRow(5, X() + 5, Y() + 5 + f32(r * (rowSpacing + 36)), 300, 36, plat::TextCenter, kLabels[r], 0xFFFFFF,
                r == cursor, 4.0f);
}

// ---- robot menu ------------------------------------------------------------------

HGTCB_Menu_SelectFrame* HGTCB_Menu_SelectFrame::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<HGTCB_Menu_SelectFrame>(list, priority);
}

HGTCB_Menu_SelectFrame::HGTCB_Menu_SelectFrame() : HGTCB_MenuBase(FrameStyle) { rowSpacing = 10; }

i32 HGTCB_Menu_SelectFrame::Input()
{
    const i32 count = scene ? scene->robotCount : 0;
    if (Down()) StepListCursor(cursor, firstRow, count, 1);
    if (Up()) StepListCursor(cursor, firstRow, count, -1);
    if (Cancel()) {
        Close();
        return kTaskKeep;
    }
    if (!Decide()) return kTaskKeep;
    // With no robot listed there is nothing to show: decide only closes.
    if (scene && cursor >= 0 && cursor < count) {
        scene->ShowRobot(cursor);
        if (scene->cameraTask) scene->cameraTask->Restart();
    }
    Close();
    return kTaskKeep;
}

void HGTCB_Menu_SelectFrame::DrawSP()
{
    DrawPanel();
    if (!scene) return;
    for (i32 r = 0; r < 10 && firstRow + r < scene->robotCount; ++r) {
        const i32 e = firstRow + r;
        if (e < 0) continue;
        DrawRow(1, X() + 5, Y() + 5 + f32(r * (rowSpacing + 24)), 590, 24, plat::TextLeft, scene->robots[e].name,
                0xFFFFFF, e == cursor, 2.0f);
    }
}

// ---- paint menu ------------------------------------------------------------------

HGTCB_Menu_SelectColor* HGTCB_Menu_SelectColor::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<HGTCB_Menu_SelectColor>(list, priority);
}

HGTCB_Menu_SelectColor::HGTCB_Menu_SelectColor() : HGTCB_MenuBase(ColorStyle) { rowCount = BackRow + 1; }

bool HGTCB_Menu_SelectColor::Owned(i32 row) const
{
    return scene && row >= 0 && row < BackRow && scene->ShownRecord().colourOwned[row] == 1;
}

i32 HGTCB_Menu_SelectColor::Input()
{
    if (Down()) do
            cursor = (cursor + 1) % rowCount;
        while (cursor != BackRow && !Owned(cursor));
    if (Up()) do
            cursor = (cursor + rowCount - 1) % rowCount;
        while (cursor != BackRow && !Owned(cursor));
    if (Cancel()) {
        Close();
        return kTaskKeep;
    }
    if (!Decide()) return kTaskKeep;
    if (cursor == BackRow) {
        Close();
    } else if (Owned(cursor) && scene->ShownRecord().chosenColour != u32(cursor)) {
        scene->ShownRecord().chosenColour = u32(cursor);
        scene->SaveChange();
    }
    return kTaskKeep;
}

void HGTCB_Menu_SelectColor::DrawSP()
{
    DrawPanel();
    DrawRow(1, X() + 5, Y() + 5, 300, 24, plat::TextLeft, "涂装选择", 0xFFFFFF, true, 2.0f);
    for (i32 r = 0; r < rowCount; ++r) {
        if (r != BackRow && !Owned(r)) continue;
        if (r == BackRow)
            std::snprintf(text, sizeof text, "返回");
        else
            std::snprintf(text, sizeof text, " 涂 装 %d", r + 1);
        DrawRow(1, X() + 15, Y() + 39 + f32(r * (rowSpacing + 24)), 300, 24, plat::TextLeft, text, 0xFFFFFF,
                r == cursor, 2.0f);
    }
}
