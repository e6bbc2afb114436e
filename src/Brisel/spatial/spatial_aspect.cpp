/*
 * Once per tick, gathers what the trackers reported, reduces it to one start entity and walks that
 * entity's subtree twice: first to write world matrices into the transforms, then to hand them to
 * the bounding volumes. The second walk reads what the first wrote, so their order matters. Root
 * changes clear and refill the trackers that feed this work. Ray picks go over the tracked volumes
 * and run no update themselves.
 */
#include <Brisel/spatial/spatial_aspect.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/spatial/bounding_volume.h>
#include <Brisel/spatial/spatial_trackers.h>

#include <VelUtils/logger.h>

#include <spdlog/spdlog.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Brisel {

namespace {

// Bits of dirtyMask(). A mask of 4 shares no bit with 1 | 2, so such a tick skips the transform
// walk and goes straight to the volumes.
constexpr uint32_t entitiesDirty = 1;
constexpr uint32_t transformsDirty = 2;
constexpr uint32_t boundingVolumesDirty = 4;

// Position in the tree: 0 for an entity without parent, its depth + 1 otherwise.
int32_t depthKey(const Entity *entity)
{
    return entity->childDepth();
}

// Both entities must be non-null; commonAncestor skips null entries before calling.
Entity *lowestCommonAncestor(Entity *a, Entity *b, Entity *fallbackRoot)
{
    // The deeper one climbs to the other's level first; on equal levels b counts as the deeper.
    Entity *deeper = depthKey(a) > depthKey(b) ? a : b;
    Entity *other = deeper == a ? b : a;
    while (deeper && depthKey(deeper) > depthKey(other))
        deeper = deeper->parent();
    // On equal levels both climb in step, so the first entity they share is the lowest one. In
    // separate trees both run out of parents in the same step; null then equals null, the loop
    // ends and the fallback root is returned.
    while (deeper != other) {
        if (!deeper || !other)
            return fallbackRoot;
        deeper = deeper->parent();
        other = other->parent();
    }
    return deeper ? deeper : fallbackRoot;
}

// A null component, or one without an entity, keeps its place as a null entry, which
// commonAncestor passes over or returns as null.
template<typename ComponentType>
std::vector<Entity *> entitiesOf(const std::vector<ComponentType *> &components)
{
    std::vector<Entity *> entities;
    entities.reserve(components.size());
    for (ComponentType *component : components)
        entities.push_back(component ? component->entity.get() : nullptr);
    return entities;
}

// The world matrix an entity below `entity` inherits from above it: that of the nearest ancestor
// with a transform, or the identity.
glm::mat4 inheritedWorldMatrix(const Entity *entity)
{
    // Starts at the parent, not at the entity itself, because the walk applies the entity's own
    // transform when it visits it.
    for (const Entity *ancestor = entity->parent(); ancestor; ancestor = ancestor->parent()) {
        if (auto *transform = ancestor->component<Transform>())
            return transform->worldMatrix.get();
    }
    return glm::mat4(1.0f);
}

// Depth first, parent before children, children in order, without recursion so that deep trees
// cannot exhaust the stack. visit(entity, inherited) returns the matrix the children inherit.
template<typename Visit>
void walkSubtree(Entity *start, const glm::mat4 &inherited, Visit &&visit)
{
    std::vector<std::pair<Entity *, glm::mat4>> stack;
    stack.emplace_back(start, inherited);
    while (!stack.empty()) {
        // A copy, not a reference: pop_back destroys the element, and the pushes below may move
        // the stack's storage.
        auto [entity, matrix] = stack.back();
        stack.pop_back();
        const glm::mat4 childMatrix = visit(entity, matrix);
        const auto children = entity->children();
        // Pushed last to first, so that the first child ends up on top of the stack and is visited
        // first.
        for (auto it = children.end(); it != children.begin();) {
            --it;
            if (Entity *child = *it)
                stack.emplace_back(child, childMatrix);
        }
    }
}

} // namespace

namespace Spatial {

// Only the nearest transform above is handled here; its own track call carries on from there. The
// climb ends at the top of the tree or at the first transform for which the base tracker returns
// false.
bool TransformTracker::track(Transform *transform)
{
    if (!SceneGraphTracker::track(transform))
        return false;
    if (Entity *entity = transform->entity.get()) {
        for (Entity *ancestor = entity->parent(); ancestor; ancestor = ancestor->parent()) {
            if (auto *above = ancestor->component<Transform>()) {
                track(above);
                break;
            }
        }
    }
    return true;
}

} // namespace Spatial

SpatialAspect::SpatialAspect()
    : SceneGraphTrackingAspectBase(this)
    , m_logger(VelUtils::Logger::logger("spatial aspect", spdlog::level::info))
{
    objectName = "Spatial Aspect";
}

SpatialAspect::~SpatialAspect()
{
    m_logger.reset();
}

// Has to come before onRootEntityChanged: clearing afterwards would drop the new root that was
// just tracked.
void SpatialAspect::onRootEntityChanging(Entity *oldRoot, Entity *)
{
    if (oldRoot)
        clearTrackers();
}

void SpatialAspect::onRootEntityChanged(Entity *, Entity *newRoot)
{
    if (newRoot)
        tracker<Entity>()->track(newRoot);
}

Entity *SpatialAspect::rootEntity() const
{
    // May be null. As a fallback root, null means that two entities without a shared ancestor
    // yield no start entity.
    return engine() ? engine()->rootEntity() : nullptr;
}

