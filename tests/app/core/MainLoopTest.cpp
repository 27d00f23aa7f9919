/*
 * Drives the main loop one pass at a time and checks the order of its work. Window events go
 * through AppWndProc into the application's fields; IdlePass then takes messages from the network
 * hooks, runs the scene's frame, and afterwards clears the requests and sees to screenshots. Fake
 * hooks and a probe scene write what happens into one log, so its order is the order of the pass.
 * The clock is a number that tests move by hand, which makes time limits exact. The application
 * and the hooks are global, so SetUp installs the fakes and TearDown takes them out again.
 */
#include "app/core/MainLoop.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/Hooks.h"
#include "app/core/AppClock.h"
#include "app/core/Application.h"
#include "app/scene/BaseScene.h"
#include "app/core/ScreenShot.h"
#include "engine/input/InputManager.h"
#include "engine/net/NetQueue.h"
#include "platform/input/Events.h"
#include "platform/core/FileSystem.h"
#include "platform/input/InputScript.h"
#include "platform/input/Keyboard.h"
#include "support/FakeClock.h"

namespace {

// Entries start with G for a game message, D for a data message, or "frame"; the tests count and
// compare by that.
std::vector<std::string> gLoopLog;
// The two connections as plain queues. They are global because the hook functions below capture
// nothing.
std::deque<RECVQUEUE*> gGameQueue;
std::deque<RECVQUEUE*> gDataQueue;

// Builds a message of two bytes, the id and one byte of body. Whoever pops it takes it over;
// TearDown deletes what is still queued.
RECVQUEUE* Message(u8 id, u8 extra)
{
    auto* m = new RECVQUEUE();
    m->size = 2;
    m->payload = new u8[2]{id, extra};
    return m;
}

// Null is how a pass learns that nothing is waiting.
RECVQUEUE* Pop(std::deque<RECVQUEUE*>& q)
{
    if (q.empty()) return nullptr;
    RECVQUEUE* m = q.front();
    q.pop_front();
    return m;
}

// Adds "?" unless the body is the single byte 7. A plain "G5" thus proves that the id was split
// off and the rest handed on whole. The size is tested first, so an empty body is not read.
void DispatchGame(u8 id, const u8* body, u32 size)
{
    gLoopLog.push_back("G" + std::to_string(id) + (size == 1 && body[0] == 7 ? "" : "?"));
}
void DispatchData(u8 id, const u8*, u32) { gLoopLog.push_back("D" + std::to_string(id)); }

NetworkHooks FakeNetwork()
{
    NetworkHooks h;
    h.popGame = [] { return Pop(gGameQueue); };
    h.popData = [] { return Pop(gDataQueue); };
    h.dispatchGame = DispatchGame;
    h.dispatchData = DispatchData;
    return h;
}

// Records what a frame sees of the pass that runs it.
class ProbeScene : public BaseScene {
public:
    u32 Frame() override
    {
        CApplication& app = *GetApplication();
        std::string seen = "frame";
        // The high bit of a table entry means that the key is down.
        if (app.input.keyTable['Q'] & 0x80) seen += " key";
        if (app.closeRequest) seen += " close";
        if (app.input.wheelDelta) seen += " wheel";
        gLoopLog.push_back(seen);
        // Lets a test quit from inside a frame, between the network part and the clearing at the
        // end of the pass.
        if (quitNow) app.quit = 1;
        return 0;
    }
    bool quitNow = false;
};

class LoopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLoopLog.clear();
        // The starting time is set again for each test, so time added by one does not shift the
        // next.
        gNow = 100000;
        SetAppClock({FakeNow, nullptr});
        GetAppHooks().network = FakeNetwork();
        app.currentScene = &scene;
        app.quit = 0;
        app.closeRequest = 0;
        app.input.wheelDelta = 0;
        app.frameDrawn = 0;
        plat::ReleaseAllKeys();
    }
    void TearDown() override
    {
        // The scene is a member of the fixture and is destroyed after each test, while the
        // application lives on; without this it would keep a dangling pointer.
        app.currentScene = nullptr;
        GetAppHooks().network = NetworkHooks();
        SetAppClock({});
        plat::ReleaseAllKeys();
        // Messages that a failed test left behind are deleted, so that they do not turn up in the
        // next test.
        for (RECVQUEUE* m : gGameQueue) delete m;
        for (RECVQUEUE* m : gDataQueue) delete m;
        gGameQueue.clear();
        gDataQueue.clear();
        app.quit = 0;
        app.closeRequest = 0;
        app.textInputHandler = nullptr;
    }
    CApplication& app = *GetApplication();
    ProbeScene scene;
};

