#include <Brisel/core/component.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/entity_tracker_base.h>
#include <Brisel/core/scene_graph_tracker.h>
#include <Brisel/core/scene_graph_tracking_aspect_base.h>

#include <VelBindings/property.h>
#include <VelBindings/signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Brisel::Entity;

// A resource that components refer to.
struct Resource {
    ~Resource() { aboutToBeDestroyed.emit(this); }
    void touch() { changed.emit(this); }
    VelBindings::Signal<Resource *> changed;
    VelBindings::Signal<Resource *> aboutToBeDestroyed;
};

// A component of which every instance on an entity counts; it refers to resources.
class Part : public Brisel::Component
{
public:
    Part()
    {
        resource.valueChanged.connect([this] { changed.emit(this); });
        resources.valueChanged.connect([this] { changed.emit(this); });
    }
    ~Part() override { aboutToBeDestroyed.emit(this); }

    VelBindings::Property<Resource *> resource{nullptr};
    VelBindings::Property<std::vector<Resource *>> resources;
    VelBindings::Signal<Part *> changed;
    VelBindings::Signal<Part *> aboutToBeDestroyed;
};

// A component of which only the first on an entity counts.
class Marker : public Brisel::Component
{
public:
    ~Marker() override { aboutToBeDestroyed.emit(this); }
    VelBindings::Signal<Marker *> changed;
    VelBindings::Signal<Marker *> aboutToBeDestroyed;
};

class TestAspect;

class PartTracker : public Brisel::SceneGraphTracker<TestAspect, Part>
{
public:
    using SceneGraphTracker::SceneGraphTracker;
    bool track(Part *part) override
    {
        if (!SceneGraphTracker::track(part))
            return false;
        registerRelatedResourceToTrack<Resource>(part, &Part::resource);
        registerRelatedResourcesToTrack<Resource>(part, &Part::resources);
        return true;
    }
};

class EntityTracker
    : public Brisel::EntityTrackerBase<TestAspect, Brisel::ComponentList<Marker>, Brisel::ComponentList<Part>>
{
public:
    using EntityTrackerBase::EntityTrackerBase;
};

} // namespace

template<>
struct Brisel::TrackerFor<TestAspect, Part> {
    using type = PartTracker;
};
template<>
struct Brisel::TrackerFor<TestAspect, Entity> {
    using type = EntityTracker;
};

namespace {

class TestAspect : public Brisel::SceneGraphTrackingAspectBase<TestAspect, Resource, Marker, Part, Entity>
{
public:
    TestAspect()
        : SceneGraphTrackingAspectBase(this)
    {
    }
    void onTick() override { }
};

constexpr uint32_t resourceBit = 1, markerBit = 2, partBit = 4, entityBit = 8;

class SceneGraphTrackerTest : public ::testing::Test
{
protected:
    // root -> a (marker, part) -> a1; root -> b
    void SetUp() override
    {
        root = std::make_unique<Entity>();
        a = root->createChild<Entity>();
        marker = a->createComponent<Marker>();
        part = a->createComponent<Part>();
        a1 = a->createChild<Entity>();
        b = root->createChild<Entity>();
    }

    // Drains every tracker, as an aspect does once per frame.
    void drain()
    {
        drainOne(*aspect.tracker<Resource>());
        drainOne(*aspect.tracker<Marker>());
        drainOne(*aspect.tracker<Part>());
        drainOne(*aspect.tracker<Entity>());
        aspect.setDirtyMask(0);
    }
    template<typename Tracker>
    static void drainOne(Tracker &tracker)
    {
        tracker.takeRemovedObjects();
        tracker.takeAddedObjects();
        tracker.takeChangedObjects();
    }

