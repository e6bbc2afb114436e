#pragma once

#include <VelFoundation/event_receiver.h>

#include <VelBindings/signal.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace VelFoundation {

// An event receiver in an ownership tree: it owns its children, knows its parent and announces tree
// changes and its own destruction.
class Object : public EventReceiver
{
public:
    VelBindings::Signal<Object *, Object *> parentChanged; // (child, newParent), on the child
    VelBindings::Signal<Object *, Object *> childAdded; // (parent, child), on the parent
    VelBindings::Signal<Object *, Object *> childRemoved; // (parent, child), on the parent
    VelBindings::Signal<Object *> destroyed; // (object), when its destruction begins

private:
    Object *m_parent = nullptr;
    std::vector<std::unique_ptr<Object>> m_children;

public:
    std::string objectName;

    Object() = default;
    // Emits destroyed, then removes and destroys the children from the last added to the first, each
    // after its childRemoved. Exceptions from those slots are logged and ignored.
    ~Object() override;

    // Takes ownership; the child's parentChanged and then this object's childAdded are emitted once
    // the tree is complete. Exceptions from their slots propagate; the child belongs to this object
    // by then.
    template<typename T>
        requires std::is_base_of_v<Object, T>
    T *addChild(std::unique_ptr<T> child)
    {
        T *raw = child.get();
        if (!raw) {
            logNullChild();
            return nullptr;
        }
        raw->m_parent = this;
        m_children.push_back(std::move(child));
        raw->parentChanged.emit(raw, this);
        childAdded.emit(this, raw);
        return raw;
    }

    // Constructs a child and adds it.
    template<typename T, typename... Args>
        requires std::is_base_of_v<Object, T>
    T *createChild(Args &&...args)
    {
        return addChild(std::make_unique<T>(std::forward<Args>(args)...));
    }

    Object *parent() const { return m_parent; }
    const std::vector<std::unique_ptr<Object>> &children() const { return m_children; }

    // Handles type 1 (typeOneEvent), 15 (deletes this object) and user types (userEvent) addressed to
    // this object; everything else is ignored. Overrides call it last for events they do not consume.
    void event(EventReceiver *target, Event *ev) override;

    virtual void typeOneEvent(Event *ev);
    virtual void userEvent(Event *ev);

private:
    static void logNullChild();
};

} // namespace VelFoundation
