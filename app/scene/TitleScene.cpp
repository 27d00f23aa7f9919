/*
 * Runs the title: a logo, a press-start screen and a menu in front of a slowly circled earth. Init
 * loads the assets and creates two tasks, TTTCB_Normal for input and 2D drawing and TTTCB_Earth
 * for the camera and 3D drawing. Each Render runs their procs first, then draws them and presents.
 * TTTCB_Normal is a state machine whose phase pairs a proc with a draw function, with counter,
 * fade and cursor shared between phases. A proc that returns kTaskSceneReplaced ends the frame at
 * once, since the scene may be gone.
 */
#include "app/scene/TitleScene.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/scene/NoticeBoard.h"
#include "app/core/AppClock.h"
#include "app/core/Application.h"
#include "app/scene/Fade.h"
#include "app/scene/SceneDevice.h"
#include "app/Hooks.h"
#include "app/player/PilotRegistry.h"
#include "app/scene/SharedPictures.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/Shaders.h"
#include "engine/sound/SoundManager.h"
#include "engine/graphics/TextureCache.h"
#include "platform/core/FileSystem.h"
#include "platform/gfx/Font.h"
#include "platform/input/InputScript.h"
#include "platform/math/Math.h"

// Outlives the scene: the first TTTCB_Normal clears it, so a later return to the title begins at
// the press-start screen.
i32 ShowLogoOnce = 1;

