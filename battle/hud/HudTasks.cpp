#include "battle/hud/HudTasks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/Application.h"
#include "app/player/GameItem.h"
#include "app/player/PilotRegistry.h"
#include "app/player/RoomState.h"
#include "app/scene/Camera.h"
#include "battle/hud/TimeDisplay.h"
#include "battle/GameScene.h"
#include "battle/hud/OverlayTasks.h"
#include "battle/tasks/ModeTasks.h"
#include "battle/tasks/RadioCutIn.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "platform/core/TextCodec.h"
#include "platform/input/Keyboard.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"

namespace {

// The element shows: the battle is not paused for the player and the hide
// bit is clear.
CRobot_Base* ShownWatched(u32 hideBit)
{
    CGameScene* scene = FindGameScene();
    if (!scene || PausedForPlayer(*scene) || (scene->hudHideBits & hideBit)) return nullptr;
    return WatchedRobot(*scene);
}

void SetLightingAndFog(u32 on)
{
    plat::GfxDevice* device = GetGraphicsDevice()->device;
    if (!device) return;
    device->SetRenderState(plat::GfxRenderState::Lighting, on);
    device->SetRenderState(plat::GfxRenderState::FogEnable, on);
}

// A part's name, or a blank mark for an empty slot.
std::string PartName(const CGameItemBase* part)
{
    if (!part) return " \xE6\x97\xA0 ";
    return std::string(part->name, strnlen(part->name, sizeof part->name));
}

// A robot's chat line beside it, on a dark box that grows a row per 200
// pixels of text.
void DrawChatLabel(CRobot_Base* robot)
{
    GraphicsDevice* gd = GetGraphicsDevice();
    plat::Font* font = gd->fonts[0];
    const TextureHandle& dot = GetApplication()->sharedTextures[0];
    if (!font || !gd->sprite) return;
    const i32 bytes = WholeCharacterBytes(robot->chatLine, static_cast<i32>(sizeof robot->chatLine));
    char text[sizeof robot->chatLine + 1] = {};
    std::memcpy(text, robot->chatLine, static_cast<size_t>(bytes));
    const i32 x = static_cast<i32>(robot->screenPos.x), y = static_cast<i32>(robot->screenPos.y);
    const i32 width = font->GetTextExtent(text, bytes).cx;
    if (dot.texture && dot.sourceRect.Width() > 0 && dot.sourceRect.Height() > 0) {
        const f32 boxW = static_cast<f32>((width < 200 ? width : 200) + 2);
        const f32 boxH = static_cast<f32>((width / 200 + 1) * 12 + 2);
        Mat4 m;
        plat::MatrixScaling(&m, boxW / static_cast<f32>(dot.sourceRect.Width()),
                            boxH / static_cast<f32>(dot.sourceRect.Height()), 1.0f);
        m.m[3][0] = static_cast<f32>(x + 15);
        m.m[3][1] = static_cast<f32>(y - 11);
        gd->sprite->SetTransform(m);
        gd->sprite->Draw(dot.texture, &dot.sourceRect, nullptr, nullptr, 0x80000000u);
    }
    gd->sprite->SetTransform(Mat4::Identity());
    const plat::GfxRect rect{x + 16, y - 10, x + 216, y + 62};
    GetTextureCache()->DrawText(font, text, -1, &rect, 0x10, 0xFFFFFFFFu, 60, 0, 0);
}

}  // namespace

bool PausedForPlayer(const CGameScene& scene) { return scene.paused != 0 && scene.paused != kPausedWaitingOnline; }

CRobot_Base* WatchedRobot(CGameScene& scene)
{
    if (!scene.robotTable.IsCreated()) return nullptr;
    const u32 p = scene.currentView ? scene.currentView->player : scene.fullView.player;
    return p < static_cast<u32>(kRobotTableSize) ? scene.robotTable[static_cast<i32>(p)] : nullptr;
}

