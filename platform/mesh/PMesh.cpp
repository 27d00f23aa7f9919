// Progressive meshes: quadric-error edge collapses recorded once, replayed to
// any level of detail.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "platform/core/MessageBox.h"
#include "platform/mesh/Mesh.h"
#include "platform/mesh/MeshBuild.h"

namespace plat {

namespace {

using detail::Cross;
using detail::Dot;

// Symmetric 4 × 4 error quadric, upper triangle.
struct Quadric {
    double a[10] = {};

    void AddPlane(double nx, double ny, double nz, double d, double w)
    {
        a[0] += w * nx * nx; a[1] += w * nx * ny; a[2] += w * nx * nz; a[3] += w * nx * d;
        a[4] += w * ny * ny; a[5] += w * ny * nz; a[6] += w * ny * d;
        a[7] += w * nz * nz; a[8] += w * nz * d;
        a[9] += w * d * d;
    }
    void Add(const Quadric& o)
    {
        for (int i = 0; i < 10; ++i) a[i] += o.a[i];
    }
    double Eval(const Vec3& p) const
    {
        const double x = p.x, y = p.y, z = p.z;
        return a[0] * x * x + 2 * a[1] * x * y + 2 * a[2] * x * z + 2 * a[3] * x + a[4] * y * y +
               2 * a[5] * y * z + 2 * a[6] * y + a[7] * z * z + 2 * a[8] * z + a[9];
    }
};

// A collapse weighs every face round both its ends. Round a vertex of more
// faces than this (the hub of a wheel, the centre of a cap) none is tried, so
// weighing one costs a bounded amount however the mesh is made: the hub stays
// where it is while the vertices round it still collapse, and once they have
// brought its faces down to this it may go too.
constexpr u32 kMaxCollapseFaces = 64;

struct Candidate {
    double cost;
    u32 from, to;
    u32 stampFrom, stampTo;
    bool operator>(const Candidate& o) const
    {
        if (cost != o.cost) return cost > o.cost;
        if (from != o.from) return from > o.from;
        return to > o.to;
    }
};

class Simplifier {
public:
    Simplifier(const Mesh& mesh, const AttributeWeights& weights, const f32* vertexWeights)
        : weights_(weights), vertexWeights_(vertexWeights)
    {
        Mesh& m = const_cast<Mesh&>(mesh);
        const std::vector<u8>& vb = MeshAccess::Vertices(m);
        const u32 stride = mesh.GetNumBytesPerVertex();
        nv_ = mesh.GetNumVertices();
        pos_.resize(nv_);
        for (u32 v = 0; v < nv_; ++v) std::memcpy(&pos_[v], &vb[static_cast<size_t>(v) * stride], 12);
        idx_.assign(MeshAccess::Indices(m).begin(), MeshAccess::Indices(m).end());
        attr_ = MeshAccess::Attributes(m);
        nf_ = static_cast<u32>(attr_.size());
        faceAlive_.assign(nf_, 1);
        vertexFaces_.resize(nv_);
        for (u32 f = 0; f < nf_; ++f) {
            if (Degenerate(f)) {
                faceAlive_[f] = 0;
                continue;
            }
            for (u32 k = 0; k < 3; ++k) vertexFaces_[idx_[f * 3 + k]].push_back(f);
        }
        faceCount_.resize(nv_);
        for (u32 v = 0; v < nv_; ++v) faceCount_[v] = static_cast<u32>(vertexFaces_[v].size());
        aliveFaces_ = 0;
        for (u32 f = 0; f < nf_; ++f) aliveFaces_ += faceAlive_[f];
        work_ += static_cast<u64>(nf_) * 3 + nv_;
        vertexAlive_.assign(nv_, 0);
        for (u32 v = 0; v < nv_; ++v) vertexAlive_[v] = vertexFaces_[v].empty() ? 0 : 1;
        aliveVertices_ = 0;
        for (u32 v = 0; v < nv_; ++v) aliveVertices_ += vertexAlive_[v];
        stamp_.assign(nv_, 0);

        // Vertices that share a position with another vertex (texture or
        // normal seams) stay where they are, so the seam cannot open.
        const std::vector<u32> order = SortedByPosition();
        pinned_.assign(nv_, 0);
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            if (pos_[order[i]] == pos_[order[i + 1]]) pinned_[order[i]] = pinned_[order[i + 1]] = 1;
        }