namespace {

constexpr u32 PadStart = 12;
constexpr u32 PadCancel = 13;
constexpr u32 PadUp = 1;
constexpr u32 PadDown = 3;
// The repeat interval for START and for quitting from the logo, ten times RepeatMs, so that a
// button still held does not soon act again in the next phase.
constexpr u32 TitleOncePerPress = 10000;
constexpr u32 RepeatMs = 1000;
constexpr u32 FadePriority = 10000;
// Bounds the random robot choice of the demonstration, which picks from 0 to 21.
constexpr u32 RobotTypeCount = 22;

// The cursor indexes these labels and the hook entries alike, and Proc_MenuSelect casts it to
// GameMode, so all three must keep the same order.
const char* const kMenuLabels[TitleMenuEntries] = {
    "街机模式        ", "生存模式        ", "对战练习  ",       "小队对抗          ",
    "舰队对抗                  ", "格纳库", "单机对战          ", "联网对战            ",
    "积分排名        ",
};

bool Pressed(u32 button, u32 interval) { return GetApplication()->IsPadButtonRepeat(0, button, interval) != 0; }

CTitleScene& Scene() { return *SceneInstance<CTitleScene>(); }

// The current directory followed by a folder, for the loads in between.
class TitleFolderScope {
public:
    // The old directory is saved before the change and restored at the end of the block. Relative
    // paths opened inside the scope start from the folder.
    explicit TitleFolderScope(const char* folder) : saved_(plat::GetCurrentDirectory())
    {
        plat::SetCurrentDirectory((saved_ + "/" + folder).c_str());
    }
    ~TitleFolderScope() { plat::SetCurrentDirectory(saved_.c_str()); }

private:
    std::string saved_;
};

TCB_FadeIn* WhiteFadeIn(CList<TCB>* list)
{
    TCB_FadeIn* f = TCB_FadeIn::Create(list, FadePriority);
    if (f) {
        f->speed = 5;
        f->red = f->green = f->blue = 255;
    }
    return f;
}

// The level is a grey: 255 fades to white, 0 to black. Callers keep the pointer to watch alpha and
// to set release, and it may be null.
TCB_FadeOut* FadeOut(CList<TCB>* list, u8 level)
{
    TCB_FadeOut* f = TCB_FadeOut::Create(list, FadePriority);
    if (f) {
        f->speed = 5;
        f->red = f->green = f->blue = level;
    }
    return f;
}

void DrawPicture(TextureHandle& picture, f32 x, f32 y)
{
    if (!picture.texture) return;
    Mat4 at;
    plat::MatrixTranslation(&at, x, y, 0.0f);
    SetSpriteLayout(at);
    GetGraphicsDevice()->sprite->Draw(picture.texture, &picture.sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
}

}  // namespace

// ---- the scene -------------------------------------------------------------

CTitleScene::CTitleScene()
{
    // strncpy may use all but the last byte, which it leaves untouched for the terminator; a
    // shorter label is padded with zeros.
    for (i32 i = 0; i < TitleMenuEntries; ++i)
        std::strncpy(menuLabels[i], kMenuLabels[i], sizeof menuLabels[i] - 1);
}

CTitleScene::~CTitleScene()
{
    // From here on Scene() has nothing to return, so the destructors of the tasks deleted next
    // must not call it. The tasks go before the pictures and meshes they draw.
    SceneInstance<CTitleScene>() = nullptr;
    tasks.DeleteAll();
    Release();
}

CTitleScene* GetTitleScene() { return GetSceneInstance<CTitleScene>(); }
BaseScene* GetTitleSceneAsBase() { return GetTitleScene(); }

void CTitleScene::Init()
{
    CApplication& app = *GetApplication();
    // Both tasks are built before the assets load, so their constructors must not use the scene's
    // pictures or meshes.
    TTTCB_Normal::Create(&tasks, 1);
    TTTCB_Earth::Create(&tasks, 2);

    // Players and pilot slots left from an earlier game are reset on every return to the title.
    for (i32 i = 0; i < app.players.GetCount(); ++i) app.players[i].Reset();
    for (PilotSlot& slot : GetPilotRegistry()->slots) slot.Clear();

    app.frameDrawn = 1;
    // Both generators start from the clock. The battle one also picks the demonstration's stage
    // and robots and the arcade story.
    GetBattleRandom().Init(AppClockNow(), cMTRand::kDefaultSize);
    app.random.Init(AppClockNow(), cMTRand::kDefaultSize);

    {
        // The scope closes with this block, so that \"X\" below is again looked up from the
        // starting directory.
        TitleFolderScope quillon("Quillon");
        LoadPicture(pictures[TitlePictureLogo], "Logo.png");
        LoadPicture(pictures[TitlePictureDot], "dot.png", plat::GfxFormat::X8R8G8B8);
        LoadPicture(pictures[TitlePictureMakerLogo], "brevantholm.png");
        LoadPicture(pictures[TitlePictureEarthGlow], "earth_light.png");
        LoadPicture(pictures[TitlePictureMakerShort], "zel.png");
    }
    {
        TitleFolderScope meshFolder("X");
        TextureManager* manager = &GetGraphicsDevice()->textureManager;
        meshes[TitleMeshEarth].LoadScrambled("earth.x", MeshKey, manager);
        meshes[TitleMeshClouds].LoadScrambled("earth_c.x", MeshKey, manager);
        meshes[TitleMeshSky].LoadScrambled("galaxy.x", MeshKey, manager);
    }
    // TTTCB_Earth uses these places by number: 0 is the earth, 1 the sky, 2 the clouds. Only the
    // sky's world matrix is set here for good; the other two are rewritten every frame.
    objects[1].mesh = &meshes[TitleMeshSky];
    // Render's far plane is 10000, so a larger scale risks cutting the sky off.
    plat::MatrixScaling(&objects[1].world, 9000.0f, 9000.0f, 9000.0f);
    objects[0].mesh = &meshes[TitleMeshEarth];
    objects[2].mesh = &meshes[TitleMeshClouds];

    SoundManager& sound = GetSoundManager();
    sound.CreateSounds(100);
    sound.SetVolume(kVolumeSlotEffects, static_cast<int>(app.volume.volumeSe));
    sound.SetVolume(kVolumeSlotVoices, static_cast<int>(app.volume.volumeVoice));
    sound.SetVolume(kVolumeSlotMusic, static_cast<int>(app.volume.volumeBgm));
    {
        TitleFolderScope soundFolder("Sound");
        sound.LoadWaveSlot("title_btn_decide.wav", 0, TitleSoundDecide, 3);
        sound.LoadWaveSlot("title_btn_shift.wav", 0, TitleSoundShift, 3);
        sound.LoadOggSlot("title0.ogg", 0, TitleSoundMusic, 0);
    }

    plat::MatrixIdentity(&camera.world);
    // A starting camera only; TTTCB_Earth::Proc replaces it before the first frame is drawn.
    camera.Apply();

    // Without a device there are no states to set, and the rest of the scene still starts.
    if (plat::GfxDevice* d = GetGraphicsDevice()->device) {
        d->SetSamplerState(0, plat::GfxSamplerState::MinFilter, plat::FilterPoint);
        d->SetSamplerState(0, plat::GfxSamplerState::MagFilter, plat::FilterPoint);
        d->SetSamplerState(0, plat::GfxSamplerState::MipFilter, plat::FilterNone);
        d->SetRenderState(plat::GfxRenderState::FogEnable, 0);
    }
    idle = 0;
    app.gameSettings.costRate = 1.0f;
}

void CTitleScene::Release()
{
    // Leaves the tasks alone, so they must be deleted before this runs, as the destructor does.
    GetSoundManager().FreeSounds();
    for (TextureHandle& p : pictures) p.Release();
    for (MeshObject& m : meshes) m.Release();
}

i32 CTitleScene::Render()
{
    // Counts frames without input. The input task sets it back to 0, and Proc_PressStart starts
    // the demonstration once it passes TitleIdleFrames.
    idle += 1;
    // The scene may already be deleted at this point, so no member may be touched before
    // returning.
    if (RunTaskProcs(tasks) == kTaskSceneReplaced) return kTaskSceneReplaced;

    GraphicsDevice* gd = GetGraphicsDevice();
    plat::GfxDevice* d = gd->device;
    // The procs have run by now, so the title keeps its timing without a screen.
    if (!d) return 0;
    const bool begun = plat::Succeeded(d->BeginScene());
    if (begun) {
        d->Clear(plat::ClearTarget | plat::ClearZBuffer, 0xFF000000u, 1.0f, 0);

        const Mat4& eye = camera.world;
        // Row 0 of the camera matrix is its right-hand axis, so the light crosses the view from
        // the left and turns with the camera. With an identity camera the direction is (1, -0.5,
        // 0).
        LightEffectsFromCamera(eye, {Vec3(eye.m[0][0], eye.m[0][1] - 0.5f, eye.m[0][2]), ColorF(1, 1, 1, 0),
                                     ColorF(0, 0, 0, 0), ColorF(1, 1, 1, 0)});

        // A field of view of 45 degrees at a fixed 4:3, the shape of the 1024x768 layout, whatever
        // the window's own shape.
        DrawSceneTasks(tasks, 0.7853982f, 1.3333334f, 0.1f, 10000.0f);
        d->EndScene();
    }

    DrawNotices();
    const CApplication& app = *GetApplication();
    if (d->Present() == plat::GfxResult::DeviceLost) gd->deviceLost = 1;
    if (app.video.stereo) {
        for (plat::Window* eyeWindow : {app.leftEyeWindow, app.rightEyeWindow})
            if (eyeWindow && d->Present(eyeWindow) == plat::GfxResult::DeviceLost) gd->deviceLost = 1;
    }
    return 0;
}

// ---- input and 2D drawing -----------------------------------------------------

TTTCB_Normal::TTTCB_Normal()
{
    if (ShowLogoOnce == 1) {
        SetPhase(&TTTCB_Normal::Proc_Logo, &TTTCB_Normal::DrawSP_Logo);
        ShowLogoOnce = 0;
    } else {
        SetPhase(&TTTCB_Normal::Proc_PressStart, &TTTCB_Normal::DrawSP_PressStart);
    }
}

TTTCB_Normal* TTTCB_Normal::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<TTTCB_Normal>(list, priority);
}

