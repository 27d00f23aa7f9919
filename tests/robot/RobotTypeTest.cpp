/*
 * Checks how a robot type turns its root mesh's materials and each colour set's overrides into one
 * material array per set. Both tests build a model that is only a root node, set the override
 * flags and colours, and only then call the build, which reads them. They share the global message
 * list and hook, so each clears the list at its start and removes the hook at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot/RobotType.h"
#include "script/ScriptCommand.h"
#include "support/ScriptMessages.h"

namespace {

// A root mesh with n materials: diffuse (0.5, 0, 0), specular (0.25, 0, 0) and
// emissive (1, 0, 0) except where a case says otherwise.
void GiveRootMaterials(RobotModelData& data, u32 n)
{
    HodNode* root = data.hierarchy.CreateRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->mesh, nullptr);
    root->mesh->materials = new plat::GfxMaterial[n];
    root->mesh->materialCount = n;
    for (u32 i = 0; i < n; ++i) {
        plat::GfxMaterial& m = root->mesh->materials[i];
        // Each colour lights a different channel, so the expected ratios, 0.25 / 0.5 = 0.5 and 1 /
        // 0.5 = 2, can only come from whole colours, not from dividing channel by channel.
        m.diffuse = m.ambient = ColorF(0.5f, 0.0f, 0.0f, 0.7f);
        m.specular = ColorF(0.0f, 0.25f, 0.0f, 1.0f);
        m.emissive = ColorF(0.0f, 0.0f, 1.0f, 1.0f);
        // The power differs per material (8, 9, 10), so a copy taken from the wrong index shows.
        m.power = 8.0f + static_cast<f32>(i);
    }
}

}  // namespace

TEST(RobotType, ColourSetsKeepSpecularAndEmissiveRatiosInTheNewHue)
{
    SetScriptMessageHook(CaptureScriptMessage);
    gScriptMessages.clear();
    RobotModelData data;
    GiveRootMaterials(data, 3);
    // A diffuse of length zero leaves nothing to divide by, so this material covers the case where
    // no ratio exists.
    data.hierarchy.root->mesh->materials[2].diffuse = ColorF(0.0f, 0.0f, 0.0f, 1.0f);
    RobotColorData& set = data.colorSets[4];
    set.overrideFlags[0] = 1;
    set.colors[0] = ColorF(0.0f, 0.6f, 0.8f, 0.9f);  // length 1: ratios 0.5 and 2 apply as they are
    set.overrideFlags[2] = 1;
    set.colors[2] = ColorF(0.3f, 0.3f, 0.3f, 1.0f);
    EXPECT_EQ(data.BuildColorSetMaterials(), 0);
    EXPECT_TRUE(gScriptMessages.empty());

    // Sets without any override get a full array too; the indexing below relies on it.
    for (i32 s = 0; s < kRobotColorSets; ++s) ASSERT_EQ(data.colorSets[s].materialCount, 3u) << s;
    const plat::GfxMaterial* own = data.hierarchy.root->mesh->materials;
    // A set without overrides is an exact copy.
    for (u32 m = 0; m < 3; ++m) {
        const plat::GfxMaterial& c = data.colorSets[0].materials[m];
        EXPECT_EQ(c.diffuse, own[m].diffuse);
        EXPECT_EQ(c.specular, own[m].specular);
        EXPECT_EQ(c.emissive, own[m].emissive);
        EXPECT_EQ(c.power, own[m].power);
    }
    const plat::GfxMaterial& r = set.materials[0];
    EXPECT_EQ(r.diffuse, ColorF(0.0f, 0.6f, 0.8f, 0.9f));
    EXPECT_EQ(r.ambient, r.diffuse);
    EXPECT_FLOAT_EQ(r.specular.g, 0.6f * 0.5f);
    EXPECT_FLOAT_EQ(r.specular.b, 0.8f * 0.5f);
    // These come to 1.2 and 1.6: the scaled light is not clamped to 1.
    EXPECT_FLOAT_EQ(r.emissive.g, 0.6f * 2.0f);
    EXPECT_FLOAT_EQ(r.emissive.b, 0.8f * 2.0f);
    // Alpha stays the source material's 1.0 and does not take the override's 0.9.
    EXPECT_EQ(r.specular.a, 1.0f);
    EXPECT_EQ(r.power, 8.0f);
    EXPECT_EQ(set.materials[1].diffuse, own[1].diffuse);
    // A black diffuse gives no specular or emissive light at all.
    EXPECT_EQ(set.materials[2].specular, ColorF(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(set.materials[2].emissive, ColorF(0.0f, 0.0f, 0.0f, 1.0f));

    // Copies: a source without materials keeps the target's own array.
    RobotColorData target;
    target.CopyFrom(set);
    EXPECT_EQ(target.materialCount, 3u);
    EXPECT_EQ(target.materials[0].diffuse, r.diffuse);
    EXPECT_EQ(target.overrideFlags[2], 1u);
    RobotColorData empty;
    empty.colors[0] = ColorF(0.1f, 0.2f, 0.3f, 0.4f);
    // The colours are still copied, although there is no material array to take.
    target.CopyFrom(empty);
    EXPECT_EQ(target.colors[0], ColorF(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(target.materialCount, 3u);
    ASSERT_NE(target.materials, nullptr);
    EXPECT_EQ(target.materials[0].diffuse, r.diffuse);
    target.Reset();
    EXPECT_EQ(target.materials, nullptr);
    EXPECT_EQ(target.colors[0], ColorF(1.0f, 1.0f, 1.0f, 1.0f));
    SetScriptMessageHook(nullptr);
}

// All sets are over the limit here, so reporting inside the per-set work would give one message
// for each of them.
TEST(RobotType, TooManyRootMaterialsIsOneProblemNotOnePerSet)
{
    SetScriptMessageHook(CaptureScriptMessage);
    gScriptMessages.clear();
    RobotModelData data;
    GiveRootMaterials(data, 23);
    for (RobotColorData& set : data.colorSets) {
        for (i32 m = 0; m < kRobotColorMaterials; ++m) set.overrideFlags[m] = 1;
        set.colors[19] = ColorF(0.0f, 1.0f, 0.0f, 1.0f);
    }
    EXPECT_EQ(data.BuildColorSetMaterials(), 1);
    ASSERT_EQ(gScriptMessages.size(), 1u);
    EXPECT_EQ(gScriptMessages[0], "エラー|不正なデータです");
    EXPECT_STREQ(LastRobotTypeError(), "不正なデータです");
    // The sets are built in spite of the error: material 19 takes its override, while 22 lies past
    // the override slots and keeps the root's colour.
    const RobotColorData& set = data.colorSets[9];
    EXPECT_EQ(set.materials[19].diffuse, ColorF(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(set.materials[22].diffuse, data.hierarchy.root->mesh->materials[22].diffuse);

    // Release frees what a load added and keeps the sets themselves.
    data.Release();
    EXPECT_EQ(data.colorSets.GetCount(), kRobotColorSets);
    EXPECT_EQ(data.colorSets[9].materials, nullptr);
    EXPECT_EQ(data.hierarchy.root, nullptr);
    EXPECT_EQ(data.loaded.load(), 0u);
    // Release dropped the loaded data; Reset also puts the plain settings back to their defaults.
    data.Reset();
    EXPECT_EQ(data.lockDist, 80);
    EXPECT_EQ(data.burnerValues[19], 0.1f);
    EXPECT_EQ(data.aiSettingRange, 40.0f);
    SetScriptMessageHook(nullptr);
}
