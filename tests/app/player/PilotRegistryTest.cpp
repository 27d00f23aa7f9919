/*
 * Tests how pilots are found, how their scripts are read, and how their pictures and voices are
 * loaded within limits. A registry scans the pilot folder for subfolders; a slot then loads either
 * just the header (name and face) or the whole pilot, through a script if there is one and
 * otherwise from files with fixed names. Script mistakes go through a message hook, once per kind,
 * with line numbers on stderr. Voices are decoded on a worker, so tests that play them must wait
 * for it first. The picture and sound tests set up the global device or sound manager and release
 * it after clearing their slots.
 */
#include "app/player/PilotRegistry.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Application.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/core/ScriptTokenizer.h"
#include "platform/gfx/GfxRecorder.h"
#include "platform/gfx/Window.h"
#include "platform/audio/Audio.h"
#include "platform/core/FileSystem.h"
#include "platform/gfx/Image.h"
#include "support/SoundFixtures.h"
#include "support/TempFolder.h"

namespace {

// The hook is a plain function pointer and cannot carry the test object, so the messages are
// gathered in a global that SetUp empties.
std::vector<std::string> g_messages;
void Capture(const char* text) { g_messages.push_back(text); }

// Gives each test its own temporary folder with an empty pilot directory, a message hook and an
// unused slot. The members are destroyed in reverse order, so the slot goes before the folder and
// the directory guard goes last.
class PilotTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_messages.clear();
        PilotScript::SetMessageHook(Capture);
        plat::CreateDirectory((temp / "pilot").c_str());
    }
    // The hook is global, so it is taken out again before other tests run.
    void TearDown() override { PilotScript::SetMessageHook(nullptr); }

    std::string MakePilot(const std::string& folder)
    {
        const std::string path = temp / ("pilot/" + folder);
        plat::CreateDirectory(path.c_str());
        return path;
    }
    // The pilot's folder must already exist, so tests call MakePilot first.
    void Put(const std::string& folder, const std::string& file, const std::string& bytes)
    {
        ASSERT_TRUE(temp.Write("pilot/" + folder + "/" + file, bytes));
    }
    // Runs a script text on a fresh slot.
    void RunScript(const std::string& text)
    {
        ScriptTokenizer tokenizer;
        tokenizer.SetText(text.c_str());
        PilotScript::Run(tokenizer, "pilot.spt", slot);
    }

    CurrentDirectoryGuard cwd;
    TempFolder temp;
    PilotSlot slot;
};

TEST_F(PilotTest, ScanKeepsFiveHundredFoldersAndSkipsFiles)
{
    // One folder more than the registry holds, so the scan must stop at 500 and not write past its
    // table.
    for (int i = 0; i < 501; ++i) MakePilot("p" + std::to_string(1000 + i));
    Put("p1000", "face.png", "x");
    ASSERT_TRUE(temp.Write("pilot/readme.txt", "not a pilot"));
    auto registryOwner = std::make_unique<PilotRegistry>(); // far too big for the stack
    PilotRegistry& registry = *registryOwner;
    // The scan takes the parent folder and looks in its pilot subfolder, which is why the stored
    // path contains pilot/p1000.
    registry.ScanFolders(temp.Path().c_str());
    EXPECT_EQ(registry.count, 500);
    EXPECT_EQ(registry.folderPaths[0], temp / "pilot/p1000");
    for (int i = 0; i < registry.count; ++i) EXPECT_EQ(registry.folderPaths[i].find("readme"), std::string::npos);

    auto noneOwner = std::make_unique<PilotRegistry>(); // far too big for the stack
    PilotRegistry& none = *noneOwner;
    none.ScanFolders((temp / "missing").c_str());
    EXPECT_EQ(none.count, 0);
}