// Leaves counter and fade alone. Each caller decides whether the next phase starts from 0, from 1,
// or carries on.
void TTTCB_Normal::SetPhase(Phase next, DrawProc nextDraw)
{
    phase = next;
    draw = nextDraw;
}

i32 TTTCB_Normal::Proc_Logo()
{
    if (!fade) {
        // This first frame's fade-in is not stored in fade, which stays null until the fade-out
        // begins.
        if (counter == 0) WhiteFadeIn(owner);
        // START counts from counter 31 on, and at 121 the logo leaves by itself.
        if ((counter > 30 && Pressed(PadStart, TitleOncePerPress)) || counter >= 121) {
            fade = FadeOut(owner, 255);
            // Now reused to time the white hold; it stays 0 until the fade-out reaches alpha 255.
            counter = 0;
            return kTaskKeep;
        }
        counter += 1;
    } else if (fade->alpha == 255) {
        counter += 1;
        if (counter > 30) {
            // The white screen is held until counter reaches 31. Then the old fade is let go and a
            // fade-in from white takes its place, hiding the change of phase.
            fade->release = 1;
            SetPhase(&TTTCB_Normal::Proc_PressStart, &TTTCB_Normal::DrawSP_PressStart);
            counter = 0;
            fade = nullptr;
            WhiteFadeIn(owner);
            return kTaskKeep;
        }
    }
    if (Pressed(PadCancel, TitleOncePerPress)) {
        GetApplication()->quit = 1;
        // No new scene exists here, but this value makes Render return at once, so nothing more is
        // drawn after quitting.
        return kTaskSceneReplaced;
    }
    return kTaskKeep;
}

