// Mesh preparation on hostile shapes: grouping vertices piled within the
// weld tolerance or crowding two cells that meet at an edge, the whole
// preparation a robot mesh goes through below full quality on fans of
// thousands of faces round one vertex and on faces given thousands of times,
// each against a regular grid in the same run, and converting a skin whose
// every vertex thousands of bones move.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/AssetFile.h"
#include "engine/graphics/MeshObject.h"
#include "engine/model/HierarchyObject.h"
#include "engine/model/HodModel.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Thread.h"
#include "platform/math/Math.h"
#include "platform/mesh/Mesh.h"
#include "platform/mesh/MeshBuild.h"
#include "platform/mesh/SkinInfo.h"
#include "robot/RobotType.h"
#include "tests/support/MeshShapes.h"
#include "tests/support/VertexHeavyMesh.h"

namespace {

// n vertices within 1e-6 of each other, around a corner of the grid.
void BM_GroupVerticesPiledWithinTolerance(benchmark::State& state)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> within(-0.4e-6f, 0.4e-6f);
    std::vector<Vec3> pos(static_cast<size_t>(state.range(0)));
    for (Vec3& p : pos) p = Vec3(within(rng), within(rng), within(rng));
    for (auto _ : state) benchmark::DoNotOptimize(plat::detail::PointReps(pos, 1e-6f));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GroupVerticesPiledWithinTolerance)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65535)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// n vertices on a lattice one tolerance apart: every vertex has neighbours
// in the cells around its own.
void BM_GroupVerticesOnALatticeOfTheTolerance(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    std::vector<Vec3> pos;
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            for (int z = 0; z < side; ++z) pos.emplace_back(0.01f * x, 0.01f * y, 0.01f * z);
    for (auto _ : state) benchmark::DoNotOptimize(plat::detail::PointReps(pos, 0.01f));
    state.SetComplexityN(static_cast<int64_t>(pos.size()));
}
BENCHMARK(BM_GroupVerticesOnALatticeOfTheTolerance)->Arg(16)->Arg(25)->Arg(40)->Unit(benchmark::kMillisecond);