i32 WholeCharacterBytes(const char* text, i32 limit)
{
    i32 n = 0;
    while (n < limit && text[n]) ++n;
    if (n < limit || n == 0) return n;
    // Cut at the lead byte of the last character when it does not fit whole.
    i32 lead = n - 1;
    while (lead > 0 && (static_cast<u8>(text[lead]) & 0xC0u) == 0x80u) --lead;
    const u8 c = static_cast<u8>(text[lead]);
    const i32 length = c < 0x80u ? 1 : c >= 0xF0u ? 4 : c >= 0xE0u ? 3 : c >= 0xC0u ? 2 : 1;
    return lead + length <= n ? n : lead;
}

void GMTCB_DrawSP_Interface::DrawSP()
{
    if (CRobot_Base* robot = ShownWatched(1)) robot->DrawInterface();
}

void GMTCB_DrawSP_Ladar::Draw()
{
    CRobot_Base* robot = ShownWatched(1);
    if (!robot) return;
    SetLightingAndFog(0);
    robot->DrawRadar();
    SetLightingAndFog(1);
}

void GMTCB_DrawSP_Ladar::DrawSP()
{
    if (CRobot_Base* robot = ShownWatched(1 | kHudUnderCover)) robot->DrawRadarMarkers();
}

void GMTCB_DrawSP_CharaInfo::DrawSP()
{
    CGameScene* scene = FindGameScene();
    if (!scene || PausedForPlayer(*scene) || (scene->hudHideBits & 2)) return;
    CRobot_Base* watched = WatchedRobot(*scene);
    CList<BB_Base>& units = scene->unitList;
    for (BB_Base* o = units.GetHead()->next; o && o != units.GetTail(); o = o->next) {
        const i32 kind = o->GetKind();
        if (kind < kKindRobotBase || kind > kKindShip) continue;
        auto* robot = static_cast<CRobot_Base*>(o);
        if (watched && robot != watched && robot != watched->lockTarget) watched->DrawCharaInfo(robot);
        if (robot->chatLineTimer > 0 && robot->screenPos.z > 0.0f) DrawChatLabel(robot);
    }
}

// ---- chat, rest, network detail, practice help ------------------------------