        quadric_.resize(nv_);
        for (u32 f = 0; f < nf_; ++f) {
            if (!faceAlive_[f]) continue;
            const Vec3 &a = pos_[idx_[f * 3]], &b = pos_[idx_[f * 3 + 1]], &c = pos_[idx_[f * 3 + 2]];
            const Vec3 n = Cross(b - a, c - a);
            const double len = std::sqrt(static_cast<double>(Dot(n, n)));
            if (len == 0.0) continue;
            const double nx = n.x / len, ny = n.y / len, nz = n.z / len;
            const double d = -(nx * a.x + ny * a.y + nz * a.z);
            const double area = len * 0.5;
            for (u32 k = 0; k < 3; ++k) quadric_[idx_[f * 3 + k]].AddPlane(nx, ny, nz, d, area * weights_.Position);
        }
        // Border edges (open, or between two materials) get planes at right
        // angles to their face so the outline keeps its shape.
        const std::vector<u8> border = BorderEdges();
        for (u32 f = 0; f < nf_; ++f) {
            if (!faceAlive_[f]) continue;
            for (u32 k = 0; k < 3; ++k) {
                const u32 a = idx_[f * 3 + k], b = idx_[f * 3 + (k + 1) % 3];
                if (!border[f * 3 + k]) continue;
                const Vec3 &pa = pos_[a], &pb = pos_[b], &pc = pos_[idx_[f * 3 + (k + 2) % 3]];
                const Vec3 edge = pb - pa;
                const Vec3 fn = Cross(pb - pa, pc - pa);
                const Vec3 n = Cross(edge, fn);
                const double len = std::sqrt(static_cast<double>(Dot(n, n)));
                if (len == 0.0) continue;
                const double nx = n.x / len, ny = n.y / len, nz = n.z / len;
                const double d = -(nx * pa.x + ny * pa.y + nz * pa.z);
                const double w = Dot(edge, edge) * 1000.0 * std::max(weights_.Boundary, 0.0f);
                quadric_[a].AddPlane(nx, ny, nz, d, w);
                quadric_[b].AddPlane(nx, ny, nz, d, w);
            }
        }
    }

    // Collapses until the target is reached or nothing more can go; false
    // when it stopped for having taken more than maxSteps.
    bool Run(u32 minValue, bool byVertex, u64 maxSteps, std::vector<PMeshCollapseRecord>& out)
    {
        for (const u64 edge : edges_) {
            Push(static_cast<u32>(edge >> 32), static_cast<u32>(edge));
            Push(static_cast<u32>(edge), static_cast<u32>(edge >> 32));
        }
        edges_ = {};
        while (!heap_.empty()) {
            if (byVertex ? aliveVertices_ <= minValue : aliveFaces_ <= minValue) break;
            if (work_ > maxSteps) return false;
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<Candidate>());
            const Candidate c = heap_.back();
            heap_.pop_back();
            ++work_;
            if (!vertexAlive_[c.from] || !vertexAlive_[c.to]) continue;
            if (stamp_[c.from] != c.stampFrom || stamp_[c.to] != c.stampTo) continue;
            if (faceCount_[c.from] > kMaxCollapseFaces || faceCount_[c.to] > kMaxCollapseFaces) continue;
            if (!CanCollapse(c.from, c.to)) continue;
            Apply(c.from, c.to);
            out.push_back({c.from, c.to, aliveFaces_, aliveVertices_});
        }
        return true;
    }

    u32 AliveFaces() const { return aliveFaces_; }
    u64 Work() const { return work_; }

private:
    bool Degenerate(u32 f) const
    {
        const u32 a = idx_[f * 3], b = idx_[f * 3 + 1], c = idx_[f * 3 + 2];
        return a == b || b == c || a == c;
    }