// 65,535 vertices in two cells that meet at an edge (or, with 1, at a
// corner), along their near sides, none within the tolerance of any vertex
// of the other although the extremes of both are.
void BM_GroupVerticesCrowdingTwoCellsThatMeet(benchmark::State& state)
{
    const bool corner = state.range(0) != 0;
    std::vector<Vec3> pos(65535);
    for (u32 i = 0; i < pos.size(); ++i) {
        const f32 t = static_cast<f32>(i / 2) / 32768.0f;
        pos[i] = i % 2 ? Vec3(1.05f + 0.9f * t + 0.02f, 1.93f - 0.9f * t, corner ? 1.1f : 0.5f)
                       : Vec3(0.9f - 0.8f * t, 0.05f + 0.8f * t, corner ? 0.9f : 0.5f);
    }
    for (auto _ : state) benchmark::DoNotOptimize(plat::detail::PointReps(pos, 1.0f));
    state.SetLabel(corner ? "corner to corner" : "edge to edge");
}
BENCHMARK(BM_GroupVerticesCrowdingTwoCellsThatMeet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

plat::LoadedMesh LoadText(const std::string& text)
{
    plat::LoadedMesh loaded;
    plat::LoadMeshFromXInMemory(text.data(), text.size(), plat::MeshManaged, loaded);
    return loaded;
}

// Processor seconds of the robot-quality path on a copy of a loaded mesh:
// the preparation of a robot's meshes below full quality, shown at 80 %.
double QualityPathSeconds(const plat::LoadedMesh& source)
{
    CHierarchyObject model;
    HodNode* node = model.CreateRoot();
    node->HoldMesh(std::make_shared<MeshObject>());
    MeshObject& m = *node->mesh;
    source.mesh->CloneMeshFVF(source.mesh->GetOptions(), source.mesh->GetFVF(), &m.mesh);
    m.adjacency = plat::CreateBuffer(source.adjacency->GetBufferSize());
    std::memcpy(m.adjacency->GetBufferPointer(), source.adjacency->GetBufferPointer(), m.adjacency->GetBufferSize());
    const double start = ThreadSeconds();
    OptimiseMeshTree(node);
    SetMeshLodTree(node, 0.8f);
    const double seconds = ThreadSeconds() - start;
    model.Release();
    return seconds;
}

// The path on one shape and on a 20,000-face grid by turns: vs_grid is the
// shape's processor time over the grid's (scaled by their faces with
// `scaled`), which other work on the machine changes far less than either.
void TimeAgainstTheGrid(benchmark::State& state, const std::string& text, bool scaled)
{
    static const plat::LoadedMesh grid = LoadText(mesh_shapes::GridMeshText(100, 100));
    const plat::LoadedMesh shape = LoadText(text);
    if (!shape.mesh || !grid.mesh) {
        state.SkipWithError("the shape does not load");
        return;
    }
    double shapeSeconds = 0, gridSeconds = 0;
    for (auto _ : state) {
        const double s = QualityPathSeconds(shape);
        state.SetIterationTime(s);
        shapeSeconds += s;
        gridSeconds += QualityPathSeconds(grid);
    }
    const double gridFaces = grid.mesh->GetNumFaces(), faces = shape.mesh->GetNumFaces();
    state.counters["faces"] = faces;
    state.counters["vs_grid"] = shapeSeconds / (gridSeconds * (scaled ? faces / gridFaces : 1.0));
}

void BM_QualityPathOnAFan(benchmark::State& state)
{
    const auto kind = static_cast<mesh_shapes::Fan>(state.range(0));
    static const char* names[] = {"flat disc", "cone", "half turn", "star", "crumpled", "loose"};
    state.SetLabel(names[state.range(0)]);
    TimeAgainstTheGrid(state, mesh_shapes::FanMeshText(kind, static_cast<unsigned>(state.range(1))), false);
}
BENCHMARK(BM_QualityPathOnAFan)
    ->Args({0, 5000})
    ->Args({0, 8000})
    ->Args({1, 8000})
    ->Args({2, 8000})
    ->Args({3, 8000})
    ->Args({4, 8000})
    ->Args({5, 8000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_QualityPathOnOneTriangleGivenManyTimes(benchmark::State& state)
{
    TimeAgainstTheGrid(state, FaceHeavyMeshText(static_cast<unsigned>(state.range(0))), false);
}
BENCHMARK(BM_QualityPathOnOneTriangleGivenManyTimes)
    ->Arg(32000)
    ->Arg(128000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 129,032 faces against the 20,000 scaled by faces: 1 is linear.
void BM_QualityPathOnABigGrid(benchmark::State& state)
{
    TimeAgainstTheGrid(state, mesh_shapes::GridMeshText(254, 254), true);
}
BENCHMARK(BM_QualityPathOnABigGrid)->UseManualTime()->Unit(benchmark::kMillisecond);

// A copy of the first sample robot type whose body is a flat disc of 8,000
// faces round its hub, loaded at quality 80 and at 100 by turns: vs_full is
// the first's processor time over the second's.
void BM_LoadRobotTypeHoldingADisc(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("quillon-bench-disc-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::copy(QUILLON_RUN_DIR "/robo/robo01", folder, fs::copy_options::recursive, ignored);
    std::string disc = mesh_shapes::FanMeshText(mesh_shapes::Fan::Disc, 8000);
    XorWords(disc.data(), static_cast<u32>(disc.size()), AssetKey);
    if (!plat::WriteFileAtomic((folder / "Body.x").c_str(), disc.data(), disc.size())) {
        state.SkipWithError("cannot write the type: build the run folder first");
        return;
    }
    plat::CriticalSection lock;
    const auto load = [&](u32 quality) {
        RobotModelData data;
        const double start = ThreadSeconds();
        const int loaded = LoadRobotTypeFolder(data, "", folder.c_str(), lock, quality);
        const double seconds = ThreadSeconds() - start;
        return loaded == 1 ? seconds : -1.0;
    };
    double reduced = 0, full = 0;
    for (auto _ : state) {
        const double s = load(80), f = load(100);
        if (s < 0 || f < 0) {
            state.SkipWithError("the type does not load");
            break;
        }
        state.SetIterationTime(s);
        reduced += s;
        full += f;
    }
    state.counters["vs_full"] = full > 0 ? reduced / full : 0.0;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_LoadRobotTypeHoldingADisc)->UseManualTime()->Unit(benchmark::kMillisecond);

// A position-and-normal mesh of `faces` faces over `vertices` vertices whose
// corner i (of face i / 3) is vertex corner(i); null, the benchmark told,
// when it cannot be made.
template <class Corner>
std::shared_ptr<plat::Mesh> MeshOf(benchmark::State& state, u32 faces, u32 vertices, Corner corner)
{
    std::shared_ptr<plat::Mesh> mesh;
    if (plat::Mesh::Create(faces, vertices, plat::MeshManaged, plat::FvfXyz | plat::FvfNormal, &mesh) !=
        plat::ResultOk) {
        state.SkipWithError("no mesh");
        return nullptr;
    }
    void* data = nullptr;
    mesh->LockIndexBuffer(0, &data);
    u16* ib = static_cast<u16*>(data);
    for (u32 i = 0; i < faces * 3; ++i) ib[i] = static_cast<u16>(corner(i));
    mesh->UnlockIndexBuffer();
    return mesh;
}

// The blended conversion of mesh by skin, once an iteration.
void TimeBlendedConversion(benchmark::State& state, plat::SkinInfo& skin, plat::Mesh& mesh)
{
    for (auto _ : state) {
        u32 influences = 0, groups = 0;
        std::vector<plat::BoneCombination> combinations;
        std::shared_ptr<plat::Mesh> out;
        benchmark::DoNotOptimize(skin.ConvertToBlendedMesh(&mesh, plat::MeshManaged, {}, {}, nullptr, nullptr,
                                                           &influences, &groups, &combinations, &out));
    }
    state.SetComplexityN(state.range(0));
}

// 100 vertices, 200 faces and `bones` bones each moving every vertex: the
// conversion refuses it (a face holds six bones at most).
void BM_RefuseSkinOfManyBonesPerVertex(benchmark::State& state)
{
    const u32 vertices = 100, faces = 200, bones = static_cast<u32>(state.range(0));
    const auto mesh = MeshOf(state, faces, vertices, [&](u32 i) { return (i / 3 + i % 3) % vertices; });
    if (!mesh) return;
    std::shared_ptr<plat::SkinInfo> skin;
    plat::SkinInfo::Create(vertices, mesh->GetFVF(), bones, &skin);
    std::vector<u32> every(vertices);
    std::vector<f32> weights(vertices, 1e-4f);
    for (u32 v = 0; v < vertices; ++v) every[v] = v;
    for (u32 b = 0; b < bones; ++b) skin->SetBoneInfluence(b, every, weights);
    TimeBlendedConversion(state, *skin, *mesh);
}
BENCHMARK(BM_RefuseSkinOfManyBonesPerVertex)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(9999)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// `faces` triangles of corners of their own, each corner moved by two bones
// of its own: every face needs a group of its own bones.
void BM_ConvertSkinOfFacesWithBonesOfTheirOwn(benchmark::State& state)
{
    const u32 faces = static_cast<u32>(state.range(0)), vertices = faces * 3, bones = vertices * 2;
    const auto mesh = MeshOf(state, faces, vertices, [](u32 i) { return i; });
    if (!mesh) return;
    std::shared_ptr<plat::SkinInfo> skin;
    plat::SkinInfo::Create(vertices, mesh->GetFVF(), bones, &skin);
    const f32 half[1] = {0.5f};
    for (u32 b = 0; b < bones; ++b) {
        const u32 v[1] = {b / 2};
        skin->SetBoneInfluence(b, v, half);
    }
    TimeBlendedConversion(state, *skin, *mesh);
}
BENCHMARK(BM_ConvertSkinOfFacesWithBonesOfTheirOwn)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(21845)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