TEST_F(PilotTest, FaceComesFromTheFirstLoadPicWithIndexZero)
{
    ScriptTokenizer tokenizer;
    // A match inside a comment, a picture with another index and an unrelated command must all be
    // skipped. The blanks around the wanted name are not part of it.
    tokenizer.SetText("' comment LoadPic(0, no.png)\r\nLoadPic(3, three.png)\r\nAnimation(0)\r\n"
                      "LoadPic( 0 , face2.png )\r\nLoadPic(0, later.png)\r\n");
    std::string face;
    EXPECT_EQ(PilotScript::FindFacePicture(tokenizer, "pilot.spt", face), 1);
    EXPECT_EQ(face, "face2.png");

    const std::string before = plat::GetCurrentDirectory();
    MakePilot("a");
    Put("a", "pilot.spt", "LoadPic(0, face2.png)\r\n");
    Put("a", "pilot.txt", "Ace\r\nsecond line\r\n");
    slot.LoadHeader((temp / "pilot/a").c_str());
    // 2 means that the face is named by a script; a folder without one gives 1, even when it has
    // no picture at all.
    EXPECT_EQ(slot.pictureSource, 2);
    EXPECT_STREQ(slot.name, "Ace"); // the line break is no part of the name
    // Loading a pilot must not leave the process in that pilot's folder, since later relative
    // paths would then break.
    EXPECT_EQ(plat::GetCurrentDirectory(), before);
}

TEST_F(PilotTest, NamesFallBackAndAreCutOnWholeCharacters)
{
    MakePilot("empty");
    Put("empty", "pilot.txt", "\n");
    slot.LoadHeader((temp / "pilot/empty").c_str());
    EXPECT_STREQ(slot.name, "無名兵"); // a bare line break is an empty name

    PilotSlot carriage;
    MakePilot("cr");
    // A carriage return alone ends the name too, without a line feed after it.
    Put("cr", "pilot.txt", "Rex\rJunk");
    carriage.LoadHeader((temp / "pilot/cr").c_str());
    EXPECT_STREQ(carriage.name, "Rex");

    PilotSlot missing;
    MakePilot("bare");
    missing.LoadHeader((temp / "pilot/bare").c_str());
    EXPECT_STREQ(missing.name, "無名兵");
    EXPECT_EQ(missing.pictureSource, 1);

    PilotSlot empty;
    Put("bare", "pilot.txt", "");
    empty.LoadHeader((temp / "pilot/bare").c_str());
    EXPECT_STREQ(empty.name, "無名兵");

    PilotSlot longName;
    MakePilot("long");
    Put("long", "pilot.txt", "一二三四五六七八九十\n"); // 30 bytes
    longName.LoadHeader((temp / "pilot/long").c_str());
    // Eight characters of three bytes each make 24 bytes; a ninth would need 27 and is dropped
    // whole, not cut in the middle.
    EXPECT_STREQ(longName.name, "一二三四五六七八");
}

