/*
 * Sets up what the benchmarks draw and measure: model files written on first use into a temporary
 * folder, and one long-lived scene holding the program's renderer in its window. programScene
 * starts the application, builds the scene and prints the run's conditions, in that order, because
 * the printout reports the heap setting taken during the start. Opening and resizing share one
 * pattern: make the request, then render frame after frame until the renderer's own state shows
 * the result or a time limit passes. The functions taking a renderer read that state and also
 * serve the scene's methods.
 */
#include "program_benchmark_scene.h"
#include "program_renderer.h"

#include <glb_model_file.h>

#include <app/brisel_gui_application.h>
#include <app/process_heap.h>

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/mesh_storage.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/device.h>

#include <vulkan/vulkan.h>

#include <xvfb_display.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QWindow>

#include <sched.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace OkrelBenchmark {

namespace {

// 2 * 1000 * 500 triangles.
constexpr uint32_t SphereSegments = 1000;
constexpr uint32_t SphereRings = 501;

// A temporary folder beside the executable (the build folder, not /tmp: the models are large),
// removed at exit.
class ModelFolder
{
public:
    ModelFolder()
    {
        const std::filesystem::path executableFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        std::string pattern = (executableFolder / "program_benchmark_models.XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern must be a writable string and
        // holds the real folder name afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("Could not make a temporary folder beside the benchmark");
        path = pattern;
    }
    ~ModelFolder()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// Positions, normals and triangles, each face naming a vertex and its normal ("f a//a b//b c//c").
void writeObj(const std::filesystem::path &path, const TriangleMesh &mesh)
{
    std::ofstream out(path);
    // snprintf cuts what does not fit, newline included. For coordinates and normals between -1
    // and 1 the longest line is about 33 characters, well within the buffer.
    char line[96];
    for (size_t v = 0; v < mesh.vertexCount(); ++v) {
        std::snprintf(line, sizeof(line), "v %.6f %.6f %.6f\n", mesh.positions[3 * v], mesh.positions[3 * v + 1],
                      mesh.positions[3 * v + 2]);
        out << line;
    }
    for (size_t v = 0; v < mesh.vertexCount(); ++v) {
        std::snprintf(line, sizeof(line), "vn %.6f %.6f %.6f\n", mesh.normals[3 * v], mesh.normals[3 * v + 1],
                      mesh.normals[3 * v + 2]);
        out << line;
    }
    for (size_t t = 0; t < mesh.triangleCount(); ++t) {
        // OBJ counts vertices and normals from 1, the mesh's indices from 0: the triangle 0, 1, 2
        // becomes "f 1//1 2//2 3//3".
        const uint32_t a = mesh.indices[3 * t] + 1, b = mesh.indices[3 * t + 1] + 1, c = mesh.indices[3 * t + 2] + 1;
        out << "f " << a << "//" << a << ' ' << b << "//" << b << ' ' << c << "//" << c << '\n';
    }
    // Stream errors stick, so this one check also catches a failed open or a write that failed in
    // an earlier loop.
    if (!out)
        throw std::runtime_error("Could not write " + path.string());
}

// Whether the C library took the program's heap setting.
bool heapKept = false;

ModelFolder &modelFolder()
{
    // Made on the first call, so a run that needs no model file makes no folder. The static's
    // destructor removes it at normal exit; a process that is killed leaves it behind.
    static ModelFolder folder;
    return folder;
}

// The driver's name and version text (for lavapipe "llvmpipe", "Mesa <version> (LLVM <version>)")
// of the first device the loader offers; the run points the loader at lavapipe alone.
std::string driverDescription()
{
    // The driver properties queried below are core in Vulkan 1.2, so asking for that version
    // avoids enabling extensions for them.
    const VkApplicationInfo application{ .sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = VK_API_VERSION_1_2 };
    const VkInstanceCreateInfo options{ .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &application };
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&options, nullptr, &instance) != VK_SUCCESS)
        return "unknown (no Vulkan instance)";
    // With room for one device, a loader that has several fills in the first and returns
    // VK_INCOMPLETE, which is why that result is accepted below.
    uint32_t count = 1;
    VkPhysicalDevice device = VK_NULL_HANDLE;
    const VkResult listed = vkEnumeratePhysicalDevices(instance, &count, &device);
    std::string description = "unknown (no device)";
    if ((listed == VK_SUCCESS || listed == VK_INCOMPLETE) && count > 0) {
        VkPhysicalDeviceDriverProperties driver{ .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES };
        // The driver's name and version arrive through the pNext chain: the one query fills both
        // structures.
        VkPhysicalDeviceProperties2 properties{ .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &driver };
        vkGetPhysicalDeviceProperties2(device, &properties);
        description = std::string(driver.driverName) + ", " + driver.driverInfo + ", device " + properties.properties.deviceName;
    }
    vkDestroyInstance(instance, nullptr);
    return description;
}

// The run's conditions: heap trimming, the driver and its version, lavapipe's threads, the validation
// layer and the size drawn.
void printEnvironment()
{
    const char *trim = std::getenv("MALLOC_TRIM_THRESHOLD_");
    if (heapKept)
        std::printf("Heap trimming: the program's setting (trim threshold 1024 MiB, top pad 256 MiB, blocks up to "
                    "32 MiB from the heap)\n");
    else
        std::printf("Heap trimming: the C library's defaults (it refused the program's setting)%s%s\n",
                    trim ? "; MALLOC_TRIM_THRESHOLD_=" : "", trim ? trim : "");
    std::printf("Vulkan driver: %s\n", driverDescription().c_str());
    if (const char *threads = std::getenv("LP_NUM_THREADS")) {
        std::printf("lavapipe threads: LP_NUM_THREADS=%s\n", threads);
    } else {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        // Counts the CPUs this process may run on, not those of the machine: pinned to 4 of 16
        // CPUs it prints 4. A failed call prints 0.
        const int count = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
        std::printf("lavapipe threads: LP_NUM_THREADS unset, lavapipe's default of one per CPU: %d\n", count);
    }
    const char *layers = std::getenv("VK_INSTANCE_LAYERS");
    std::printf("Validation layer: %s\n",
                layers && std::string(layers).find("validation") != std::string::npos ? "ON (VK_INSTANCE_LAYERS)" : "off");
    std::printf("Window and each eye: %d x %d\n", WindowWidth, WindowHeight);
    // When stdout goes to a file or pipe it is buffered; flushing puts these lines out before the
    // measurements start.
    std::fflush(stdout);
}

} // namespace