namespace {

plat::Font* FontSlot(i32 slot)
{
    GraphicsDevice* gd = GetGraphicsDevice();
    return gd->sprite && slot >= 0 && slot < GraphicsDevice::kFontSlots ? gd->fonts[slot] : nullptr;
}

// The whole window darkened, in window pixels.
void Darken(u32 colour)
{
    GraphicsDevice* gd = GetGraphicsDevice();
    const CApplication& app = *GetApplication();
    const TextureHandle& dot = app.sharedTextures[0];
    if (!gd->sprite || !dot.texture || dot.sourceRect.Width() <= 0 || dot.sourceRect.Height() <= 0) return;
    Mat4 m;
    plat::MatrixScaling(&m, static_cast<f32>(app.video.screenWidth) / static_cast<f32>(dot.sourceRect.Width()),
                        static_cast<f32>(app.video.screenHeight) / static_cast<f32>(dot.sourceRect.Height()), 1.0f);
    gd->sprite->SetTransform(m);
    gd->sprite->Draw(dot.texture, &dot.sourceRect, nullptr, nullptr, colour);
}

// What a radio cut-in covers, in window pixels: its face box as it stands
// open, the speaker's name over it and the whole line under it, as it will
// stand once typed out.
plat::GfxRect RadioArea(const GMTCB_Proc_MusenFaceDisp& cut, f32 sx, f32 sy)
{
    const GMTCB_DrawPS_Picture2& face = *cut.face;
    f32 halfW = 100.0f, halfH = 75.0f;
    if (face.texture && face.texture->texture) {
        halfW = static_cast<f32>(face.texture->sourceRect.Width() / 2);
        halfH = static_cast<f32>(face.texture->sourceRect.Height() / 2);
    }
    f32 left = face.x - halfW, top = face.y - halfH, right = face.x + halfW, bottom = face.y + halfH;
    for (const GMTCB_DrawSP_DispString2* text : {cut.nameText, cut.lineText}) {
        plat::Font* font = text ? FontSlot(text->font) : nullptr;
        if (!font) continue;
        plat::GfxRect measure{0, 0, text->rect.Width(), 0};
        const i32 height = font->DrawText(GetGraphicsDevice()->sprite, text->text, -1, &measure,
                                          text->format | plat::TextCalcRect, 0);
        left = std::min(left, text->x);
        top = std::min(top, text->y);
        right = std::max(right, text->x + static_cast<f32>(text->rect.Width()));
        bottom = std::max(bottom, text->y + static_cast<f32>(std::min(height, text->rect.Height())));
    }
    return plat::GfxRect{static_cast<i32>(left * sx) - 1, static_cast<i32>(top * sy) - 1,
                         static_cast<i32>(right * sx) + 2, static_cast<i32>(bottom * sy) + 2};
}

// Where the chat lines start (-1: nowhere). The panel's own top unless
// something they must not cover lies there; then they move the least way,
// up or down, that clears it and keeps them in the window. The stopped line
// of a lone fighter's result (its band and its text's shadow, the window's
// width) is never covered: with no place clear of it the lines are not
// drawn. A radio cut-in is cleared where a place clears both, so the
// pilot's name and face stay readable and so does the chat; else the lines
// lie over it as they did. They go back to their place once those close.
i32 ChatTop(CGameScene& scene, i32 top, i32 height, i32 left, i32 right, f32 sx, f32 sy)
{
    using Result = GMTCB_DrawSP_ScoreResultDisp;
    std::vector<plat::GfxRect> line, radio;
    for (TCB* t = scene.tasks.GetHead()->next; t && t != scene.tasks.GetTail(); t = t->next) {
        if (const auto* cut = dynamic_cast<const GMTCB_Proc_MusenFaceDisp*>(t); cut && cut->face)
            radio.push_back(RadioArea(*cut, sx, sy));
        const auto* result = dynamic_cast<const Result*>(t);
        if (const f32 y = result ? result->StoppedLineTop() : -1.0f; y >= 0.0f)
            line.push_back(plat::GfxRect{0, static_cast<i32>((y - Result::kStoppedLineAbove) * sy) - 1,
                                         GetApplication()->video.screenWidth,
                                         static_cast<i32>((y + Result::kStoppedLineBelow) * sy) + 2});
    }
    // The drawn lines reach a pixel above their rows (the text's own copy
    // sits a pixel up and left of its shadow) and past the last row's line
    // by the strokes that stand below it.
    const auto clear = [&](const std::vector<plat::GfxRect>& areas, i32 y) {
        for (const plat::GfxRect& a : areas)
            if (a.left < right && left - 1 < a.right && a.top < y + height && y - 1 < a.bottom) return false;
        return true;
    };
    const i32 windowHeight = GetApplication()->video.screenHeight;
    const auto nearest = [&](const std::vector<plat::GfxRect>& areas) {
        if (clear(areas, top)) return top;
        i32 best = -1;
        for (const plat::GfxRect& a : areas)
            for (const i32 y : {a.top - height, a.bottom + 1}) {
                const bool nearer = best < 0 || std::abs(y - top) < std::abs(best - top);
                if (nearer && y >= 1 && y + height <= windowHeight && clear(areas, y)) best = y;
            }
        return best;
    };
    std::vector<plat::GfxRect> both = line;
    both.insert(both.end(), radio.begin(), radio.end());
    const i32 y = nearest(both);
    return y >= 0 ? y : nearest(line);
}

}  // namespace

void GMTCB_DrawSP_ChatInputStringDisp::DrawSP()
{
    CGameScene* scene = FindGameScene();
    plat::Font* font = FontSlot(1);
    if (!scene || !font) return;
    GraphicsDevice* gd = GetGraphicsDevice();
    gd->sprite->SetTransform(LayoutMatrix(1.0f, 1.0f, 0.0f, 0.0f));
    if (scene->chatInputActive != 1) return;
    const ImeLineEditor& editor = GetApplication()->lineEditor;
    TextureCache* cache = GetTextureCache();
    const plat::GfxRect line{335, 728, 1000, 760};
    cache->DrawTextDefault(font, editor.GetText().c_str(), -1, &line, 0, 0xFFFFFFFFu);
    const i32 w = editor.GetCaretExtent().cx;
    if (editor.GetComposition().empty()) {
        const plat::GfxRect caret{332 + w, 728, 1000, 760};
        cache->DrawTextDefault(font, "|", -1, &caret, 0, 0xFFFFFFFFu);
    } else {
        const plat::GfxRect composition{335 + w, 728, 1000, 760};
        cache->DrawTextDefault(font, editor.GetComposition().c_str(), -1, &composition, 0, 0xFFFFFF00u);
        const plat::GfxRect caret{332 + w + editor.GetCompositionExtent().cx, 728, 1000, 760};
        cache->DrawTextDefault(font, "|", -1, &caret, 0, 0xFFFFFF00u);
    }
}

