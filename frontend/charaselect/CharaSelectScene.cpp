/*
 * Builds the selection from the asset folders and then runs it one frame at a time. Init makes the
 * tasks and rings, fills the entries and pictures the rings point to, and starts the music; Frame
 * then lets the tasks run in list order and draws what they left behind. The tasks hold the step
 * logic and share the scene's state, rings, camera and preview, calling back into it to load a
 * robot or stage. Assets are read by changing the current directory, so a successful EnterFolder
 * has to be paired with ReturnToBase. The glow target alone is rebuilt around a lost device.
 */
#include "frontend/charaselect/CharaSelectScene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/scene/NoticeBoard.h"
#include "app/core/AppClock.h"
#include "app/core/Application.h"
#include "app/core/TestSwitches.h"
#include "app/player/PilotRegistry.h"
#include "app/scene/SceneDevice.h"
#include "app/scene/SelectInterface.h"
#include "app/scene/SharedPictures.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shaders.h"
#include "engine/sound/SoundManager.h"
#include "frontend/charaselect/CharaSelectTasks.h"
#include "platform/core/FileSystem.h"
#include "platform/core/TextCodec.h"
#include "platform/gfx/TextureFile.h"
#include "platform/input/InputScript.h"
#include "platform/math/Math.h"
#include "robot/RobotType.h"

namespace {

constexpr u32 kCharaTargetUsage = 1;
// The slot in the device's callback tables that Init fills and Release empties.
constexpr int kCharaDeviceSlot = 4;

void CharaDeviceLost(int) { CCharaSelectScene::OnDeviceLost(); }
void CharaDeviceReset(int) { CCharaSelectScene::OnDeviceReset(); }
constexpr size_t kLineRead = 98;  // bytes one read of a text line takes at most

// One read of a text line as the file was written: at most 98 bytes, its
// line break kept, a longer line going on in the next read; a UTF-8
// character is never cut.
bool ReadLine(const std::string& text, size_t& at, char* out, size_t outSize)
{
    // Emptied first, so a read past the end of the text leaves an empty string and not old
    // contents.
    out[0] = '\0';
    if (at >= text.size()) return false;
    std::string line;
    while (at < text.size() && line.size() < kLineRead) {
        char c = text[at];
        // A carriage return is dropped only in front of a line feed, so both line ending styles
        // give the same text.
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            ++at;
            continue;
        }
        const size_t len = plat::Utf8SequenceLength(u8(c));
        // A character that would cross the limit waits for the next read: at 97 bytes, a 3-byte
        // one would make 100. At least one byte is always taken, since a character is far shorter
        // than the limit.
        if (len > 1 && line.size() + len > kLineRead) break;
        // A length of 0 is taken as one byte, so the position still advances and the loop ends.
        const size_t n = len == 0 ? 1 : len;
        line.append(text, at, n);
        at += n;
        if (c == '\n') break;
    }
    plat::Utf8CopyTruncated(out, outSize, line.c_str());
    return true;
}

// Holds the settings these pictures share. They go into the managed pool, and the device callbacks
// below leave them alone. The one filter value is used for both filter arguments.
bool LoadInterfacePicture(TextureHandle& handle, const char* file, u32 width, u32 height, u32 filter)
{
    return handle.LoadScrambled(file, width, height, 1, 0, plat::GfxFormat::Unknown, plat::GfxPool::Managed,
                                filter, filter, 0, nullptr, AssetKey) != 0;
}

// Labels of the two cards Init puts after the songs; Step_Music stores them as -1 and -2.
const char* const kDefaultMusic = "默认BGM      ";
const char* const kRandomMusic = "随机BGM      ";

}  // namespace

// Expects the name, then one line per weapon, then a line of numbers. If the file cannot be read
// the entry keeps its values; if it ends early, the lines not found become empty. A line must fit
// into one read of 98 bytes, or its rest is taken as the next field.
void ReadCharaSelectFile(const char* path, CharaSelectEntry& entry)
{
    std::string text;
    if (!plat::ReadWholeFile(path, text)) return;
    size_t at = 0;
    ReadLine(text, at, entry.name, sizeof entry.name);
    for (auto& line : entry.weapon) ReadLine(text, at, line, sizeof line);
    char last[100];
    if (ReadLine(text, at, last, sizeof last)) {
        int i = 0;
        float f = 0.0f;
        // The numbers are optional from the right: "3,0.5" sets both, "3" sets only extraInt, and
        // anything else leaves both as they were.
        const int got = std::sscanf(last, "%d,%f", &i, &f);
        if (got >= 1) entry.extraInt = i;
        if (got >= 2) entry.extraFloat = f;
    }
}

