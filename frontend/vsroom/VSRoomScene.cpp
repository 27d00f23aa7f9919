/*
 * Owns the versus room's shared state and pictures and runs its tasks each frame. Init creates the
 * tasks, which find the scene through SceneInstance, so the scene has to be stored there first.
 * Each frame FrameBody runs the task procs, which read the pads and change the cursors, steps and
 * ready marks kept here, and then draws from that same state. Stage pictures are loaded up front
 * and robot pictures on first use. Drawing stops as soon as a proc reports that the scene was
 * replaced.
 */
#include "frontend/vsroom/VSRoomScene.h"

#include <cstdio>
#include <string>

#include "app/core/Application.h"
#include "app/player/PilotRegistry.h"
#include "app/player/RobotNameReader.h"
#include "app/scene/Camera.h"
#include "app/scene/SceneDevice.h"
#include "app/scene/SelectInterface.h"
#include "app/scene/SharedPictures.h"
#include "app/scene/TitleScene.h"
#include "battle/GameScene.h"
#include "engine/graphics/GraphicsDevice.h"
#include "frontend/Hooks.h"
#include "frontend/vsroom/VSRoomTasks.h"
#include "platform/core/FileSystem.h"
#include "platform/math/Math.h"

namespace {

// Enters "<base>/<folder>"; false (and nowhere else) when that fails.
bool EnterFolder(const std::string& base, const char* folder)
{
    // Changes the current directory of the whole process, so after a success the caller has to set
    // the base folder again.
    return plat::SetCurrentDirectory((base + "/" + folder).c_str());
}

}  // namespace

// Returns a reference to one static object, so a changed exit stays in force for later calls. It
// holds getters, not scenes, and fetches neither scene by itself.
VSRoomExits& GetVSRoomExits()
{
    static VSRoomExits exits{GetGameSceneAsBase, GetTitleSceneAsBase};
    return exits;
}

CVSRoomScene::~CVSRoomScene()
{
    // The tasks go first because the stage ring holds pointers into stagePictures. The instance
    // pointer is cleared only if it still names this scene, so a successor already stored there is
    // kept.
    tasks.DeleteAll();
    Release();
    if (SceneInstance<CVSRoomScene>() == this) SceneInstance<CVSRoomScene>() = nullptr;
}

i32 CVSRoomScene::RobotCount() const
{
    const u32 n = GetApplication()->robotFolders.count;
    const u32 fit = u32(sizeof GetApplication()->robotFolders.names / sizeof GetApplication()->robotFolders.names[0]);
    return i32(n < fit ? n : fit);
}

// With 60 stage folders this gives 50, the length of stagePictures; loops over stages rely on that
// limit.
i32 CVSRoomScene::StageCount() const
{
    const u32 n = GetApplication()->stageFolders.count;
    return i32(n < u32(VSRoomStageSlots) ? n : u32(VSRoomStageSlots));
}

void CVSRoomScene::Init()
{
    CApplication& app = *GetApplication();
    VSTCB_System::Create(&tasks, 1);
    VSTCB_Normal::Create(&tasks, 1);
    stageRing = TCB_SelectInterface::Create(&tasks, 15);
    joined[0] = 1;

    const std::string base = app.startupDir;
    const i32 robots = RobotCount();
    for (i32 i = 0; i < robots; ++i) {
        // A new reader for each robot, so a script that fails to load doesn't take over the
        // previous robot's name.
        RobotNameReader reader;
        const std::string path = base + "/" + app.robotFolders.names[i] + "/Script.spt";
        reader.Load(path.c_str());
        std::snprintf(robotNames[i], sizeof robotNames[i], "%s", reader.name);
    }

    if (EnterFolder(base, "Quillon")) LoadPicture(pictures[VSRoomPictureDot], "dot.png");
    // Restored whether or not the folder was entered, so the pilot headers load from the base
    // folder.
    plat::SetCurrentDirectory(base.c_str());
    GetPilotRegistry()->LoadPilotHeaders();

    const i32 stages = StageCount();
    if (stageRing) stageRing->Setup(stages, 309, 200, 150, 0, 0.0f);
    for (i32 i = 0; i < stages; ++i) {
        if (EnterFolder(base, app.stageFolders.names[i])) {
            LoadPicture(stagePictures[i], "SelectImage_s.png");
            plat::SetCurrentDirectory(base.c_str());
        }
        // Set even when the folder or its picture is missing: ring position i must stay stage
        // folder i, because StartBattle stores the position as the stage.
        if (stageRing) stageRing->pictures[i] = &stagePictures[i];
    }
    // Hidden but still running, so its selection keeps easing.
    if (stageRing) stageRing->visible = 0;
}

