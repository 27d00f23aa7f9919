/*
 * Builds, runs and tears down the hangar around one task list. Init creates the tasks, loads the
 * meshes and pictures, turns the available robot types into a dense list and starts the music;
 * from then on FrameBody runs the tasks' procs and draws. ShowRobot moves the display to another
 * entry, and tasks read the result through ShownModel, ShownRecord and ShownColourSet. Files are
 * loaded by bare name, so every load depends on the folder entered just before it.
 */
#include "frontend/hangar/HangarScene.h"

#include <algorithm>
#include <cstring>

#include "app/scene/NoticeBoard.h"
#include "app/core/Application.h"
#include "app/core/TestSwitches.h"
#include "app/scene/SceneDevice.h"
#include "app/scene/SharedPictures.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shaders.h"
#include "engine/sound/SoundManager.h"
#include "frontend/hangar/HangarMenu.h"
#include "frontend/hangar/HangarTasks.h"
#include "platform/math/Math.h"
#include "robot/RobotType.h"

namespace {

constexpr u32 kRenderTargetUsage = 1;
// The same slot number is used in both callback tables; Init fills it and Release empties it.
constexpr int kDeviceCallbackSlot = 4;
constexpr int kMusicSlot = 100;

void DeviceLost(int) { CHangarScene::OnDeviceLost(); }
void DeviceReset(int) { CHangarScene::OnDeviceReset(); }

// Enters a robot type's folder under the start-up directory.
bool EnterRobotFolder(i32 robotType)
{
    CApplication& app = App();
    // False for an index outside the folder list as well as for a folder that cannot be entered.
    // Callers must then skip their loads, since the bare file names would be looked up in the
    // wrong folder.
    if (robotType < 0 || u32(robotType) >= app.robotFolders.count) return false;
    return app.SetCurrentDirectoryTo(app.robotFolders.names[robotType]) != 0;
}

}  // namespace

CHangarScene::CHangarScene() = default;

CHangarScene::~CHangarScene()
{
    // The tasks hold a pointer to this scene, so they go before the models and textures are
    // released.
    tasks.DeleteAll();
    Release();
    if (SceneInstance<CHangarScene>() == this) SceneInstance<CHangarScene>() = nullptr;
}