CCharaSelectScene::CCharaSelectScene() = default;

// The tasks go first, because the rings hold pointers to pictures that Release frees. The instance
// is cleared only if it is still this scene, since another may already have taken its place.
CCharaSelectScene::~CCharaSelectScene()
{
    tasks.DeleteAll();
    Release();
    if (SceneInstance<CCharaSelectScene>() == this) SceneInstance<CCharaSelectScene>() = nullptr;
}

// Paths always start from baseDir, so folders do not nest. A path that does not fit with its
// terminator is refused before anything changes. On failure the caller does not need ReturnToBase.
bool CCharaSelectScene::EnterFolder(const char* folder)
{
    const std::string path = std::string(baseDir) + "/" + (folder ? folder : "");
    if (path.size() >= sizeof workDir) return false;
    std::memcpy(workDir, path.c_str(), path.size() + 1);
    return plat::SetCurrentDirectory(workDir);
}

void CCharaSelectScene::ReturnToBase() { plat::SetCurrentDirectory(baseDir); }

// The old model is deleted before the index is checked, so an invalid robot leaves no preview at
// all. robotType counts robot folders, not ring cards.
void CCharaSelectScene::LoadPreview(i32 robotType)
{
    const CApplication& app = *GetApplication();
    delete previewModel;
    previewModel = nullptr;
    if (robotType < 0 || u32(robotType) >= app.robotFolders.count) return;
    if (!EnterFolder(app.robotFolders.names[robotType])) return;
    previewModel = new RobotModelData();
    previewModel->LoadHod("robo.hod", AssetKey);
    previewModel->BuildColorSetMaterials();
    previewModel->LoadScriptSpt("Script.spt", AssetKey);
    // Every new model is first seen from the same side; CCTCB_Proc_SystemKey turns the camera on
    // from there.
    cameraAngle = 90.0f;
    ReturnToBase();
}

void CCharaSelectScene::LoadStagePicture(i32 stage)
{
    const CApplication& app = *GetApplication();
    // The slot is shared with the pilot heading: it is emptied first, so a stage of -1, an unknown
    // one or a missing folder shows no picture.
    pictures[CharaPicturePilotHeading].Release();
    if (stage < 0 || u32(stage) >= app.stageFolders.count) return;
    if (!EnterFolder(app.stageFolders.names[stage])) return;
    LoadInterfacePicture(pictures[CharaPicturePilotHeading], "SelectImage.png", plat::kGfxDefault, plat::kGfxDefault,
                         plat::ImageFilterNone);
    ReturnToBase();
}

// Turns the ring's target into an entry of the scene, or null when there is no ring, no robot or a
// target out of range. Callers must test the result.
const CharaSelectEntry* CCharaSelectScene::SelectedEntry() const
{
    if (!robotRing || robotEntryCount <= 0) return nullptr;
    const i32 s = robotRing->target;
    return s >= 0 && s < robotEntryCount ? &robotEntries[s] : nullptr;
}