TEST_F(PilotTest, FramesGrowTheirAnimationAndTakePictureAndVoice)
{
    // Each # line appends a frame to the current animation, and the picture and voice commands
    // after it change that newest frame.
    RunScript("Animation(2)\r\n#30\r\nChangePic(3)\r\nPlayOgg(4)\r\n#12\r\n");
    ASSERT_EQ(slot.animations[2].size(), 2u);
    EXPECT_EQ(slot.animations[2][0].duration, 30);
    EXPECT_EQ(slot.animations[2][0].picture, 3);
    EXPECT_EQ(slot.animations[2][0].voice, 4);
    EXPECT_EQ(slot.animations[2][1].duration, 12);
    EXPECT_EQ(slot.animations[2][1].picture, 0);
    // 255 stands for no voice, because 0 is a valid voice number. The second frame does not
    // inherit the voice of the first.
    EXPECT_EQ(slot.animations[2][1].voice, 255);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(PilotTest, NumbersOutsideTheirTablesAreReportedAndIgnored)
{
    // After a refused animation number no animation is current, so the frames #5 and #6 are
    // dropped instead of landing in the previous list. Only #7 is kept, in animation 1.
    RunScript("Animation(12)\r\n#5\r\nChangePic(1)\r\nAnimation(-1)\r\n#6\r\n"
              "Animation(1)\r\nChangePic(2)\r\n#7\r\nChangePic(60)\r\nPlayOgg(-1)\r\nPlayOgg(50)\r\n"
              "LoadPic(50, x.png)\r\nLoadOgg(-3, y.ogg)\r\nLoadPic(-1, z.png)\r\n"
              "LoadPic(1, ../../face.png)\r\nLoadOgg(2, /etc/passwd)\r\nLoadPic(3, ..)\r\n");
    // One message per kind of mistake, in the order each kind first shows;
    // names that leave the pilot's folder are never read.
    EXPECT_EQ(g_messages, (std::vector<std::string>{"不正なAnimeNo", "不正なChangePic番号", "不正なPlayOgg番号",
                                                    "不正なLoadPic番号", "不正なLoadOgg番号", "不正なファイル名"}));
    // Pictures 1 and 3 and voice 2 have valid numbers; it is their file names, which contain a
    // path or are two dots, that get them refused.
    EXPECT_TRUE(slot.pictureNames[1].empty());
    EXPECT_TRUE(slot.voiceNames[2].empty());
    for (int a = 0; a < PilotAnimationCount; ++a) EXPECT_EQ(slot.animations[a].size(), a == 1 ? 1u : 0u) << a;
    // ChangePic before the first frame changes nothing; the bad numbers neither.
    EXPECT_EQ(slot.animations[1][0].picture, 0);
    EXPECT_EQ(slot.animations[1][0].voice, 255);
    EXPECT_EQ(slot.pictureBytes, 0u);
}

TEST_F(PilotTest, AScriptFullOfOneMistakeRaisesOneMessagePerKindWithDetailsOnStderr)
{
    // A change before any frame has nothing to change, even in an empty list.
    std::string text = "ChangePic(1)\r\nPlayOgg(2)\r\n";
    for (int i = 0; i < 20000; ++i) text += "LoadPic(99, a.png)\r\nChangePic(@int(250))\r\n";
    testing::internal::CaptureStderr();
    RunScript(text);
    const std::string details = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_messages, (std::vector<std::string>{"不正なLoadPic番号", "変数番号が不正"}));
    EXPECT_NE(details.find("pilot.spt line 3: 不正なLoadPic番号"), std::string::npos) << details.substr(0, 400);
    EXPECT_NE(details.find("pilot.spt line 4: 変数番号が不正"), std::string::npos);
    // Of 20000 complaints of one kind, 20 are written out and the other 19980 are summed up in one
    // line, so a broken script cannot flood the log.
    EXPECT_NE(details.find("不正なLoadPic番号: 19980 more"), std::string::npos);
    EXPECT_LT(details.size(), 20000u);
    EXPECT_TRUE(slot.animations[0].empty());
}

TEST_F(PilotTest, ComplaintLinesAreCountedInOnePassOverTheScript)
{
    // Thousands of complaints: telling each one's line must not walk the
    // text from its start again.
    std::string text;
    // Each round is three lines and two complaints, so complaint lines are not consecutive and a
    // count of complaints would give wrong numbers.
    for (int i = 0; i < 3000; ++i) text += "LoadPic(99, a.png)\r\nPlayOgg(@int(250))\r\n' padding padding\r\n";
    text += "LoadOgg(-3, late.ogg)\r\n";
    testing::internal::CaptureStderr();
    const u64 work = PilotScript::LineCountWork();
    RunScript(text);
    const std::string details = testing::internal::GetCapturedStderr();
    // The counter measures the characters walked to find line numbers. One pass costs at most the
    // length of the text, while starting over for each complaint would cost thousands of times
    // that.
    EXPECT_LE(PilotScript::LineCountWork() - work, text.size());
    // The 3000 rounds take 9000 lines. This is the first mistake of its kind, so it is still
    // written out in full.
    EXPECT_NE(details.find("pilot.spt line 9001: 不正なLoadOgg番号"), std::string::npos) << details.substr(0, 400);
    EXPECT_NE(details.find("pilot.spt line 58: 不正なLoadPic番号"), std::string::npos);
}

