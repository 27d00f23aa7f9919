/*
 * Moves trails that only show, one step per Run: a flying streak, a jittering bolt and a line tied
 * to two matrices. The streak and the bolt shift Laser.World first and then add a point from it,
 * so the trail records the path flown. The tied line gets its two points in Set, and Run only
 * rewrites them. Run answers 0 to go on and non-zero once the effect is done.
 */
#include "weapon/LineEffect.h"

#include "engine/graphics/MatrixHelpers.h"
#include "platform/math/Math.h"

namespace {

Vec3 TranslationOrOrigin(const Mat4* m) { return m ? Vec3(m->m[3][0], m->m[3][1], m->m[3][2]) : Vec3(); }

}  // namespace

i32 LZ_LineEffect::Streak(f32 curlDegrees, f32 thinning)
{
    Mat4 step;
    plat::MatrixTranslation(&step, 0.0f, 0.0f, Speed);
    plat::MatrixMultiply(&Laser.World, &step, &Laser.World);
    // One counter times both the bend and the fade, so it goes on falling below zero. Set to 8,
    // the runs that find 8, 7 and 6 turn by 2 degrees and later ones by curlDegrees; the eighth
    // run leaves 0 and is the first to thin.
    const f32 degrees = BendFrames >= 6 ? 2.0f : curlDegrees;
    plat::MatrixRotationX(&step, degrees * kDegreesToRadians);
    plat::MatrixMultiply(&Laser.World, &step, &Laser.World);
    --BendFrames;
    Laser.AddPoint(Position());
    if (BendFrames < 1) {
        Width -= thinning;
        if (Width < thinning) return 1;
    }
    return 0;
}

i32 LZ_LineEffect::Run() { return Streak(8.0f, 0.01f); }

i32 LZ_LineEffect2::Run() { return Streak(5.0f, 0.005f); }

void LZ_LineEffect::Set(const Mat4* start, f32 width, u32 maxPoints, f32 speed, u32 blendMode,
                        plat::GfxTexture* texture, u32 colour, u32 bendFrames)
{
    SetTrail(start, width, i32(maxPoints), i32(blendMode), texture, colour);
    Speed = speed;
    BendFrames = i32(bendFrames);
}

i32 LZ_ThunderEffect::Run()
{
    AddMatrixTranslation(&Laser.World, &Velocity);
    --Life;
    if (Life > 0) {
        // A fraction of 0 gives -Jitter and 1 gives +Jitter. The offsets go into p alone, so
        // Laser.World keeps to its straight path and the jitter does not add up.
        const f32 a = BattleFraction() * 2.0f * Jitter - Jitter;
        const f32 b = BattleFraction() * 2.0f * Jitter - Jitter;
        const f32 c = BattleFraction() * 2.0f * Jitter - Jitter;
        const Mat4& w = Laser.World;
        Vec3 p = Position();
        p += Vec3(w.m[0][0], w.m[0][1], w.m[0][2]) * a;
        p += Vec3(w.m[1][0], w.m[1][1], w.m[1][2]) * b;
        p += Vec3(w.m[2][0], w.m[2][1], w.m[2][2]) * c;
        Laser.AddPoint(p);
        return 0;
    }
    Life = 0;
    // No points are added any more; the bolt loses a tenth of its first width per run, so it lasts
    // about ten more.
    Width -= StartWidth / 10.0f;
    return Width < 0.001f ? 2 : 0;
}

void LZ_ThunderEffect::Set(const Mat4* start, f32 width, u32 maxPoints, f32 speed, i32 blendMode,
                           plat::GfxTexture* texture, u32 colour, const Vec3* direction, f32 jitter, u32 life)
{
    SetTrail(start, width, i32(maxPoints), blendMode, texture, colour);
    StartWidth = width;
    Vec3 d;
    if (direction) plat::Vec3Normalize(&d, direction);
    Velocity = d * speed;
    Jitter = jitter;
    Life = i32(life);
}

i32 LZ_LineEffect3::Run()
{
    // Has to come before the matrices are read below, because they live in the owner.
    if (ObjectGone(Owner) || !StartMatrix || !EndMatrix || !EndFlag) {
        StartMatrix = EndMatrix = nullptr;
        EndFlag = nullptr;
        return 1;
    }
    if (LASERNODE* newest = Laser.Newest()) newest->Position = TranslationOrOrigin(StartMatrix);
    if (LASERNODE* oldest = Laser.Oldest()) oldest->Position = TranslationOrOrigin(EndMatrix);
    ++Counter;
    return *EndFlag != 0 ? 1 : 0;
}

void LZ_LineEffect3::Set(BB_Base* owner, const Mat4* startMatrix, const Mat4* endMatrix, f32 width, i32 blendMode,
                         plat::GfxTexture* texture, u32 colour, const i32* endFlag)
{
    Owner = owner;
    StartMatrix = startMatrix;
    EndMatrix = endMatrix;
    EndFlag = endFlag;
    Laser.MaxPoints = 2;
    Laser.Texture = texture;
    Width = width;
    BlendMode = blendMode;
    Colour = colour;
    Counter = 0;
    Laser.AddPoint(TranslationOrOrigin(startMatrix));
    Laser.AddPoint(TranslationOrOrigin(endMatrix));
}
