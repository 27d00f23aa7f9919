#pragma once
// Vectors compared component by component within a tolerance.
#include <gtest/gtest.h>

#include "platform/math/MathTypes.h"

inline void ExpectVecNear(const Vec3& a, const Vec3& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