TEST_F(PilotTest, UnknownCommandStopsTheScriptAndKeepsWhatCameBefore)
{
    // The frame of 9 after the unknown command must not appear, while the frame of 4 before it
    // stays.
    RunScript("Animation(0)\r\n#4\r\nJump(3)\r\n#9\r\n");
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "不明なスクリプト。読み込み中断");
    ASSERT_EQ(slot.animations[0].size(), 1u);
    EXPECT_EQ(slot.animations[0][0].duration, 4);
}

TEST_F(PilotTest, ScriptLoadCountsTheBytesOfWhatItNames)
{
    MakePilot("s");
    Put("s", "pilot.spt", "LoadPic(0, f.png)\r\nLoadOgg(0, r.ogg)\r\nLoadOgg(12, c.ogg)\r\n");
    // These files are filler, not real pictures or sounds; the byte totals come from file sizes,
    // so they count even though nothing can be decoded.
    Put("s", "f.png", std::string(100, 'p'));
    Put("s", "r.ogg", std::string(40, 'o'));
    Put("s", "c.ogg", std::string(7, 'o'));
    Put("s", "3.txt", std::string(150, 'z') + "\n");
    slot.Load((temp / "pilot/s").c_str());
    EXPECT_EQ(slot.pictureBytes, 100u);
    EXPECT_EQ(slot.scriptPictureBytes, 100u);
    // Voice 12 counts towards all voices but not towards the radio ones: 40 + 7 against 40.
    EXPECT_EQ(slot.voiceBytes, 47u);
    EXPECT_EQ(slot.radioVoiceBytes, 40u);
    EXPECT_EQ(slot.pictureNames[0], "f.png");
    EXPECT_EQ(slot.voiceNames[12], "c.ogg");
    // The text file has 151 bytes, so it is cut at 98 characters to fit its field.
    EXPECT_EQ(std::strlen(slot.radioTexts[3]), 98u);
    EXPECT_STREQ(slot.name, "無名兵");
}

TEST_F(PilotTest, FolderLoadWithoutScriptCountsVoicesAndFace)
{
    MakePilot("f");
    Put("f", "face.png", std::string(10, 'p'));
    Put("f", "0.ogg", std::string(20, 'o'));
    Put("f", "atk1.ogg", std::string(3, 'o'));
    Put("f", "wake5.ogg", std::string(5, 'o'));
    Put("f", "0.txt", "Roger\r\n");
    slot.Load((temp / "pilot/f").c_str());
    EXPECT_EQ(slot.pictureSource, 1);
    EXPECT_EQ(slot.pictureBytes, 10u);
    // Without a script the files are found by their fixed names: 20 for the radio voice plus 3 and
    // 5 for the two combat voices.
    EXPECT_EQ(slot.voiceBytes, 28u);
    EXPECT_EQ(slot.radioVoiceBytes, 20u);
    // Radio texts keep their line break, as a single line feed, unlike pilot names.
    EXPECT_STREQ(slot.radioTexts[0], "Roger\n");
}

TEST_F(PilotTest, LoadPilotIgnoresIndicesOutsideTheRegistry)
{
    MakePilot("only");
    Put("only", "pilot.txt", "Solo");
    auto registryOwner = std::make_unique<PilotRegistry>(); // far too big for the stack
    PilotRegistry& registry = *registryOwner;
    registry.ScanFolders(temp.Path().c_str());
    ASSERT_EQ(registry.count, 1);
    // With one pilot found, index 1 is the first one past the end. Its slot exists in the table
    // but must stay empty.
    registry.LoadPilot(1);
    registry.LoadPilot(-1);
    EXPECT_STREQ(registry.slots[1].name, "");
    registry.LoadPilot(0);
    EXPECT_STREQ(registry.slots[0].name, "Solo");
    registry.slots[0].Clear();
    EXPECT_STREQ(registry.slots[0].name, "");
}