i32 CCharaSelectScene::Init()
{
    CApplication& app = *GetApplication();
    // The fade's Start follows Create at once, so the black cover is in the list before the first
    // frame.
    CCTCB_Proc_CharaSelStart* start = CCTCB_Proc_CharaSelStart::Create(&tasks, 1);
    if (start) start->Start();
    CCTCB_Proc_SystemKey::Create(&tasks, 10);
    robotRing = TCB_SelectInterface::Create(&tasks, 5);
    pilotRing = TCB_SelectInterface::Create(&tasks, 15);
    stageRing = TCB_SelectInterface::Create(&tasks, 15);
    bgmRing = TCB_SelectInterface::Create(&tasks, 15);
    // These share priority 10 and are created in the order their work must happen: model, switch
    // to the glow target, glow model, blur and return, then the 2D panels.
    CCTCB_Draw_Robot::Create(&tasks, 10);
    CCTCB_BeginHDRState::Create(&tasks, 10);
    CCTCB_Draw_RobotHDR::Create(&tasks, 10);
    CCTCB_EndHDRState::Create(&tasks, 10);
    CCTCB_DrawSP_All::Create(&tasks, 10);

    // Seeded before any starter can draw a random robot from it.
    GetBattleRandom().Init(BattleSeedOrClock());
    state = CharaStateFadeIn;

    GraphicsDevice* gd = GetGraphicsDevice();
    // OnDeviceReset is called directly below to make the glow target the first time. It finds the
    // scene through SceneInstance, so the instance must be set before Init runs.
    gd->lostCallbacks[kCharaDeviceSlot] = CharaDeviceLost;
    gd->resetCallbacks[kCharaDeviceSlot] = CharaDeviceReset;
    // The glow effect itself is made at start-up at the back buffer's size.
    OnDeviceReset();

    // Recorded before the first EnterFolder, which builds its paths from it; the current directory
    // must be the program's base folder at this point.
    std::snprintf(baseDir, sizeof baseDir, "%s", plat::GetCurrentDirectory().c_str());
    if (EnterFolder("Quillon")) {
        LoadPicture(pictures[CharaPictureDot], "dot.png", plat::GfxFormat::X8R8G8B8);
        LoadPicture(pictures[CharaPictureRobotHeading], "frameselection.png");
        LoadPicture(pictures[CharaPicturePilotHeading], "pilotselection.png");
        LoadPicture(pictures[CharaPictureStageHeading], "stageselection.png");
        LoadPicture(pictures[CharaPictureMusicHeading], "bgmselection.png");
        ReturnToBase();
    }

    // The owned robots, at most as many as the list holds.
    const PartInventory& inventory = app.partInventory;
    // The cap is on the folders looked at, so the owned ones among them fit the scene's arrays as
    // well.
    const i32 types = i32(app.robotFolders.count < u32(CharaSelectListSize) ? app.robotFolders.count
                                                                             : u32(CharaSelectListSize));
    // Counted in a pass of their own, because the ring is set up with its number of cards before
    // any picture is attached.
    i32 owned = 0;
    for (i32 i = 0; i < types; ++i)
        if (inventory.robots[i].available) ++owned;
    if (robotRing) {
        robotRing->Setup(owned, 508, 320, 240, 0, 0.0f);
        robotRing->active = 0;
        robotRing->visible = 0;
    }
    robotEntryCount = 0;
    // Owned robots are packed without gaps: if types 0 and 2 are owned, they become cards 0 and 1
    // with robotIndex 0 and 2. A card number is therefore not a robot type.
    for (i32 i = 0; i < types && robotEntryCount < owned; ++i) {
        if (!inventory.robots[i].available) continue;
        const i32 n = robotEntryCount;
        CharaSelectEntry& entry = robotEntries[n];
        entry.robotIndex = i;
        // A folder that cannot be entered still gets its card, so entries and cards keep the same
        // numbers.
        if (EnterFolder(app.robotFolders.names[i])) {
            LoadInterfacePicture(robotPictures[n], "select.png", 320, 240, plat::kGfxDefault);
            ReadCharaSelectFile("charaselect.sdt", entry);
            ReturnToBase();
        }
        // Done after reading the file, which may have set the value.
        if (app.video.disableShader) entry.extraInt = 0;
        if (robotRing) robotRing->pictures[n] = &robotPictures[n];
        robotEntryCount = n + 1;
    }
    // The ring starts on its last card, 4.0 for five robots, and so has a way to glide if its
    // target is elsewhere.
    if (robotRing && robotEntryCount > 0) robotRing->position = f32(robotEntryCount) - 1.0f;

    // A first model is loaded here so that the fade-in already shows one.
    for (i32 i = 0; i < types; ++i)
        if (inventory.robots[i].available == 1) {
            LoadPreview(i);
            break;
        }

    if (plat::GfxDevice* d = gd->device) {
        d->SetRenderState(plat::GfxRenderState::FogEnable, 1);
        d->SetRenderState(plat::GfxRenderState::Lighting, 1);
        d->SetRenderState(plat::GfxRenderState::ZWriteEnable, 1);
    }

    PilotRegistry* pilots = GetPilotRegistry();
    // The headers come first, since the ring needs the number of pilots. Its pictures belong to
    // the registry and are only pointed to.
    pilots->LoadPilotHeaders();
    if (pilotRing) {
        pilotRing->Setup(pilots->count, 309, 200, 150, 0, 0.0f);
        for (i32 i = 0; i < pilots->count; ++i) pilotRing->pictures[i] = &pilots->slots[i].pictures[0];
        pilotRing->active = 0;
        pilotRing->visible = 0;
    }

    MyBgmList& music = app.gameSettings.bgmList;
    music.Scan(app.startupDir);
    music.LoadPictures(app.startupDir);
    const i32 songs = i32(music.entries.size());
    if (bgmRing) {
        // Two cards more than songs, for default and random. A song without a picture shows its
        // file name instead.
        bgmRing->Setup(songs + 2, 264, 320, 240, 0, 0.0f);
        for (i32 i = 0; i < songs; ++i) {
            bgmRing->pictures[i] = &music.entries[size_t(i)]->picture;
            if (!music.entries[size_t(i)]->hasPicture) bgmRing->labels[i] = music.entries[size_t(i)]->fileName;
        }
        bgmRing->labels[songs] = kDefaultMusic;
        bgmRing->labels[songs + 1] = kRandomMusic;
        // The default card is selected at the start: card 5 when there are 5 songs.
        bgmRing->target = songs;
        bgmRing->active = 0;
        bgmRing->visible = 0;
    }

    const i32 stages = i32(app.stageFolders.count < u32(CharaSelectListSize) ? app.stageFolders.count
                                                                              : u32(CharaSelectListSize));
    if (stageRing) {
        stageRing->Setup(stages, 608, 200, 150, 0, 0.0f);
        // No stage is skipped, even if its folder fails, so card and folder numbers stay equal;
        // Step_Stage stores the card number as the stage.
        for (i32 i = 0; i < stages; ++i) {
            if (EnterFolder(app.stageFolders.names[i])) {
                LoadInterfacePicture(stagePictures[i], "SelectImage_s.png", plat::kGfxDefault, plat::kGfxDefault,
                                     plat::ImageFilterNone);
                ReturnToBase();
            }
            stageRing->pictures[i] = &stagePictures[i];
        }
        stageRing->active = 0;
        stageRing->visible = 0;
        stageRing->showIndex = 0;
    }

    SoundManager& sound = GetSoundManager();
    sound.CreateSounds(101);
    if (EnterFolder("Sound")) {
        sound.LoadWaveSlot("select_rot.wav", 0, CharaSoundTurn, 3);
        sound.LoadWaveSlot("title_btn_decide.wav", 0, CharaSoundDecide, 3);
        sound.LoadWaveSlot("title_btn_shift.wav", 0, CharaSoundShift, 3);
        sound.LoadOggSlot("CharaSelect.ogg", 0, CharaSoundMusic, 0);
        ReturnToBase();
    }
    // Set before the music starts, so that it is heard at the player's volume from the first note.
    sound.SetVolume(kVolumeSlotEffects, i32(app.volume.volumeSe));
    sound.SetVolume(kVolumeSlotVoices, i32(app.volume.volumeVoice));
    sound.SetVolume(kVolumeSlotMusic, i32(app.volume.volumeBgm));
    sound.PlaySlot(CharaSoundMusic, kVolumeSlotMusic, 1);
    return 0;
}

