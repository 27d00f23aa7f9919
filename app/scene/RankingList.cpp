/*
 * Shows a ranking table as rows of digits, glyphs, robot faces and names, using two tasks on one
 * list. StartRankingList makes the controlling task, whose Start makes the drawing task and gives
 * it a pointer back. While drawing, that pointer supplies the table, the title and the horizontal
 * offset x, so changing x on the controller moves the rows. Setting closing makes the controller's
 * next Proc erase the drawing task before the controller itself is removed.
 */
#include "app/scene/RankingList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/Application.h"
#include "app/player/RankingTable.h"
#include "app/player/RobotNameReader.h"
#include "app/scene/Camera.h"
#include "app/scene/DigitDraw.h"
#include "app/scene/RankingInput.h"
#include "app/scene/SceneDevice.h"
#include "app/scene/SharedPictures.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/core/FileSystem.h"
#include "platform/core/TextCodec.h"
#include "platform/math/Math.h"

namespace {

constexpr u32 ListDrawingPriority = 10000;

// The robot column runs from the count to the right end of the row stripes,
// so the whole row stays inside the layout whatever the pictures' sizes: the
// robot's face at its left, its name beside it.
constexpr f32 kRobotLeft = 855.0f, kRobotWidth = 140.0f, kRowHeight = 64.0f, kRobotInset = 4.0f;
constexpr f32 kFaceBox = 48.0f;
constexpr size_t kRobotNameBytes = 48;

// The face scaled, its shape kept, into the middle of its square: a small
// face grows to be seen, a wide strip shrinks to stay in the row.
void DrawFace(TextureHandle& face, f32 x, f32 y)
{
    const f32 w = f32(face.sourceRect.Width()), h = f32(face.sourceRect.Height());
    if (!face.texture || w <= 0.0f || h <= 0.0f) return;
    // The tighter side decides, so the whole face fits. A 96x48 face gets min(0.5, 1) = 0.5 and
    // becomes 48x24, drawn 20 units below the row's top; a 24x24 face doubles to 48x48.
    const f32 scale = std::min(kFaceBox / w, kFaceBox / h);
    Mat4 size, at;
    plat::MatrixScaling(&size, scale, scale, 1.0f);
    plat::MatrixTranslation(&at, x + kRobotInset + (kFaceBox - w * scale) / 2.0f,
                            y + (kRowHeight - h * scale) / 2.0f, 0.0f);
    // Scaling comes first, so the offset in the translation is not scaled along with the face.
    plat::MatrixMultiply(&size, &size, &at);
    SetSpriteLayout(size);
    GetGraphicsDevice()->sprite->Draw(face.texture, &face.sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
}

// The name a player reads the robot by, kept inside the column.
void DrawRobotName(const std::string& name, f32 x, f32 y, bool besideFace)
{
    if (name.empty()) return;
    // With a face the name starts at 4 + 48 + 4 = 56 and gets a box 80 wide; without one it starts
    // at 4 and gets 132.
    const f32 left = besideFace ? kRobotInset + kFaceBox + 4.0f : kRobotInset;
    const plat::GfxRect box{0, 0, i32(kRobotWidth - left - kRobotInset), i32(kRowHeight)};
    // The black copy goes first, one unit right and down, so the white one leaves only its edge
    // showing as a shadow.
    DrawTextAt(4, x + left + 1.0f, y + 1.0f, name.c_str(), -1, &box, plat::TextVCenter, 0xFF000000u);
    DrawTextAt(4, x + left, y, name.c_str(), -1, &box, plat::TextVCenter, 0xFFFFFFFFu);
}

// The robot's own name from its settings, else its folder's name.
std::string ReadRobotName(const std::string& folder, const char* robotFolder)
{
    RobotNameReader reader;
    reader.Load((folder + "/" + robotFolder + "/Script.spt").c_str());
    const char* name = reader.name[0] ? reader.name : robotFolder;
    return plat::CleanUtf8Text(name, std::strlen(name), kRobotNameBytes);
}

}  // namespace

TCB_RankingList* TCB_RankingList::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<TCB_RankingList>(list, priority);
}

void TCB_RankingList::Start(RankingTable* rankingTable, f32 startX)
{
    table = rankingTable;
    // The drawing joins the list that holds this task, which is how Proc can erase it from there
    // later.
    drawing = TCB_DrawSP_RankingList::Create(static_cast<CList<TCB>*>(owner), ListDrawingPriority);
    // DrawSP draws nothing while this pointer is null.
    if (drawing) drawing->list = this;
    x = startX;
}

