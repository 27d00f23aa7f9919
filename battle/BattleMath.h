#pragma once
// The matrix product as a value, for the battle code that chains products
// inside expressions: the one plat:: call and nothing else, so the result is
// that of spelling the call out. One copy here rather than one in each file.
#include "platform/math/Math.h"
#include "platform/math/MathTypes.h"

// a x b: a applied first.
inline Mat4 MatrixProduct(const Mat4& a, const Mat4& b)
{
    Mat4 out;
    plat::MatrixMultiply(&out, &a, &b);
    return out;
}
