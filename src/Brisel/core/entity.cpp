/*
 * Keeps the entity tree and the component lists, and tells listeners about changes to them. Adding
 * or removing a child bumps a counter shared by all entities, updates the child's parent link,
 * then emits parentChanged on the child and after it childAdded or childRemoved on the parent.
 * Depth relies on that order: the constructor connects parentChanged to updateDepth, which reads
 * the parent link.
 */
#include <Brisel/core/entity.h>

#include <VelUtils/logging.h>

#include <algorithm>
#include <atomic>

namespace Brisel {

namespace {

// Entities may be built on loader threads while the renderer reads the generation.
std::atomic<uint64_t> s_structureGeneration{ 0 };

void structureChanged() noexcept
{
    s_structureGeneration.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

uint64_t Entity::structureGeneration() noexcept
{
    return s_structureGeneration.load(std::memory_order_relaxed);
}

Entity::Entity()
{
    layerMask.valueChanged.connect([this](uint32_t) { changed.emit(this); });
    parentChanged.connect([this](Entity *, Entity *) { updateDepth(); });
}

Entity::~Entity()
{
    structureChanged();
    while (!m_children.empty()) {
        std::unique_ptr<Entity> child = std::move(m_children.back());
        child->m_parent = nullptr;
        child->parentChanged.emit(child.get(), nullptr);
        m_children.pop_back();
        childRemoved.emit(child.get());
        child.reset();
    }
    aboutToBeDestroyed.emit(this);
    // Reset one by one, because the standard does not fix the order in which clear destroys the
    // elements.
    for (auto &component : m_components)
        component.reset();
    m_components.clear();
}

Entity *Entity::addChild(std::unique_ptr<Entity> child)
{
    if (!child) {
        VEL_DEFAULT_LOG_ERROR("Entity::addChild called with a null entity");
        return nullptr;
    }
    Entity *raw = child.get();
    structureChanged();
    raw->m_parent = this;
    m_children.push_back(std::move(child));
    raw->parentChanged.emit(raw, this);
    childAdded.emit(raw);
    return raw;
}

std::unique_ptr<Entity> Entity::removeChild(Entity *child)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [child](const std::unique_ptr<Entity> &c) { return c.get() == child; });
    // The null test matters: during a parentChanged emission the list can hold an emptied element,
    // which a null argument would match.
    if (child == nullptr || it == m_children.end())
        return nullptr;
    std::unique_ptr<Entity> taken = std::move(*it);
    structureChanged();
    taken->m_parent = nullptr;
    taken->parentChanged.emit(taken.get(), nullptr);
    // The emission may have changed the list; find the emptied element again.
    m_children.erase(std::find(m_children.begin(), m_children.end(), nullptr));
    childRemoved.emit(taken.get());
    return taken;
}

Component *Entity::addComponent(std::unique_ptr<Component> component)
{
    if (!component) {
        VEL_DEFAULT_LOG_ERROR("Entity::addComponent called with a null component");
        return nullptr;
    }
    Component *raw = component.get();
    structureChanged();
    // Done before the component joins the list: if this throws, the list is untouched and the
    // unique_ptr destroys the component.
    raw->setEntity(this);
    m_components.push_back(std::move(component));
    changed.emit(this);
    return raw;
}

void Entity::updateDepth()
{
    // A root has -1, its children 0 and their children 1. This entity comes first, since its
    // children compute theirs from m_depth.
    m_depth = m_parent == nullptr ? -1 : m_parent->childDepth();
    for (const auto &child : m_children)
        child->updateDepth();
}

} // namespace Brisel