i32 TCB_RankingList::Proc()
{
    if (!closing) return kTaskKeep;
    // The drawing holds a plain pointer to this task, so it must leave the list before this one
    // does.
    if (drawing) static_cast<CList<TCB>*>(owner)->Erase(drawing);
    drawing = nullptr;
    return kTaskRemove;
}

TCB_DrawSP_RankingList::TCB_DrawSP_RankingList()
{
    LoadPicture(listPicture, "Quillon/ranking.png");
    LoadPicture(fontPicture, "Quillon/Font.png");
    const CApplication& app = *GetApplication();
    // Kept from construction, because the faces load later, while drawing, when the current
    // directory may be another.
    folder = plat::GetCurrentDirectory();
    for (u32 i = 0; i < app.robotFolders.count; ++i) faces.push_back(std::make_unique<TextureHandle>());
    // faces, faceTried and names share one length, the number of robot folders, and an index
    // passed to Face must be below it.
    faceTried.assign(faces.size(), false);
    names.resize(faces.size());
}

TextureHandle& TCB_DrawSP_RankingList::Face(u32 robotType)
{
    TextureHandle& face = *faces[robotType];
    if (!faceTried[robotType]) {
        // Marked before the load and whatever its result, so a missing picture costs one attempt
        // and not one every frame.
        faceTried[robotType] = true;
        const char* robotFolder = GetApplication()->robotFolders.names[robotType];
        const std::string file = folder + "/" + robotFolder + "/face.png";
        LoadPicture(face, file.c_str());
        names[robotType] = ReadRobotName(folder, robotFolder);
    }
    return face;
}

TCB_DrawSP_RankingList* TCB_DrawSP_RankingList::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<TCB_DrawSP_RankingList>(list, priority);
}

void TCB_DrawSP_RankingList::DrawSP()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!list || !list->table || !gd->sprite) return;
    CApplication& app = *GetApplication();
    const RankingTable& table = *list->table;
    const f32 x = list->x;
    // The backdrop and the title ignore x, so only the rows slide.
    if (listPicture.texture) {
        Mat4 screen;
        plat::MatrixScaling(&screen, app.video.screenScaleX, app.video.screenScaleY, 1.0f);
        gd->sprite->SetTransform(screen);
        gd->sprite->Draw(listPicture.texture, &listPicture.sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
    }
    if (!list->title.empty()) {
        const plat::GfxRect screenRect{0, 0, 1024, 768};
        DrawTextAt(1, 7.0f, 7.0f, list->title.c_str(), -1, &screenRect, 0, 0xFF000000u);
        DrawTextAt(1, 5.0f, 5.0f, list->title.c_str(), -1, &screenRect, 0, 0xFFFFFFFFu);
    }
    for (u32 i = 0; i < RankingEntryCount; ++i) {
        const RankingEntry& e = table.entries[i];
        // Rows are 64 units apart, from 64 for the first to 640 for the tenth.
        const f32 y = 64.0f + 64.0f * f32(i);
        char text[16];
        std::snprintf(text, sizeof text, "%02u", i + 1);
        DrawDigitString(app, text, -1, x + 64.0f, y, 1.0f, -10, 0xFFFFFF00u);
        for (i32 k = 0; k < 3; ++k) DrawRankingGlyph(fontPicture, e.name[k], x + 174.0f + 64.0f * f32(k), y);
        std::snprintf(text, sizeof text, "%09d", e.score);
        DrawDigitString(app, text, -1, x + 370.0f, y, 1.0f, -10, 0xFFFFFFFFu);
        // The column has three digits, so a count of 1234 shows as 234.
        std::snprintf(text, sizeof text, "%03u", e.count % 1000);
        DrawDigitString(app, text, 3, x + 738.0f, y, 1.0f, -10, 0xFFFFFFFFu);
        // A robot type beyond the folders (a file from a larger set) has
        // neither face nor name to show.
        if (e.robotType < faces.size()) {
            // Face must run before names is read, since its first call for a type also fills in
            // that name.
            TextureHandle& face = Face(e.robotType);
            DrawFace(face, x + kRobotLeft, y);
            DrawRobotName(names[e.robotType], x + kRobotLeft, y, face.texture != nullptr);
        }
    }
}

TCB_RankingList* StartRankingList(CList<TCB>* list, RankingTable* table, float x, const char* title)
{
    TCB_RankingList* ranking = TCB_RankingList::Create(list, 1);
    if (!ranking) return nullptr;
    ranking->Start(table, x);
    // A null title becomes an empty one, which DrawSP skips.
    ranking->title = title ? title : "";
    return ranking;
}
