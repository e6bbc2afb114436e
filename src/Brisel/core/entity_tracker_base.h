#pragma once

#include <Brisel/core/entity.h>
#include <Brisel/core/scene_graph_tracker.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Brisel {

// A list of component types for EntityTrackerBase.
template<typename... Components>
struct ComponentList {
};

template<typename AspectType, typename SingleList, typename MultipleList>
class EntityTrackerBase;

// The tracker of entities: tracking an entity also tracks its subtree, follows children that come
// and go, and hands the entity's components to the aspect's trackers of their types. Of each type
// in Single only the entity's first component counts; of each type in Multiple every one.
template<typename AspectType, typename... Single, typename... Multiple>
class EntityTrackerBase<AspectType, ComponentList<Single...>, ComponentList<Multiple...>>
    : public SceneGraphTracker<AspectType, Entity>
{
    using Base = SceneGraphTracker<AspectType, Entity>;

public:
    using Base::Base;

    // False when the entity is tracked already; its subtree is then not visited again.
    bool track(Entity *entity) override
    {
        if (!Base::track(entity))
            return false;
        // Change and destruction, one synchronisation per component type, children added and removed.
        this->reserveConnections(entity, 4 + sizeof...(Single) + sizeof...(Multiple));
        trackComponents(entity);
        this->addConnection(entity, entity->childAdded.connect([this](Entity *child) { track(child); }));
        this->addConnection(entity, entity->childRemoved.connect([this](Entity *child) { untrack(child); }));
        for (Entity *child : entity->children()) {
            if (child)
                track(child);
        }
        return true;
    }

    // Stops tracking an entity with its subtree (deepest first) and its components.
    void untrack(Entity *entity)
    {
        if (!entity)
            return;
        for (Entity *child : entity->children())
            untrack(child);
        untrackComponents(entity);
        this->onTrackedObjectDestroyed(entity);
    }

    void untrackComponents(Entity *entity)
    {
        if (auto it = m_singleRecords.find(entity); it != m_singleRecords.end()) {
            SingleRecord record = std::move(it->second);
            m_singleRecords.erase(it);
            (untrackAll(std::get<std::vector<Single *>>(record)), ...);
        }
        if (auto it = m_multipleRecords.find(entity); it != m_multipleRecords.end()) {
            MultipleRecord record = std::move(it->second);
            m_multipleRecords.erase(it);
            (untrackAll(std::get<std::vector<Multiple *>>(record)), ...);
        }
    }

    // The component of type S tracked for the entity, or null.
    template<typename S>
    S *trackedComponentOfType(Entity *entity) const
    {
        auto it = m_singleRecords.find(entity);
        if (it == m_singleRecords.end())
            return nullptr;
        const auto &record = std::get<std::vector<S *>>(it->second);
        return record.empty() ? nullptr : record.front();
    }

    // The components of type M tracked for the entity, in the order they were tracked.
    template<typename M>
    std::vector<M *> trackedComponentsOfType(Entity *entity) const
    {
        auto it = m_multipleRecords.find(entity);
        if (it == m_multipleRecords.end())
            return {};
        return std::get<std::vector<M *>>(it->second);
    }

protected:
    void trackComponents(Entity *entity)
    {
        (trackComponentOfType<Single>(entity), ...);
        (trackComponentsOfType<Multiple>(entity), ...);
    }

    template<typename S>
    void trackComponentOfType(Entity *entity)
    {
        m_singleRecords.try_emplace(entity);
        this->addConnection(entity, entity->changed.connect([this](Entity *changed) { synchronizeSingle<S>(changed); }));
        synchronizeSingle<S>(entity);
    }

    template<typename M>
    void trackComponentsOfType(Entity *entity)
    {
        m_multipleRecords.try_emplace(entity);
        this->addConnection(entity,
                            entity->changed.connect([this](Entity *changed) { synchronizeMultiple<M>(changed); }));
        synchronizeMultiple<M>(entity);
    }

    // Records must not outlive their entity: a new entity at the same address starts afresh.
    void onUntracked(Entity *entity) override
    {
        m_singleRecords.erase(entity);
        m_multipleRecords.erase(entity);
    }

    void onCleared() override
    {
        m_singleRecords.clear();
        m_multipleRecords.clear();
    }

private:
    using SingleRecord = std::tuple<std::vector<Single *>...>;
    using MultipleRecord = std::tuple<std::vector<Multiple *>...>;

    // The records of an entity, null once it is no longer tracked (a synchronisation queued in an
    // emission that untracked the entity must not bring them back).
    template<typename C, typename Records>
    static std::vector<C *> *recordOf(Records &records, Entity *entity)
    {
        auto it = records.find(entity);
        return it == records.end() ? nullptr : &std::get<std::vector<C *>>(it->second);
    }

    template<typename S>
    void synchronizeSingle(Entity *entity)
    {
        auto *record = recordOf<S>(m_singleRecords, entity);
        if (!record)
            return;
        S *current = entity->template component<S>();
        S *previous = record->empty() ? nullptr : record->front();
        if (previous && previous != current) {
            record->clear();
            this->aspect()->template tracker<S>()->onTrackedObjectDestroyed(previous);
        }
        if (!current || current == previous)
            return;
        if ((record = recordOf<S>(m_singleRecords, entity)))
            record->push_back(current);
        this->aspect()->template tracker<S>()->track(current);
    }

    template<typename M>
    void synchronizeMultiple(Entity *entity)
    {
        const auto *record = recordOf<M>(m_multipleRecords, entity);
        if (!record)
            return;
        const std::vector<M *> current = entity->template components<M>();
        // Most changes of an entity leave its components of this type as they were.
        if (current == *record)
            return;
        std::vector<M *> toRemove = *record;
        std::vector<M *> toAdd;
        for (M *component : current) {
            if (std::find(record->begin(), record->end(), component) == record->end())
                toAdd.push_back(component);
            else
                toRemove.erase(std::remove(toRemove.begin(), toRemove.end(), component), toRemove.end());
        }
        for (M *component : toRemove) {
            if (auto *list = recordOf<M>(m_multipleRecords, entity))
                list->erase(std::remove(list->begin(), list->end(), component), list->end());
            this->aspect()->template tracker<M>()->onTrackedObjectDestroyed(component);
        }
        for (M *component : toAdd) {
            if (auto *list = recordOf<M>(m_multipleRecords, entity))
                list->push_back(component);
            this->aspect()->template tracker<M>()->track(component);
        }
    }

    template<typename C>
    void untrackAll(const std::vector<C *> &components)
    {
        for (C *component : components)
            this->aspect()->template tracker<C>()->onTrackedObjectDestroyed(component);
    }

    std::unordered_map<Entity *, SingleRecord> m_singleRecords;
    std::unordered_map<Entity *, MultipleRecord> m_multipleRecords;
};

} // namespace Brisel