void startApplication()
{
    // The lambda also moves the working directory to the executable's folder, so a relative path
    // used after this call resolves there and not where the benchmark was started.
    OkrelBenchmark::programApplication([] {
        // As the program does first thing in main, before anything loads the driver.
        heapKept = tav::qt::keepFreedHeap();
        // The program reads its shaders and assets from its working directory, as scripts/run-program
        // starts it; the build copies them beside the benchmark.
        std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    });
}

const TriangleMesh &millionTriangleMesh()
{
    static const TriangleMesh mesh = sphereMesh(SphereSegments, SphereRings);
    return mesh;
}

const std::filesystem::path &millionTriangleFile()
{
    // The lambda runs on the first call only; later calls return the path of the file already
    // written. If writing throws, the static stays uninitialized and the next call tries again.
    // The other model files work the same way.
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = modelFolder().path / "sphere_1000000.glb";
        writeGlb(file, millionTriangleMesh());
        return file;
    }();
    return path;
}

const std::filesystem::path &millionTriangleObjFile()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = modelFolder().path / "sphere_1000000.obj";
        writeObj(file, millionTriangleMesh());
        return file;
    }();
    return path;
}

const std::filesystem::path &oneTriangleFile()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = modelFolder().path / "triangle.glb";
        writeGlb(file, oneTriangleMesh());
        return file;
    }();
    return path;
}