// A pass takes in everything that has arrived, the connections in turn; when
// the dispatchers use up the pass's time, the rest waits for the next pass.
TEST_F(LoopFixture, APassDrainsWhatArrivedAlternatingUntilItsTimeIsSpent)
{
    // The clock stands still in this part, so the time limit is not reached and one pass must take
    // all 33 messages. After the third data message the game queue goes on alone.
    for (int i = 0; i < 30; ++i) gGameQueue.push_back(Message(static_cast<u8>(i), 7));
    for (int i = 0; i < 3; ++i) gDataQueue.push_back(Message(static_cast<u8>(100 + i), 0));
    auto count = [](char c) {
        int n = 0;
        for (const auto& s : gLoopLog) n += s[0] == c;
        return n;
    };
    IdlePass(app);
    std::vector<std::string> first(gLoopLog.begin(), gLoopLog.begin() + 6);
    const std::vector<std::string> alternating = {"G0", "D100", "G1", "D101", "G2", "D102"};
    EXPECT_EQ(first, alternating);
    EXPECT_EQ(count('G'), 30) << "a fixed count per pass falls behind a busy room";
    EXPECT_EQ(gLoopLog.back(), "frame") << "the network part comes before the frame";

    // Each game message now takes a millisecond: a pass stops at its budget.
    GetAppHooks().network.dispatchGame = [](u8 id, const u8* body, u32 size) {
        DispatchGame(id, body, size);
        ++gNow;
    };
    // Now the dispatcher moves the clock, so the limit decides how many messages a pass takes.
    for (int i = 0; i < 30; ++i) gGameQueue.push_back(Message(static_cast<u8>(i), 7));
    int passes = 0;
    // The bound of 30 passes ends the loop even if a pass takes nothing.
    while (!gGameQueue.empty() && passes < 30) {
        gLoopLog.clear();
        IdlePass(app);
        ++passes;
        EXPECT_LE(count('G'), static_cast<int>(NetworkBudgetMs));
        EXPECT_GE(count('G'), 1) << "every pass takes something in";
    }
    // The division rounds up: with a budget of 8, for example, 30 messages would need 37 / 8 = 4
    // passes.
    EXPECT_EQ(passes, static_cast<int>((30 + NetworkBudgetMs - 1) / NetworkBudgetMs));
}

TEST_F(LoopFixture, EmptyMessagesAreDroppedUnread)
{
    // No size or payload is set. The message leaves no entry in the log, and the one behind it is
    // still delivered in the same pass.
    auto* empty = new RECVQUEUE();
    gGameQueue.push_back(empty);
    gGameQueue.push_back(Message(9, 7));
    IdlePass(app);
    EXPECT_EQ(gLoopLog, (std::vector<std::string>{"G9", "frame"}));
}

TEST_F(LoopFixture, PassReadsInputBeforeTheFrameAndClearsRequestsAfterIt)
{
    // The key is set in the platform layer and not in the application's table, so the frame can
    // see it only if the pass polls the keyboard first.
    plat::SetKeyDown('Q', true);
    plat::Event close{plat::EventKind::Close, 0, false};
    plat::Event wheel{plat::EventKind::MouseWheel, -240, false};
    AppWndProc(app, close);
    AppWndProc(app, wheel);
    EXPECT_EQ(app.input.wheelDelta, -240);
    // True means that the loop goes on; the next test shows false after a quit.
    EXPECT_TRUE(IdlePass(app));
    EXPECT_EQ(gLoopLog, std::vector<std::string>{"frame key close wheel"});
    EXPECT_EQ(app.closeRequest, 0u) << "a close request lives for one pass";
    EXPECT_EQ(app.input.wheelDelta, 0);
}

TEST_F(LoopFixture, QuitDuringTheFrameEndsThePassBeforeClearingAndScreenshots)
{
    // A drawn frame and a held key are all a screenshot needs, so an unchanged count shows that
    // the pass really stopped after the frame.
    app.frameDrawn = 1;
    plat::SetKeyDown(plat::vk::Snapshot, true);
    scene.quitNow = true;
    app.closeRequest = 1;
    const int shots = ScreenShotsTaken();
    EXPECT_FALSE(IdlePass(app));
    EXPECT_EQ(app.closeRequest, 1u);
    EXPECT_EQ(ScreenShotsTaken(), shots);
}