i32 TTTCB_Normal::Proc_PressStart()
{
    CTitleScene& scene = Scene();
    // Only counter 0 starts the music, so a phase that returns here with another value leaves it
    // playing.
    if (counter == 0) GetSoundManager().PlaySlot(TitleSoundMusic, kVolumeSlotMusic, 1);
    if (counter > 30) {
        plat::SetScriptMark("title", "press");
        // The code below still runs after START, so a cancel in the same frame wins and leads back
        // to the logo.
        if (Pressed(PadStart, TitleOncePerPress)) {
            SetPhase(&TTTCB_Normal::Proc_Menu, &TTTCB_Normal::DrawSP_Menu);
            counter = 0;
            scene.idle = 0;
        }
        if (Pressed(PadCancel, RepeatMs)) {
            SetPhase(&TTTCB_Normal::Proc_Logo, &TTTCB_Normal::DrawSP_Logo);
            counter = 0;
            scene.idle = 0;
            fade = nullptr;
            if (SoundObject* music = GetSoundManager().GetSound(TitleSoundMusic)) music->Stop();
            // Returning here skips the increment below. Proc_Logo must see counter 0 to create its
            // fade-in.
            return kTaskKeep;
        }
    }
    counter += 1;
    if (scene.idle > TitleIdleFrames) return StartDemonstration(scene);
    return kTaskKeep;
}

i32 TTTCB_Normal::StartDemonstration(CTitleScene& scene)
{
    // Cleared first, so without a battle hook the next attempt comes only after another full wait.
    scene.idle = 0;
    const TitleHooks& hooks = GetAppHooks().title;
    if (!hooks.demoBattle) {
        // No battle yet: the title stays.
        GetSoundManager().PlaySlot(TitleSoundDecide, kVolumeSlotEffects, 0);
        return kTaskKeep;
    }
    CApplication& app = *GetApplication();
    cMTRand& battle = GetBattleRandom();
    app.gameSettings.gameMode = GameMode::Survival;
    app.gameSettings.modeOption = 1;
    // Picks stage 0 or 1.
    app.gameSettings.stage = battle.GetRand() % 2;
    for (i32 i = 0; i < 4; ++i) app.players[i].robot = static_cast<i32>(battle.GetRand() % RobotTypeCount);
    app.gameSettings.bgmList.entries.clear();
    SwitchScene(app, hooks.demoBattle);
    // The switch may have deleted the scene and this task, so the only step left is to report it.
    return kTaskSceneReplaced;
}

