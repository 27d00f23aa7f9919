/*
 * Checks small helpers of the application object and the digit drawing: repeat timing for held
 * keys and pad words, the colour table, the chat log and the layout of digit cells. The repeat
 * tests write straight into the application's input tables and move time by setting gNow, which
 * the fixture installs as the application clock, so no real time passes. The application is one
 * shared object, so the fixture and the chat test clear what they touched. The layout tests need
 * no application at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/AppClock.h"
#include "app/core/Application.h"
#include "app/scene/DigitDraw.h"
#include "support/FakeClock.h"

namespace {

class RepeatFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        gNow = 5000;
        SetAppClock({FakeNow, nullptr});
    }
    void TearDown() override
    {
        SetAppClock({});
        // The application object outlives the fixture, so a key left down or a stored repeat time
        // would leak into the next test.
        for (u8& k : app.input.keyTable) k = 0;
        for (u32& t : app.input.keyRepeatTimes) t = 0;
    }
    CApplication& app = *GetApplication();
};

TEST_F(RepeatFixture, HeldKeyFiresAtOnceThenEveryInterval)
{
    const u32 vk = 0x2C;
    app.input.keyTable[vk] = 0x80;
    int fired = 0;
    // Held for 25 seconds, asked every 16 ms.
    for (u32 t = 0; t <= 25000; t += 16) {
        gNow = 5000 + t;
        fired += app.IsKeyRepeat(vk, 10000);
    }
    // It fires at t = 0, 10000 and 20000. Both later times are whole steps of 16 ms (625 and 1250
    // steps), and 30000 lies past the end.
    EXPECT_EQ(fired, 3);
}

TEST_F(RepeatFixture, ReleasingAKeyRearmsIt)
{
    const u32 vk = 'Z';
    app.input.keyTable[vk] = 0x80;
    EXPECT_EQ(app.IsKeyRepeat(vk, 999999), 1);
    gNow += 100;
    EXPECT_EQ(app.IsKeyRepeat(vk, 999999), 0);
    app.input.keyTable[vk] = 0;
    // This call sees the key up. After it the next press fires only 16 ms later, far inside the
    // 999999 ms interval.
    EXPECT_EQ(app.IsKeyRepeat(vk, 999999), 0);
    app.input.keyTable[vk] = 0x80;
    gNow += 16;
    EXPECT_EQ(app.IsKeyRepeat(vk, 999999), 1);
    // A low bit alone (a toggle state) is not "held".
    app.input.keyTable[vk] = 0x01;
    EXPECT_EQ(app.IsKeyRepeat(vk, 1000), 0);
    EXPECT_EQ(app.IsKeyRepeat(300, 1000), 0);
}

TEST_F(RepeatFixture, PadWordsRepeatOnTheirOwnTable)
{
    app.input.padState[2][12] = 1;
    EXPECT_EQ(app.IsPadButtonRepeat(2, 12, 1000), 1);
    gNow += 999;
    EXPECT_EQ(app.IsPadButtonRepeat(2, 12, 1000), 0);
    // 999 ms after the firing is still too early and 1000 ms is enough, so the interval's end is
    // inclusive.
    gNow += 1;
    EXPECT_EQ(app.IsPadButtonRepeat(2, 12, 1000), 1);
    app.input.padState[2][12] = 0;
    EXPECT_EQ(app.IsPadButtonRepeat(2, 12, 1000), 0);
    app.input.padState[2][12] = 1;
    EXPECT_EQ(app.IsPadButtonRepeat(2, 12, 1000), 1);
    app.input.padState[2][12] = 0;
    EXPECT_EQ(app.IsPadButtonRepeat(4, 0, 1000), 0);
    EXPECT_EQ(app.IsPadButtonRepeat(0, 14, 1000), 0);
}

TEST(Colours, TableAndFallback)
{
    EXPECT_EQ(CApplication::GetColor(0), 0xFF0000FFu);
    EXPECT_EQ(CApplication::GetColor(6), 0xFF1EB439u);
    EXPECT_EQ(CApplication::GetColor(19), 0xFF000000u);
    EXPECT_EQ(CApplication::GetColor(50), 0xFFFF78FFu);
    EXPECT_EQ(CApplication::GetColor(100), 0xFF000000u);
    // 7 and 20 lie between numbers that have an entry, so the white fallback covers gaps in the
    // table as well as negative numbers.
    EXPECT_EQ(CApplication::GetColor(7), 0xFFFFFFFFu);
    EXPECT_EQ(CApplication::GetColor(20), 0xFFFFFFFFu);
    EXPECT_EQ(CApplication::GetColor(-1), 0xFFFFFFFFu);
}

TEST(ChatLog, NewestFirstAndAtMostOneHundredLines)
{
    CApplication& app = *GetApplication();
    app.chatLog.Init();
    for (int i = 0; i < 101; ++i) app.AddChatLine(("line " + std::to_string(i)).c_str(), 0xFF00FF00u + i);
    EXPECT_EQ(app.chatLog.GetCount(), 100u);
    // The list's head and tail are not lines themselves: the newest line follows the head and the
    // oldest precedes the tail.
    ChatNode* newest = app.chatLog.GetHead()->next;
    EXPECT_EQ(newest->text, "line 100");
    EXPECT_EQ(newest->colour, 0xFF00FF00u + 100);
    EXPECT_EQ(app.chatLog.GetTail()->prev->text, "line 1") << "line 0 went first";
    app.AddChatMessage("ミカ", "やあ", 0xFFFFFFFFu);
    EXPECT_EQ(app.chatLog.GetHead()->next->text, "ミカ:やあ");
    EXPECT_EQ(app.chatLog.GetCount(), 100u);
    app.chatLog.Init();
}

// Turns laid-out cells into text so that a layout can be compared as a string; zero cells give an
// empty string.
std::string Cells(const DigitCell* cells, i32 n)
{
    std::string s;
    for (i32 i = 0; i < n; ++i) s += cells[i].cell == DigitMinusCell ? '-' : char('0' + cells[i].cell);
    return s;
}

TEST(DigitLayout, NumbersHaveNoLeadingZerosAndKeepInnerOnes)
{
    DigitCell c[10];
    EXPECT_EQ(Cells(c, LayoutNumber(0, 0, 1, 0, c)), "0");
    EXPECT_EQ(Cells(c, LayoutNumber(-5, 0, 1, 0, c)), "-5");
    EXPECT_EQ(Cells(c, LayoutNumber(1005, 0, 1, 0, c)), "1005");
    EXPECT_EQ(Cells(c, LayoutNumber(99999999, 0, 1, 0, c)), "99999999");
    EXPECT_EQ(Cells(c, LayoutNumber(-99999999, 0, 1, 0, c)), "-99999999");
    // Nine digits are refused with zero cells. Eight digits and a minus need nine cells, which fit
    // in c.
    EXPECT_EQ(LayoutNumber(100000000, 0, 1, 0, c), 0);
    EXPECT_EQ(LayoutNumber(-100000000, 0, 1, 0, c), 0);
    // Cells advance by (spacing + 46) x scale.
    ASSERT_EQ(LayoutNumber(-12, 10.0f, 0.5f, 4, c), 3);
    // (4 + 46) x 0.5 = 25 per cell, so from 10 the cells start at 10, 35 and 60.
    EXPECT_FLOAT_EQ(c[0].x, 10.0f);
    EXPECT_FLOAT_EQ(c[1].x, 35.0f);
    EXPECT_FLOAT_EQ(c[2].x, 60.0f);
}

TEST(DigitLayout, DigitStringsSkipCharactersWithoutACell)
{
    DigitCell c[16];
    EXPECT_EQ(Cells(c, LayoutDigitString("-3:05", 5, 0, 1, 0, c, 16)), "-305");
    EXPECT_EQ(Cells(c, LayoutDigitString("12345", 3, 0, 1, 0, c, 16)), "123");
    // The last argument is the room in the cell array: three digits with room for two give two
    // cells.
    EXPECT_EQ(LayoutDigitString("999", 3, 0, 1, 0, c, 2), 2);
    EXPECT_EQ(Cells(c, LayoutDigitString("000123456", -1, 0, 1, 0, c, 16)), "000123456") << "-1: the whole string";
}

}  // namespace