TEST(AiPilots, TableEntriesAndTheBattleDraw)
{
    AiPilotRecord r{};
    AiPilotTable(&r, 43);
    EXPECT_STREQ(r.name, "(AI)1   ");
    EXPECT_EQ(r.level, 2u);
    EXPECT_STREQ(AiPilotTable(nullptr, 8).name, "(AI)34        ");
    // Indices 44 and -1 lie outside the 0 to 43 that the draw below uses, yet both still yield a
    // record.
    EXPECT_STREQ(AiPilotTable(nullptr, 44).name, "(AI)42    ");
    EXPECT_EQ(AiPilotTable(nullptr, -1).level, 10u);

    cMTRand twin;
    twin.Init(1234);
    // Both generators get the same seed, so the twin predicts each draw as long as the battle draw
    // uses one number per pilot.
    GetBattleRandom().Init(1234);
    for (int i = 0; i < 5; ++i) {
        const AiPilotRecord want = AiPilotTable(nullptr, i32(twin.GetRand() % 44));
        GetRandomAiPilot(&r);
        EXPECT_STREQ(r.name, want.name);
    }
}

TEST_F(PilotTest, CorruptScriptsNeverCrashOrIndexOutsideTheTables)
{
    const std::string good = "LoadPic(0, f.png)\r\nLoadOgg(3, v.ogg)\r\nAnimation(1)\r\n#10\r\nChangePic(2)\r\n"
                             "PlayOgg(3)\r\n#20\r\nAnimation(9)\r\n#5\r\n' note\r\n";
    std::mt19937 rng(3);
    // Mixes the script's own punctuation and command letters with bytes that are not valid UTF-8,
    // so edits often give near-miss commands and not just noise.
    const char alphabet[] = "#()@,;'\r\n 0123456789-LoadPicOggAnimationChangePlay\x81\xE0\xFF";
    for (int round = 0; round < 500; ++round) {
        std::string text = good;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // An index equal to the length is allowed, which inserts at the end. It also keeps the
            // modulus above 0 once an earlier edit has emptied the text.
            const size_t at = rng() % (text.size() + 1);
            switch (rng() % 3) {
            case 0: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            default: text.resize(at); break;
            }
        }
        PilotSlot fuzzed;
        ScriptTokenizer tokenizer;
        tokenizer.SetText(text.c_str());
        // Run returns 1 however damaged the text is; mistakes go to the message hook and not into
        // the result.
        EXPECT_EQ(PilotScript::Run(tokenizer, "pilot.spt", fuzzed), 1);
        for (const auto& frames : fuzzed.animations) {
            for (const AnimationFrame& f : frames) {
                // Frame numbers later index the picture and voice tables, so whatever the script
                // said, a stored number must be in range, or 255 for no voice.
                EXPECT_LT(f.picture, PilotPictureCount);
                EXPECT_TRUE(f.voice < PilotSoundCount || f.voice == 255);
            }
        }
        // Run has already read through the tokenizer, so the text is set again for the face search
        // to start at the beginning.
        tokenizer.SetText(text.c_str());
        std::string face;
        PilotScript::FindFacePicture(tokenizer, "pilot.spt", face);
    }
}

