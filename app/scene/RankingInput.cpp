/*
 * Enters a score into the ranking table under a blank name and lets the player edit that name with
 * the arrow keys. The table entry itself is the shared state: Proc writes the glyph codes into it
 * and the drawing task reads them back each frame, so nothing has to be copied at the end, and the
 * table must outlive both tasks. StartRankingInput is the usual way in. When the owner sets done,
 * the next Proc takes the drawing off the list and then removes its own task.
 */
#include "app/scene/RankingInput.h"

#include <cstdio>

#include "app/core/Application.h"
#include "app/player/RankingTable.h"
#include "app/scene/DigitDraw.h"
#include "app/scene/SharedPictures.h"
#include "app/scene/SceneDevice.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/input/Keyboard.h"
#include "platform/math/Math.h"

namespace {

constexpr u32 InputDrawingPriority = 10000;

// The sprite is used unchecked; DrawSP tests it before calling here.
void DrawWhole(TextureHandle& picture, f32 x, f32 y)
{
    if (!picture.texture) return;
    SetSpriteAt(x, y);
    GetGraphicsDevice()->sprite->Draw(picture.texture, &picture.sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
}

}  // namespace

// The caller must make sure the sprite exists. Cells are 64 pixels square, eight to a row: code 10
// is column 2 of row 1, cut from (128, 64) to (192, 128).
void DrawRankingGlyph(TextureHandle& font, u8 code, f32 x, f32 y)
{
    if (!font.texture) return;
    const i32 c = code < RankingGlyphCount ? code : RankingGlyphCount - 1;
    const plat::GfxRect cell{(c % 8) * 64, (c / 8) * 64, (c % 8) * 64 + 64, (c / 8) * 64 + 64};
    SetSpriteAt(x, y);
    GetGraphicsDevice()->sprite->Draw(font.texture, &cell, nullptr, nullptr, 0xFFFFFFFFu);
}

TCB_RankingInput* TCB_RankingInput::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<TCB_RankingInput>(list, priority);
}

void TCB_RankingInput::Start(RankingTable* rankingTable, u32 robotType, i32 score, u32 count)
{
    table = rankingTable;
    const u8 name[3] = {0, 0, 0};
    // Without a table, place becomes 10, just outside the valid 0..9, so Placed is false as for a
    // missed score.
    place = table ? table->Insert(name, score, count, robotType) : 10;
    cursor = 0;
    // A score that misses the table gets no entry screen: a "new record"
    // with no place and no name to type would tell the player a lie. Its
    // owner goes on to the list at once.
    if (!Placed()) return;
    // Created on this task's own list, because Proc later erases it from there.
    drawing = TCB_DrawSP_RankingInput::Create(static_cast<CList<TCB>*>(owner), InputDrawingPriority);
    if (drawing) {
        drawing->input = this;
        drawing->score = score;
        drawing->count = count;
    }
}

i32 TCB_RankingInput::Proc()
{
    CApplication& app = *GetApplication();
    if (table && place >= 0 && place < 10) {
        u8* name = table->entries[place].name;
        if (app.IsKeyRepeat(plat::vk::Left, 1000)) cursor = cursor == 0 ? 2 : cursor - 1;
        if (app.IsKeyRepeat(plat::vk::Right, 1000)) cursor = cursor == 2 ? 0 : cursor + 1;
        // Codes wrap at both ends: Up from 0 gives the last glyph and Down from the last gives 0.
        // A code beyond the font is brought back into range by either key.
        if (app.IsKeyRepeat(plat::vk::Up, 300))
            name[cursor] = name[cursor] == 0 || name[cursor] >= RankingGlyphCount ? RankingGlyphCount - 1
                                                                                  : u8(name[cursor] - 1);
        if (app.IsKeyRepeat(plat::vk::Down, 300))
            name[cursor] = name[cursor] >= RankingGlyphCount - 1 ? 0 : u8(name[cursor] + 1);
    }
    if (!done) return kTaskKeep;
    // The drawing reads through its pointer to this task, so it has to go before this task does.
    if (drawing) static_cast<CList<TCB>*>(owner)->Erase(drawing);
    drawing = nullptr;
    return kTaskRemove;
}

TCB_DrawSP_RankingInput::TCB_DrawSP_RankingInput()
{
    LoadPicture(resultPicture, "Quillon/result.png");
    LoadPicture(cursorPicture, "Quillon/RankCursor.png");
    LoadPicture(fontPicture, "Quillon/Font.png");
}

TCB_DrawSP_RankingInput::~TCB_DrawSP_RankingInput()
{
    resultPicture.Release();
    cursorPicture.Release();
    fontPicture.Release();
}

TCB_DrawSP_RankingInput* TCB_DrawSP_RankingInput::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<TCB_DrawSP_RankingInput>(list, priority);
}

void TCB_DrawSP_RankingInput::DrawSP()
{
    CApplication& app = *GetApplication();
    // One test covers the whole method, as DrawWhole and DrawRankingGlyph use the sprite without
    // checking it.
    if (!GetGraphicsDevice()->sprite) return;
    DrawWhole(resultPicture, 0.0f, 0.0f);
    char text[16];
    // The remainder keeps the count to the three digits drawn: 1234 shows as 234.
    std::snprintf(text, sizeof text, "%03u", count % 1000);
    DrawDigitString(app, text, 3, 405.0f, 218.0f, 1.0f, -10, 0xFFFFFFFFu);
    // Drawn as text because DrawNumber drops leading zeros: 1500 shows as 000001500. With spacing
    // -10 the digits stand 46 - 10 = 36 units apart.
    std::snprintf(text, sizeof text, "%09d", score);
    DrawDigitString(app, text, -1, 405.0f, 398.0f, 1.0f, -10, 0xFFFFFFFFu);
    // The name and place need a valid entry; the picture, count and score above do not.
    if (!input || !input->table || input->place < 0 || input->place >= 10) return;
    // place counts from 0, so the top entry reads 01 and the last 10.
    std::snprintf(text, sizeof text, "%02d", input->place + 1);
    DrawDigitString(app, text, -1, 313.0f, 512.0f, 1.0f, -10, 0xFFFFFF00u);
    const u8* name = input->table->entries[input->place].name;
    for (i32 k = 0; k < 3; ++k) DrawRankingGlyph(fontPicture, name[k], 413.0f + 64.0f * f32(k), 512.0f);
    // Uses the same 64-unit step as the glyphs, so cursor 2 stands at 541 over the third letter,
    // and is drawn last to lie on top.
    DrawWhole(cursorPicture, 413.0f + 64.0f * f32(input->cursor), 512.0f);
}

TCB_RankingInput* StartRankingInput(CList<TCB>* list, RankingTable* table, i32 robotType, i32 score, i32 kills)
{
    // The owner's tasks run at priority 1.
    TCB_RankingInput* input = TCB_RankingInput::Create(list, 1);
    // Start sets place, so Placed means something only after it.
    if (input) input->Start(table, u32(robotType), score, u32(kills));
    if (!input || input->Placed()) return input;
    // Without a place there is no entry to finish: the owner shows the list.
    input->done = 1;
    return nullptr;
}