// A close request or a device that is not ready ends the frame before any task runs, so fades and
// input stand still meanwhile.
u32 CCharaSelectScene::Frame()
{
    CApplication& app = *GetApplication();
    if (app.closeRequest) {
        app.quit = 1;
        return 0;
    }
    if (!SceneDeviceReady()) return 0;
    plat::SetScriptMark("scene", "select");
    const u32 t0 = AppClockNow();
    const i32 result = FrameBody();
    // Returned at once: the scene may no longer exist here, so nothing of it may be used after
    // this result.
    if (result == kTaskSceneReplaced) return u32(-1);
    const u32 spent = AppClockNow() - t0;
    // The times are unsigned, so a frame that took too long must be caught first; the subtraction
    // would otherwise wrap to a huge sleep.
    AppClockSleep(spent >= MenuFrameMs ? 0 : MenuFrameMs - spent);
    return u32(result);
}

i32 CCharaSelectScene::FrameBody()
{
    // A task's result other than keep or remove ends the frame undrawn and
    // goes to the caller (10 and 11 to the arcade screen).
    TCB* head = tasks.GetHead();
    // The walk begins behind the head and stops at the tail's priority, so neither end is run as a
    // task.
    TCB* node = head ? head->next : nullptr;
    while (node && node->priority != kListTailPriority) {
        const i32 result = node->Proc();
        if (result == kTaskRemove) {
            // Erase hands back the following task, so the walk goes on from there without stepping
            // again.
            node = tasks.Erase(node);
            continue;
        }
        if (result != kTaskKeep) return result;
        // Read only after Proc, so a task that Proc puts directly behind itself still runs in this
        // frame.
        node = node->next;
    }
    DrawFrame();
    return 0;
}