void GMTCB_DrawSP_ChatLogDisp::DrawSP()
{
    CGameScene* scene = FindGameScene();
    plat::Font* font = FontSlot(0);
    if (!scene || !font || !scene->chatLogShown || (scene->hudHideBits & kHudUnderCover)) return;
    CApplication& app = *GetApplication();
    GraphicsDevice* gd = GetGraphicsDevice();
    gd->sprite->SetTransform(Mat4::Identity());
    const f32 sx = app.video.screenScaleX, sy = app.video.screenScaleY;
    const i32 left = static_cast<i32>(640.0f * sx) + 1, top = static_cast<i32>(557.0f * sy) + 1;
    const i32 right = static_cast<i32>(1008.0f * sx);
    const i32 rowHeight = font->LineHeight() > 0 ? font->LineHeight() : 12;
    // The newest lines, at most ten rows of them, each wrapped to the panel:
    // cut at its edge, a long name's leave line would lose its end.
    struct Shown {
        const ChatNode* line;
        i32 rows;
    };
    Shown shown[10];
    i32 count = 0, rows = 0;
    for (ChatNode* c = app.chatLog.GetHead()->next; c && c != app.chatLog.GetTail() && count < 10; c = c->next) {
        plat::GfxRect measure{left, 0, right, 0};
        const i32 height =
            font->DrawText(gd->sprite, c->text.c_str(), -1, &measure, plat::TextWordBreak | plat::TextCalcRect, 0);
        const i32 n = std::max(1, height / rowHeight);
        if (rows + n > 10) break;
        shown[count++] = Shown{c, n};
        rows += n;
    }
    // Oldest at the top, the newest at the bottom. The rows are counted, so
    // nothing is cut below a line: the foot of a "[" or the tail of a "g"
    // under the last row shows whole.
    if (count == 0) return;
    const u32 format = plat::TextWordBreak | plat::TextNoClip;
    const i32 below = rowHeight / 4 + 1;
    i32 y = ChatTop(*scene, top, rows * rowHeight + below, left, right, sx, sy);
    if (y < 0) return;
    for (i32 k = count - 1; k >= 0; --k) {
        const i32 h = shown[k].rows * rowHeight;
        plat::GfxRect r{left, y, right, y + h};
        const char* text = shown[k].line->text.c_str();
        GetTextureCache()->DrawTextDefault(font, text, -1, &r, format, 0xFF000000u);
        r = plat::GfxRect{r.left - 1, r.top - 1, r.right - 1, r.bottom - 1};
        GetTextureCache()->DrawTextDefault(font, text, -1, &r, format, shown[k].line->colour);
        y += h;
    }
}

void GMTCB_DrawSP_PlayerRestDisp::DrawSP()
{
    CRobot_Base* robot = ShownWatched(1);
    CGameScene* scene = FindGameScene();
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!robot || !gd->sprite || !scene->interfaceTextures.IsCreated()) return;
    const TextureHandle& icon = scene->interfaceTextures[20];
    if (!icon.texture) return;
    for (i32 i = 0; i < robot->restBody && i < 100; ++i) {
        gd->sprite->SetTransform(LayoutMatrix(1.0f, 1.0f, 246.0f - 16.0f * static_cast<f32>(i), 15.0f));
        gd->sprite->Draw(icon.texture, &icon.sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
    }
}

GMTCB_DrawSP_PracticeDisp::GMTCB_DrawSP_PracticeDisp()
{
    static const char* const kLines[] = {"按Ctrl+0创造1级AI",     "按Ctrl+1升级原靶机为1级AI", "按Ctrl+2创造靶机",
                                         "按Ctrl+3创造10级AI",    "按Ctrl+4创造相同靶机",      "按Ctrl+5创造相同动作AI",
                                         "按Ctrl+6创造相同10级AI", "按Ctrl+9摧毁全部AI"};
    for (const char* line : kLines) help += std::string(line) + "  \n";
}