    std::vector<u32> SortedByPosition() const
    {
        std::vector<u32> order(nv_);
        for (u32 v = 0; v < nv_; ++v) order[v] = v;
        std::sort(order.begin(), order.end(), [&](u32 a, u32 b) {
            if (pos_[a].x != pos_[b].x) return pos_[a].x < pos_[b].x;
            if (pos_[a].y != pos_[b].y) return pos_[a].y < pos_[b].y;
            if (pos_[a].z != pos_[b].z) return pos_[a].z < pos_[b].z;
            return a < b;
        });
        return order;
    }

    // Whether two faces sharing an edge leave it inside the surface: exactly
    // two faces of one material.
    bool Inner(u32 count, u32 f, u32 g) const { return count == 2 && attr_[f] == attr_[g]; }

    // For every corner k of every alive face f, whether the edge from it to
    // the next corner is a border (open, shared by more than two faces, or
    // between two materials): the edges sorted once, not each looked for
    // round its ends. Each edge is kept once in edges_ to start from.
    std::vector<u8> BorderEdges()
    {
        struct Side {
            u64 key;
            u32 corner;
        };
        std::vector<Side> sides;
        sides.reserve(static_cast<size_t>(aliveFaces_) * 3);
        for (u32 f = 0; f < nf_; ++f) {
            if (!faceAlive_[f]) continue;
            for (u32 k = 0; k < 3; ++k) {
                const u32 a = idx_[f * 3 + k], b = idx_[f * 3 + (k + 1) % 3];
                sides.push_back({(static_cast<u64>(std::min(a, b)) << 32) | std::max(a, b), f * 3 + k});
            }
        }
        std::sort(sides.begin(), sides.end(),
                  [](const Side& x, const Side& y) { return x.key < y.key || (x.key == y.key && x.corner < y.corner); });
        std::vector<u8> border(static_cast<size_t>(nf_) * 3, 0);
        for (size_t i = 0; i < sides.size();) {
            size_t j = i;
            while (j < sides.size() && sides[j].key == sides[i].key) ++j;
            const bool inner = Inner(static_cast<u32>(j - i), sides[i].corner / 3, sides[j - 1].corner / 3);
            for (size_t s = i; s < j; ++s) border[sides[s].corner] = inner ? 0 : 1;
            edges_.push_back(sides[i].key);
            i = j;
        }
        work_ += sides.size() * 2;
        return border;
    }

    // The alive faces round v, the dead ones dropped from its list first so
    // that reading it costs what it holds, whatever it once held.
    const std::vector<u32>& Faces(u32 v)
    {
        std::vector<u32>& list = vertexFaces_[v];
        if (list.size() != faceCount_[v]) {
            work_ += list.size();
            list.erase(std::remove_if(list.begin(), list.end(), [&](u32 f) { return !faceAlive_[f]; }), list.end());
        }
        work_ += list.size();
        return list;
    }

    // Alive faces that use both a and b.
    void FacesOfEdge(u32 a, u32 b, u32* faces, u32* count)
    {
        *count = 0;
        for (u32 f : Faces(a)) {
            for (u32 k = 0; k < 3; ++k) {
                if (idx_[f * 3 + k] == b) {
                    if (*count < 8) faces[*count] = f;
                    ++*count;
                    break;
                }
            }
        }
    }

    // A vertex on a border may only slide along it, towards a neighbour on
    // the same straight stretch; corners and junctions stay. Its edges are
    // told apart in one sort of its faces' corners.
    bool BorderAllowsSlide(u32 from, u32 to)
    {
        std::vector<Corner>& corners = corners_;
        corners.clear();
        for (u32 f : Faces(from))
            for (u32 k = 0; k < 3; ++k)
                if (idx_[f * 3 + k] != from) corners.push_back({idx_[f * 3 + k], f});
        std::sort(corners.begin(), corners.end(), [](const Corner& x, const Corner& y) {
            return x.vertex < y.vertex || (x.vertex == y.vertex && x.face < y.face);
        });
        work_ += corners.size();
        u32 border[2] = {0, 0}, borders = 0;
        for (size_t i = 0; i < corners.size();) {
            size_t j = i;
            while (j < corners.size() && corners[j].vertex == corners[i].vertex) ++j;
            if (!Inner(static_cast<u32>(j - i), corners[i].face, corners[j - 1].face)) {
                if (borders == 2) return false;
                border[borders++] = corners[i].vertex;
            }
            i = j;
        }
        if (borders == 0) return true;
        if (borders != 2 || (border[0] != to && border[1] != to)) return false;
        const Vec3 a = detail::Normalized(pos_[from] - pos_[border[0]]);
        const Vec3 b = detail::Normalized(pos_[border[1]] - pos_[from]);
        return Dot(a, b) > 0.9999f;
    }