std::filesystem::path programShaderFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brisel" / "shaders";
}

// The window and camera are declared before the renderer, so both are constructed by the time they
// are passed to showProgramRenderer. A few frames are drawn here, so a new scene has already
// rendered before anyone measures it.
ProgramScene::ProgramScene()
    : m_renderer(showProgramRenderer(m_window, m_camera, WindowWidth, WindowHeight))
{
    for (int i = 0; i < 5; ++i)
        frame();
}

ProgramScene::~ProgramScene()
{
    // The renderer was given the window and the camera, so it goes first, while both still exist,
    // whatever the order of the members.
    m_renderer.reset();
}

void ProgramScene::frame()
{
    renderOneFrame(*m_renderer);
}

void ProgramScene::waitUntilIdle()
{
    // Blocks until the GPU device has finished its submitted work; frame alone does not wait for
    // that here.
    m_renderer->renderAspect()->renderer()->device()->waitUntilIdle();
}

bool ProgramScene::modelShown() const
{
    return modelShownBy(*m_renderer);
}

void ProgramScene::pointAtMiddle()
{
    QCursor::setPos(m_window.window()->mapToGlobal(QPoint(WindowWidth / 2, WindowHeight / 2)));
    // Handles the events pending now without checking that the move arrived; pointAt is the
    // variant that waits for it.
    QCoreApplication::processEvents();
}

bool ProgramScene::pointAt(int x, int y)
{
    QCursor::setPos(m_window.window()->mapToGlobal(QPoint(x, y)));
    // The window reports the cursor in device pixels while x and y are logical ones: at a pixel
    // ratio of 2, the point (100, 50) is awaited as (200, 100).
    const glm::vec2 target = glm::vec2(float(x), float(y)) * m_window.devicePixelRatio();
    const Clock::time_point start = Clock::now();
    while (m_window.cursorPosition() != target) {
        // The move reaches the window as an event from the X server, so the loop keeps handling
        // events, sleeping 1 ms between rounds, and gives up after a second.
        if (secondsSince(start) > 1.0)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool ProgramScene::resize(int width, int height)
{
    m_window.window()->resize(width, height);
    // The casts avoid integer division: 960 x 540 gives about 1.78, not 1. The height must not be
    // 0. The projection is updated after this because it depends on the ratio.
    m_camera.aspectRatio.set(float(width) / float(height));
    m_renderer->updateCameraProjection();
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < ShowLimitSeconds) {
        frame();
        // Read again after each frame, since the target takes the new size only while frames are
        // rendered. stereoTarget throws if there is no target at all.
        const RawStereoTarget target = stereoTarget();
        if (target.width == uint32_t(width) && target.height == uint32_t(height))
            return true;
    }
    return false;
}

bool ProgramScene::openAndShow(const std::filesystem::path &file)
{
    m_renderer->loadModel(file);
    // The clock starts after loadModel returns, so the limit covers only the frames; timedOpen
    // counts the load against it as well.
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < ShowLimitSeconds) {
        frame();
        if (modelShown())
            return true;
    }
    return false;
}

RawStereoTarget ProgramScene::stereoTarget() const
{
    return stereoTargetOf(*m_renderer);
}

std::array<RawEye, 2> ProgramScene::eyes(float aspectRatio) const
{
    const Brisel::StereoCamera *camera = m_renderer->mainCamera;
    const Brisel::StereoCameraLens &lens = *camera->stereoLens();
    // Only the aspect ratio comes from the caller; the other values are the lens's current ones,
    // so a reference drawn at another size keeps the scene's field of view and eye separation.
    const auto projection = [&](bool leftEye) {
        return Brisel::StereoCameraLens::computeEyeProjection(
                lens.verticalFieldOfView.get(), aspectRatio, lens.left.get(), lens.right.get(), lens.bottom.get(),
                lens.top.get(), lens.nearPlane.get(), lens.farPlane.get(), lens.projectionType.get(),
                lens.convergenceDistance.get(), lens.interocularDistance.get(), lens.toeIn.get(), leftEye);
    };
    // Index 0 is the left eye and index 1 the right one.
    return { RawEye{ camera->leftEyeViewMatrix.get(), projection(true) },
             RawEye{ camera->rightEyeViewMatrix.get(), projection(false) } };
}

