#pragma once
// Helpers several sample data writers share. The data maker's files are
// compiled together in batches, so each lives here once rather than as a
// private copy in every writer that needs it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/AssetFile.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Types.h"
#include "platform/math/Math.h"
#include "platform/math/MathTypes.h"
#include "tools/DataBytes.h"

// Pi as the sample data writers have always written it.
inline constexpr float kDataPi = 3.14159265f;

// The sample rate of the generated sounds.
inline constexpr u32 kSampleRate = 22050;

// Samples as a WAVE file at the sample rate.
inline std::string SampleWave(const std::vector<float>& samples) { return WaveFile(samples, kSampleRate); }

// A number in a text X file, to four decimals.
inline std::string F4(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", double(v));
    return buf;
}

// Hue around the colour wheel, full saturation.
inline void Hue(float h, float rgb[3])
{
    for (int c = 0; c < 3; ++c) {
        const float k = std::fmod(h * 6.0f + float(5 - 2 * c), 6.0f);
        rgb[c] = 1.0f - std::max(0.0f, std::min({k, 4.0f - k, 1.0f}));
    }
}

// A material's diffuse colour.
struct Colour {
    float r, g, b;
};

// The rotation by radians about an axis, by way of its matrix.
inline Quat AxisAngle(const Vec3& axis, f32 radians)
{
    Mat4 m;
    plat::MatrixRotationAxis(&m, &axis, radians);
    Quat q;
    plat::QuaternionRotationMatrix(&q, &m);
    return q;
}

// Writes a data file whole, scrambled with the key unless it is 0; says
// which file on a failure.
inline bool WriteDataFile(const std::string& path, std::string data, u32 key)
{
    if (key != 0) XorWords(data.data(), static_cast<u32>(data.size()), key);
    if (!plat::WriteFileAtomic(path.c_str(), data.data(), data.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}