    // A candidate collapse of from into to, unless it could not be tried now.
    void Push(u32 from, u32 to)
    {
        if (from == to || pinned_[from]) return;
        if (faceCount_[from] > kMaxCollapseFaces || faceCount_[to] > kMaxCollapseFaces) return;
        Quadric q = quadric_[from];
        q.Add(quadric_[to]);
        double cost = std::max(q.Eval(pos_[to]), 0.0);
        if (vertexWeights_) cost *= std::max(vertexWeights_[from], 0.0f);
        heap_.push_back({cost, from, to, stamp_[from], stamp_[to]});
        std::push_heap(heap_.begin(), heap_.end(), std::greater<Candidate>());
        if (heap_.size() >= pruneAt_) Prune();
        ++work_;
    }

    // A candidate whose ends have gone or changed since it was weighed never
    // becomes one again: once the heap has doubled they are dropped all at
    // once, which leaves the order the others come out in as it was.
    void Prune()
    {
        work_ += heap_.size();
        std::erase_if(heap_, [&](const Candidate& c) {
            return !vertexAlive_[c.from] || !vertexAlive_[c.to] || stamp_[c.from] != c.stampFrom ||
                   stamp_[c.to] != c.stampTo;
        });
        std::make_heap(heap_.begin(), heap_.end(), std::greater<Candidate>());
        pruneAt_ = std::max<size_t>(heap_.size() * 2, 4096);
    }

    // The vertices of the faces round v, v among them, each once.
    void Ring(u32 v, std::vector<u32>& out)
    {
        out.clear();
        for (u32 f : Faces(v))
            for (u32 k = 0; k < 3; ++k) out.push_back(idx_[f * 3 + k]);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        work_ += out.size();
    }

    bool CanCollapse(u32 from, u32 to)
    {
        u32 shared[8], n = 0;
        FacesOfEdge(from, to, shared, &n);
        if (n == 0 || n > 2) return false;
        // A border vertex may only slide along its border, and corners stay.
        if (!BorderAllowsSlide(from, to)) return false;
        // Link condition: the two ends may share only the vertices opposite
        // the edge, or the collapse pinches the surface.
        Ring(from, ringFrom_);
        Ring(to, ringTo_);
        u32 common = 0;
        for (u32 v : ringFrom_)
            if (v != from && v != to && std::binary_search(ringTo_.begin(), ringTo_.end(), v)) ++common;
        if (common > n) return false;
        // No remaining face may flip or collapse to a sliver.
        for (u32 f : Faces(from)) {
            bool hasTo = false;
            for (u32 k = 0; k < 3; ++k) hasTo |= idx_[f * 3 + k] == to;
            if (hasTo) continue;
            Vec3 p[3], q[3];
            for (u32 k = 0; k < 3; ++k) {
                p[k] = pos_[idx_[f * 3 + k]];
                q[k] = idx_[f * 3 + k] == from ? pos_[to] : p[k];
            }
            const Vec3 before = Cross(p[1] - p[0], p[2] - p[0]);
            const Vec3 after = Cross(q[1] - q[0], q[2] - q[0]);
            const f32 la = std::sqrt(Dot(after, after)), lb = std::sqrt(Dot(before, before));
            if (la == 0.0f || lb == 0.0f) return false;
            if (Dot(before, after) < 0.2f * la * lb) return false;
        }
        return true;
    }

    void Kill(u32 f)
    {
        faceAlive_[f] = 0;
        --aliveFaces_;
        for (u32 k = 0; k < 3; ++k) --faceCount_[idx_[f * 3 + k]];
    }

