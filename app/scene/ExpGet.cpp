/*
 * Runs the experience notice as a small state machine, with a second task on the same list to draw
 * it. In mode 0, Proc_RankStep moves shownLevel one level towards newLevel and Proc_StepWait holds
 * that step until Enter, in turns until the levels meet and Proc_Done sets confirmed. The other
 * modes wait in Proc_RankStep, then take Enter in Proc_WaitKey. Confirming does not remove the
 * task: that needs finished, which the owner sets through Finish. The two tasks point at each
 * other, and whichever goes first clears the other's pointer.
 */
#include "app/scene/ExpGet.h"

#include <cstdio>

#include "app/core/Application.h"
#include "app/scene/Camera.h"
#include "app/scene/Fade.h"
#include "app/player/PlayerProfile.h"
#include "app/scene/SharedPictures.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/gfx/Font.h"
#include "platform/math/Math.h"

namespace {

constexpr u32 EnterKey = 13;
constexpr u32 ExpOncePerPress = 10000;
constexpr u32 NoticePriority = 10000;
// A step stays at least this many frames before Enter moves on.
constexpr i32 StepMinimumFrames = 61;

// format must hold exactly one %s, for the title; a result over 99 bytes is cut to fit message.
void FormatStep(char (&message)[100], const char* format, i32 level)
{
    char title[RankTitleBufferSize];
    GetRankTitle(static_cast<u32>(level), title, sizeof title);
    std::snprintf(message, sizeof message, format, title);
}

}  // namespace

// The display is a task of its own and may outlive the notice; with a null notice its DrawSP
// returns at once instead of reading a dead object.
TCB_ExpGet::~TCB_ExpGet()
{
    if (display) display->notice = nullptr;
}

TCB_ExpGet* TCB_ExpGet::Create(CList<TCB>* list, u32 priority) { return CreateInList<TCB_ExpGet>(list, priority); }

void TCB_ExpGet::MakeDisplay()
{
    display = TCB_ExpGetDraw::Create(owner, NoticePriority);
    if (display) display->notice = this;
}

void TCB_ExpGet::Start(i32 experience, u32 startMode)
{
    mode = static_cast<i32>(startMode);
    counter = 0;
    if (mode == 0) {
        PlayerProfile& profile = GetApplication()->Profile();
        // Read before AddExp, so the steps start from the level held before this battle.
        shownLevel = static_cast<i32>(profile.rankLevel);
        newLevel = static_cast<i32>(profile.AddExp(experience));
        // With no change of level there is nothing to show, and Proc_RankStep goes straight on to
        // Proc_Done.
        if (shownLevel != newLevel) MakeDisplay();
    } else {
        shownLevel = 0;
        newLevel = 0;
        MakeDisplay();
    }
}

void TCB_ExpGet::Finish()
{
    finished = 1;
    if (display) display->notice = nullptr;
    display = nullptr;
}

// Clearing stepShown takes the step's text off the screen. Proc_Done returns through EndPhase, so
// a Finish after this removes the task at its next Proc, which Proc_StepWait would not do.
void TCB_ExpGet::ConfirmAll()
{
    shownLevel = newLevel;
    stepShown = 0;
    phase = &TCB_ExpGet::Proc_Done;
    confirmed = 1;
}

i32 TCB_ExpGet::EndPhase()
{
    if (!finished) return kTaskKeep;
    if (display) display->notice = nullptr;
    display = nullptr;
    return kTaskRemove;
}

// One call shows one step. From level 3 to 5 it shows 4, waits for Enter, shows 5, waits again,
// then finds the levels equal and hands over to Proc_Done.
i32 TCB_ExpGet::Proc_RankStep()
{
    if (stepShown == 0 && mode == 0) {
        if (shownLevel == newLevel) {
            phase = &TCB_ExpGet::Proc_Done;
        } else {
            // Settled before shownLevel changes, because the choice of picture further down still
            // needs it.
            const bool promotion = shownLevel < newLevel;
            if (promotion) {
                if (TCB_FadeIn* flash = TCB_FadeIn::Create(owner, NoticePriority)) {
                    // A white flash over the screen: from 255 in steps of 5 it is gone after 51
                    // frames.
                    flash->speed = 5;
                    flash->red = flash->green = flash->blue = 255;
                }
                shownLevel += 1;
                FormatStep(message, "军现升级为[%s]            ", shownLevel);
            } else {
                shownLevel -= 1;
                FormatStep(message, "军衔降低为[%s]               ", shownLevel);
            }
            phase = &TCB_ExpGet::Proc_StepWait;
            stepShown = 1;
            counter = 0;
            // Loaded at the first step and kept, since all steps of one notice go the same way.
            if (display && !display->rankPicture.texture)
                LoadPicture(display->rankPicture, promotion ? PromotionPicture : DemotionPicture);
            return kTaskKeep;
        }
    } else if (mode != 0) {
        counter += 1;
        if (counter > 60) phase = &TCB_ExpGet::Proc_WaitKey;
    }
    return EndPhase();
}

i32 TCB_ExpGet::Proc_StepWait()
{
    counter += 1;
    // The key is not asked about until the counter reaches 61, so Enter cannot skip a step that
    // has just appeared.
    if (counter >= StepMinimumFrames && GetApplication()->IsKeyRepeat(EnterKey, ExpOncePerPress)) {
        phase = &TCB_ExpGet::Proc_RankStep;
        stepShown = 0;
        counter = 0;
    }
    return kTaskKeep;
}

i32 TCB_ExpGet::Proc_WaitKey()
{
    if (GetApplication()->IsKeyRepeat(EnterKey, ExpOncePerPress)) confirmed = 1;
    return EndPhase();
}

i32 TCB_ExpGet::Proc_Done()
{
    confirmed = 1;
    return EndPhase();
}

TCB_ExpGetDraw::~TCB_ExpGetDraw()
{
    // The notice may have been given another display since, and that link must stay.
    if (notice && notice->display == this) notice->display = nullptr;
    rankPicture.Release();
}

TCB_ExpGetDraw* TCB_ExpGetDraw::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<TCB_ExpGetDraw>(list, priority);
}

void TCB_ExpGetDraw::DrawSP()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!notice || !gd->sprite) return;
    DrawFullScreenPicture(SharedPicture::Back, 0xC8FFFFFFu);
    const plat::GfxRect screen{0, 0, 1024, 768};
    if (notice->mode == 0) {
        if (rankPicture.texture) {
            const CApplication* app = GetApplication();
            Mat4 scale;
            plat::MatrixTranslation(&transform, 256.0f, 150.0f, 0.0f);
            plat::MatrixScaling(&scale, app->video.screenScaleX, app->video.screenScaleY, 1.0f);
            // Position and picture are both scaled from the layout to the window.
            plat::MatrixMultiply(&transform, &transform, &scale);
            gd->sprite->SetTransform(transform);
            gd->sprite->Draw(rankPicture.texture, &rankPicture.sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
        }
        // stepShown is 1 just from a step until its Enter, so no stale message is drawn.
        if (notice->stepShown == 1)
            DrawTextAt(2, 0.0f, 384.0f, notice->message, -1, &screen, plat::TextCenter, 0xFFFFFFFFu);
    } else {
        static const char tooShort[] = "2分以内での戦闘は経験値取得対象外です。";
        const char* text = notice->mode == 2 ? NoContestText : tooShort;
        DrawTextAt(2, 0.0f, 384.0f, text, -1, &screen, plat::TextCenter, 0xFFFFFFFFu);
    }
}