i32 GMTCB_DrawSP_PracticeDisp::Proc()
{
    if (GetApplication()->IsKeyRepeat(plat::vk::Tab, 1000)) shown = shown ? 0 : 1;
    return kTaskKeep;
}

void GMTCB_DrawSP_PracticeDisp::DrawSP()
{
    CGameScene* scene = FindGameScene();
    plat::Font* font = FontSlot(1);
    if (!scene || !shown || PausedForPlayer(*scene) || !font) return;
    Darken(0xC0000000u);
    GetGraphicsDevice()->sprite->SetTransform(Mat4::Identity());
    const plat::GfxRect r{50, 50, 974, 718};
    GetTextureCache()->DrawTextDefault(font, help.c_str(), -1, &r, 0, 0xFFFFFFFFu);
}

i32 GMTCB_DrawSP_NetDetailDisp::Proc()
{
    if (GetApplication()->IsKeyRepeat(plat::vk::Tab, 1000)) shown = shown ? 0 : 1;
    CGameScene* scene = FindGameScene();
    if (shown && scene && frameCounter % 10 == 0) RebuildGroups(*scene);
    ++frameCounter;
    return kTaskKeep;
}

void GMTCB_DrawSP_NetDetailDisp::RebuildGroups(CGameScene& scene)
{
    groups.assign(20, {});
    if (!scene.robotTable.IsCreated()) return;
    for (i32 i = 0; i < 10; ++i) {
        const CRobot_Base* r = scene.robotTable[i];
        // A team outside the groups (only room settings set it) is not listed.
        if (!r || r->displayTeam == static_cast<i32>(kSpectatorTeam)) continue;
        if (r->displayTeam < 0 || r->displayTeam >= static_cast<i32>(groups.size())) continue;
        groups[static_cast<size_t>(r->displayTeam)].push_back(i);
    }
}

// The list's first row stands clear below the cockpit's kills and score
// digits (cells 64 high at scale 0.6 from 34, so down to 72.4): at 50 the
// first player's name ran through them. Ten rows still end at 676.
constexpr f32 kNetDetailFirstRow = 76.0f;
constexpr f32 kNetDetailRowHeight = 60.0f;

namespace {

// A row holds three lines of the small face, the cockpit's pilot name at
// the height it is seen: the player, the robot, the bodies left and the
// connection; then the HP bar and an upload's progress at the left, beside
// the four parts two to a line. Each part has a column of its own for
// seventeen characters of the face's full width: the sixteen CJK
// characters a part's name holds at most and one more byte. Every text is
// cut to the whole characters that fit its column, which keeps a gap at
// its right for the grey copy drawn a unit right of the text.
struct ListColumn {
    f32 left, right;
};
constexpr f32 kNetDetailColumnGap = 6.0f;
constexpr ListColumn kNetDetailName{20.0f, 280.0f}, kNetDetailRobot{280.0f, 470.0f},
    kNetDetailBodies{470.0f, 570.0f}, kNetDetailLink{570.0f, 820.0f}, kNetDetailHpLabel{20.0f, 62.0f},
    kNetDetailProgress{20.0f, 190.0f};
constexpr ListColumn kNetDetailParts[2] = {{196.0f, 508.0f}, {508.0f, 820.0f}};
constexpr f32 kNetDetailHpLeft = 62.0f, kNetDetailHpWidth = 100.0f, kNetDetailHpHeight = 4.0f;
constexpr f32 kNetDetailPilotFace = 824.0f, kNetDetailRobotFace = 904.0f;

// Where a row's three lines start below its top, in window pixels, for a
// face of `line` pixels. At 640 x 480 a row is 37 or 38 pixels and the face
// 11, so the lines are packed: the first leaves room under it for the tails
// of its letters ("g" of "Ping": an eighth of the line and a pixel), the
// second for the foot of a part's "/", and the third ends by the row's end.
struct ListLines {
    i32 top[3];
};
ListLines NetDetailLines(i32 line)
{
    const i32 second = line + line / 8 + 1;
    return {{0, second, second + line + 1}};
}

// The bytes of the whole characters from the start of a text that fit a
// width as the text is drawn under the sprite's transform. A text too wide
// is measured at the ends of its characters, halving the range each time.
i32 FittingBytes(plat::Font* font, const char* text, i32 width)
{
    const i32 all = static_cast<i32>(std::strlen(text));
    if (TextFitsWidth(font, text, all, width)) return all;
    std::vector<i32> ends;
    for (i32 at = 0; at < all;) ends.push_back(at += static_cast<i32>(plat::Utf8CharLength(text + at)));
    size_t fit = 0, over = ends.size();  // characters known to fit, and known not to
    while (over - fit > 1) {
        const size_t mid = (fit + over) / 2;
        (TextFitsWidth(font, text, ends[mid - 1], width) ? fit : over) = mid;
    }
    return fit > 0 ? ends[fit - 1] : 0;
}

}  // namespace