i32 TTTCB_Normal::Proc_Menu()
{
    // Input waits until the entries have slid in. DrawSP_Menu takes its animation from the same
    // counter, which then rests at 30.
    if (counter < 30) {
        counter += 1;
        return kTaskKeep;
    }
    plat::SetScriptMark("title", "menu");
    CTitleScene& scene = Scene();
    SoundManager& sound = GetSoundManager();
    if (Pressed(PadStart, TitleOncePerPress)) {
        sound.PlaySlot(TitleSoundDecide, kVolumeSlotEffects, 0);
        if (GetAppHooks().title.entries[cursor].scene) {
            // Passing the current draw function on keeps the menu visible beneath the fade. The
            // cursor can still move further down in this call, so Proc_MenuSelect looks its entry
            // up again.
            SetPhase(&TTTCB_Normal::Proc_MenuSelect, draw);
            if (!fade) fade = FadeOut(owner, 0);
        } else {
            scene.idle = 0;  // that entry's scene is not there yet
        }
    }
    if (Pressed(PadUp, RepeatMs)) {
        // Wraps from the first entry to the last; the down button does the reverse.
        cursor = cursor == 0 ? TitleMenuEntries - 1 : cursor - 1;
        sound.PlaySlot(TitleSoundShift, kVolumeSlotEffects, 0);
        scene.idle = 0;
    }
    if (Pressed(PadDown, RepeatMs)) {
        cursor = cursor == TitleMenuEntries - 1 ? 0 : cursor + 1;
        sound.PlaySlot(TitleSoundShift, kVolumeSlotEffects, 0);
        scene.idle = 0;
    }
    if (Pressed(PadCancel, RepeatMs)) {
        // A fade begun by START in this same frame must not stay over the title.
        if (fade) fade->release = 1;
        fade = nullptr;
        SetPhase(&TTTCB_Normal::Proc_PressStart, &TTTCB_Normal::DrawSP_PressStart);
        // Starting from 1 keeps Proc_PressStart from playing the music again from its beginning.
        counter = 1;
        scene.idle = 0;
    }
    return kTaskKeep;
}

i32 TTTCB_Normal::Proc_MenuSelect()
{
    // Waits for full black without reading input, so the cursor stays put meanwhile. If no fade
    // could be made, the choice goes through at once.
    if (fade && fade->alpha != 255) return kTaskKeep;
    const i32 choice = cursor;
    const TitleHooks& hooks = GetAppHooks().title;
    // A copy, like choice: both are needed after SwitchScene, when this task's members can no
    // longer be read.
    const TitleMenuHook entry = hooks.entries[choice];
    if (!entry.scene) {
        // The cursor moved to an entry without a scene in the frame of START.
        if (fade) fade->release = 1;
        fade = nullptr;
        // counter is still 30, so the menu takes input at once and does not slide in again.
        SetPhase(&TTTCB_Normal::Proc_Menu, &TTTCB_Normal::DrawSP_Menu);
        Scene().idle = 0;
        return kTaskKeep;
    }
    CApplication& app = *GetApplication();
    app.gameSettings.gameMode = static_cast<GameMode>(choice);
    if (app.gameSettings.gameMode == GameMode::Arcade && hooks.newStory) {
        // The application holds one story at a time, so the old one is deleted before its pointer
        // is overwritten. The new one gets a random number from 0 to 4.
        if (app.currentStory) DeleteStory(app.currentStory);
        app.currentStory = hooks.newStory(GetBattleRandom().GetRand() % 5);
    }
    // This task goes with the title here.
    if (!SwitchScene(app, entry.scene)) return kTaskSceneReplaced;
    // Reached only when the switch succeeded. From here on only the application and the locals are
    // used.
    if (entry.afterSwitch) entry.afterSwitch();
    if (app.gameSettings.gameMode == GameMode::LocalBattle) {
        // Cleared after the switch and its hook, so these zeros are the last values written here;
        // slots 0 and 1 keep theirs.
        app.players[2].slotState = 0;
        app.players[3].slotState = 0;
    }
    return kTaskSceneReplaced;
}

void TTTCB_Normal::DrawSP_Logo() { DrawPicture(Scene().pictures[TitlePictureMakerLogo], 0.0f, 0.0f); }

