// One frame of the picking layer (the cursor's cast and autofocus's four) on a model of one million
// triangles loaded by the program's model loader, whose bounding volume keeps them in a triangle
// octree; against a plain loop testing every triangle with each of the same five rays.
#include <model_files.h>

#include <fake_brisel_window.h>

#include <renderer/brisel/cursor.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/mesh_loader.h>
#include <renderer/brisel/picking_application_layer.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/spatial/geometry.h>
#include <Brisel/spatial/spatial_aspect.h>
#include <Brisel/spatial/triangle_bounding_volume.h>
#include <VelBindings/property.h>
#include <VelUtils/dir.h>

#include <benchmark/benchmark.h>
#include <glm/geometric.hpp>
#include <spdlog/spdlog.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr uint64_t triangleCount = 1'000'000;
constexpr uint32_t windowWidth = 1920;
constexpr uint32_t windowHeight = 1080;

// The scene of the program with the loaded model, the camera looking down on it at a slant, the
// mouse and the focus area over it. Built once per run.
struct PickingScene {
    PickingScene()
    {
        // The loader finds its shaders beside the executable, and without them no volume would
        // find its positions, so this has to come before the load.
        std::filesystem::current_path(VelUtils::Dir::applicationDir().path());
        spdlog::set_level(spdlog::level::err); // the loader's timing lines would flood the output
        const std::filesystem::path file = folder.path() / "grid.obj";
        OkrelTest::writeGridObj(file, triangleCount);

        // The layers have to exist before the loader and the cursor are handed the manager.
        for (const char *name : { "Alpha", "Opaque", "StereoImage", "StereoVideo", "FocusArea", "Frustums", "Skybox",
                                  "FocusPlaneAndCursor", "CursorBillboard" })
            layers.addLayer(name);
        spatial = static_cast<Brisel::SpatialAspect *>(engine.registerAspect(std::make_unique<Brisel::SpatialAspect>()));
        auto newRoot = std::make_unique<Brisel::Entity>();
        root = newRoot.get();
        engine.setRootEntity(std::move(newRoot));
        uint64_t drawnVertices = 0;
        model = root->addChild(tav::brisel::MeshLoader::load(file, &layers, &evGain, &contrast, drawnVertices));

        camera = root->createChild<Brisel::StereoCamera>();
        camera->lens()->setPerspectiveProjection(45.0f, float(windowWidth) / float(windowHeight), 0.1f, 5000.0f);
        camera->convergenceDistance.set(400.0f);
        // The eye is about 604 units from its target, the length of (0, 434, -420), and looks down
        // at roughly 44 degrees, well between the near and far planes.
        Brisel::AbstractCamera::lookAt(camera, glm::vec3(354, -80, 420), glm::vec3(354, 354, 0), glm::vec3(0, 0, 1), false);
        window.setCursorPosition({ 1100.0f, 420.0f });
        cursor = root->createChild<tav::brisel::Cursor>(&layers, &window);
        cursor->camera.set(camera);
        focusArea = root->createChild<tav::brisel::FocusArea>();
        // The position is the area's middle: with the size below, its corners lie at x 690 and
        // 1110 and at y 410 and 710, inside the window.
        focusArea->position.set(glm::vec3(900, 560, 0));
        focusArea->size.set(glm::vec3(420, 300, 0));
        layer = static_cast<tav::brisel::PickingApplicationLayer *>(
                engine.addApplicationLayer(std::make_unique<tav::brisel::PickingApplicationLayer>(spatial)));
        layer->window.set(&window);
        layer->camera.set(camera);
        layer->cursor.set(cursor);
        layer->focusArea.set(focusArea);
        layer->autoFocus.set(true);
        // Keeps the last reported distance. The capture of this holds because the only instance is
        // a static that never moves.
        layer->focusDistanceChanged.connect([this](float distance) { lastFocusDistance = distance; });
        // World transforms and bounds, then one frame of picking.
        engine.processFrame();
        engine.processFrame();
        // Runs after the frames because it reads the volumes' world matrices.
        collectWorldTriangles();
    }