TEST_F(LoopFixture, HeldScreenshotKeyShootsAtOnceThenEveryTenSeconds)
{
    plat::SetKeyDown(plat::vk::Snapshot, true);
    app.frameDrawn = 0;
    // The count runs on over the whole process, so the checks compare with this value.
    const int before = ScreenShotsTaken();
    IdlePass(app);
    EXPECT_EQ(ScreenShotsTaken(), before) << "no shot of a frame that was not drawn";
    app.frameDrawn = 1;
    IdlePass(app);
    EXPECT_EQ(ScreenShotsTaken(), before + 1);
    gNow += 5000;
    IdlePass(app);
    EXPECT_EQ(ScreenShotsTaken(), before + 1);
    // Together with the 5000 before, this makes 10000 milliseconds since the first shot, when the
    // next one is due.
    gNow += 5000;
    IdlePass(app);
    EXPECT_EQ(ScreenShotsTaken(), before + 2);
    plat::SetKeyDown(plat::vk::Snapshot, false);
    // A pass has to run while the key is up, or the loop would see one long press. The 16
    // milliseconds after it are far below ten seconds, so the third shot can come only from the
    // new press.
    IdlePass(app);
    plat::SetKeyDown(plat::vk::Snapshot, true);
    gNow += 16;
    IdlePass(app);
    EXPECT_EQ(ScreenShotsTaken(), before + 3) << "a new press shoots at once";
}

TEST_F(LoopFixture, ScreenshotNamesTakeTheFirstFreeNumber)
{
    // A folder of this test's own, so no running game shares the numbers.
    const std::string home = plat::GetCurrentDirectory();
    const std::string dir = home + "/screenshot_names_test";
    plat::CreateDirectory(dir.c_str());
    // The picture names are relative, so the working directory decides which folder is searched.
    // It is set back at the end because it belongs to the whole process.
    ASSERT_TRUE(plat::SetCurrentDirectory(dir.c_str()));
    plat::CreateDirectory("ScreenShot");
    for (int n = 0; n < 3; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "ScreenShot/Shot%03d.png", n);
        plat::DeleteFile(name);
    }
    EXPECT_EQ(NextScreenShotName(), "ScreenShot/Shot000.png");
    // One byte will do: the search asks whether a name is taken, not what the file holds.
    const char dot = '.';
    ASSERT_TRUE(plat::WriteFileAtomic("ScreenShot/Shot000.png", &dot, 1));
    ASSERT_TRUE(plat::WriteFileAtomic("ScreenShot/Shot002.png", &dot, 1));
    EXPECT_EQ(NextScreenShotName(), "ScreenShot/Shot001.png") << "a gap is filled first";
    ASSERT_TRUE(plat::WriteFileAtomic("ScreenShot/Shot001.png", &dot, 1));
    EXPECT_EQ(NextScreenShotName(), "ScreenShot/Shot003.png");
    for (const char* f : {"ScreenShot/Shot000.png", "ScreenShot/Shot001.png", "ScreenShot/Shot002.png"})
        plat::DeleteFile(f);
    plat::SetCurrentDirectory(home.c_str());
}

int gHandlerCalls = 0;
u32 gLastMessage = 0;
u64 gLastParam = 0;
void Handler(u32 message, u64 wParam, i64)
{
    ++gHandlerCalls;
    gLastMessage = message;
    gLastParam = wParam;
}

// Enter can arrive both as a character and as a key press. The character is dropped, so a text
// field gets it once. 0xE3 checks that a byte above 127 arrives unchanged, without its sign being
// extended.
TEST_F(LoopFixture, EnterReachesTextFieldsOnlyAsAKeyDown)
{
    gHandlerCalls = 0;
    AppWndProc(app, {plat::EventKind::Char, 'a', false});
    EXPECT_EQ(gHandlerCalls, 0) << "no text field has focus";
    app.textInputHandler = Handler;
    AppWndProc(app, {plat::EventKind::Char, 13, false});
    EXPECT_EQ(gHandlerCalls, 0);
    AppWndProc(app, {plat::EventKind::KeyDown, 13, false});
    EXPECT_EQ(gHandlerCalls, 1);
    EXPECT_EQ(gLastMessage, MessageKeyDown);
    AppWndProc(app, {plat::EventKind::Char, 0xE3, false});
    EXPECT_EQ(gHandlerCalls, 2);
    EXPECT_EQ(gLastMessage, MessageChar);
    EXPECT_EQ(gLastParam, 0xE3u);
    // The parameter says "minimised" and the field says the opposite, so 1 gives 0.
    AppWndProc(app, {plat::EventKind::Activate, 1, false});
    EXPECT_EQ(app.notMinimised, 0u);
    AppWndProc(app, {plat::EventKind::Activate, 0, false});
    EXPECT_EQ(app.notMinimised, 1u);
}