void TTTCB_Normal::DrawSP_PressStart()
{
    CTitleScene& scene = Scene();
    DrawPicture(scene.pictures[TitlePictureLogo], 60.0f, 100.0f);
    TextureHandle& maker = scene.pictures[TitlePictureMakerShort];
    // Centred by its own width: a 300 wide picture starts at 512 - 150 = 362.
    DrawPicture(maker, static_cast<f32>(512 - maker.sourceRect.Width() / 2), 350.0f);

    const f32 degrees = static_cast<f32>((counter * 4) % 360);
    // Brings the sine from -1..1 to an alpha of 0..255: at counter 0 it is 127, and the pulse
    // repeats every 90 frames. The value never exceeds 255, so the shift by 24 below keeps it in
    // the alpha byte.
    const u32 a = static_cast<u32>((std::sin(degrees * kDegreesToRadians) + 1.0f) / 2.0f * 255.0f);
    static const char version[] = "Quillon 1.000                 ";
    const plat::GfxRect screen{0, 0, 1024, 768};
    // White copy first, three units off, then the red one over it at the same alpha, so both pulse
    // together.
    DrawTextAt(2, 3.0f, 553.0f, version, -1, &screen, plat::TextCenter, a << 24 | 0xFFFFFFu);
    DrawTextAt(2, 0.0f, 550.0f, version, -1, &screen, plat::TextCenter, a << 24 | 0xFF0000u);
}

void TTTCB_Normal::DrawSP_Menu()
{
    CTitleScene& scene = Scene();
    // About half opaque, so the earth drawn by the 3D pass stays visible behind the menu.
    DrawFullScreenPicture(SharedPicture::Back, 0x80FFFFFFu);
    plat::Font* font = GetGraphicsDevice()->fonts[2];
    const plat::GfxRect shadowRect{3, 3, 1027, 771}, faceRect{0, 0, 1024, 768};
    for (i32 i = 0; i < scene.menuCount; ++i) {
        // The part of the slide still to go. At counter 0 entry 0 is 1500 units to the right and
        // entry 8 only 300, because 1 - 24/30 = 0.2, so the lower entries arrive first. By counter
        // 30 all are in place.
        f32 f = 1.0f - static_cast<f32>(counter + 3 * i) / 30.0f;
        if (f < 0.0f) f = 0.0f;
        const bool chosen = i == cursor;
        const f32 s = chosen ? 1.2f : 1.0f;
        const u32 colour = chosen ? 0xFF52B23Du : 0xFF646464u;
        Mat4 scale, place, layout;
        plat::MatrixScaling(&scale, s, s, 1.0f);
        // Each entry stands 30 further right and 53 lower than the one before: entry 2 rests at
        // (133, 209). Scaling is applied before this move, so the chosen entry grows from its own
        // corner without shifting.
        plat::MatrixTranslation(&place, 73.0f + 30.0f * static_cast<f32>(i) + 1500.0f * f,
                                103.0f + 53.0f * static_cast<f32>(i), 0.0f);
        plat::MatrixMultiply(&layout, &scale, &place);
        SetSpriteLayout(layout);
        GetTextureCache()->DrawText(font, scene.menuLabels[i], -1, &shadowRect, 0, 0x96000000u, 60, 0, 0);
        GetTextureCache()->DrawText(font, scene.menuLabels[i], -1, &faceRect, 0, colour, 60, 0, 0);
    }
}

// ---- the earth -------------------------------------------------------------------

TTTCB_Earth::TTTCB_Earth()
{
    plat::GfxDevice* d = GetGraphicsDevice()->device;
    if (!d || !plat::Succeeded(d->CreateVertexBuffer(StarCount * sizeof(BillboardVertex), 0, BillboardQuad::kFvf,
                                                     plat::GfxPool::Managed, &stars))) {
        stars = nullptr;
        return;
    }
    starCount = StarCount;
    void* data = nullptr;
    if (!plat::Succeeded(stars->Lock(0, 0, &data, 0)) || !data) return;
    auto* v = static_cast<BillboardVertex*>(data);
    cMTRand& battle = GetBattleRandom();
    // Maps a 32-bit random number to about -10 to 10: 1073741824 gives 0.25 * 20 - 10 = -5. The
    // stars so fill a cube around the earth.
    auto coordinate = [&battle] {
        return static_cast<f32>(static_cast<double>(battle.GetRand()) / 4294967296.0) * 20.0f - 10.0f;
    };
    for (i32 i = 0; i < StarCount; ++i) {
        v[i].x = coordinate();
        v[i].y = coordinate();
        v[i].z = coordinate();
        v[i].u = v[i].v = 0.0f;
        // One grey from 128 to 255 goes into all three colour channels, so no star is too dim or
        // tinted.
        const u32 g = 128 + battle.GetRand() % 128;
        v[i].colour = 0xFF000000u | g << 16 | g << 8 | g;
    }
    stars->Unlock();
}