Entity *SpatialAspect::commonAncestor(const std::vector<Entity *> &entities, Entity *fallbackRoot)
{
    if (entities.empty())
        return nullptr;
    // A single entry is returned as it is, even when null. That lets onTick nest these calls: a
    // group with nothing to report becomes a null entry in the next call and has no influence
    // there.
    if (entities.size() == 1)
        return entities.front();
    Entity *ancestor = nullptr;
    for (Entity *entity : entities) {
        if (!entity)
            continue;
        // Folds the list pair by pair: for siblings x and y under p and a child z of y, x and y
        // give p, and p and z give p again.
        ancestor = ancestor ? lowestCommonAncestor(ancestor, entity, fallbackRoot) : entity;
        // Nothing lies above an entity without parent.
        if (ancestor && depthKey(ancestor) == 0)
            return ancestor;
    }
    return ancestor;
}

void SpatialAspect::onTick()
{
    const uint32_t mask = dirtyMask();
    if (mask == 0)
        return;
    Entity *const root = rootEntity();

    Entity *start = nullptr;
    if (mask & (entitiesDirty | transformsDirty)) {
        auto *entities = tracker<Entity>();
        auto *transforms = tracker<Transform>();
        // Objects that went away need no work: the tree they left is not recomputed.
        entities->takeRemovedObjects();
        transforms->takeRemovedObjects();
        const std::vector<Entity *> addedEntities = entities->takeAddedObjects();
        const std::vector<Entity *> changedEntities = entities->takeChangedObjects();
        const std::vector<Transform *> addedTransforms = transforms->takeAddedObjects();
        const std::vector<Transform *> changedTransforms = transforms->takeChangedObjects();

        // Changes under two different branches meet at the entity where the branches join, and
        // everything below it is recomputed, unchanged siblings included.
        Entity *transformsStart = commonAncestor(
                {commonAncestor(entitiesOf(addedTransforms), root), commonAncestor(entitiesOf(changedTransforms), root)},
                root);
        start = commonAncestor({commonAncestor(addedEntities, root),
                                commonAncestor({commonAncestor(changedEntities, root), transformsStart}, root)},
                               root);
        if (start)
            updateWorldTransforms(start);
    }

    // The world matrices written below make their volumes report a change after their lists were
    // taken; those reports wait for the next frame with work and then change nothing.
    auto *volumes = tracker<BoundingVolume>();
    volumes->takeRemovedObjects();
    const std::vector<BoundingVolume *> addedVolumes = volumes->takeAddedObjects();
    const std::vector<BoundingVolume *> changedVolumes = volumes->takeChangedObjects();
    // The start of the transform walk takes part because moved transforms move the volumes below
    // them, even when no volume reported anything itself.
    Entity *boundsStart = commonAncestor(
            {commonAncestor({start}, root),
             commonAncestor({commonAncestor(entitiesOf(addedVolumes), root), commonAncestor(entitiesOf(changedVolumes), root)},
                            root)},
            root);
    if (boundsStart)
        updateWorldBoundingVolumes(boundsStart);

    // Reset last, so that bits raised by the writes above do not cause another pass on their own.
    setDirtyMask(0);
}

void SpatialAspect::updateWorldTransforms(Entity *start)
{
    walkSubtree(start, inheritedWorldMatrix(start), [](Entity *entity, const glm::mat4 &parentWorld) {
        auto *transform = entity->component<Transform>();
        if (!transform)
            return parentWorld;
        // The parent stands on the left, so the local matrix acts first. With a parent that moves
        // by 10 and a local scale of 2, a point at 1 lands at 12; the other order would give 22.
        const glm::mat4 world = parentWorld * transform->localMatrix.get();
        transform->worldMatrix.set(world);
        return world;
    });
}

// Writes no transforms, only reads their world matrices, so it must run after
// updateWorldTransforms. A volume on an entity without a transform gets the matrix inherited from
// above.
void SpatialAspect::updateWorldBoundingVolumes(Entity *start)
{
    walkSubtree(start, inheritedWorldMatrix(start), [](Entity *entity, const glm::mat4 &inherited) {
        glm::mat4 world = inherited;
        if (auto *transform = entity->component<Transform>())
            world = transform->worldMatrix.get();
        for (BoundingVolume *volume : entity->components<BoundingVolume>())
            volume->worldMatrix.set(world);
        return world;
    });
}

std::vector<SpatialAspect::Hit> SpatialAspect::rayCast(const MathUtils::Ray &ray) const
{
    std::vector<Hit> hits;
    // One volume can add several hits, as a triangle volume does for each triangle struck. A
    // triangle volume whose octree is still being built adds none.
    for (BoundingVolume *volume : tracker<BoundingVolume>()->trackedObjects()) {
        std::vector<Hit> volumeHits = volume->hitTest(ray);
        hits.insert(hits.end(), std::make_move_iterator(volumeHits.begin()), std::make_move_iterator(volumeHits.end()));
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.distance < b.distance; });
    return hits;
}

std::vector<SpatialAspect::Hit> SpatialAspect::screenCast(glm::vec2 point, glm::vec4 viewport,
                                                          const glm::mat4 &viewMatrix,
                                                          const glm::mat4 &projectionMatrix) const
{
    const MathUtils::Ray ray = MathUtils::rayFromScreenPoint(point, viewport, viewMatrix, projectionMatrix);
    // Recognises the zero ray that rayFromScreenPoint returns for a point outside the viewport.
    // The length test is written as a negated comparison so that NaN is refused along with
    // infinity.
    if (glm::length(ray.direction) <= 1.1920929e-7f || !(ray.length < std::numeric_limits<float>::infinity()))
        return {};
    return rayCast(ray);
}

} // namespace Brisel