TEST(SamplePilots, TheRunFolderPilotsLoadWithTheirScriptAndVoices)
{
    CurrentDirectoryGuard cwd;
    const std::string run = plat::GetCurrentDirectory();
    auto registryOwner = std::make_unique<PilotRegistry>(); // far too big for the stack
    PilotRegistry& registry = *registryOwner;
    // Needs the sample pilots in the working directory's pilot folder, so the result depends on
    // where the tests are started.
    registry.ScanFolders(run.c_str());
    ASSERT_GE(registry.count, 3);
    // Only names and faces are loaded for the search below; each pilot is then loaded in full by
    // index.
    registry.LoadPilotHeaders();
    // Pilots are looked up by name because their index depends on which other folders the scan
    // found.
    i32 kaede = -1, rex = -1;
    for (i32 i = 0; i < registry.count; ++i) {
        if (std::strcmp(registry.slots[i].name, "カエデ") == 0) kaede = i;
        if (std::strcmp(registry.slots[i].name, "Rex") == 0) rex = i;
    }
    ASSERT_GE(kaede, 0);
    ASSERT_GE(rex, 0);
    EXPECT_EQ(registry.slots[kaede].pictureSource, 2);
    EXPECT_EQ(registry.slots[rex].pictureSource, 1);

    registry.LoadPilot(kaede);
    const PilotSlot& k = registry.slots[kaede];
    EXPECT_EQ(k.folderIndex, u32(kaede));
    EXPECT_EQ(k.pictureNames[1], "talk.png");
    EXPECT_EQ(k.voiceNames[10], "attack1.ogg");
    ASSERT_EQ(k.animations[0].size(), 3u);
    EXPECT_EQ(k.animations[0][0].picture, 1);
    EXPECT_EQ(k.animations[0][0].voice, 0);
    EXPECT_GT(k.pictureBytes, 0u);
    EXPECT_GT(k.radioVoiceBytes, 0u);
    // The script's voices from number 10 on, such as attack1.ogg, count only in the full total, so
    // that total must be the larger one.
    EXPECT_GT(k.voiceBytes, k.radioVoiceBytes);
    EXPECT_STREQ(k.radioTexts[1], "敵機接近！\n");

    registry.LoadPilot(rex);
    EXPECT_GT(registry.slots[rex].voiceBytes, registry.slots[rex].radioVoiceBytes);
    EXPECT_EQ(plat::GetCurrentDirectory(), run);
}

TEST_F(PilotTest, ASecondCombatVoiceStopsTheFirst)
{
    // Rendered into memory only when asked, so a started voice keeps playing.
    plat::AudioSetTarget(plat::AudioTarget::Loopback, 48000);
    ASSERT_EQ(GetSoundManager().Init(nullptr), 1);
    std::string bytes;
    // The path is relative to the run folder, so the clip comes from the sample pilot there.
    ASSERT_TRUE(plat::ReadWholeFile("pilot/Rex/atk1.ogg", bytes));
    MakePilot("v");
    // All five attack names get the same clip, so there is a voice to play whichever of them is
    // chosen.
    for (int i = 1; i <= 5; ++i) Put("v", "atk" + std::to_string(i) + ".ogg", bytes);
    slot.Load((temp / "pilot/v").c_str());
    // Playing needs decoded samples, and those come from a worker, so the first call would have
    // nothing to play without this wait.
    ASSERT_TRUE(fixtures::WaitForVoiceDecodes());
    CDSBufferNode* first = slot.PlayAttackVoice();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsPlaying());
    CDSBufferNode* second = slot.PlayAttackVoice();
    ASSERT_NE(second, nullptr);
    // The second voice must get its own buffer; restarting the first one would make the stop
    // checked below meaningless.
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_TRUE(second->IsPlaying());
    EXPECT_EQ(slot.currentVoice, second);
    // The slot lets go of its voices while the sound manager still exists; the manager is released
    // only after that.
    slot.Clear();
    EXPECT_EQ(slot.currentVoice, nullptr);
    GetSoundManager().Release();
    plat::AudioSetTarget(plat::AudioTarget::Default);
}