void CCharaSelectScene::DrawFrame()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    plat::GfxDevice* d = gd->device;
    if (!d) return;
    const CApplication& app = *GetApplication();
    if (plat::Succeeded(d->BeginScene())) {
        d->Clear(plat::ClearTarget | plat::ClearZBuffer, 0xFF000000u, 1.0f, 0);
        // Uses the camera matrix that CCTCB_Proc_SystemKey set earlier in the frame, and is set
        // before the tasks draw with this light.
        LightEffectsFromCamera(camera.world, {Vec3(0.3f, -0.7f, -0.5f), ColorF(0.9f, 0.9f, 0.9f, 1.0f),
                                              ColorF(0.2f, 0.2f, 0.2f, 1.0f), ColorF(1.0f, 1.0f, 1.0f, 1.0f)});
        DrawSceneTasks(tasks, 0.785385f, ScreenAspect(), 0.5f, 21000.0f);
        d->EndScene();
    }
    DrawNotices();
    // A lost device is only noted here. In stereo the same frame is also presented to each eye
    // window that exists.
    if (d->Present() == plat::GfxResult::DeviceLost) gd->deviceLost = 1;
    if (app.video.stereo)
        for (plat::Window* eyeWindow : {app.leftEyeWindow, app.rightEyeWindow})
            if (eyeWindow && d->Present(eyeWindow) == plat::GfxResult::DeviceLost) gd->deviceLost = 1;
    GetApplication()->frameDrawn = 1;
}

// The callbacks are removed only if they are still this scene's, since another scene may have
// taken the slot. The music pictures belong to the game settings and are released here because the
// list itself outlives the scene.
void CCharaSelectScene::Release()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    if (gd->lostCallbacks[kCharaDeviceSlot] == CharaDeviceLost) gd->lostCallbacks[kCharaDeviceSlot] = nullptr;
    if (gd->resetCallbacks[kCharaDeviceSlot] == CharaDeviceReset) gd->resetCallbacks[kCharaDeviceSlot] = nullptr;
    GetSoundManager().FreeSounds();
    for (auto& p : pictures) p.Release();
    for (auto& m : meshes) m.Release();
    for (auto& p : robotPictures) p.Release();
    for (auto& p : stagePictures) p.Release();
    delete previewModel;
    previewModel = nullptr;
    bloomTarget.Release();
    GetApplication()->gameSettings.bgmList.ReleasePictures();
}

// The target lies in the default pool, which has to be released before a device can be reset.
void CCharaSelectScene::OnDeviceLost()
{
    if (CCharaSelectScene* scene = SceneInstance<CCharaSelectScene>()) scene->bloomTarget.Release();
}

// Also called by Init. The old target is released first, so a call without a device loss before it
// is fine. With no scene or no valid screen size nothing is made, and the glow tasks then skip
// their work.
void CCharaSelectScene::OnDeviceReset()
{
    CCharaSelectScene* scene = SceneInstance<CCharaSelectScene>();
    if (!scene) return;
    const CApplication& app = *GetApplication();
    if (app.video.screenWidth <= 0 || app.video.screenHeight <= 0) return;
    scene->bloomTarget.Release();
    scene->bloomTarget.CreateBlank(u32(app.video.screenWidth), u32(app.video.screenHeight), 1, kCharaTargetUsage,
                                   plat::GfxFormat::A8R8G8B8, plat::GfxPool::Default);
}

CCharaSelectScene* GetCharaSelectScene() { return GetSceneInstance<CCharaSelectScene>(); }
// The scene as its base type, for callers that switch scenes without knowing this class.
BaseScene* GetCharaSelectSceneAsBase() { return GetCharaSelectScene(); }