void GMTCB_DrawSP_NetDetailDisp::DrawSP()
{
    CGameScene* scene = FindGameScene();
    plat::Font* small = FontSlot(4);
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!scene || !shown || PausedForPlayer(*scene) || !small || !scene->robotTable.IsCreated()) return;
    CApplication& app = *GetApplication();
    const f32 sx = app.video.screenScaleX, sy = app.video.screenScaleY;
    // The rows' text is drawn in window pixels with the face at the height
    // it is seen, so each line stands on the whole pixel row it was given.
    plat::Font* font = small->AtHeight(static_cast<i32>(std::lround(static_cast<f32>(small->Desc().height) * sy)));
    if (!font) font = small;
    const ListLines lines = NetDetailLines(font->LineHeight());
    Darken(0x64000000u);
    const TextureHandle& dot = app.sharedTextures[0];
    TextureCache* cache = GetTextureCache();
    auto pixelX = [&](f32 x) { return static_cast<i32>(std::lround(x * sx)); };
    // One line in its column, with its grey copy a pixel to the right; the
    // rectangle only where the line stands, drawn unclipped so the strokes
    // below it show whole.
    auto text = [&](const ListColumn& column, i32 top, const char* s, u32 colour) {
        gd->sprite->SetTransform(Mat4::Identity());
        const i32 left = pixelX(column.left), width = pixelX(column.right - kNetDetailColumnGap) - left;
        const std::string shown(s, static_cast<size_t>(FittingBytes(font, s, width)));
        const plat::GfxRect grey{left + 1, top, left + 1 + width, top + font->LineHeight()};
        const plat::GfxRect main{left, top, left + width, top + font->LineHeight()};
        cache->DrawTextDefault(font, shown.c_str(), -1, &grey, plat::TextNoClip, 0xFFB4B4B4u);
        cache->DrawTextDefault(font, shown.c_str(), -1, &main, plat::TextNoClip, colour);
    };
    // A rectangle in window pixels.
    auto fill = [&](f32 x, f32 y, f32 w, f32 h, u32 colour) {
        if (!dot.texture || dot.sourceRect.Width() <= 0 || dot.sourceRect.Height() <= 0) return;
        Mat4 m;
        plat::MatrixScaling(&m, w / static_cast<f32>(dot.sourceRect.Width()),
                            h / static_cast<f32>(dot.sourceRect.Height()), 1.0f);
        m.m[3][0] = x;
        m.m[3][1] = y;
        gd->sprite->SetTransform(m);
        gd->sprite->Draw(dot.texture, &dot.sourceRect, nullptr, nullptr, colour);
    };
    auto pixelY = [&](f32 y) { return static_cast<i32>(std::ceil(y * sy - 0.5f)); };
    const u32 own = GetRoomState().ownSlot;
    i32 row = 0;
    for (const std::vector<i32>& group : groups)
        for (i32 index : group) {
            CRobot_Base* r = scene->robotTable[index];
            if (!r || r->displayTeam == static_cast<i32>(kSpectatorTeam)) continue;
            const f32 y = kNetDetailFirstRow + kNetDetailRowHeight * static_cast<f32>(row++);
            const i32 top = pixelY(y);
            const u32 c = CApplication::GetColor(r->displayTeam);
            if (static_cast<u32>(index) == own) {
                gd->sprite->Flush();
                SetAddBlend();
                fill(0.0f, static_cast<f32>(top), static_cast<f32>(app.video.screenWidth),
                     static_cast<f32>(pixelY(y + kNetDetailRowHeight) - top), 0xC8646464u);
                gd->sprite->Flush();
                SetAlphaBlend();
            }
            if (r->pilotIndex >= 0 && r->pilotIndex < MaxPilots) {
                TextureHandle& face = GetPilotRegistry()->slots[r->pilotIndex].pictures[0];
                if (face.texture) {
                    Mat4 m = LayoutMatrix(1.0f, 1.0f, kNetDetailPilotFace, y);
                    m.m[0][0] *= 0.4f;
                    m.m[1][1] *= 0.4f;
                    gd->sprite->SetTransform(m);
                    const plat::GfxRect src{0, 0, 200, 150};
                    gd->sprite->Draw(face.texture, &src, nullptr, nullptr, 0xC0FFFFFFu);
                }
            }
            if (r->GetKind() == kKindRobot) {
                const auto* robot = static_cast<CRobot_Normal*>(r);
                if (robot->modelData && robot->modelData->faceTexture.texture) {
                    Mat4 m = LayoutMatrix(1.0f, 1.0f, kNetDetailRobotFace, y);
                    m.m[0][0] *= 0.9375f;
                    m.m[1][1] *= 0.9375f;
                    gd->sprite->SetTransform(m);
                    const TextureHandle& face = robot->modelData->faceTexture;
                    gd->sprite->Draw(face.texture, &face.sourceRect, nullptr, nullptr, 0xC0FFFFFFu);
                }
            }
            char line[512];
            std::snprintf(line, sizeof line, "%02d:%s", index + 1, r->displayName);
            text(kNetDetailName, top, line, c);
            std::snprintf(line, sizeof line, "机:%s", r->typeName);
            text(kNetDetailRobot, top, line, c);
            std::snprintf(line, sizeof line, "残机数-%d", r->restBody);
            text(kNetDetailBodies, top, line, c);
            const PlayerEntry* entry = index < app.players.GetCount() ? &app.players[index] : nullptr;
            if (r->controlMode == kControlNetwork && entry) {
                if (entry->waitCounter >= 10)
                    std::snprintf(line, sizeof line, "Fps=%d Ping=%d 等待[%d]", entry->peerFps,
                                  static_cast<i32>(entry->peerPing), entry->waitCounter / 10);
                else
                    std::snprintf(line, sizeof line, "Fps=%d Ping=%d", entry->peerFps, static_cast<i32>(entry->peerPing));
                text(kNetDetailLink, top, line, c);
            }
            text(kNetDetailHpLabel, top + lines.top[1], "HP:", c);
            for (i32 p = 0; p < 4; ++p)
                text(kNetDetailParts[p % 2], top + lines.top[1 + p / 2], PartName(r->Part(p)).c_str(), c);
            // The bar in the middle of the second line.
            const f32 barHeight = kNetDetailHpHeight * sy, barWidth = kNetDetailHpWidth * sx;
            const f32 barLeft = static_cast<f32>(pixelX(kNetDetailHpLeft));
            const f32 barTop = std::round(static_cast<f32>(top + lines.top[1]) +
                                          (static_cast<f32>(font->LineHeight()) - barHeight) / 2.0f);
            fill(barLeft, barTop, barWidth, barHeight, 0xFFFF0000u);
            f32 green = r->HpFraction();
            if (r->pilotIndex >= 0 && r->pilotIndex < MaxPilots) {
                const PilotSlot& slot = GetPilotRegistry()->slots[r->pilotIndex];
                if (slot.uploadTotal != -1) {
                    green = slot.uploadTotal > 0
                                ? static_cast<f32>(slot.uploadReceived) / static_cast<f32>(slot.uploadTotal)
                                : 0.0f;
                    std::snprintf(line, sizeof line, "(%u/%d)", slot.uploadReceived, slot.uploadTotal);
                    text(kNetDetailProgress, top + lines.top[2], line, c);
                }
            }
            fill(barLeft, barTop, std::clamp(green, 0.0f, 1.0f) * barWidth, barHeight, 0xFF00FF00u);
        }
}
