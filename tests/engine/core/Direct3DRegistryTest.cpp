/*
 * Checks the pair of Direct3D registry values that DisablePSGP sets to 1 and RestorePSGP sets back
 * to 0. Each test points the registry at a file in a temporary folder, and Query and Set reach the
 * values directly, past the functions under test.
 */
#include "engine/core/Direct3DRegistry.h"

#include <gtest/gtest.h>

#include "platform/core/Registry.h"
#include "support/TempFolder.h"

namespace {

const char* kDirect3DKey = "software\\Microsoft\\Direct3D";

bool Query(const char* name, u32& value) {
    plat::RegistryKey key;
    return key.Open(kDirect3DKey) && key.QueryDword(name, value);
}

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper.
void Set(const char* name, u32 value) {
    plat::RegistryKey key;
    ASSERT_TRUE(key.Open(kDirect3DKey));
    ASSERT_TRUE(key.SetDword(name, value));
}

TEST(Direct3DRegistry, DisableSetsBothValuesAndRestorePutsThemBack) {
    TempFolder tmp;
    ScopedRegistryFile env(tmp / "registry.ini");
    DisablePSGP();
    u32 a = 0, b = 0;
    ASSERT_TRUE(Query("DisablePSGP", a));
    ASSERT_TRUE(Query("DisableD3DXPSGP", b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 1u);

    RestorePSGP();
    ASSERT_TRUE(Query("DisablePSGP", a));
    ASSERT_TRUE(Query("DisableD3DXPSGP", b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
}

TEST(Direct3DRegistry, ValuesSetByOthersAreLeftAlone) {
    TempFolder tmp;
    ScopedRegistryFile env(tmp / "registry.ini");
    Set("DisablePSGP", 2);
    DisablePSGP();
    RestorePSGP();
    // Starting b at 9 makes the 0 below proof that the value was really read.
    u32 a = 0, b = 9;
    ASSERT_TRUE(Query("DisablePSGP", a));
    EXPECT_EQ(a, 2u);
    ASSERT_TRUE(Query("DisableD3DXPSGP", b));
    EXPECT_EQ(b, 0u);

    // Restoring without a prior disable creates nothing.
    TempFolder fresh;
    // The quillon folder does not exist yet, so neither restoring nor querying may create it.
    ScopedRegistryFile env2(fresh / "quillon/registry.ini");
    RestorePSGP();
    EXPECT_FALSE(Query("DisablePSGP", a));
    EXPECT_FALSE(plat::PathExists((fresh / "quillon").c_str()));
}

}  // namespace