TEST_F(PilotTest, FacePicturesLoadAtTheirOwnSizeAndClearReleasesThem)
{
    plat::SetGfxBackend(plat::GfxBackend::Recorder);
    auto window = plat::Window::Create("pilot", 0, 0, 640, 480, plat::Window::Headless);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(GetGraphicsDevice()->Create(window.get(), 640, 480, plat::GfxFormat::X8R8G8B8, false), 1);
    std::string png;
    ASSERT_TRUE(plat::ReadWholeFile("pilot/Rex/face.png", png));
    MakePilot("face");
    Put("face", "face.png", png);
    MakePilot("scripted");
    Put("scripted", "pilot.spt", "LoadPic(2, other.png)\r\nLoadPic(0, mine.png)\r\n");
    Put("scripted", "mine.png", png);

    slot.LoadHeader((temp / "pilot/face").c_str());
    ASSERT_NE(slot.pictures[0].texture, nullptr);
    EXPECT_EQ(slot.pictures[0].imageInfo.width, 128u);
    PilotSlot scripted;
    // The header load takes just the face, picture 0. Picture 2 stays empty although the script
    // names it first.
    scripted.LoadHeader((temp / "pilot/scripted").c_str());
    EXPECT_NE(scripted.pictures[0].texture, nullptr);
    EXPECT_EQ(scripted.pictures[2].texture, nullptr);

    // The textures are released before the device that made them.
    slot.Clear();
    scripted.Clear();
    EXPECT_EQ(slot.pictures[0].texture, nullptr);
    GetGraphicsDevice()->Release();
}

// A pilot folder naming many large pictures: each is checked from its
// header against what the pilot's pictures may hold, and those past it are
// refused and named in the load-failure report before they are decoded.
TEST_F(PilotTest, PicturesPastThePilotsBudgetAreRefusedFromTheirHeaders)
{
    plat::SetGfxBackend(plat::GfxBackend::Recorder);
    auto window = plat::Window::Create("pilot", 0, 0, 640, 480, plat::Window::Headless);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(GetGraphicsDevice()->Create(window.get(), 640, 480, plat::GfxFormat::X8R8G8B8, false), 1);
    // At four bytes a pixel, 2048 * 2048 makes 16 MB, so exactly two such pictures fit into 32 MB.
    const std::vector<u32> grey(2048 * 2048, 0xFF808080u);
    std::vector<u8> png;
    ASSERT_TRUE(plat::EncodePng(grey.data(), 2048, 2048, false, &png));
    MakePilot("wide");
    Put("wide", "big.png", std::string(png.begin(), png.end()));
    std::string script;
    // Starts at picture 1, so pictures 1 and 2 use up the budget and each one from 3 on must be
    // refused.
    for (int n = 1; n < PilotPictureCount; ++n) script += "LoadPic(" + std::to_string(n) + ", big.png)\r\n";
    Put("wide", "pilot.spt", script);

    testing::internal::CaptureStderr();
    slot.Load((temp / "pilot/wide").c_str());
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("big.png: is refused: the pilot's pictures may take 32 MB at most"), std::string::npos)
        << report.substr(0, 400);
    EXPECT_LE(slot.PictureBytesHeld(), PilotPictureBudget);
    EXPECT_NE(slot.pictures[1].texture, nullptr);
    EXPECT_NE(slot.pictures[2].texture, nullptr);
    for (int n = 3; n < PilotPictureCount; ++n) EXPECT_EQ(slot.pictures[n].texture, nullptr) << n;
    slot.Clear();
    EXPECT_EQ(slot.PictureBytesHeld(), 0u);
    GetGraphicsDevice()->Release();
}