    void Apply(u32 from, u32 to)
    {
        for (u32 f : Faces(from)) {
            bool hasTo = false;
            for (u32 k = 0; k < 3; ++k) hasTo |= idx_[f * 3 + k] == to;
            if (hasTo) {
                Kill(f);
                continue;
            }
            for (u32 k = 0; k < 3; ++k)
                if (idx_[f * 3 + k] == from) idx_[f * 3 + k] = to;
            vertexFaces_[to].push_back(f);
            ++faceCount_[to];
        }
        vertexFaces_[from].clear();
        faceCount_[from] = 0;
        vertexAlive_[from] = 0;
        --aliveVertices_;
        quadric_[to].Add(quadric_[from]);
        // Refresh the survivor's edges.
        ++stamp_[to];
        Ring(to, ringTo_);
        for (u32 w : ringTo_) {
            if (w == to) continue;
            Push(to, w);
            Push(w, to);
        }
    }

    AttributeWeights weights_;
    const f32* vertexWeights_;
    u32 nv_ = 0, nf_ = 0;
    std::vector<Vec3> pos_;
    std::vector<u32> idx_;
    std::vector<u32> attr_;
    std::vector<u8> faceAlive_, vertexAlive_, pinned_;
    std::vector<std::vector<u32>> vertexFaces_;
    std::vector<u32> faceCount_;  // alive faces round each vertex
    std::vector<Quadric> quadric_;
    std::vector<u32> stamp_;
    std::vector<u32> ringFrom_, ringTo_;
    struct Corner {
        u32 vertex, face;
    };
    std::vector<Corner> corners_;
    std::vector<u64> edges_;  // each edge once, lower vertex in the high half
    u32 aliveFaces_ = 0, aliveVertices_ = 0;
    u64 work_ = 0;
    std::vector<Candidate> heap_;  // a heap, cheapest first
    size_t pruneAt_ = 4096;
};

}  // namespace

// Builds progressive meshes: a friend of PMesh.
struct PMeshBuilder {
    static Result Build(const Mesh* mesh, std::span<const u32> adjacency, const AttributeWeights* attributeWeights,
                        const f32* vertexWeights, u32 minValue, u32 options, u64 maxSteps,
                        std::shared_ptr<PMesh>* out, bool* stopped)
    {
        if (stopped) *stopped = false;
        if (!out) return ResultInvalidCall;
        out->reset();
        if (!mesh) return ResultInvalidCall;
        const u32 faces = mesh->GetNumFaces();
        if (adjacency.size() < static_cast<size_t>(faces) * 3) return ResultInvalidCall;
        if (faces == 0) return ResultInvalidCall;
        const bool byVertex = (options & SimplifyByVertex) != 0;
        if (!byVertex && !(options & SimplifyByFace)) return ResultInvalidCall;

        auto pm = std::shared_ptr<PMesh>(new (std::nothrow) PMesh());
        if (!pm) return ResultOutOfMemory;
        Mesh& src = const_cast<Mesh&>(*mesh);
        if (!pm->InitStorage(0, 0, mesh->GetOptions(), mesh->GetFVF())) return ResultInvalidCall;
        pm->vertices_ = MeshAccess::Vertices(src);
        pm->decl_ = mesh->GetDeclaration();
        pm->fullIndices_ = MeshAccess::Indices(src);
        pm->fullAttributes_ = MeshAccess::Attributes(src);

        std::vector<PMeshCollapseRecord> records;
        try {
            Simplifier s(*mesh, attributeWeights ? *attributeWeights : AttributeWeights(), vertexWeights);
            pm->maxFaces_ = s.AliveFaces();
            const bool done = s.Run(minValue, byVertex, maxSteps, records);
            if (stopped) *stopped = !done;
            detail::AddMeshWork(s.Work());
        } catch (const std::bad_alloc&) {
            return ResultOutOfMemory;
        }
        pm->collapses_ = std::move(records);
        // Level 0 is the source without its degenerate faces.
        pm->ApplyCollapses(0);
        pm->maxFaces_ = pm->GetNumFaces();
        u32 used = 0;
        {
            std::vector<u8> seen(mesh->GetNumVertices(), 0);
            for (u16 i : pm->indices_) {
                if (!seen[i]) {
                    seen[i] = 1;
                    ++used;
                }
            }
        }
        pm->maxVertices_ = used;
        pm->minFaces_ = pm->collapses_.empty() ? pm->maxFaces_ : pm->collapses_.back().facesAfter;
        pm->minVertices_ = pm->collapses_.empty() ? pm->maxVertices_ : pm->collapses_.back().verticesAfter;
        *out = std::move(pm);
        return ResultOk;
    }
};

