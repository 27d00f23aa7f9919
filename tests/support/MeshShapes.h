#pragma once
// Text X meshes of shapes that are hard on mesh preparation: fans of many
// faces round one vertex (a wheel's hub, a cap's centre, a crumpled or star
// shaped rim), and regular grids to measure them against.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace mesh_shapes {

struct Point {
    double x, y, z;
};

inline std::string MeshText(const std::vector<Point>& points, const std::vector<unsigned>& corners)
{
    std::string s = "xof 0303txt 0032\n\nMesh Shape {\n " + std::to_string(points.size()) + ";\n";
    s.reserve(points.size() * 40 + corners.size() * 8 + 64);
    char line[96];
    for (size_t i = 0; i < points.size(); ++i) {
        std::snprintf(line, sizeof line, " %.9g;%.9g;%.9g;%s\n", points[i].x, points[i].y, points[i].z,
                      i + 1 < points.size() ? "," : ";");
        s += line;
    }
    const size_t faces = corners.size() / 3;
    s += " " + std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; ++f) {
        std::snprintf(line, sizeof line, " 3;%u,%u,%u;%s\n", corners[f * 3], corners[f * 3 + 1], corners[f * 3 + 2],
                      f + 1 < faces ? "," : ";");
        s += line;
    }
    s += "}\n";
    return s;
}

enum class Fan {
    Disc,     // a flat wheel: the rim closed round the hub
    Cone,     // the hub raised above the rim
    Half,     // an open fan over half a turn: the hub on the outline
    Star,     // the rim in and out by turns
    Crumpled, // the rim at places of no order, up and down
    Loose,    // every face with a rim of its own, touching the others at the hub only
};

// `faces` triangles round vertex 0.
inline std::string FanMeshText(Fan kind, unsigned faces)
{
    const double turn = 6.283185307179586;
    std::vector<Point> points{{0, 0, kind == Fan::Cone ? 0.5 : 0.0}};
    std::vector<unsigned> corners;
    const unsigned rim = kind == Fan::Half ? faces + 1 : faces;
    unsigned seed = 12345;
    const auto random = [&] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    const auto at = [&](unsigned i, double angle) {
        double r = 1.0, z = 0.0;
        if (kind == Fan::Star) r = i % 2 ? 0.6 : 1.0;
        if (kind == Fan::Crumpled) {
            r = 0.3 + random();
            z = random() - 0.5;
            angle = random() * turn;
        }
        return Point{r * std::cos(angle), r * std::sin(angle), z};
    };
    if (kind == Fan::Loose) {
        for (unsigned f = 0; f < faces; ++f) {
            const double a = turn * f / faces, b = turn * (f + 0.5) / faces;
            points.push_back(at(f, a));
            points.push_back(at(f, b));
            corners.insert(corners.end(), {0u, 2 * f + 1, 2 * f + 2});
        }
        return MeshText(points, corners);
    }
    const double span = kind == Fan::Half ? turn / 2 : turn;
    for (unsigned i = 0; i < rim; ++i) points.push_back(at(i, span * i / faces));
    for (unsigned f = 0; f < faces; ++f) corners.insert(corners.end(), {0u, 1 + f, 1 + (f + 1) % rim});
    return MeshText(points, corners);
}

// A flat grid of cols x rows squares, two faces each.
inline std::string GridMeshText(unsigned cols, unsigned rows)
{
    std::vector<Point> points;
    std::vector<unsigned> corners;
    for (unsigned y = 0; y <= rows; ++y)
        for (unsigned x = 0; x <= cols; ++x) points.push_back({double(x), double(y), 0.0});
    for (unsigned y = 0; y < rows; ++y)
        for (unsigned x = 0; x < cols; ++x) {
            const unsigned a = y * (cols + 1) + x, b = a + 1, c = a + cols + 1, d = c + 1;
            corners.insert(corners.end(), {a, c, b, b, c, d});
        }
    return MeshText(points, corners);
}

}  // namespace mesh_shapes
