/*
 * Turns the axis rows of a row-vector matrix toward directions or points and hands the result to
 * the device or the shared sprite. The look and face operations build new unit axes from cross
 * products, while the turn operations rotate the existing rows and so keep their lengths. The
 * billboard setters work on a copy, so the object's own matrix stays as it was, and send that copy
 * through SetWorld. Without a device or sprite the setters return InvalidCall.
 */
#include "engine/graphics/MatrixHelpers.h"

#include "engine/graphics/GraphicsDevice.h"
#include "engine/core/VectorFunctions.h"
#include "platform/math/DetMath.h"
#include "platform/math/Math.h"

namespace {

// Applies a rotation to the axes, the position row kept out of it.
void RotateAxes(Mat4& m, const Vec3& axis, float radians) {
    Mat4 r;
    plat::MatrixRotationAxis(&r, &axis, radians);
    // Multiplying by r on the right turns about the world's axes, which would also swing the
    // position around the origin. Parking (0, 0, 0, 1) in row 3 prevents that.
    float saved[4];
    for (int i = 0; i < 4; ++i) {
        saved[i] = m.m[3][i];
        m.m[3][i] = i == 3 ? 1.0f : 0.0f;
    }
    plat::MatrixMultiply(&m, &m, &r);
    for (int i = 0; i < 4; ++i) m.m[3][i] = saved[i];
}

plat::GfxResult SetWorld(const Mat4& m) {
    plat::GfxDevice* d = GetGraphicsDevice()->device;
    return d ? d->SetTransform(plat::GfxTransform::World, m) : plat::GfxResult::InvalidCall;
}

}  // namespace

Matrix& Matrix::MatrixFromElements(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
                                   float m24, float m31, float m32, float m33, float m34, float m41, float m42,
                                   float m43, float m44) {
    const float v[16] = {m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44};
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
    return *this;
}

// Direction (0, 0, 1) with up (0, 1, 0) gives x = up x z = (1, 0, 0) and y = z x x = (0, 1, 0).
// The new rows have unit length, so earlier scale is lost.
void Matrix::MatrixLookDirection(const Vec3& direction, const Vec3& up) {
    const Vec3 z = Vec3Normalized(direction);
    Vec3 x = Vec3Normalized(Vec3Cross(up, z));
    if (Vec3Length(x) == 0.0f) x.x = 1.0f;
    Vec3 y = Vec3Normalized(Vec3Cross(z, x));
    if (Vec3Length(y) == 0.0f) y.y = 1.0f;
    SetRow(0, x);
    SetRow(1, y);
    SetRow(2, z);
}

void Matrix::MatrixLookAtPoint(const Vec3& target, const Vec3& up) {
    const Vec3 z = Vec3Normalized(target - Row(3));
    const Vec3 x = Vec3Normalized(Vec3Cross(up, z));
    const Vec3 y = Vec3Normalized(Vec3Cross(z, x));
    SetRow(0, x);
    SetRow(1, y);
    SetRow(2, z);
}

// From z = (0, 0, 1) to (1, 0, 0) the cosine is 0 and the axis (0, 1, 0), so the matrix makes a
// quarter turn about y.
void Matrix::MatrixTurnToDirection(const Vec3& direction) {
    const Vec3 f = Vec3Normalized(Row(2));
    const Vec3 d = Vec3Normalized(direction);
    const float c = Vec3DotClamped(f, d);
    if (c < -1.0f || c >= 1.0f) return;
    float angle = plat::DetAcos(c);
    Vec3 axis = Vec3Normalized(Vec3Cross(f, d));
    if (Vec3Length(axis) == 0.0f) {
        // Opposite directions: half a turn about the world's y axis.
        axis = Vec3(0.0f, 1.0f, 0.0f);
        angle = plat::kPi;
    }
    RotateAxes(*this, axis, angle);
}

void Matrix::MatrixTurnToDirectionLimited(const Vec3& direction, float maxDegrees) {
    const Vec3 f = Vec3Normalized(Row(2));
    const Vec3 d = Vec3Normalized(direction);
    const float c = Vec3DotClamped(f, d);
    // The negated test also returns for a NaN cosine, which fails both comparisons.
    if (!(c > -1.0f && c < 1.0f)) return;
    float degrees = plat::DetAcos(c) * kRadiansToDegrees;
    if (maxDegrees < degrees) degrees = maxDegrees;
    Vec3 axis = Vec3Cross(f, d);
    if (Vec3Length(axis) == 0.0f) return;
    axis = Vec3Normalized(axis);
    RotateAxes(*this, axis, degrees * kDegreesToRadians);
}

// Crossing twice drops the part of d along the axis. With axis y, a point at (0, 5, -3) seen from
// the origin gives z = (0, 0, 1), whatever its height.
void Matrix::MatrixFacePointAboutAxis(const Vec3& target, const Vec3& axis) {
    const Vec3 y = Vec3Normalized(axis);
    const Vec3 d = Vec3Normalized(Row(3) - target);
    const Vec3 x = Vec3Normalized(Vec3Cross(y, d));
    const Vec3 z = Vec3Normalized(Vec3Cross(x, y));
    SetRow(0, x);
    SetRow(1, y);
    SetRow(2, z);
}

void Matrix::MatrixTakeRotationKeepScale(const Mat4& source) {
    // The lengths must be read before SetRow overwrites the rows they come from.
    const float sx = MatrixScaleX(this), sy = MatrixScaleY(), sz = MatrixScaleZ();
    SetRow(0, source.Row(0) * sx);
    SetRow(1, source.Row(1) * sy);
    SetRow(2, source.Row(2) * sz);
}

float Matrix::MatrixScaleY() const { return Vec3Length(Row(1)); }
float Matrix::MatrixScaleZ() const { return Vec3Length(Row(2)); }

plat::GfxResult Matrix::SetWorldTransform() const { return SetWorld(*this); }

plat::GfxResult Matrix::SetSpriteTransform() const {
    plat::Sprite* s = GetGraphicsDevice()->sprite;
    return s ? s->SetTransform(*this) : plat::GfxResult::InvalidCall;
}

void Matrix::SetBillboardWorld(const Mat4& facing) const {
    Matrix copy(*this);
    copy.MatrixTakeRotationKeepScale(facing);
    SetWorld(copy);
}

plat::GfxResult Matrix::SetBillboardWorldRotZ(const Mat4& facing, float degrees) const {
    // One scratch roll shared by every call: only the main thread draws.
    static Mat4 roll;
    Matrix copy(*this);
    copy.MatrixTakeRotationKeepScale(facing);
    plat::MatrixRotationZ(&roll, degrees * kDegreesToRadians);
    // With the roll on the left the quad turns in its own plane before scale and facing apply, and
    // the position row comes through unchanged.
    plat::MatrixMultiply(&copy, &roll, &copy);
    return SetWorld(copy);
}

void Matrix::SetAxisBillboardWorld(const Mat4& pointHolder, const Vec3& axis) const {
    Matrix copy(*this);
    copy.MatrixFacePointAboutAxis(pointHolder.Row(3), axis);
    SetWorld(copy);
}

void TurnLocal(Mat4& m, Mat4* (*rotation)(Mat4*, float), f32 degrees)
{
    Mat4 r;
    rotation(&r, degrees * plat::kDegToRad);
    // The rotation stands on the left, unlike in RotateAxes, so the turn is about m's own axes.
    plat::MatrixMultiply(&m, &r, &m);
}

void Vec3Subtract(Vec3* out, const Vec3* a, const Vec3* b) {
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}