i32 CHangarScene::Init()
{
    CApplication& app = App();
    initialised = true;
    GraphicsDevice* gd = GetGraphicsDevice();
    gd->lostCallbacks[kDeviceCallbackSlot] = DeviceLost;
    gd->resetCallbacks[kDeviceCallbackSlot] = DeviceReset;

    // The hangarShot switch is clamped to 0..5 because the camera indexes its shot table with it
    // directly. The tasks pick up their scene pointer as they are constructed, so SceneInstance
    // must already name this scene here.
    cameraTask = HGTCB_Camera::Create(&tasks, 1);
    // Scripted visits may start the idle camera on a later shot.
    if (cameraTask)
        cameraTask->shot = std::clamp(GetTestSwitches().hangarShot, 0, HangarShotCount - 1);
    HGTCB_Normal::Create(&tasks, 1);
    HGTCB_Menu_Top::Create(&tasks, 10);
    if (HGTCB_FadeInOut* fade = HGTCB_FadeInOut::Create(&tasks, 100)) {
        // Starting full and in the clearing phase opens the hangar from black: 25500 falls by 100
        // a call, reaches 0 on call 255 and the fade ends on call 256. The camera's own fade
        // pointer is not set to this one, so it causes no shot change.
        fade->phase = 1;
        fade->level = HGTCB_FadeInOut::FullLevel;
    }

    if (app.SetCurrentDirectoryTo("X/hangar")) {
        meshes[HangarMeshBuilding].LoadScrambled("hangar.x", MeshKey, &gd->textureManager);
        meshes[HangarMeshShadowCaster].LoadScrambled("hangar_shadowmap.x", MeshKey, &gd->textureManager);
    }
    if (app.SetCurrentDirectoryTo("Quillon")) LoadPicture(dot, "dot.png", plat::GfxFormat::X8R8G8B8);
    app.SetCurrentDirectoryTo("");
    // Called by hand to make the glow target the first time; later calls come through the reset
    // callback.
    OnDeviceReset();

    // The robots the player owns, in type order; the lists hold at most 50.
    robotCount = 0;
    const u32 types = app.robotFolders.count < u32(HangarRobotSlots) ? app.robotFolders.count : u32(HangarRobotSlots);
    for (u32 k = 0; k < types && k < RobotRecordCount; ++k) {
        if (!app.partInventory.robots[k].available) continue;
        // Entries are packed while robotIndex keeps the type: with only types 0 and 3 available,
        // entries 0 and 1 hold robotIndex 0 and 3.
        const i32 n = robotCount;
        robots[n] = CharaSelectEntry{};
        robots[n].robotIndex = i32(k);
        models[n] = std::make_unique<RobotModelData>();
        // A type whose folder cannot be entered still takes its place in the list, with nothing
        // read into its model.
        if (EnterRobotFolder(i32(k))) {
            ReadCharaSelectFile("charaselect.sdt", robots[n]);
            models[n]->LoadScriptSpt("Script.spt", AssetKey);
        }
        app.SetCurrentDirectoryTo("");
        robotCount = n + 1;
    }
    // With nothing owned, entry 0 (robot 0) still stands in for the display.
    if (!models[0]) models[0] = std::make_unique<RobotModelData>();
    ShowRobot(0);

    building.mesh = &meshes[HangarMeshBuilding];
    shadowCaster.mesh = &meshes[HangarMeshShadowCaster];
    shadowOn = GetShaderShadowMap()->shadowSize != 0 ? 1 : 0;

    SoundManager& sound = GetSoundManager();
    // The count is one more than the music slot's index, so slot 100 exists.
    sound.CreateSounds(kMusicSlot + 1);
    if (app.SetCurrentDirectoryTo("Sound")) sound.LoadOggSlot("hangar.ogg", 0, kMusicSlot, 0);
    app.SetCurrentDirectoryTo("");
    sound.SetVolume(kVolumeSlotEffects, i32(app.volume.volumeSe));
    sound.SetVolume(kVolumeSlotVoices, i32(app.volume.volumeVoice));
    sound.SetVolume(kVolumeSlotMusic, i32(app.volume.volumeBgm));
    sound.PlaySlot(kMusicSlot, kVolumeSlotMusic, 1);
    return 0;
}

// The outgoing model has to be released while `selected` still names it, so this comes before the
// change. Passing the entry already shown releases and reloads it. An entry without a model still
// becomes the selected one, and ShownModel then returns null.
void CHangarScene::ShowRobot(i32 entry)
{
    if (entry < 0 || entry >= HangarRobotSlots) return;
    if (RobotModelData* shown = ShownModel()) shown->Release();
    selected = entry;
    current = robots[entry];
    RobotModelData* model = models[entry].get();
    if (!model) return;
    if (EnterRobotFolder(current.robotIndex)) {
        model->LoadHod("hangar.hod", AssetKey);
        model->BuildColorSetMaterials();
    }
    App().SetCurrentDirectoryTo("");
}

// The reference is into the application's own inventory, so a change made through it is what the
// next Save writes.
RobotRecord& CHangarScene::ShownRecord() const
{
    const i32 r = current.robotIndex;
    return App().partInventory.robots[r >= 0 && u32(r) < RobotRecordCount ? r : 0];
}

// If set 4 is chosen but not owned, and sets 2 and 7 are, the result is 2. A result of 0 can also
// mean that no set is owned, and the model may have fewer sets, so HGTCB_Normal::Draw limits it
// again.
i32 CHangarScene::ShownColourSet() const
{
    const RobotRecord& record = ShownRecord();
    if (record.chosenColour < 10 && record.colourOwned[record.chosenColour] == 1) return i32(record.chosenColour);
    for (i32 i = 0; i < 10; ++i)
        if (record.colourOwned[i] == 1) return i;
    return 0;
}