// A pilot's voice longer than a voice may last is refused from its headers,
// before any decoding, and named in the load-failure report; voices that
// would take the pilot past its budget are refused the same way, and a file
// too big to read is refused for its size. Those taken are decoded off the
// loading thread and then play.
TEST_F(PilotTest, LongVoicesAndVoicesPastThePilotsBudgetAreRefusedBeforeDecoding)
{
    plat::AudioSetTarget(plat::AudioTarget::Loopback, 48000);
    ASSERT_EQ(GetSoundManager().Init(nullptr), 1);
    // Ten minutes of silence: a small file of 9.6 MB of samples.
    const std::vector<u8> endless = fixtures::Ogg(fixtures::Tone(1, 8000, 600.0f, 440.0f, 0.0f), 1, 8000, -0.1f);
    // 28 s at 48 kHz stereo: 5.4 MB of samples, within a voice's length;
    // the fifth is past the pilot's budget.
    const std::vector<u8> big = fixtures::Ogg(fixtures::Tone(2, 48000, 28.0f, 440.0f, 0.0f), 2, 48000, 0.0f);
    // Within a voice's length, but a file past the size a voice may have.
    std::vector<u8> padded = fixtures::Ogg(fixtures::Tone(1, 8000, 29.0f, 440.0f, 0.0f), 1, 8000, -0.1f);
    // The zeros come after the end of the sound, so it still lasts 29 seconds, but the file is now
    // over the 4 MB limit.
    padded.resize(5200000, 0);
    MakePilot("h");
    Put("h", "endless.ogg", std::string(endless.begin(), endless.end()));
    Put("h", "big.ogg", std::string(big.begin(), big.end()));
    Put("h", "padded.ogg", std::string(padded.begin(), padded.end()));
    std::string script = "LoadOgg(0, endless.ogg)\r\nLoadOgg(1, padded.ogg)\r\n";
    // Four of these take 21504000 bytes together; the fifth would make 26880000 and go past 24 MB.
    for (int n = 10; n < 15; ++n) script += "LoadOgg(" + std::to_string(n) + ", big.ogg)\r\n";
    Put("h", "pilot.spt", script);

    testing::internal::CaptureStderr();
    slot.Load((temp / "pilot/h").c_str());
    // The game takes what the worker finished once a frame.
    ASSERT_TRUE(fixtures::WaitForVoiceDecodes());
    // The worker only decodes. The slot owns the finished samples after this call, and the checks
    // on its sounds depend on it.
    slot.TakeDecoded();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(slot.sounds[0].IsEmpty());
    EXPECT_NE(report.find("endless.ogg: is refused: a voice may last 30 s"), std::string::npos) << report;
    EXPECT_TRUE(slot.sounds[1].IsEmpty());
    EXPECT_NE(report.find("padded.ogg: is refused: a voice file may take 4 MB at most"), std::string::npos) << report;
    // The padded file must be refused for its size alone, so the message about length must not
    // name it.
    EXPECT_EQ(report.find("padded.ogg: is refused: a voice may last"), std::string::npos) << report;
    for (int n = 10; n < 14; ++n) EXPECT_FALSE(slot.sounds[n].IsEmpty()) << n;
    EXPECT_TRUE(slot.sounds[14].IsEmpty());
    EXPECT_NE(report.find("big.ogg: is refused: the pilot's voices may take 24 MB"), std::string::npos) << report;
    EXPECT_LE(slot.VoiceSampleBytes(), PilotVoiceBudget);
    // Sizes still count what the script named.
    EXPECT_EQ(slot.voiceBytes, endless.size() + padded.size() + 5 * big.size());
    // Four voices of 28 seconds at 48000 frames a second, with four bytes a frame for two 16-bit
    // channels.
    EXPECT_EQ(slot.VoiceSampleBytes(), 4u * 28 * 48000 * 4);
    // Voice 13 is the last one accepted, so playing it shows that the refusal of voice 14 did not
    // disturb those before it.
    EXPECT_NE(slot.sounds[13].Play(kVolumeSlotVoices, 0), nullptr);
    slot.Clear();
    EXPECT_EQ(slot.VoiceSampleBytes(), 0u);
    GetSoundManager().Release();
    plat::AudioSetTarget(plat::AudioTarget::Default);
}

}  // namespace