// The index isn't checked here; callers compare it with RobotCount first. The mark is set before
// loading, so a missing file is tried once and not on every frame.
TextureHandle& CVSRoomScene::RobotPicture(i32 robot)
{
    TextureHandle& picture = robotPictures[robot];
    if (!robotPictureTried[robot]) {
        robotPictureTried[robot] = true;
        const CApplication& app = *GetApplication();
        const std::string file = std::string(app.startupDir) + "/" + app.robotFolders.names[robot] + "/Select.png";
        LoadPicture(picture, file.c_str());
    }
    return picture;
}

void CVSRoomScene::Release()
{
    for (auto& p : stagePictures) p.Release();
    for (auto& p : robotPictures) p.Release();
    // Without clearing the marks, a picture asked for after a release would stay empty.
    for (bool& tried : robotPictureTried) tried = false;
    for (auto& p : pictures) p.Release();
}

void CVSRoomScene::ResetPlayers()
{
    CApplication& app = *GetApplication();
    for (i32 i = 0; i < app.players.GetCount(); ++i) app.players[i].Reset();
    for (i32 i = 0; i < VSRoomPads && i < app.players.GetCount(); ++i) {
        app.players[i].slotState = 1;
        app.players[i].team = i % 2;
        app.players[i].pilot = 0;
    }
}

i32 CVSRoomScene::FrameBody()
{
    if (RunTaskProcs(tasks) == kTaskSceneReplaced) return kTaskSceneReplaced;
    DrawFrame();
    ++frameCounter;
    return 0;
}

void CVSRoomScene::DrawFrame()
{
    // The lambdas capture nothing and get the task list through the void pointer; the first runs
    // the tasks' draws, the second their sprites.
    SceneDrawFrame(
        [](void* list) {
            GraphicsDevice* gd = GetGraphicsDevice();
            if (plat::GfxDevice* d = gd->device) {
                d->SetSamplerState(0, plat::GfxSamplerState::MinFilter, plat::FilterLinear);
                d->SetSamplerState(0, plat::GfxSamplerState::MagFilter, plat::FilterLinear);
                d->SetSamplerState(0, plat::GfxSamplerState::MipFilter, plat::FilterLinear);
                // 0.785398 is 45 degrees in radians, and the aspect is 4:3, that of the 1024 x 768
                // layout.
                plat::MatrixPerspectiveFovLH(&gd->projection, 0.785398f, 1.3333334f, 0.1f, 10000.0f);
                d->SetTransform(plat::GfxTransform::Projection, gd->projection);
            }
            SetAlphaBlend();
            RunTaskDraws(*static_cast<CList<TCB>*>(list));
        },
        [](void* list) { RunTaskSprites(*static_cast<CList<TCB>*>(list)); }, &tasks);
}

void CVSRoomScene::FillRect(f32 x, f32 y, f32 width, f32 height, u32 colour)
{
    FillLayoutRect(pictures[VSRoomPictureDot].texture, x, y, width, height, colour);
}

// The right edge lies just outside the rectangle and the other three inside. For {0, 0, 200, 680}
// it covers x 200 to 202, which is why the horizontal bars are 2 units wider: they close the
// corners.
void CVSRoomScene::DrawFrameRect(const plat::GfxRect& r, u32 colour)
{
    const f32 width = f32(r.right - r.left + 2);
    const f32 height = f32(r.bottom - r.top);
    FillRect(f32(r.left), f32(r.top), width, 2.0f, colour);
    FillRect(f32(r.left), f32(r.bottom - 2), width, 2.0f, colour);
    FillRect(f32(r.left), f32(r.top), 2.0f, height, colour);
    FillRect(f32(r.right), f32(r.top), 2.0f, height, colour);
}

void CVSRoomScene::DrawFrameRectAt(f32 x, f32 y, const plat::GfxRect& r, u32 colour)
{
    const plat::GfxRect moved{r.left + i32(x), r.top + i32(y), r.right + i32(x), r.bottom + i32(y)};
    DrawFrameRect(moved, colour);
}

CVSRoomScene* GetVSRoomScene() { return GetSceneInstance<CVSRoomScene>(); }
BaseScene* GetVSRoomSceneAsBase() { return GetVSRoomScene(); }
