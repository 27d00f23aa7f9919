/*
 * Tests the loading of robot script files by building them byte by byte, writing them to a
 * temporary folder and handing them to RobotModelData. AniFile turns a list of Anime values into
 * either file version, and kAnimes is the good input that the round-trip, damage and mutation
 * tests start from. Complaints about statements arrive through a hook in the shared list
 * gScriptMessages, so a test that checks them sets the hook and clears the list before it loads.
 * The final test reads the sample robots' own files from the run folder instead.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AssetFile.h"
#include "engine/core/MTRand.h"
#include "robot/Robot.h"
#include "robot/RobotType.h"
#include "script/ScriptCommand.h"
#include "support/HodFileBuilder.h"
#include "support/ScriptMessages.h"
#include "support/TempFolder.h"

namespace {

// Two nodes, root and body. Each key that AniFile writes has to carry one value per node, so a
// change here means changing the two-element lists there as well.
hodtest::Node Shape()
{
    hodtest::Node root;
    root.name = "Root.x";
    hodtest::Node body;
    body.level = 1;
    body.name = "Body.x";
    body.local = hodtest::Translation(0, 1, 0);
    root.children.push_back(body);
    return root;
}

// One script step, written as wait, speed, text length, then the text without a terminator.
struct Entry {
    i32 wait;
    f32 speed;
    std::string text;
};

struct Anime {
    std::vector<std::string> keyNames;
    std::vector<Entry> entries;
    // Any value from 0 up is written in place of entries.size(), while the entries themselves stay
    // as they are, so the count can promise more than the file holds.
    i32 declaredEntries = -1;  // overrides the entry count written
};

// Low byte first: 300 is 0x012C and goes out as 2C 01.
void PutI16(std::string& s, i16 v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// An "ANI" (version 1) or "AN2" file over Shape(): animations in order, then
// empty animations up to `count` (200 for version 1).
std::string AniFile(bool v2, const std::vector<Anime>& animes, i32 count)
{
    const hodtest::Node shape = Shape();
    std::string s = v2 ? "AN2" : "ANI";
    hodtest::PutName(s, "model");
    s += v2 ? hodtest::Hd2File(shape) : hodtest::HodFile(shape);
    // Only AN2 stores its animation count. An ANI file has no such field, so the caller must pass
    // the fixed 200 for the file to be complete.
    if (v2) hodtest::PutU32(s, static_cast<u32>(count));
    for (i32 a = 0; a < count; ++a) {
        const Anime none;
        // Both arms are const lvalues, so this binds without a copy. An animation past the end of
        // the list gets the empty one, which writes a name and zero counts.
        const Anime& an = a < static_cast<i32>(animes.size()) ? animes[a] : none;
        hodtest::PutName(s, "anime");
        if (v2) {
            hodtest::PutU32(s, 4);
            s += "note";
        }
        hodtest::PutU32(s, static_cast<u32>(an.keyNames.size()));
        for (const std::string& k : an.keyNames) {
            if (v2) {
                // AN2 key names have a length in front and no padding; the pose after them has one
                // default key for each of the two nodes.
                PutI16(s, static_cast<i16>(k.size()));
                s += k;
                s += hodtest::Ver2File({hodtest::Ver2Key{}, hodtest::Ver2Key{}});
            } else {
                // ANI key names fill a fixed 30 bytes padded with zeros. A longer name would make
                // the field grow and shift all that follows, so names must fit.
                std::string field(30, '\0');
                field.replace(0, k.size(), k);
                s += field;
                // The second translation belongs to the body node; its y of 2 is what the load
                // test looks for.
                s += hodtest::Ver1File(shape, {hodtest::Translation(0, 0, 0), hodtest::Translation(0, 2, 0)});
            }
        }
        const i32 n = an.declaredEntries >= 0 ? an.declaredEntries : static_cast<i32>(an.entries.size());
        hodtest::PutU32(s, static_cast<u32>(n));
        for (const Entry& e : an.entries) {
            hodtest::PutU32(s, static_cast<u32>(e.wait));
            hodtest::PutF32(s, e.speed);
            hodtest::PutU32(s, static_cast<u32>(e.text.size()));
            s += e.text;
        }
    }
    return s;
}

// Covers a normal animation, one with neither keys nor entries, and one with an unnamed key and a
// bad statement ahead of a good one. The tests rely on these positions and counts.
const std::vector<Anime> kAnimes = {
    {{"stand"}, {{5, 1.5f, "Snd(1);AnimeLoop=1;"}, {0, 0.5f, ""}}},
    {},
    {{"", "run"}, {{2, 1.0f, "Bogus;"}, {3, 1.0f, "@int[4]=2;"}}},
};

} // namespace

TEST(ScriptFile, BothVersionsLoadModelKeysAndEntries)
{
    SetScriptMessageHook(CaptureScriptMessage);
    TempFolder folder;
    for (const bool v2 : {false, true}) {
        gScriptMessages.clear();
        ASSERT_TRUE(folder.Write("Script.ani", AniFile(v2, kAnimes, v2 ? 3 : 200)));
        RobotModelData data;
        ASSERT_EQ(data.LoadScriptAni((folder / "Script.ani").c_str()), 1) << v2;
        ASSERT_NE(data.hierarchy.root, nullptr);
        EXPECT_EQ(data.hierarchy.nodeCount, 2u);
        EXPECT_EQ(data.nodeMatricesA.GetCount(), 2);
        EXPECT_EQ(data.nodeMatricesB[1], Mat4::Identity());
        EXPECT_EQ(data.hierarchy.nodeCallback, AimNodeCallback);

        // Two entries were written; the loader adds a closing one whose wait is kScriptEndMark,
        // which makes three.
        ASSERT_EQ(data.scriptEntryCounts[0], 3);
        const ScriptEntry* stand = data.scriptTables[0];
        EXPECT_EQ(stand[0].wait, 5);
        EXPECT_EQ(stand[0].speed, 1.5f);
        ASSERT_EQ(stand[0].commands.size(), 2u);
        EXPECT_EQ(stand[0].commands[1]->GetType(), kScrAnimeLoop);
        EXPECT_EQ(stand[1].speed, 0.5f);
        EXPECT_TRUE(stand[1].commands.empty());
        EXPECT_EQ(stand[2].wait, kScriptEndMark);
        // An animation without entries gets no table at all, not a table with just the end mark.
        EXPECT_EQ(data.scriptTables[1], nullptr);
        EXPECT_EQ(data.scriptEntryCounts[1], 0);
        // A bad statement is reported and the next entry still parses.
        ASSERT_EQ(data.scriptEntryCounts[2], 3);
        EXPECT_TRUE(data.scriptTables[2][0].commands.empty());
        EXPECT_EQ(data.scriptTables[2][1].commands.size(), 1u);
        // The assignment is stored as a command and also takes effect while parsing, so the
        // variable is already 2 before any script runs.
        EXPECT_EQ(data.scriptReader.intVars[4], 2);
        EXPECT_EQ(gScriptMessages, std::vector<std::string>{"|不明なスクリプト。読み込み中断"});

        // Keys are held per node and looked up by animation index, so 2 selects the third
        // animation of kAnimes.
        const HodKeyTable* keys = data.hierarchy.root->KeyTable(2);
        ASSERT_NE(keys, nullptr);
        ASSERT_EQ(keys->count, 2u);
        EXPECT_EQ(keys->keys[0].name, "");
        EXPECT_EQ(keys->keys[1].name, "run");
        // Only the ANI keys were given translations; the AN2 ones are defaults.
        if (!v2) {
            EXPECT_EQ(data.hierarchy.root->children[0]->KeyTable(0)->keys[0].translation.y, 2.0f);
        }
        for (i32 a = 3; a < 200; ++a) EXPECT_EQ(data.scriptTables[a], nullptr);
        data.Release();
    }
}

TEST(ScriptFile, DamagedFilesAreRefusedAndSettingsLoadThroughTheKey)
{
    SetScriptMessageHook(CaptureScriptMessage);
    TempFolder folder;
    const std::string good = AniFile(true, kAnimes, 3);
    std::string badLength = AniFile(true, {{{"run"}, {}}}, 1);
    // The sum walks to the key name's length: magic 3, model name 256, shape, animation count 4,
    // animation name 256, note length 4, note 4, key count 4. The two bytes there change from 3 to
    // 300. Any change to the AN2 layout in AniFile must be repeated here.
    badLength.replace(3 + 256 + hodtest::Hd2File(Shape()).size() + 4 + 256 + 4 + 4 + 4, 2, "\x2c\x01");
    std::vector<Anime> huge = kAnimes;
    huge[0].declaredEntries = 0x10000000;
    // In order: unknown magic, nothing after the magic, a cut inside the last entry's ten-byte
    // text, one animation more than the 200 tables, an entry count of 0x10000000, and the overlong
    // key name.
    const std::string cases[] = {
        "XYZ" + good.substr(3),
        good.substr(0, 3),
        good.substr(0, good.size() - 5),
        AniFile(true, {}, 201),
        AniFile(true, huge, 3),
        badLength,
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(folder.Write("bad.ani", cases[i]));
        RobotModelData data;
        EXPECT_EQ(data.LoadScriptAni((folder / "bad.ani").c_str()), 0) << "case " << i;
        data.Release();
    }
    RobotModelData data;
    EXPECT_EQ(data.LoadScriptAni((folder / "missing.ani").c_str()), 0);

    // Settings: scrambled with the asset key; parse-time variables carry over.
    std::string spt = "@int[7] = 44; HP = 900; Name = Sample; LockDist = @int[7];";
    // Pads to a whole number of 4-byte words and adds one more word of spaces. The text is 58
    // bytes, so 2 + 4 spaces bring it to 64.
    spt += std::string((4 - spt.size() % 4) % 4 + 4, ' ');
    XorWords(spt.data(), static_cast<u32>(spt.size()), AssetKey);
    ASSERT_TRUE(folder.Write("Script.spt", spt));
    data.scriptReader.floatVars[3] = 9.0f;
    ASSERT_EQ(data.LoadScriptSpt((folder / "Script.spt").c_str(), AssetKey), 1);
    EXPECT_EQ(data.hp, 900);
    EXPECT_EQ(data.lockDist, 44);
    EXPECT_STREQ(data.name, "Sample");
    EXPECT_EQ(data.scriptReader.intVars[7], 44);
    // The 9.0 set before the load is gone, while intVars[7] set by the file is kept: variables are
    // cleared before parsing, not after.
    EXPECT_EQ(data.scriptReader.floatVars[3], 0.0f);
    EXPECT_FALSE(data.scriptReader.HasText());
    EXPECT_EQ(data.LoadScriptSpt((folder / "none.spt").c_str(), AssetKey), 0);
    // A load that finds no file leaves the earlier settings as they were.
    EXPECT_EQ(data.hp, 900);
}

// A key count the bytes left cannot hold is refused before the keys are
// built: the load's peak memory stays far below what the count asks for
// (measured in a child process, which does nothing but the load).
TEST(ScriptFile, KeyCountsBeyondTheFileAreRefusedBeforeAnyAllocation)
{
    TempFolder folder;
    // 101 nodes: a root, 10 children, 9 grandchildren each.
    hodtest::Node root;
    root.name = "Root.x";
    for (int c = 0; c < 10; ++c) {
        hodtest::Node child;
        child.name = "Arm.x";
        for (int g = 0; g < 9; ++g) child.children.push_back(hodtest::Node{});
        root.children.push_back(child);
    }
    auto hostile = [&](bool v2) {
        std::string s = v2 ? "AN2" : "ANI";
        hodtest::PutName(s, "model");
        s += v2 ? hodtest::Hd2File(root) : hodtest::HodFile(root);
        if (v2) hodtest::PutU32(s, 1);
        hodtest::PutName(s, "anime");
        if (v2) hodtest::PutU32(s, 0);
        hodtest::PutU32(s, 65536);  // keys for 101 nodes: over a gigabyte
        // The tail is 143,360 bytes, a little over 2 for each of the 65,536 keys. Counting just
        // the two-byte name length of an AN2 key would let this file pass; the check has to
        // include the pose of all 101 nodes.
        return s + std::string(140 * 1024, '\x01');
    };
    // Peak resident memory of a child that loads `name`, in MB; exit code 0 when refused.
    auto peak = [&](const std::string& name, int* refused) {
        const pid_t pid = fork();
        if (pid == 0) {
            RobotModelData data;
            const int loaded = data.LoadScriptAni((folder / name).c_str());
            // _exit ends the child at once, without running exit handlers or flushing output
            // buffers copied from the parent. The code is 0 for a refused file, the reverse of the
            // loader's result.
            _exit(loaded ? 1 : 0);
        }
        int status = 0;
        rusage usage{};
        EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
        *refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Linux reports ru_maxrss in kilobytes.
        return static_cast<double>(usage.ru_maxrss) / 1024.0;
    };
    ASSERT_TRUE(folder.Write("small.ani", AniFile(true, kAnimes, 3)));
    int refused = 0;
    // A small valid file gives the memory the test program needs by itself. Only the growth over
    // it is compared, so the limit does not depend on the program's size.
    const double baseline = peak("small.ani", &refused);
    EXPECT_FALSE(refused);
    for (bool v2 : {false, true}) {
        ASSERT_TRUE(folder.Write("big.ani", hostile(v2)));
        const double mb = peak("big.ani", &refused);
        EXPECT_TRUE(refused) << (v2 ? "AN2" : "ANI");
        EXPECT_LT(mb - baseline, 100.0) << (v2 ? "AN2" : "ANI");
    }
}

// A file full of one mistake raises one box per kind of mistake; stderr
// names the first places and counts the rest.
TEST(ScriptFile, BadStatementsRaiseOneBoxPerKindOfMistake)
{
    SetScriptMessageHook(CaptureScriptMessage);
    gScriptMessages.clear();
    TempFolder folder;
    Anime bad{{"stand"}, {}};
    // Each entry holds exactly one unknown statement, alone or after a valid one, which makes 2000
    // mistakes of one kind.
    for (int e = 0; e < 2000; ++e) bad.entries.push_back({1, 1.0f, e % 2 ? "Bogus;" : "Snd(1);Bogus;"});
    ASSERT_TRUE(folder.Write("Script.ani", AniFile(true, {bad}, 1)));
    testing::internal::CaptureStderr();
    RobotModelData data;
    EXPECT_EQ(data.LoadScriptAni((folder / "Script.ani").c_str()), 1);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gScriptMessages.size(), 1u);
    EXPECT_NE(told.find("animation 0 entry 0"), std::string::npos) << told.substr(0, 400);
    // The first 20 places are named and the other 1980 only counted, which also keeps the output
    // under the length limit below.
    EXPECT_NE(told.find("1980 more"), std::string::npos) << told.substr(told.size() > 400 ? told.size() - 400 : 0);
    EXPECT_LT(told.size(), 8000u);
    data.Release();
}

// Mutated script files never crash or hang the loaders or the channels that
// run them; every load either succeeds or is refused.
TEST(ScriptFile, MutatedFilesNeverCrashTheLoadersOrTheInterpreter)
{
    SetScriptMessageHook([](const char*, const char*) {});
    TempFolder folder;
    const std::string ani[] = {AniFile(false, kAnimes, 200), AniFile(true, kAnimes, 3)};
    const std::string spt =
        "' settings\r\nHP=100;Name=Fuzz;@int[3]+=2;COLORSET(1,2,0.5,1,1,1);WEAPONPOINT(3,Gun.x,UP);"
        "IF(@int[3],>=,1.5);Move=(1,STOP,@float[2]);ELSE;RunProc2(1,5,1,2,3,4,5,6,7,8,9,10);ENDIF;"
        "BURNERSET(2,B.x,0.5,x);ColorShader(0,1,2,1,2,3,4,5,6,7,8,9,10);Rnd(3,1,6);ATTACK(1,2,3,4);"
        "ExecScriptEveryTime(0);RunSubScript(1,0);GoScriptIndex(1);@int[2]/=@int[3];ChangeAnime(0,1.0,2);";
    cMTRand rng;
    // A fixed seed repeats the same edits on every run, so a failing round can be reproduced.
    rng.Init(77);
    for (int round = 0; round < 400; ++round) {
        // Every third round takes the settings text; the others take the ANI or AN2 file by even
        // or odd round.
        std::string bytes = round % 3 == 2 ? spt : ani[round % 2];
        const u32 edits = 1 + rng.GetRand() % 8;
        for (u32 k = 0; k < edits; ++k) {
            const size_t at = rng.GetRand() % bytes.size();
            switch (rng.GetRand() % 4) {
            case 0: bytes[at] = static_cast<char>(rng.GetRand()); break;
            case 1: bytes.erase(at, 1 + rng.GetRand() % 16); break;
            // The literal has ten characters, and index 10 picks its terminating zero, so a zero
            // byte can be inserted too.
            case 2: bytes.insert(at, 1, "@([,;=)]\xff\x81"[rng.GetRand() % 11]); break;
            default: bytes[at] = static_cast<char>(0xFF); break;
            }
            // Erasing may remove everything, and the next edit takes a remainder by the size,
            // which must not be zero.
            if (bytes.empty()) bytes = "A";
        }
        RobotModelData data;
        if (round % 3 == 2) {
            // The parser needs an existing entry to attach commands to. Odd rounds pass 0 and 1,
            // the indexes of the second entry here; even rounds pass -1 for both and name no
            // entry.
            data.scriptTables[0] = new ScriptEntry[2];
            data.scriptEntryCounts[0] = 2;
            const int result = data.ParseScriptLine(bytes.c_str(), round % 2 ? 0 : -1, round % 2 ? 1 : -1);
            EXPECT_TRUE(result == 0 || result == 1);
            // Whatever was parsed also runs: starts, jumps and every-time runs stay bounded.
            CRobot_Normal robot;
            robot.Reset();
            // The robot borrows data and its tables. It is declared inside this branch so that it
            // is gone before data.Release() runs.
            robot.modelData = &data;
            robot.scriptTables = data.scriptTables.Data();
            for (auto& proc : robot.fireProcs) proc = &CRobot_Normal::FireProcNone;
            data.scriptTables[0][1].wait = 1;
            robot.SetScript(data.scriptTables[0], 1, 0);
            robot.SetScript(data.scriptTables[0], 0, 1);
            for (int frame = 0; frame < 8; ++frame) robot.StepScriptChannels();
        } else {
            ASSERT_TRUE(folder.Write("fuzz.ani", bytes));
            const int result = data.LoadScriptAni((folder / "fuzz.ani").c_str());
            EXPECT_TRUE(result == 0 || result == 1);
        }
        data.Release();
    }
}

TEST(ScriptFile, SampleTypesParseWithoutComplaint)
{
    // The hook outlasts a test, and the mutation test installs one that drops messages. Without
    // setting it again, the check for an empty list could pass unearned.
    SetScriptMessageHook(CaptureScriptMessage);
    for (int type = 1; type <= 22; ++type) {
        char folder[64];
        std::snprintf(folder, sizeof folder, "%s/robo/robo%02d", QUILLON_RUN_DIR, type);
        gScriptMessages.clear();
        RobotModelData data;
        ASSERT_EQ(data.LoadScriptSpt((std::string(folder) + "/Script.spt").c_str(), AssetKey), 1) << folder;
        ASSERT_EQ(data.LoadScriptAni((std::string(folder) + "/Script.ani").c_str()), 1) << folder;
        EXPECT_TRUE(gScriptMessages.empty()) << folder << ": " << (gScriptMessages.empty() ? "" : gScriptMessages[0]);
        EXPECT_GT(data.hp, 0) << folder;
        i32 scripted = 0, commands = 0;
        for (i32 a = 0; a < 200; ++a) {
            if (!data.scriptTables[a]) continue;
            ++scripted;
            for (i32 e = 0; e < data.scriptEntryCounts[a]; ++e) commands += static_cast<i32>(data.scriptTables[a][e].commands.size());
            // A table that exists must have at least one entry, the end mark, so the index is not
            // negative.
            EXPECT_EQ(data.scriptTables[a][data.scriptEntryCounts[a] - 1].wait, kScriptEndMark);
        }
        EXPECT_GT(scripted, 10) << folder;
        // Asks for more than one command per scripted animation on average, so tables that hold
        // little but end marks would fail.
        EXPECT_GT(commands, scripted) << folder;
        data.Release();
    }
}