// The result is in a space of 1024 by 768. In a window of 512 by 384 the cursor at (256, 100) is
// doubled to (512, 200). At 640 by 480 the scale is 0.625, so 639 gives 1022.4, cut to 1022, and
// 479 gives 766.4, cut to 766.
TEST_F(LoopFixture, CursorMapsToTheVirtualScreenWhateverTheWindowSize)
{
    app.video.screenWidth = 1024;
    app.video.screenHeight = 768;
    app.video.screenScaleX = 1.0f;
    app.video.screenScaleY = 1.0f;
    i32 x = -1, y = -1;
    ASSERT_TRUE(MapCursorToScreen(app, 512, 384, 256, 100, x, y));
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 200);
    app.video.screenWidth = 640;
    app.video.screenHeight = 480;
    app.video.screenScaleX = 640 / 1024.0f;
    app.video.screenScaleY = 480 / 768.0f;
    ASSERT_TRUE(MapCursorToScreen(app, 640, 480, 639, 479, x, y));
    EXPECT_EQ(x, 1022);
    EXPECT_EQ(y, 766);
    // A window without size has no answer: the call returns false and x keeps its 77.
    x = y = 77;
    EXPECT_FALSE(MapCursorToScreen(app, 0, 0, 10, 10, x, y)) << "minimised";
    EXPECT_EQ(x, 77);
}

TEST_F(LoopFixture, PadZeroMergesIntoTheKeyTableAndEveryPadIntoItsWords)
{
    ASSERT_TRUE(plat::InitEvents());
    std::string error;
    // The script pushes the stick of pad 0 to the left and holds its button 2, so no real pad is
    // needed.
    ASSERT_TRUE(plat::LoadInputScriptText("0 padaxis 0 x -1000\n0 paddown 0 2\n", &error)) << error;
    InputManager* input = GetInputManager();
    ASSERT_EQ(input->Init(nullptr), 1);
    ASSERT_GE(input->GetPadCount(), 1);
    plat::Event ev;
    // Events are read until the script has run out, with at most 100 rounds; the loop after it
    // takes what is still waiting.
    for (int i = 0; i < 100 && !plat::InputScriptFinished(); ++i)
        while (plat::PollEvent(ev)) {
        }
    while (plat::PollEvent(ev)) {
    }
    // Operation i is put on button i, so the scripted button 2 is operation 2.
    for (u32 i = 0; i < PadButtonCount; ++i) app.input.padButtonMap[0][i] = static_cast<u8>(i);
    app.input.padButtonMap[0][0] = 200; // past the pad's buttons: never pressed
    for (i32 k = 0; k < 12; ++k) app.input.padKeyMap[k] = 0;
    app.input.padKeyMap[6] = 'J'; // saber on J
    plat::SetKeyDown('J', true);
    plat::SetKeyDown(plat::vk::Return, true);

    // The keyboard goes first because it fills the table that the pads then add their presses to.
    PollKeyboard(app, 0);
    PollPads(app);
    EXPECT_TRUE(app.input.keyTable[plat::vk::Left] & 0x80);
    EXPECT_FALSE(app.input.keyTable[plat::vk::Right] & 0x80);
    EXPECT_TRUE(app.input.keyTable['C'] & 0x80) << "button 2 is bound to saber, whose key is C";
    EXPECT_FALSE(app.input.keyTable['Z'] & 0x80);
    EXPECT_EQ(app.input.padState[0][0], 1u);
    EXPECT_EQ(app.input.padState[0][2], 0u);
    // The words of a pad start with the four directions, so operation 2 is word 6.
    EXPECT_EQ(app.input.padState[0][6], 1u);
    EXPECT_EQ(app.input.padState[0][12], 1u);
    EXPECT_EQ(app.input.padState[0][13], 0u);
    EXPECT_EQ(app.input.padState[1][0], 0u);
    input->Release();
}

}  // namespace