Result GeneratePMesh(const Mesh* mesh, std::span<const u32> adjacency, const AttributeWeights* attributeWeights,
                     const f32* vertexWeights, u32 minValue, u32 options, std::shared_ptr<PMesh>* out)
{
    const u64 corners = mesh ? static_cast<u64>(mesh->GetNumFaces()) * 3 : 0;
    bool stopped = false;
    const Result r = PMeshBuilder::Build(mesh, adjacency, attributeWeights, vertexWeights, minValue, options,
                                         corners * detail::PMeshStepsPerCorner, out, &stopped);
    if (stopped) {
        const std::string said = "simplifying a mesh of " + std::to_string(mesh->GetNumFaces()) +
                                 " faces took more than " + std::to_string(detail::PMeshStepsPerCorner) +
                                 " steps a corner: it keeps the rest of its detail";
        ReportError("mesh", said.c_str());
    }
    return r;
}

namespace detail {

Result GeneratePMeshWithin(const Mesh* mesh, std::span<const u32> adjacency, u32 minValue, u32 options, u64 maxSteps,
                           std::shared_ptr<PMesh>* out, bool* stopped)
{
    return PMeshBuilder::Build(mesh, adjacency, nullptr, nullptr, minValue, options, maxSteps, out, stopped);
}

}  // namespace detail

void PMesh::ApplyCollapses(size_t count)
{
    count = std::min(count, collapses_.size());
    const u32 nv = GetNumVertices();
    std::vector<u32> map(nv);
    for (u32 v = 0; v < nv; ++v) map[v] = v;
    for (size_t i = 0; i < count; ++i) map[collapses_[i].from] = collapses_[i].to;
    // Each vertex collapses once, into one alive at the time, so chains end.
    auto resolve = [&](u32 v) {
        u32 r = v;
        while (map[r] != r) r = map[r];
        for (u32 w = v; map[w] != w;) {
            const u32 next = map[w];
            map[w] = r;
            w = next;
        }
        return r;
    };
    indices_.clear();
    attributes_.clear();
    const u32 faces = static_cast<u32>(fullAttributes_.size());
    for (u32 f = 0; f < faces; ++f) {
        const u32 a = resolve(fullIndices_[f * 3]), b = resolve(fullIndices_[f * 3 + 1]),
                  c = resolve(fullIndices_[f * 3 + 2]);
        if (a == b || b == c || a == c) continue;
        indices_.push_back(static_cast<u16>(a));
        indices_.push_back(static_cast<u16>(b));
        indices_.push_back(static_cast<u16>(c));
        attributes_.push_back(fullAttributes_[f]);
    }
    attrTable_.clear();
    applied_ = count;
    Touch();
}

Result PMesh::SetNumFaces(u32 numFaces)
{
    // Fewest collapses that bring the count to numFaces or below.
    size_t k = 0;
    if (numFaces < maxFaces_) {
        auto it = std::find_if(collapses_.begin(), collapses_.end(),
                               [&](const PMeshCollapseRecord& c) { return c.facesAfter <= numFaces; });
        k = (it == collapses_.end()) ? collapses_.size() : static_cast<size_t>(it - collapses_.begin()) + 1;
    }
    if (k != applied_) ApplyCollapses(k);
    return ResultOk;
}

Result PMesh::SetNumVertices(u32 numVertices)
{
    size_t k = 0;
    if (numVertices < maxVertices_) {
        auto it = std::find_if(collapses_.begin(), collapses_.end(),
                               [&](const PMeshCollapseRecord& c) { return c.verticesAfter <= numVertices; });
        k = (it == collapses_.end()) ? collapses_.size() : static_cast<size_t>(it - collapses_.begin()) + 1;
    }
    if (k != applied_) ApplyCollapses(k);
    return ResultOk;
}

}  // namespace plat