RobotModelData* CHangarScene::ShownModel() const
{
    return selected >= 0 && selected < HangarRobotSlots ? models[selected].get() : nullptr;
}

i32 CHangarScene::FrameBody()
{
    // After a scene switch, neither the drawing nor the counter of this scene may run any more.
    if (RunTaskProcs(tasks) == kTaskSceneReplaced) return kTaskSceneReplaced;
    DrawFrame();
    ++frameCounter;
    return 0;
}

void CHangarScene::DrawFrame()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    plat::GfxDevice* d = gd->device;
    if (!d) return;
    if (plat::Succeeded(d->BeginScene())) {
        d->Clear(plat::ClearTarget | plat::ClearZBuffer, 0xFF000000u, 1.0f, 0);
        LightEffectsFromCamera(camera.world, {Vec3(0.3f, -0.7f, -0.5f), ColorF(0.5f, 0.5f, 0.5f, 1.0f),
                                              ColorF(0.1f, 0.1f, 0.1f, 1.0f), ColorF(1.0f, 1.0f, 1.0f, 1.0f)});
        DrawSceneTasks(tasks, 0.785385f, ScreenAspect(), 0.01f, 1000.0f);
        d->EndScene();
    }
    // Notices are drawn after the tasks and before Present, so they lie over the finished picture.
    DrawNotices();
    if (d->Present() == plat::GfxResult::DeviceLost) gd->deviceLost = 1;
    GetApplication()->frameDrawn = 1;
}

void CHangarScene::SaveChange()
{
    // A failed save is said, and kept for the next save or the exit.
    lastSaveResult = App().partInventory.Save("vant-D");
}

void CHangarScene::Release()
{
    // Each change was saved as it was made; this save catches one that
    // could not be, and says so again if it still cannot.
    if (initialised) lastSaveResult = App().partInventory.Save("vant-D");
    // Cleared so that a second Release, such as the destructor's after an explicit call, does not
    // save again.
    initialised = false;
    GraphicsDevice* gd = GetGraphicsDevice();
    // Another scene may have put its own callback in the slot by now, so it is emptied only if it
    // still holds this one.
    if (gd->lostCallbacks[kDeviceCallbackSlot] == DeviceLost) gd->lostCallbacks[kDeviceCallbackSlot] = nullptr;
    if (gd->resetCallbacks[kDeviceCallbackSlot] == DeviceReset) gd->resetCallbacks[kDeviceCallbackSlot] = nullptr;
    GetSoundManager().FreeSounds();
    for (MeshObject& m : meshes) m.Release();
    for (auto& model : models) {
        if (model) model->Release();
        model.reset();
    }
    dot.Release();
    glowTarget.Release();
}

// The glow target lives in the default pool, which under Direct3D 9 rules must be freed before the
// device can be reset.
void CHangarScene::OnDeviceLost()
{
    if (CHangarScene* scene = SceneInstance<CHangarScene>()) scene->glowTarget.Release();
}

// Releasing first lets this run repeatedly, from Init and after each reset. Without a positive
// screen size it returns early and leaves the target as it is; HGTCB_Normal::Draw skips the glow
// while the target has no texture.
void CHangarScene::OnDeviceReset()
{
    CHangarScene* scene = SceneInstance<CHangarScene>();
    if (!scene) return;
    const CApplication& app = App();
    if (app.video.screenWidth <= 0 || app.video.screenHeight <= 0) return;
    scene->glowTarget.Release();
    scene->glowTarget.CreateBlank(u32(app.video.screenWidth), u32(app.video.screenHeight), 1, kRenderTargetUsage,
                                  plat::GfxFormat::A8R8G8B8, plat::GfxPool::Default);
}

CHangarScene* GetHangarScene() { return GetSceneInstance<CHangarScene>(); }
BaseScene* GetHangarSceneAsBase() { return GetHangarScene(); }