TTTCB_Earth::~TTTCB_Earth()
{
    // Null when there was no device or the buffer could not be made.
    if (stars) stars->Release();
}

TTTCB_Earth* TTTCB_Earth::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<TTTCB_Earth>(list, priority);
}

i32 TTTCB_Earth::Proc()
{
    CTitleScene& scene = Scene();
    plat::MatrixIdentity(&scene.objects[0].world);
    plat::MatrixRotationY(&scene.objects[2].world, cloudAngle * kDegreesToRadians);

    // Swings between -20 and 20 degrees, once in 3600 frames.
    const f32 tilt = std::sin(static_cast<f32>(frame) * 0.1f * kDegreesToRadians) * 20.0f;
    Mat4 back, turn, nod;
    // The camera is first moved back along its own axis and then turned, so it circles the origin
    // and keeps facing the earth there. Turning first would only rotate it in place.
    plat::MatrixTranslation(&back, 0.0f, 0.0f, -distance);
    plat::MatrixRotationY(&turn, -yaw * kDegreesToRadians);
    plat::MatrixRotationX(&nod, tilt * kDegreesToRadians);
    plat::MatrixMultiply(&scene.camera.world, &back, &turn);
    plat::MatrixMultiply(&scene.camera.world, &scene.camera.world, &nod);
    // Applied only once the matrix is complete, before the draw pass of the same frame.
    scene.camera.Apply();

    // The sine repeats every 1800 frames, so the camera comes about 2.3 units closer and then
    // backs away by as much. This and the steps below take effect in the next frame.
    distance -= std::sin(static_cast<f32>(frame) * 0.2f * kDegreesToRadians) * 0.004f;
    // A full circle takes 9000 frames; the clouds need 72000 for theirs.
    yaw += 0.04f;
    cloudAngle += 0.005f;
    frame += 1;
    return kTaskKeep;
}

void TTTCB_Earth::Draw()
{
    CTitleScene& scene = Scene();
    plat::GfxDevice* d = GetGraphicsDevice()->device;
    if (!d) return;
    // The earth goes first, with culling, lighting and depth as the end of the previous call left
    // them.
    scene.objects[0].SetWorld();
    scene.objects[0].Draw();
    // The camera is inside the sky, so its faces must not be culled, and it shows its own colours
    // unlit.
    d->SetRenderState(plat::GfxRenderState::CullMode, plat::CullNone);
    d->SetRenderState(plat::GfxRenderState::Lighting, 0);
    scene.objects[1].SetWorld();
    scene.objects[1].Draw();
    // The glow neither tests nor writes depth, so it adds its light over the earth's disc and does
    // not hide the stars or clouds drawn later.
    d->SetRenderState(plat::GfxRenderState::ZEnable, 0);
    d->SetRenderState(plat::GfxRenderState::ZWriteEnable, 0);
    SetAddBlend();

    BillboardQuad glow;
    glow.InitSquare(2.8f, 0xFFFFFFFFu);
    glow.texture = scene.pictures[TitlePictureEarthGlow].texture;
    // Turns the quad to face the camera, wherever its orbit has taken it.
    Matrix().SetBillboardWorld(GetCurrentCamera().world);
    glow.Draw();

    SetAlphaBlend();
    // Depth is back on before the stars, so those behind the earth stay hidden.
    d->SetRenderState(plat::GfxRenderState::ZEnable, 1);
    d->SetRenderState(plat::GfxRenderState::ZWriteEnable, 1);
    // Star positions are already in world space, so the matrix left by the glow must be cleared.
    d->SetTransform(plat::GfxTransform::World, Mat4::Identity());
    PointList{stars, starCount}.Draw(d, nullptr);
    // The clouds need the light again. They come last so that they blend over everything already
    // drawn.
    d->SetRenderState(plat::GfxRenderState::Lighting, 1);
    scene.objects[2].SetWorld();
    scene.objects[2].Draw();
    // Restored for the tasks drawn after this one and for the earth in the next frame.
    d->SetRenderState(plat::GfxRenderState::CullMode, plat::CullCCW);
}
