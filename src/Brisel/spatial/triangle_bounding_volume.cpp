#include <Brisel/spatial/triangle_bounding_volume.h>

#include <Brisel/spatial/triangle_octree.h>
#include <Brisel/spatial/triangle_visitor.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <cmath>

namespace Brisel {

namespace {

// What one hitTest call works with: the world ray, its image in mesh space and the hits so far.
// The local segment is the exact image of the world segment, so a fraction of one is the same
// fraction of the other and the world distance is that fraction of the world length.
struct HitTestContext {
    glm::mat4 worldMatrix{1.0f};
    MathUtils::Ray localRay;
    float worldLength = 0.0f;
    Entity *entity = nullptr;
    BoundingVolume *volume = nullptr;
    bool singleSided = true;
    // The winding the renderer draws as front face, as seen from the ray's origin in mesh space.
    bool frontIsCounterClockwise = true;
    std::vector<SpatialAspect::Hit> hits;

    bool testWinding(const glm::vec3 &a, const glm::vec3 &b, const glm::vec3 &c)
    {
        float t = 0.0f;
        const MathUtils::TriangleIntersection result = MathUtils::intersectSegmentTriangle(localRay, a, b, c, t);
        if (!result.hit)
            return false;
        const glm::vec3 local = result.barycentric.x * a + result.barycentric.y * b + result.barycentric.z * c;
        const glm::vec3 world = glm::vec3(worldMatrix * glm::vec4(local, 1.0f));
        hits.push_back(SpatialAspect::Hit{entity, volume, t * worldLength, world});
        return true;
    }

    // a, b, c in topology order.
    void testTriangle(const glm::vec3 &a, const glm::vec3 &b, const glm::vec3 &c)
    {
        const bool hitFront = frontIsCounterClockwise ? testWinding(a, b, c) : testWinding(c, b, a);
        if (hitFront || singleSided)
            return;
        if (frontIsCounterClockwise)
            testWinding(c, b, a);
        else
            testWinding(a, b, c);
    }
};

class CachedTriangleVisitor final : public TriangleVisitor
{
public:
    CachedTriangleVisitor(int32_t topology, TriangleBoundingVolume::TriangleOctree &octree)
        : TriangleVisitor(topology)
        , m_octree(octree)
    {
    }

    void onTriangle(uint64_t indexC, const glm::vec3 &positionC, uint64_t indexB, const glm::vec3 &positionB,
                    uint64_t indexA, const glm::vec3 &positionA) override
    {
        // Cached once, in topology order: the hit test picks the windings to try.
        m_octree.insert(TriangleBoundingVolume::Triangle{{indexA, indexB, indexC}, {positionA, positionB, positionC}});
    }

private:
    TriangleBoundingVolume::TriangleOctree &m_octree;
};

class IntersectTriangleVisitor final : public TriangleVisitor
{
public:
    IntersectTriangleVisitor(int32_t topology, HitTestContext &context)
        : TriangleVisitor(topology)
        , m_context(context)
    {
    }

