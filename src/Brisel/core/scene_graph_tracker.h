#pragma once

#include <Brisel/core/slot_list.h>

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Brisel {

// The two signals through which a tracker follows an object of type T: one emitted with the object
// whenever it changes, one emitted by its destructor before its members are gone. Types whose
// signals are named otherwise specialise this.
template<typename T>
struct TrackedSignals {
    static auto &changeSignal(T *object) { return object->changed; }
    static auto &destructionSignal(T *object) { return object->aboutToBeDestroyed; }
};

// Collects, between two frames of an aspect, which objects of one type were added, which changed
// and which went away. The aspect drains the lists once per frame (removed, then added, then
// changed). Objects are identified by address; the tracker never owns what it tracks.
//
// AspectType must provide markDirty<T>(), clearDirty<T>() and tracker<R>() (SceneGraphTrackingAspectBase
// does).
template<typename AspectType, typename T>
class SceneGraphTracker
{
public:
    explicit SceneGraphTracker(AspectType *aspect)
        : m_aspect(aspect)
    {
    }
    // Frees the lists without disconnecting: the aspect clears its trackers before it destroys them.
    virtual ~SceneGraphTracker() = default;

    SceneGraphTracker(const SceneGraphTracker &) = delete;
    SceneGraphTracker &operator=(const SceneGraphTracker &) = delete;

    // False, and nothing else, when the object is tracked already.
    virtual bool track(T *object)
    {
        if (isTracked(object))
            return false;
        Record &record = m_records[object];
        record.connections.reserve(2);
        record.connections.push_back(TrackedSignals<T>::changeSignal(object).connect(
                [this](T *changedObject) { onTrackedObjectChanged(changedObject); }));
        record.connections.push_back(TrackedSignals<T>::destructionSignal(object).connect(
                [this](T *destroyedObject) { onTrackedObjectDestroyed(destroyedObject); }));
        record.trackedSlot = m_trackedObjects.append(object);
        record.addedSlot = m_addedObjects.append(object);
        m_aspect->template markDirty<T>();
        return true;
    }

    void onTrackedObjectChanged(T *object)
    {
        auto it = m_records.find(object);
        if (it != m_records.end() && it->second.changedSlot == NoSlot)
            it->second.changedSlot = m_changedObjects.append(object);
        m_aspect->template markDirty<T>();
    }

    // Also how other code stops tracking an object that still exists. Does nothing for an object
    // that is not tracked.
    void onTrackedObjectDestroyed(T *object)
    {
        auto it = m_records.find(object);
        if (it == m_records.end())
            return;
        Record record = std::move(it->second);
        m_records.erase(it);
        // A connection of a signal that is emitting right now goes when that emission ends.
        for (auto &handle : record.connections)
            handle.disconnect();
        m_trackedObjects.erase(record.trackedSlot, slotMover(&Record::trackedSlot));
        if (record.changedSlot != NoSlot)
            m_changedObjects.erase(record.changedSlot, slotMover(&Record::changedSlot));
        onUntracked(object);
        if (record.addedSlot == NoSlot) {
            m_removedObjects.push_back(object);
            m_aspect->template markDirty<T>();
            return;
        }
        // Never reported: the consumer never hears of it.
        m_addedObjects.erase(record.addedSlot, slotMover(&Record::addedSlot));
        if (m_changedObjects.empty() && m_addedObjects.empty() && m_removedObjects.empty())
            m_aspect->template clearDirty<T>();
    }

    // Forgets everything without reporting it; the dirty mask is left alone.
    void clear()
    {
        for (auto &[object, record] : m_records) {
            for (auto &handle : record.connections)
                handle.disconnect();
        }
        m_records.clear();
        m_changedObjects.clear();
        m_addedObjects.clear();
        m_removedObjects.clear();
        m_trackedObjects.clear();
        onCleared();
    }

    bool isTracked(T *object) const { return m_records.contains(object); }

    const std::vector<T *> &trackedObjects() const { return m_trackedObjects.items(slotMover(&Record::trackedSlot)); }
    const std::vector<T *> &changedObjects() const { return m_changedObjects.items(slotMover(&Record::changedSlot)); }
    const std::vector<T *> &removedObjects() const { return m_removedObjects; }
    const std::vector<T *> &addedObjects() const { return m_addedObjects.items(slotMover(&Record::addedSlot)); }

    // The drain: each moves its list out and leaves it empty.
    std::vector<T *> takeChangedObjects() { return takeFrom(m_changedObjects, &Record::changedSlot); }
    std::vector<T *> takeAddedObjects() { return takeFrom(m_addedObjects, &Record::addedSlot); }
    std::vector<T *> takeRemovedObjects() { return std::exchange(m_removedObjects, {}); }

    // The connections made for a tracked object, in the order they were made; null when untracked.
    const std::vector<VelBindings::ConnectionHandle> *connections(T *object) const
    {
        auto it = m_records.find(object);
        return it == m_records.end() ? nullptr : &it->second.connections;
    }

    AspectType *aspect() const { return m_aspect; }

protected:
    // Room for the connections a derived tracker makes for each object, made in one go.
    void reserveConnections(T *object, std::size_t count) { m_records[object].connections.reserve(count); }

    // Keeps a connection made for a tracked object, so that untracking it disconnects it.
    void addConnection(T *object, VelBindings::ConnectionHandle handle)
    {
        m_records[object].connections.push_back(std::move(handle));
    }

    // Follow a resource the owner refers to: on every change of the owner (and once now) the
    // resource is handed to the aspect's tracker of R. Null references are skipped. There is no
    // reference count: a followed resource stays tracked until it is destroyed.
    template<typename R, typename Owner>
    void registerRelatedResourceToTrack(T *owner, VelBindings::Property<R *> Owner::*member)
    {
        followOwner(owner, [this, owner, member] {
            if (R *resource = (owner->*member).get())
                m_aspect->template tracker<R>()->track(resource);
        });
    }

    template<typename R, typename Owner>
    void registerRelatedResourcesToTrack(T *owner, VelBindings::Property<std::vector<R *>> Owner::*member)
    {
        followOwner(owner, [this, owner, member] {
            // A copy: tracking may run code that changes the owner's list.
            const std::vector<R *> resources = (owner->*member).get();
            for (R *resource : resources) {
                if (resource)
                    m_aspect->template tracker<R>()->track(resource);
            }
        });
    }

    template<typename R, typename V, typename Owner>
    void registerRelatedResourcesToTrack(T *owner, VelBindings::Property<std::vector<V>> Owner::*member,
                                         std::function<R *(const V &)> extractor)
    {
        followOwner(owner, [this, owner, member, extractor = std::move(extractor)] {
            const std::vector<V> values = (owner->*member).get();
            for (const V &value : values) {
                if (R *resource = extractor(value))
                    m_aspect->template tracker<R>()->track(resource);
            }
        });
    }

    template<typename R, typename V, typename Owner>
    void registerRelatedResourcesToTrack(T *owner, VelBindings::Property<V> Owner::*member,
                                         std::function<R *(const V &)> extractor)
    {
        followOwner(owner, [this, owner, member, extractor = std::move(extractor)] {
            if (R *resource = extractor((owner->*member).get()))
                m_aspect->template tracker<R>()->track(resource);
        });
    }

    // Hooks for derived trackers that keep records of their own per tracked object.
    virtual void onUntracked(T *) { }
    virtual void onCleared() { }

private:
    static constexpr std::size_t NoSlot = SlotList<T>::NoSlot;

    // Where the object is in each list; NoSlot when it is not in it.
    struct Record {
        std::vector<VelBindings::ConnectionHandle> connections;
        std::size_t trackedSlot = NoSlot;
        std::size_t addedSlot = NoSlot;
        std::size_t changedSlot = NoSlot;
    };

    auto slotMover(std::size_t Record::*slot) const
    {
        return [this, slot](T *object, std::size_t newSlot) { m_records.find(object)->second.*slot = newSlot; };
    }

    std::vector<T *> takeFrom(SlotList<T> &list, std::size_t Record::*slot)
    {
        std::vector<T *> objects = list.take();
        for (T *object : objects) {
            if (auto it = m_records.find(object); it != m_records.end())
                it->second.*slot = NoSlot;
        }
        return objects;
    }

    template<typename Handler>
    void followOwner(T *owner, Handler handler)
    {
        addConnection(owner, TrackedSignals<T>::changeSignal(owner).connect([handler](T *) { handler(); }));
        handler();
    }

    AspectType *const m_aspect;
    // Reading a list closes up its holes, which moves entries and so their records' slots: mutable.
    mutable std::unordered_map<T *, Record> m_records;
    mutable SlotList<T> m_trackedObjects;
    mutable SlotList<T> m_changedObjects;
    std::vector<T *> m_removedObjects;
    mutable SlotList<T> m_addedObjects;
};

} // namespace Brisel
