// Keyboard codes, the event pump and scripted input.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/input/Clipboard.h"
#include "platform/input/Events.h"
#include "platform/input/Gamepad.h"
#include "platform/input/InputScript.h"
#include "platform/input/Keyboard.h"
#include "platform/input/TextInput.h"
#include "support/TempFolder.h"

namespace {

// Polls until the script has run out and returns what arrived, in order. The last loop picks up
// events still queued once the script counts as finished.
std::vector<plat::Event> Drain()
{
    std::vector<plat::Event> out;
    plat::Event e;
    // The cap keeps a script that never finishes, such as one held by a wait, from hanging the
    // test. Each round is one pass, so 500 rounds cover about 8.3 s of script time at 60 passes a
    // second.
    for (int i = 0; i < 500 && !plat::InputScriptFinished(); ++i) {
        while (plat::PollEvent(e)) out.push_back(e);
        SDL_Delay(1);
    }
    while (plat::PollEvent(e)) out.push_back(e);
    return out;
}

// Looks only for one matching event. Order and repeats go unnoticed, so a test that cares about
// them must walk the list itself, as the typed text check does.
bool Has(const std::vector<plat::Event>& events, plat::EventKind kind, i32 value)
{
    for (const auto& e : events)
        if (e.kind == kind && e.value == value) return true;
    return false;
}

TEST(Keyboard, ScancodesMapToUsLayoutVirtualKeysAndBack)
{
    EXPECT_EQ(plat::VirtualKeyFromScancode(SDL_SCANCODE_Z), 'Z');
    EXPECT_EQ(plat::VirtualKeyFromScancode(SDL_SCANCODE_0), '0');
    // The function keys run on from F1 at 0x70, so F6 is 0x70 + 5 = 0x75 and F12 is 0x7B.
    EXPECT_EQ(plat::VirtualKeyFromScancode(SDL_SCANCODE_F6), 0x75);
    EXPECT_EQ(plat::VirtualKeyFromScancode(SDL_SCANCODE_RETURN), 0x0D);
    EXPECT_EQ(plat::VirtualKeyFromScancode(SDL_SCANCODE_KP_ENTER), 0x0D);
    EXPECT_EQ(plat::VirtualKeyFromScancode(SDL_SCANCODE_PRINTSCREEN), 0x2C);
    EXPECT_EQ(plat::VirtualKeyFromScancode(SDL_SCANCODE_SEMICOLON), 0xBA);
    EXPECT_EQ(plat::VirtualKeyFromScancode(SDL_SCANCODE_KP_5), 0x65);
    // The round trip starts from the virtual key because two scancodes can share one: Return and
    // keypad Enter both give 0x0D, so going the other way could not return both. A scancode of 0
    // means no key has that code, and it is skipped.
    for (int vk = 1; vk < 256; ++vk) {
        const int sc = plat::ScancodeFromVirtualKey(vk);
        if (sc == 0) continue;
        const int back = plat::VirtualKeyFromScancode(sc);
        // The combined modifiers come back as their left-hand codes.
        if (vk == 0x10 || vk == 0x11 || vk == 0x12) continue;
        EXPECT_EQ(back, vk) << "vk " << vk;
    }
    EXPECT_EQ(plat::VirtualKeyFromName("VK_SNAPSHOT"), 0x2C);
    // Names may be a bare letter in lower case, a name with or without the VK_ prefix, or a
    // hexadecimal number. Unknown ones give -1, which no key code uses.
    EXPECT_EQ(plat::VirtualKeyFromName("z"), 'Z');
    EXPECT_EQ(plat::VirtualKeyFromName("F12"), 0x7B);
    EXPECT_EQ(plat::VirtualKeyFromName("0x25"), 0x25);
    EXPECT_EQ(plat::VirtualKeyFromName("Enter"), 0x0D);
    EXPECT_EQ(plat::VirtualKeyFromName("F13"), -1);
    EXPECT_EQ(plat::VirtualKeyFromName("nonsense"), -1);
}

TEST(Keyboard, EitherShiftHoldsTheCombinedCode)
{
    // Key state is shared by the whole program, so keys left down by an earlier test are cleared
    // first.
    plat::ReleaseAllKeys();
    plat::SetKeyDown(plat::vk::LShift, true);
    plat::SetKeyDown(plat::vk::RShift, true);
    // One Shift goes up while the other is still held. The combined code must follow both keys,
    // not just the last change, and it clears only when the right one is released too.
    plat::SetKeyDown(plat::vk::LShift, false);
    u8 table[256];
    plat::GetKeyboardState(table);
    // The comparison is with the whole byte, so besides the high "down" bit no other bit may be
    // set.
    EXPECT_EQ(table[plat::vk::Shift], 0x80);
    plat::SetKeyDown(plat::vk::RShift, false);
    EXPECT_FALSE(plat::IsKeyDown(plat::vk::Shift));
}

TEST(InputScript, KeysTextAndWindowRequestsArriveAsEvents)
{
    ASSERT_TRUE(plat::InitEvents());
    plat::ReleaseAllKeys();
    std::string error;
    // A script line is a time in milliseconds, a command and its arguments; comments and empty
    // lines are passed over. The order of the lines at time 0 matters: V is pressed between the
    // Control down and up lines, which is what turns it into a control code.
    ASSERT_TRUE(plat::LoadInputScriptText("# a comment\n"
                                          "\n"
                                          "0 keydown Enter\n"
                                          "0 keydown LCONTROL\n"
                                          "0 key V\n"
                                          "0 keyup LCONTROL\n"
                                          "0 text a \xE6\xBC\xA2\n"
                                          "0 wheel -1\n"
                                          "0 button 1009\n"
                                          "150 close\n"
                                          "150 quit 3\n",
                                          &error))
        << error;
    const auto events = Drain();
    EXPECT_TRUE(Has(events, plat::EventKind::KeyDown, 0x0D));
    EXPECT_TRUE(Has(events, plat::EventKind::Char, 13));
    // Control with a letter types the letter's place in the alphabet: 'V' is 0x56, less 0x40 gives
    // 0x16, or 22.
    EXPECT_TRUE(Has(events, plat::EventKind::Char, 22)) << "Ctrl+V types the paste code";
    // The script has no keyup line for V: "key" is a press and a release in one.
    EXPECT_TRUE(Has(events, plat::EventKind::KeyUp, 'V'));
    // One wheel notch counts as 120, so the script's -1 arrives as -120.
    EXPECT_TRUE(Has(events, plat::EventKind::MouseWheel, -120));
    EXPECT_TRUE(Has(events, plat::EventKind::Command, 1009));
    EXPECT_TRUE(Has(events, plat::EventKind::Close, 0));
    EXPECT_TRUE(Has(events, plat::EventKind::Quit, 3));
    // Text arrives as one Char event per UTF-8 byte, with the byte's value unsigned: 0xE6 comes as
    // 230, and a negative value would be dropped by this filter. The filter also leaves out the 13
    // and 22 typed by Enter and Ctrl+V.
    std::string typed;
    for (const auto& e : events)
        if (e.kind == plat::EventKind::Char && e.value >= 0x20) typed += static_cast<char>(e.value);
    EXPECT_EQ(typed, "a \xE6\xBC\xA2");
    EXPECT_TRUE(plat::IsKeyDown(0x0D)) << "held until released";
    EXPECT_FALSE(plat::IsKeyDown('V'));
    EXPECT_FALSE(plat::IsKeyDown(plat::vk::Control));
    plat::ReleaseAllKeys();
}

TEST(InputScript, BadLinesAreRefusedWithTheirNumber)
{
    std::string error;
    // The first line is good and the second has a word where the time belongs, so the message must
    // count lines from 1 and name the bad one.
    EXPECT_FALSE(plat::LoadInputScriptText("0 key Z\nsoon key Z\n", &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_FALSE(plat::LoadInputScriptText("0 key NOSUCHKEY\n", &error));
    // Both numbers are checked: 99 is refused in the second place here, and 16 in the first place
    // on the next script.
    EXPECT_FALSE(plat::LoadInputScriptText("0 pad 0 99\n", &error));
    EXPECT_FALSE(plat::LoadInputScriptText("0 pad 16 1\n", &error));
    EXPECT_FALSE(plat::LoadInputScriptText("0 fly away\n", &error));
    EXPECT_FALSE(plat::LoadInputScriptText("0 padaxis 0 z 5\n", &error));
    EXPECT_FALSE(plat::LoadInputScript("/no/such/script.txt", &error));
}

// A wait holds what follows it until the game sets its mark, however long
// that takes, and the steps after it keep their spacing from then.
TEST(InputScript, AWaitHoldsLaterStepsUntilTheMark)
{
    ASSERT_TRUE(plat::InitEvents());
    plat::ReleaseAllKeys();
    std::string error;
    EXPECT_FALSE(plat::LoadInputScriptText("0 wait scene\n", &error)) << "a wait needs a key and a value";
    ASSERT_TRUE(plat::LoadInputScriptText("0 key A\n10 wait scene room\n20 key B\n30 quit 4\n", &error)) << error;
    std::vector<plat::Event> events;
    plat::Event e;
    // At a sixtieth of a second per pass, 200 passes are about 3.3 s of script time, far beyond
    // the 20 ms at which B is due, so only the wait can be holding it.
    for (int i = 0; i < 200; ++i) {
        while (plat::PollEvent(e)) events.push_back(e);
        SDL_Delay(1);
    }
    EXPECT_TRUE(Has(events, plat::EventKind::KeyDown, 'A'));
    EXPECT_FALSE(Has(events, plat::EventKind::KeyDown, 'B')) << "held by the wait";
    plat::SetScriptMark("scene", "title");
    // No sleep is needed here, since the passes themselves move script time: 50 of them are over
    // 800 ms.
    for (int i = 0; i < 50; ++i)
        while (plat::PollEvent(e)) events.push_back(e);
    EXPECT_FALSE(Has(events, plat::EventKind::KeyDown, 'B')) << "another value of the mark";
    plat::SetScriptMark("scene", "room");
    // Times now count from the moment the wait ends: B, written at 20 after a wait at 10, comes 10
    // ms later and the quit 20 ms later.
    const auto after = Drain();
    EXPECT_TRUE(Has(after, plat::EventKind::KeyDown, 'B'));
    EXPECT_TRUE(Has(after, plat::EventKind::Quit, 4));

    // A file wait: the steps after it wait for the file to be made.
    TempFolder temp;
    EXPECT_FALSE(plat::LoadInputScriptText("0 waitfile\n", &error)) << "a file wait needs its file";
    // The path has a space in it, so the command must take the rest of the line as the file name.
    ASSERT_TRUE(plat::LoadInputScriptText("0 waitfile " + temp / "go ahead" + "\n10 key C\n", &error)) << error;
    events.clear();
    for (int i = 0; i < 50; ++i)
        while (plat::PollEvent(e)) events.push_back(e);
    EXPECT_FALSE(Has(events, plat::EventKind::KeyDown, 'C')) << "held until the file is there";
    // An empty file will do: what counts is that it exists, not what it holds.
    ASSERT_TRUE(temp.Write("go ahead", ""));
    EXPECT_TRUE(Has(Drain(), plat::EventKind::KeyDown, 'C'));
    plat::ReleaseAllKeys();
}

// Game time steps one frame per pass whatever the wall clock does: a
// second of script is sixty passes done at once or slowly alike, and a
// pass that only waited on others counts its real time, at most a frame.
TEST(InputScript, GameTimeStepsAFramePerPassAndAWaitedPassFollowsTheRealClock)
{
    ASSERT_TRUE(plat::InitEvents());
    plat::ReleaseAllKeys();
    std::string error;
    ASSERT_TRUE(plat::LoadInputScriptText("1000 quit 5\n", &error)) << error;
    plat::Event e;
    std::vector<plat::Event> events;
    // A pass ends when PollEvent returns false, so the queue must be emptied each time for the
    // clock to step.
    auto pass = [&] {
        while (plat::PollEvent(e)) events.push_back(e);
    };
    for (int i = 0; i < 59; ++i) pass();
    // 59 * 1000 / 60 is 983.3, cut to 983, so the quit at 1000 is not yet due.
    EXPECT_EQ(plat::InputScriptClock(), 983u) << "59 frames of 1/60 s, no more for passes done at once";
    EXPECT_FALSE(Has(events, plat::EventKind::Quit, 5));
    // Marks the coming pass as one that only waited. The sleep of 40 ms is longer than a frame on
    // purpose, so that the limit is what decides the step.
    plat::InputScriptPassWaited();
    SDL_Delay(40);
    pass();
    EXPECT_EQ(plat::InputScriptClock(), 983u + 16u) << "a waited pass, a frame at most";
    pass();
    // The waited pass added 16 whole milliseconds, while this ordinary one is the 60th full frame:
    // 60 * 1000 / 60 + 16 = 1016.
    EXPECT_EQ(plat::InputScriptClock(), 1016u);
    pass();
    EXPECT_TRUE(Has(events, plat::EventKind::Quit, 5));
    EXPECT_TRUE(plat::InputScriptFinished());
}

TEST(InputScript, CompositionAndClipboardReachTheirPlatformState)
{
    ASSERT_TRUE(plat::InitEvents());
    // The context is taken before the script is loaded, and it must show the composition that the
    // script makes later.
    plat::ImeContext* ime = plat::ImeGetContext();
    std::string error;
    ASSERT_TRUE(plat::LoadInputScriptText("0 clipboard copied text\n"
                                          "0 compose 1 \xE3\x81\x8B\xE3\x82\x93\n",
                                          &error))
        << error;
    const auto events = Drain();
    EXPECT_TRUE(Has(events, plat::EventKind::KeyDown, plat::ProcessKey));
    EXPECT_EQ(plat::ImeGetCompositionString(ime), "\xE3\x81\x8B\xE3\x82\x93");
    // The script gives the cursor as 1 character, but it is reported in bytes: the first character
    // takes 3 bytes in UTF-8.
    EXPECT_EQ(plat::ImeGetCompositionCursor(ime), 3);
    EXPECT_EQ(plat::GetClipboardText(), "copied text");
    // Closing the input method drops the unfinished composition, so the string reads as empty
    // afterwards.
    plat::ImeSetOpenStatus(ime, false);
    EXPECT_EQ(plat::ImeGetCompositionString(ime), "");
    plat::ImeReleaseContext(ime);
}

}  // namespace

// A stick the system has no mapping for still gets a slot, reads by button
// number and hat, and when unplugged and plugged in again is read again
// from the same slot.
TEST(Gamepads, GenericSticksTakeASlotAndComeBackAfterReplugging)
{
    ASSERT_TRUE(plat::InitGamepads());
    // Sticks already plugged in are counted first, so the test also holds on a machine that has
    // some.
    const int before = SDL_NumJoysticks();
    // Two axes, twelve buttons and one hat: button 11, pressed below, is the last one.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 12, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The test opens its own handle, through which it sets the virtual stick's state; the pad code
    // opens the device separately in OpenPads.
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    ASSERT_FALSE(SDL_IsGameController(index));
    const i32 count = plat::OpenPads(plat::MaxPads);
    ASSERT_EQ(count, before + 1);
    // The new stick is expected in the last slot opened.
    const i32 slot = count - 1;
    SDL_JoystickSetVirtualButton(stick, 11, 1);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFT);
    // Values set on a virtual stick take effect only at the next update, so this must come before
    // the pad is read.
    SDL_JoystickUpdate();
    plat::PadState s;
    ASSERT_TRUE(plat::ReadPad(slot, s));
    EXPECT_EQ(s.buttons[11], 0x80);
    EXPECT_EQ(s.buttons[plat::PadDpadLeft], 0x80);  // the hat is the D-pad
    // The hat also drives the stick axis, here to its full range on the left.
    EXPECT_EQ(s.x, -plat::PadAxisRange);

    SDL_JoystickClose(stick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    // Lets SDL handle the removal before the slot is read; the slot must then fail rather than
    // repeat its last state.
    SDL_PumpEvents();
    EXPECT_FALSE(plat::ReadPad(slot, s));
    const int again = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 12, 1);
    ASSERT_GE(again, 0);
    SDL_PumpEvents();
    stick = SDL_JoystickOpen(again);
    SDL_JoystickSetVirtualButton(stick, 2, 1);
    SDL_JoystickUpdate();
    // OpenPads is not called again: reading the slot is enough to pick up the stick that came
    // back.
    ASSERT_TRUE(plat::ReadPad(slot, s));
    // The hat was held left before unplugging, so a zero here shows that nothing of the old state
    // is left in the slot.
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.buttons[2], 0x80);
    plat::ClosePads();
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(again);
}
