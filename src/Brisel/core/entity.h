#pragma once

#include <Brisel/core/component.h>
#include <Brisel/core/pointer_view.h>

#include <VelBindings/property.h>
#include <VelBindings/signal.h>
#include <VelFoundation/object.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Brisel {

// Node of the scene graph. It owns its child entities and its components and announces every change
// of its structure. The entity tree is separate from the Object tree: adding an entity to another
// does not make it an Object child.
class Entity : public VelFoundation::Object
{
public:
    Entity();
    // Detaches and destroys the children (last first), emits aboutToBeDestroyed, then destroys the
    // components in order of addition.
    ~Entity() override;

    // Takes ownership and returns the plain pointer. The child must not belong to another entity:
    // take it out with removeChild first. A null child is refused with a logged error.
    Entity *addChild(std::unique_ptr<Entity> child);
    // Hands the child back to the caller; null (and no signal) when it is not a child of this entity.
    std::unique_ptr<Entity> removeChild(Entity *child);
    // Takes ownership, sets the component's entity and emits changed. Throws
    // VelBindings::ReadOnlyProperty, before anything changed, when the component's entity is bound.
    Component *addComponent(std::unique_ptr<Component> component);

    template<typename T, typename... Args>
    T *createChild(Args &&...args)
    {
        return static_cast<T *>(addChild(std::make_unique<T>(std::forward<Args>(args)...)));
    }

    template<typename T, typename... Args>
    T *createComponent(Args &&...args)
    {
        return static_cast<T *>(addComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }

    // The first component, in order of addition, that is a T; null when there is none.
    template<typename T>
    T *component() const
    {
        for (const auto &component : m_components) {
            if (auto *match = dynamic_cast<T *>(component.get()))
                return match;
        }
        return nullptr;
    }

    // Every component that is a T, in order of addition.
    template<typename T>
    std::vector<T *> components() const
    {
        std::vector<T *> result;
        for (const auto &component : m_components) {
            if (auto *match = dynamic_cast<T *>(component.get()))
                result.push_back(match);
        }
        return result;
    }

    // Moves whenever any entity gains a component, gains or loses a child, or is destroyed. A lookup
    // along the tree (such as an entity's nearest transform) stays valid while it stays the same.
    static uint64_t structureGeneration() noexcept;

    Entity *parent() const { return m_parent; }
    PointerView<Entity> children() const { return PointerView<Entity>(m_children); }
    PointerView<Component> components() const { return PointerView<Component>(m_components); }

    // -1 without a parent; otherwise the parent's childDepth().
    int32_t depth() const { return m_depth; }
    int32_t childDepth() const { return m_depth < 0 ? 0 : m_depth + 1; }
    // Recomputes the depth of this entity and its whole subtree.
    void updateDepth();

    VelBindings::Property<uint32_t> layerMask{0};

    VelBindings::Signal<Entity *> aboutToBeDestroyed;
    // A component was added or the layer mask changed.
    VelBindings::Signal<Entity *> changed;
    VelBindings::Signal<Entity *> childAdded;
    VelBindings::Signal<Entity *> childRemoved;
    // Emitted on the child itself with (child, new parent or null).
    VelBindings::Signal<Entity *, Entity *> parentChanged;

private:
    Entity *m_parent = nullptr;
    std::vector<std::unique_ptr<Component>> m_components;
    std::vector<std::unique_ptr<Entity>> m_children;
    int32_t m_depth = -1;
};

} // namespace Brisel