    TestAspect aspect;
    std::unique_ptr<Entity> root;
    Entity *a = nullptr, *a1 = nullptr, *b = nullptr;
    Marker *marker = nullptr;
    Part *part = nullptr;
};

using Entities = std::vector<Entity *>;

TEST_F(SceneGraphTrackerTest, TrackingTheRootTracksTheTreeInPreOrderWithItsComponents)
{
    EXPECT_EQ(aspect.dirtyMask(), 0u);
    EXPECT_TRUE(aspect.tracker<Entity>()->track(root.get()));
    EXPECT_EQ(aspect.tracker<Entity>()->addedObjects(), (Entities{root.get(), a, a1, b}));
    EXPECT_EQ(aspect.tracker<Entity>()->trackedObjects(), (Entities{root.get(), a, a1, b}));
    EXPECT_EQ(aspect.tracker<Marker>()->addedObjects(), std::vector<Marker *>{marker});
    EXPECT_EQ(aspect.tracker<Part>()->addedObjects(), std::vector<Part *>{part});
    EXPECT_EQ(aspect.dirtyMask(), markerBit | partBit | entityBit);
    EXPECT_EQ(aspect.tracker<Entity>()->trackedComponentOfType<Marker>(a), marker);

    // Entity connections: change, destruction, one synchronisation per listed type, childAdded,
    // childRemoved.
    EXPECT_EQ(aspect.tracker<Entity>()->connections(a)->size(), 6u);
    EXPECT_FALSE(aspect.tracker<Entity>()->track(a));
    EXPECT_EQ(aspect.tracker<Entity>()->connections(a)->size(), 6u);
    EXPECT_EQ(aspect.tracker<Entity>()->addedObjects().size(), 4u);
}

TEST_F(SceneGraphTrackerTest, TrackingAnObjectTwiceChangesNothing)
{
    Resource resource;
    auto *tracker = aspect.tracker<Resource>();
    EXPECT_TRUE(tracker->track(&resource));
    EXPECT_FALSE(tracker->track(&resource));
    EXPECT_EQ(tracker->addedObjects(), std::vector<Resource *>{&resource});
    EXPECT_EQ(tracker->connections(&resource)->size(), 2u);
}

TEST_F(SceneGraphTrackerTest, ReportsFollowTheObjectsLifeBetweenTwoDrains)
{
    auto *tracker = aspect.tracker<Resource>();
    using List = std::vector<Resource *>;

    // Tracked and changed: drained as an addition, then an update; three changes count once.
    // Held in place so that its address can be compared after it is gone.
    std::optional<Resource> first;
    first.emplace();
    Resource *const firstAddress = &*first;
    tracker->track(firstAddress);
    first->touch();
    first->touch();
    first->touch();
    EXPECT_EQ(tracker->addedObjects(), List{firstAddress});
    EXPECT_EQ(tracker->changedObjects(), List{firstAddress});
    drain();

    // Tracked and destroyed before a drain: never reported, and the bit goes with it.
    {
        Resource passing;
        tracker->track(&passing);
        passing.touch();
        EXPECT_EQ(aspect.dirtyMask(), resourceBit);
    }
    EXPECT_TRUE(tracker->addedObjects().empty());
    EXPECT_TRUE(tracker->changedObjects().empty());
    EXPECT_TRUE(tracker->removedObjects().empty());
    EXPECT_EQ(aspect.dirtyMask(), 0u);

    // Changed after a drain, then destroyed: a removal only.
    first->touch();
    first.reset();
    EXPECT_EQ(tracker->removedObjects(), List{firstAddress});
    EXPECT_TRUE(tracker->changedObjects().empty());
    EXPECT_TRUE(tracker->trackedObjects().empty());
    EXPECT_EQ(aspect.dirtyMask(), resourceBit);
    drain();

    // Untracked and tracked again between drains: a removal followed by an addition.
    Resource second;
    tracker->track(&second);
    drain();
    tracker->onTrackedObjectDestroyed(&second);
    tracker->track(&second);
    EXPECT_EQ(tracker->removedObjects(), List{&second});
    EXPECT_EQ(tracker->addedObjects(), List{&second});
    second.touch();
    EXPECT_EQ(tracker->changedObjects(), List{&second});
}

TEST_F(SceneGraphTrackerTest, ListsKeepTheOrderOfDiscoveryWhileObjectsGoInAnyOrder)
{
    auto *tracker = aspect.tracker<Resource>();
    using List = std::vector<Resource *>;
    // Held in place so that addresses can be compared after the objects are gone.
    std::vector<std::optional<Resource>> resources(40);
    List all;
    for (auto &resource : resources)
        all.push_back(&resource.emplace());
    const auto without = [](List list, const List &gone) {
        std::erase_if(list, [&](Resource *r) { return std::find(gone.begin(), gone.end(), r) != gone.end(); });
        return list;
    };

    // The first half drained, the second half waiting; every third changed, last first.
    for (std::size_t i = 0; i < 20; ++i)
        tracker->track(all[i]);
    drain();
    for (std::size_t i = 20; i < 40; ++i)
        tracker->track(all[i]);
    List changed;
    for (std::size_t i = 39; i < 40; i -= 3) {
        all[i]->touch();
        changed.push_back(all[i]);
    }

    // Gone from the front, then every other of the waiting ones, with reads in between.
    List gone, removed;
    const auto destroy = [&](std::size_t i) {
        resources[i].reset();
        gone.push_back(all[i]);
        if (i < 20)
            removed.push_back(all[i]);
    };
    for (std::size_t i = 0; i < 10; ++i)
        destroy(i);
    EXPECT_EQ(tracker->trackedObjects(), without(all, gone));
    for (std::size_t i = 20; i < 40; i += 2) {
        destroy(i);
        if (i % 6 == 0) {
            EXPECT_EQ(tracker->changedObjects(), without(changed, gone));
        }
    }
    destroy(15);
    EXPECT_EQ(tracker->trackedObjects(), without(all, gone));
    EXPECT_EQ(tracker->changedObjects(), without(changed, gone));
    EXPECT_EQ(tracker->removedObjects(), removed);
    EXPECT_EQ(tracker->takeAddedObjects(), without(List(all.begin() + 20, all.end()), gone));

    // Slots survive the drain: what is left still goes cleanly, in any order.
    for (std::size_t i = 39; i < 40; --i) {
        if (resources[i])
            destroy(i);
    }
    EXPECT_TRUE(tracker->trackedObjects().empty());
    EXPECT_TRUE(tracker->changedObjects().empty());
    EXPECT_TRUE(tracker->addedObjects().empty());
    EXPECT_EQ(tracker->removedObjects().size(), 30u); // the waiting ones that went before the drain never show
}

TEST_F(SceneGraphTrackerTest, DirtyBitStaysWhileARemovalWaits)
{
    auto *tracker = aspect.tracker<Resource>();
    Resource kept;
    tracker->track(&kept);
    drain();
    tracker->onTrackedObjectDestroyed(&kept); // reported removed
    {
        Resource passing;
        tracker->track(&passing);
    } // added and gone again: the removal still waits, so the bit must stay
    EXPECT_EQ(tracker->removedObjects(), std::vector<Resource *>{&kept});
    EXPECT_EQ(aspect.dirtyMask(), resourceBit);
}

TEST_F(SceneGraphTrackerTest, OwnersHandTheResourcesTheyReferToToTheirTracker)
{
    Resource shared, other;
    part->resource.set(&shared);
    part->resources.set({nullptr, &other, &shared});
    aspect.tracker<Entity>()->track(root.get());
    EXPECT_EQ(aspect.tracker<Resource>()->trackedObjects(), (std::vector<Resource *>{&shared, &other}));

    auto *secondPart = b->createComponent<Part>();
    secondPart->resource.set(&shared);
    EXPECT_EQ(aspect.tracker<Part>()->addedObjects(), (std::vector<Part *>{part, secondPart}));
    EXPECT_EQ(aspect.tracker<Resource>()->trackedObjects().size(), 2u);

    // Referring elsewhere leaves the resource tracked; a new resource is followed at once.
    drain();
    Resource third;
    part->resource.set(&third);
    EXPECT_EQ(aspect.tracker<Part>()->changedObjects(), std::vector<Part *>{part});
    EXPECT_EQ(aspect.tracker<Resource>()->addedObjects(), std::vector<Resource *>{&third});
    EXPECT_TRUE(aspect.tracker<Resource>()->isTracked(&shared));
    part->resource.set(nullptr);
    secondPart->resource.set(nullptr);
    part->resources.set({});
}

TEST_F(SceneGraphTrackerTest, ComponentsOfATrackedEntityAreFollowed)
{
    aspect.tracker<Entity>()->track(root.get());
    drain();

    // A second marker is not the first one: nothing new is tracked, the entity is changed.
    a->createComponent<Marker>();
    EXPECT_TRUE(aspect.tracker<Marker>()->addedObjects().empty());
    EXPECT_EQ(aspect.tracker<Entity>()->changedObjects(), Entities{a});

    // A new part is tracked.
    auto *newPart = b->createComponent<Part>();
    EXPECT_EQ(aspect.tracker<Part>()->addedObjects(), std::vector<Part *>{newPart});
    EXPECT_EQ(aspect.tracker<Entity>()->changedObjects(), (Entities{a, b}));
    drain();

    // A layer-mask change changes only the entity.
    a1->layerMask.set(4);
    EXPECT_EQ(aspect.tracker<Entity>()->changedObjects(), Entities{a1});
    EXPECT_EQ(aspect.dirtyMask(), entityBit);
}

TEST_F(SceneGraphTrackerTest, RemovingAChildUntracksItsSubtreeDeepestFirst)
{
    aspect.tracker<Entity>()->track(root.get());
    drain();

    std::unique_ptr<Entity> taken = root->removeChild(a);
    EXPECT_EQ(aspect.tracker<Entity>()->removedObjects(), (Entities{a1, a}));
    EXPECT_EQ(aspect.tracker<Marker>()->removedObjects(), std::vector<Marker *>{marker});
    EXPECT_EQ(aspect.tracker<Part>()->removedObjects(), std::vector<Part *>{part});
    EXPECT_EQ(aspect.tracker<Entity>()->trackedObjects(), (Entities{root.get(), b}));
    // Changes of the removed subtree are not heard any more.
    a1->layerMask.set(2);
    EXPECT_TRUE(aspect.tracker<Entity>()->changedObjects().empty());
    drain();

    b->addChild(std::move(taken));
    EXPECT_EQ(aspect.tracker<Entity>()->addedObjects(), (Entities{a, a1}));
    EXPECT_EQ(aspect.tracker<Part>()->addedObjects(), std::vector<Part *>{part});
}

TEST_F(SceneGraphTrackerTest, ObjectsDestroyedDuringAnEmissionAreReportedRemoved)
{
    aspect.tracker<Entity>()->track(root.get());
    drain();

    // A slot of the root's change signal, after the tracker's, destroys a tracked subtree.
    root->changed.connect([this](Entity *) { root->removeChild(a); });
    root->layerMask.set(1);
    EXPECT_EQ(aspect.tracker<Entity>()->changedObjects(), Entities{root.get()});
    EXPECT_EQ(aspect.tracker<Entity>()->removedObjects(), (Entities{a1, a}));
    EXPECT_EQ(aspect.tracker<Part>()->removedObjects(), std::vector<Part *>{part});
    EXPECT_EQ(aspect.dirtyMask(), markerBit | partBit | entityBit);

    // Destroying the whole tree while it is tracked reports every entity removed.
    drain();
    root.reset();
    EXPECT_EQ(aspect.tracker<Entity>()->removedObjects().size(), 2u);
    EXPECT_TRUE(aspect.tracker<Entity>()->trackedObjects().empty());
}

TEST_F(SceneGraphTrackerTest, ClearForgetsEverythingIncludingComponentRecords)
{
    aspect.tracker<Entity>()->track(root.get());
    aspect.clearTrackers();
    const uint32_t mask = aspect.dirtyMask();
    EXPECT_NE(mask, 0u);
    for (auto *tracker : {aspect.tracker<Entity>()}) {
        EXPECT_TRUE(tracker->trackedObjects().empty());
        EXPECT_TRUE(tracker->addedObjects().empty());
        EXPECT_EQ(tracker->connections(a), nullptr);
    }
    EXPECT_TRUE(aspect.tracker<Part>()->trackedObjects().empty());
    EXPECT_EQ(aspect.tracker<Entity>()->trackedComponentOfType<Marker>(a), nullptr);

    // Nothing is connected any more.
    a->layerMask.set(8);
    a->createComponent<Part>();
    EXPECT_TRUE(aspect.tracker<Entity>()->changedObjects().empty());
    EXPECT_TRUE(aspect.tracker<Part>()->addedObjects().empty());
    EXPECT_EQ(aspect.dirtyMask(), mask);

    // Tracking again tracks the components again: no stale record takes them for tracked.
    aspect.tracker<Entity>()->track(root.get());
    EXPECT_EQ(aspect.tracker<Marker>()->addedObjects(), std::vector<Marker *>{marker});
    EXPECT_EQ(aspect.tracker<Part>()->addedObjects().size(), 2u);
}

} // namespace