    // Every triangle of the model in world space, as the plain loop reads them.
    void collectWorldTriangles()
    {
        // An explicit stack replaces recursion. The order of the triangles does not matter, since
        // the plain loop keeps only the smallest distance.
        std::vector<Brisel::Entity *> pending{ model };
        while (!pending.empty()) {
            Brisel::Entity *entity = pending.back();
            pending.pop_back();
            for (Brisel::Entity *child : entity->children())
                pending.push_back(child);
            auto *renderer = entity->component<Brisel::MeshRenderer>();
            auto *volume = entity->component<Brisel::TriangleBoundingVolume>();
            // Children were pushed before this test, so skipping an entity without a mesh or
            // volume still visits everything below it.
            if (!renderer || !volume || !renderer->mesh.get())
                continue;
            const Brisel::Mesh &mesh = *renderer->mesh.get();
            const VelGpu::VertexOptions &format = mesh.vertexFormat.get();
            const std::vector<uint8_t> &vertices = mesh.vertexBuffers.get()[0]->data.get();
            const uint32_t stride = format.buffers[0].stride;
            // Location 0 is taken as the position; if no attribute has it, the offset stays 0.
            uint32_t offset = 0;
            for (const auto &attribute : format.attributes) {
                if (attribute.location == 0)
                    offset = attribute.offset;
            }
            const std::vector<uint8_t> &indexBytes = mesh.indexBuffer.get()->data.get();
            // Indices are read as 32-bit values: 12 bytes give three indices, one triangle.
            std::vector<uint32_t> indices(indexBytes.size() / 4);
            std::memcpy(indices.data(), indexBytes.data(), indices.size() * 4);
            const glm::mat4 world = volume->worldMatrix.get();
            // Corners are transformed once here, so the timed loop needs no matrix per triangle.
            // The index is widened before the multiplication, which keeps large byte offsets from
            // wrapping at 32 bits.
            auto position = [&](uint32_t index) {
                glm::vec3 p;
                std::memcpy(&p, vertices.data() + size_t(index) * stride + offset, sizeof(p));
                return glm::vec3(world * glm::vec4(p, 1.0f));
            };
            // Adding 2 to i, instead of subtracting from the size, stays correct for an empty
            // index list and ignores an incomplete last triangle.
            for (size_t i = 0; i + 2 < indices.size(); i += 3)
                triangles.push_back({ position(indices[i]), position(indices[i + 1]), position(indices[i + 2]) });
        }
    }

    OkrelTest::ModelFolder folder;
    // Members are destroyed in reverse order, so the layers, properties and window declared above
    // the engine outlive the scene objects that were given their addresses.
    Brisel::LayerManager layers;
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> contrast{ 0.5f };
    OkrelTest::FakeBriselWindow window{ windowWidth, windowHeight };
    Brisel::AspectEngine engine;
    // Plain pointers to objects whose ownership went to the engine or the entity tree; they must
    // not be deleted here.
    Brisel::SpatialAspect *spatial = nullptr;
    Brisel::Entity *root = nullptr;
    Brisel::Entity *model = nullptr;
    Brisel::StereoCamera *camera = nullptr;
    tav::brisel::Cursor *cursor = nullptr;
    tav::brisel::FocusArea *focusArea = nullptr;
    tav::brisel::PickingApplicationLayer *layer = nullptr;
    std::optional<float> lastFocusDistance;
    std::vector<std::array<glm::vec3, 3>> triangles;
};

PickingScene &scene()
{
    // Built on the first call and shared by both benchmarks, which make that call before their
    // timed loops.
    static PickingScene instance;
    return instance;
}

// Two-sided ray-triangle test (the loaded model's volumes hit both sides); the distance along the
// unit direction, or infinity.
float intersect(const Brisel::MathUtils::Ray &ray, const std::array<glm::vec3, 3> &triangle)
{
    // The Möller-Trumbore test. For the triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,
    // 0.25, 1) along (0, 0, -1), the determinant is 1, u and v are 0.25 and t is 1.
    const glm::vec3 edge1 = triangle[1] - triangle[0];
    const glm::vec3 edge2 = triangle[2] - triangle[0];
    const glm::vec3 p = glm::cross(ray.direction, edge2);
    // Near zero when the ray runs parallel to the triangle or the triangle has no area. Its sign
    // tells which side faces the ray, so taking the absolute value accepts both.
    const float determinant = glm::dot(edge1, p);
    if (std::abs(determinant) < 1e-12f)
        return std::numeric_limits<float>::infinity();
    const float inverse = 1.0f / determinant;
    const glm::vec3 s = ray.origin - triangle[0];
    // u and v are the weights of the second and third corners; the hit is inside when neither is
    // negative and their sum is at most 1.
    const float u = glm::dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f)
        return std::numeric_limits<float>::infinity();
    const glm::vec3 q = glm::cross(s, edge1);
    const float v = glm::dot(ray.direction, q) * inverse;
    if (v < 0.0f || u + v > 1.0f)
        return std::numeric_limits<float>::infinity();
    const float t = glm::dot(edge2, q) * inverse;
    // A negative t lies behind the origin, and one above the ray's length lies past its end.
    return t >= 0.0f && t <= ray.length ? t : std::numeric_limits<float>::infinity();
}