    void onTriangle(uint64_t, const glm::vec3 &positionC, uint64_t, const glm::vec3 &positionB, uint64_t,
                    const glm::vec3 &positionA) override
    {
        m_context.testTriangle(positionA, positionB, positionC);
    }

private:
    HitTestContext &m_context;
};

// About the number of triangles a walk of the renderer meets, exact for a whole triangle list.
size_t triangleCountHint(MeshRenderer &renderer, int32_t topology)
{
    const MeshRenderer::TriangleParsingInfo info = renderer.triangleParsingInfo();
    const Mesh *mesh = renderer.mesh.get();
    if (info.bindingIndex < 0 || !mesh)
        return 0;
    size_t vertices = 0;
    if (const Buffer *indices = mesh->indexBuffer.get())
        vertices = indices->data.get().size() / sizeof(uint32_t);
    else if (info.stride > 0 && static_cast<size_t>(info.bindingIndex) < mesh->vertexBuffers.get().size())
        vertices = mesh->vertexBuffers.get()[static_cast<size_t>(info.bindingIndex)]->data.get().size() / info.stride;
    constexpr int32_t triangleList = 3;
    return topology == triangleList ? vertices / 3 : vertices;
}

bool frontFaceIsClockwise(const MeshRenderer &renderer)
{
    return renderer.renderStates.get().primitiveRasterizerState().frontFace.get() == VelGpu::FrontFace::Clockwise;
}

// Distance along the ray at which it leaves the sphere; negative when it misses.
float exitDistance(const MathUtils::Ray &ray, const MathUtils::Sphere &sphere)
{
    const glm::vec3 m = ray.origin - sphere.center;
    const float b = glm::dot(m, ray.direction);
    const float c = glm::dot(m, m) - sphere.radius * sphere.radius;
    const float discriminant = b * b - c;
    if (discriminant < 0.0f)
        return -1.0f;
    return -b + std::sqrt(discriminant);
}

// A tree too small to be worth a thread of its own is built at once: true for a larger one, whose
// build is left to the caller.
bool largeTreeLeft(TriangleBoundingVolume::TriangleOctree &octree)
{
    if (octree.triangles().size() < TriangleBoundingVolume::backgroundBuildTriangles) {
        octree.nodes(); // builds it
        return false;
    }
    return true;
}

} // namespace

TriangleBoundingVolume::TriangleBoundingVolume()
{
    useTriangleOctree.valueChanged.connect([this] { rebuild(); });
    singleSided.valueChanged.connect([this] { rebuild(); });
    meshRenderer.valueChanged.connect([this](MeshRenderer *renderer) { onMeshRendererChanged(renderer); });
}

TriangleBoundingVolume::~TriangleBoundingVolume()
{
    m_meshRendererDestroyedConnection.disconnect();
    m_meshRendererChangedConnection.disconnect();
    m_octree.reset();
}

void TriangleBoundingVolume::onMeshRendererChanged(MeshRenderer *renderer)
{
    m_meshRendererDestroyedConnection.disconnect();
    m_meshRendererChangedConnection.disconnect();
    if (renderer) {
        m_meshRendererChangedConnection = renderer->changed.connect([this] { rebuild(); });
        m_meshRendererDestroyedConnection = renderer->aboutToBeDestroyed.connect([this] { meshRenderer.set(nullptr); });
    }
    rebuild();
}

void TriangleBoundingVolume::rebuild()
{
    m_octree.reset();
    m_octreePending = false;
    MeshRenderer *renderer = meshRenderer.get();
    if (!renderer) {
        boundingSphere.set(MathUtils::Sphere{});
        boundingBox.set(MathUtils::AABB{});
        return;
    }
    const auto [sphere, box] = renderer->localBoundingVolumes();
    boundingSphere.set(sphere);
    boundingBox.set(box);
    if (!useTriangleOctree.get())
        return;
    // A loader sets the mesh renderer, the octree and the sides one after the other, each
    // rebuilding: filling the octree only when it is read walks a large mesh once, or never.
    m_octreePending = true;
    m_octreeBounds = box;
    m_octreeTopology = static_cast<int32_t>(primitiveTopology.get());
}

void TriangleBoundingVolume::fillOctree()
{
    MeshRenderer *renderer = meshRenderer.get();
    if (!m_octreePending || !renderer)
        return;
    m_octreePending = false;
    auto octree = std::make_unique<TriangleOctree>(m_octreeBounds);
    octree->reserve(triangleCountHint(*renderer, m_octreeTopology));
    CachedTriangleVisitor visitor(m_octreeTopology, *octree);
    visitor.visit(renderer);
    m_octree = std::move(octree);
}

const TriangleBoundingVolume::TriangleOctree *TriangleBoundingVolume::triangleOctree()
{
    fillOctree();
    return m_octree.get();
}

bool TriangleBoundingVolume::prepareOctree(std::function<void()> built)
{
    fillOctree();
    return m_octree && largeTreeLeft(*m_octree) && m_octree->buildInBackground(std::move(built));
}

bool TriangleBoundingVolume::prepareOctreeForLater()
{
    fillOctree();
    if (!m_octree || !largeTreeLeft(*m_octree))
        return false;
    m_octree->awaitBackgroundBuild();
    return true;
}

bool TriangleBoundingVolume::startOctreeBuild(std::function<void()> built)
{
    if (!m_octree || !m_octree->backgroundBuildAwaited())
        return false;
    return m_octree->buildInBackground(std::move(built));
}

bool TriangleBoundingVolume::octreeReady() const
{
    return !m_octree || m_octree->ready();
}

bool TriangleBoundingVolume::octreeBuildWaiting() const
{
    return m_octree && m_octree->backgroundBuildAwaited();
}

std::vector<SpatialAspect::Hit> TriangleBoundingVolume::hitTest(const MathUtils::Ray &ray)
{
    MeshRenderer *renderer = meshRenderer.get();
    if (!renderer)
        return {};
    if (BoundingVolume::hitTest(ray).empty())
        return {};

    // An unbounded ray is cut where it leaves the world bounding sphere: nothing of the mesh lies
    // beyond, and the segment tests need finite ends.
    float worldLength = ray.length;
    if (std::isinf(worldLength))
        worldLength = exitDistance(ray, worldBoundingSphere.get());
    if (!(worldLength >= 0.0f) || std::isinf(worldLength))
        return {};

    HitTestContext context;
    context.worldMatrix = worldMatrix.get();
    const glm::mat4 inverse = glm::inverse(context.worldMatrix);
    const glm::vec3 localStart = glm::vec3(inverse * glm::vec4(ray.origin, 1.0f));
    const glm::vec3 localEnd = glm::vec3(inverse * glm::vec4(ray.origin + ray.direction * worldLength, 1.0f));
    const glm::vec3 localSpan = localEnd - localStart;
    const float localLength = glm::length(localSpan);
    if (!std::isfinite(localLength))
        return {};
    context.localRay.origin = localStart;
    context.localRay.direction = localLength > 0.0f ? localSpan / localLength : glm::vec3(0.0f);
    context.localRay.length = localLength;
    context.worldLength = worldLength;
    context.entity = entity.get();
    context.volume = this;
    context.singleSided = singleSided.get();
    // A mirroring world matrix turns the winding round on screen, and so does a clockwise front face.
    const bool mirrored = glm::determinant(glm::mat3(context.worldMatrix)) < 0.0f;
    context.frontIsCounterClockwise = mirrored == frontFaceIsClockwise(*renderer);

    if (useTriangleOctree.get()) {
        fillOctree();
        // A model whose octree is still being built is not there yet for picking: the frame goes
        // on rather than wait for it.
        if (!m_octree || !m_octree->ready())
            return {};
        std::vector<uint32_t> candidates;
        m_octree->collect(MathUtils::Segment{localStart, localEnd}, candidates);
        const auto &triangles = m_octree->triangles();
        for (uint32_t index : candidates) {
            const Triangle &triangle = triangles[index];
            context.testTriangle(triangle.positions[0], triangle.positions[1], triangle.positions[2]);
        }
    } else {
        IntersectTriangleVisitor visitor(static_cast<int32_t>(primitiveTopology.get()), context);
        visitor.visit(renderer);
    }
    return std::move(context.hits);
}

} // namespace Brisel