RawStereoTarget stereoTargetOf(const BriselRendererQt &renderer)
{
    tav::brisel::StereoRenderAlgorithm *algorithm = renderer.algorithm();
    // Looks up the data of the render target the algorithm currently names as its stereo target.
    // Both the entry and its target can be null, and either case throws.
    const auto *stereo = algorithm->perTargetData(uint32_t(algorithm->stereoRenderTargetIndex.get()));
    if (!stereo || !stereo->target)
        throw std::runtime_error("The program has no stereo target");
    return { .colorFormat = stereo->target->colorFormat(),
             .depthFormat = stereo->depthFormat,
             .width = stereo->target->extent.width,
             .height = stereo->target->extent.height,
             .samples = stereo->samples,
             .clearColor = algorithm->clearColor.get() };
}

bool modelShownBy(const BriselRendererQt &renderer)
{
    const Brisel::Entity *model = renderer.model();
    const tav::brisel::StereoRenderAlgorithm *algorithm = renderer.algorithm();
    if (!model || !algorithm)
        return false;
    // Gathers the mesh renderers of the model's direct children, so that renderables belonging to
    // other entities cannot pass for the model. Deeper descendants are not searched, and a model
    // without mesh renderers is never reported as shown.
    std::unordered_set<const Brisel::MeshRenderer *> meshRenderers;
    for (const Brisel::Entity *child : model->children()) {
        if (const auto *meshRenderer = child->component<Brisel::MeshRenderer>())
            meshRenderers.insert(meshRenderer);
    }
    const Brisel::MeshStorage &meshes = renderer.renderAspect()->renderer()->meshStorage();
    for (const auto &renderable : algorithm->renderables) {
        // A renderable counts only when it belongs to the model and the mesh storage already holds
        // GPU resources for its mesh.
        if (!meshRenderers.contains(renderable.meshRenderer) || !meshes.resources(renderable.meshRenderer->mesh.get()))
            continue;
        // One valid pipeline is enough, so this turns true with the first drawable part of a model
        // and does not wait for all its meshes.
        for (const auto *pipeline : renderable.pipelines) {
            if (pipeline && pipeline->isValid())
                return true;
        }
    }
    return false;
}

ProgramScene &programScene()
{
    // The scene is never deleted, so its window and renderer are not torn down among the static
    // destructors at exit. The application has to start first, as Qt windows need it.
    static ProgramScene *scene = [] {
        startApplication();
        auto *made = new ProgramScene;
        // The pointer rests over the middle of the view, where the model shows, as when a user opens
        // a file with a key while looking at the view: the 3D cursor follows the surface under it.
        made->pointAtMiddle();
        printEnvironment();
        return made;
    }();
    return *scene;
}

std::optional<OpenTimes> timedOpen(ProgramScene &scene, const std::filesystem::path &file)
{
    // load ends when loadModel returns, while total goes on through the frames and the wait for
    // the GPU, so total includes load.
    OpenTimes times;
    const Clock::time_point start = Clock::now();
    scene.renderer().loadModel(file);
    times.load = secondsSince(start);
    do {
        // Checked before each frame with the load time included: a load longer than the limit
        // gives nothing without a frame drawn. Otherwise at least one frame is rendered, so a
        // returned result has frames of 1 or more.
        if (secondsSince(start) > ShowLimitSeconds)
            return std::nullopt;
        scene.frame();
        ++times.frames;
    } while (!scene.modelShown());
    // The frame that shows the model may still be running on the GPU; waiting here puts its
    // drawing into total.
    scene.waitUntilIdle();
    times.total = secondsSince(start);
    return times;
}

} // namespace OkrelBenchmark