// An empty cursorHit means that the cursor's ray met no triangle; an empty focusDistance means
// that none of the four corner rays did.
struct PlainResult {
    std::optional<glm::vec3> cursorHit;
    std::optional<float> focusDistance;
};

// The five rays of a frame, each tested against every triangle.
PlainResult plainFrame(const PickingScene &s)
{
    const glm::vec4 viewport(0, 0, float(windowWidth), float(windowHeight));
    const glm::mat4 &view = s.camera->centerViewMatrix.get();
    const glm::mat4 &projection = s.camera->stereoLens()->centerProjectionMatrix.get();
    auto nearest = [&](glm::vec2 point) -> std::optional<glm::vec3> {
        const Brisel::MathUtils::Ray ray = Brisel::MathUtils::rayFromScreenPoint(point, viewport, view, projection);
        // Infinity is what a miss returns, so misses never win the minimum, and a value still
        // infinite after the loop means nothing was hit.
        float best = std::numeric_limits<float>::infinity();
        for (const auto &triangle : s.triangles)
            best = std::min(best, intersect(ray, triangle));
        if (!std::isfinite(best))
            return std::nullopt;
        return ray.origin + ray.direction * best;
    };
    PlainResult result;
    result.cursorHit = nearest(s.window.cursorPosition());
    const glm::vec3 centre = s.focusArea->position.get(), extent = s.focusArea->size.get();
    float sum = 0.0f;
    int count = 0;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // Row and column pick one corner of the focus area: column 0 gives x = 900 - 210 = 690
            // and column 1 adds the full width, 1110.
            const glm::vec2 corner(centre.x - extent.x * 0.5f + float(column) * extent.x, centre.y - extent.y * 0.5f + float(row) * extent.y);
            if (const auto hit = nearest(corner)) {
                // The straight distance from the camera to the hit, not the depth along its view
                // direction. Corners that miss are left out of the average.
                sum += glm::distance(s.camera->position.get(), *hit);
                ++count;
            }
        }
    }
    // Rounds to three decimals, so 12.34567 becomes 12.346. The check also avoids dividing by zero
    // when no corner hits.
    if (count > 0)
        result.focusDistance = std::round(sum / float(count) * 1000.0f) / 1000.0f;
    return result;
}

// Both sides must find the same surface points, in a fresh frame of the layer, before either is timed.
bool sameHits(PickingScene &s, benchmark::State &state)
{
    // Emptied first, so a value found afterwards was reported by this very update and is not left
    // over from an earlier frame.
    s.lastFocusDistance.reset();
    // Calling the layer directly leaves the rest of the engine's frame out; camera and model stay
    // still, so the transforms from the constructor's frames still hold.
    s.layer->onUpdate();
    const PlainResult plain = plainFrame(s);
    if (!plain.cursorHit || !plain.focusDistance || !s.lastFocusDistance) {
        state.SkipWithError("a ray of the frame misses the model");
        return false;
    }
    // The limits leave room for single-precision differences between the two ways; 2e-3 is two
    // steps of the rounding to 0.001.
    if (glm::distance(*plain.cursorHit, s.cursor->position()) > 1e-2f
        || std::abs(*plain.focusDistance - *s.lastFocusDistance) > 2e-3f) {
        state.SkipWithError("the picking layer and the plain loop disagree");
        return false;
    }
    return true;
}

void PickingLayerFrame(benchmark::State &state)
{
    PickingScene &s = scene();
    // Each benchmark checks for itself, since a filter may run either one alone. The error is
    // already set on the state when this returns false.
    if (!sameHits(s, state))
        return;
    for (auto _ : state) {
        s.layer->onUpdate();
        benchmark::DoNotOptimize(s.lastFocusDistance);
    }
    state.counters["triangles"] = static_cast<double>(s.triangles.size());
}

void PickingLayerFrame_Reference(benchmark::State &state)
{
    PickingScene &s = scene();
    if (!sameHits(s, state))
        return;
    for (auto _ : state) {
        // Each iteration repeats the full work, five rays over all collected triangles, with
        // nothing kept from the previous one.
        PlainResult result = plainFrame(s);
        benchmark::DoNotOptimize(result);
    }
    // Reports the number actually collected, not the constant asked of the grid writer.
    state.counters["triangles"] = static_cast<double>(s.triangles.size());
}

} // namespace

BENCHMARK(PickingLayerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(PickingLayerFrame_Reference)->Unit(benchmark::kMicrosecond);
