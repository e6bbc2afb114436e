/*
 * Checks how an entity owns its children and components, keeps depths current, and announces
 * changes through signals. Ownership moves in and out as unique_ptr, while the raw pointers
 * returned by the add and create calls serve for lookups and comparisons. Several tests connect
 * slots that write to a shared log, so the expected lists fix the order of the signals as well as
 * their number. The last two tests apply the same log to destruction, where children leave before
 * their parent announces its own end.
 */
#include <Brisel/core/entity.h>

#include <VelBindings/binding.h>
#include <VelBindings/property.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Brisel::Component;
using Brisel::Entity;

namespace {

// Writes its name to a log when destroyed, which makes the order of component destruction visible.
// The log is borrowed and must outlive the component; with the default null log the destructor
// stays silent, as the lookup tests use it.
struct TestComponent : Component {
    explicit TestComponent(std::vector<std::string> *log = nullptr, std::string name = {})
        : log(log)
        , name(std::move(name))
    {
    }
    ~TestComponent() override
    {
        if (log)
            log->push_back("destroyed " + name);
    }
    std::vector<std::string> *log;
    std::string name;
};

// Shares only the Component base, so a lookup for TestComponent has to pass over it.
struct OtherComponent : Component {
};

// Counts as a TestComponent too, which lets the lookup test show that matching follows inheritance
// rather than the exact type.
struct DerivedComponent : TestComponent {
};

// Records the signals of an entity under a name.
void record(Entity *entity, const std::string &name, std::vector<std::string> &log)
{
    // The slots print the names of the entities they receive, so an entity needs its objectName
    // before it takes part in a signal. Each slot copies the listener's name but refers to the
    // log, which must therefore outlive the entity: destruction still emits.
    entity->objectName = name;
    entity->parentChanged.connect([&log, name](Entity *child, Entity *parent) {
        log.push_back(name + ".parentChanged(" + child->objectName + ", " + (parent ? parent->objectName : "null") + ")");
    });
    entity->childAdded.connect([&log, name](Entity *child) { log.push_back(name + ".childAdded(" + child->objectName + ")"); });
    entity->childRemoved.connect(
            [&log, name](Entity *child) { log.push_back(name + ".childRemoved(" + child->objectName + ")"); });
    entity->aboutToBeDestroyed.connect([&log, name](Entity *) { log.push_back(name + ".aboutToBeDestroyed"); });
}

} // namespace

TEST(Entity, StartsDetachedWithoutLayers)
{
    Entity entity;
    EXPECT_EQ(entity.layerMask.get(), 0u);
    // A depth of -1 marks an entity without a parent. Its children sit one deeper, at -1 + 1 = 0.
    EXPECT_EQ(entity.depth(), -1);
    EXPECT_EQ(entity.childDepth(), 0);
    EXPECT_EQ(entity.parent(), nullptr);
    EXPECT_TRUE(entity.children().empty());
    EXPECT_TRUE(entity.components().empty());
}

TEST(Entity, DepthsFollowTheTreeAsEntitiesMove)
{
    Entity root;
    Entity *a = root.createChild<Entity>();
    Entity *b = a->createChild<Entity>();
    Entity *b2 = root.createChild<Entity>();
    EXPECT_EQ(a->depth(), 0);
    EXPECT_EQ(b->depth(), 1);
    EXPECT_EQ(a->parent(), &root);

    // Removal hands ownership back to the caller, and the whole subtree is renumbered: a drops
    // from 0 to -1 and its child b from 1 to 0.
    std::unique_ptr<Entity> takenA = root.removeChild(a);
    ASSERT_EQ(takenA.get(), a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->depth(), -1);
    EXPECT_EQ(b->depth(), 0);

    // The receiver b2 has depth 0, so a becomes 1 and b, moved along with it, becomes 2.
    b2->addChild(std::move(takenA));
    EXPECT_EQ(a->depth(), 1);
    EXPECT_EQ(b->depth(), 2);
}

TEST(Entity, AddAndRemoveAnnounceTheChildInOrder)
{
    std::vector<std::string> log;
    Entity root;
    record(&root, "R", log);
    auto child = std::make_unique<Entity>();
    record(child.get(), "A", log);
    Entity *a = root.addChild(std::move(child));
    // The child hears of its new parent before the parent announces the child, so a childAdded
    // slot already finds the link in place. Removal keeps the same order.
    EXPECT_EQ(log, (std::vector<std::string>{"A.parentChanged(A, R)", "R.childAdded(A)"}));

    log.clear();
    auto taken = root.removeChild(a);
    EXPECT_EQ(log, (std::vector<std::string>{"A.parentChanged(A, null)", "R.childRemoved(A)"}));
}

TEST(Entity, RemoveChildKeepsTheOrderOfTheOthersAndRefusesStrangers)
{
    Entity root;
    Entity *a = root.createChild<Entity>();
    Entity *b = root.createChild<Entity>();
    Entity *c = root.createChild<Entity>();
    Entity stranger;
    int removals = 0;
    root.childRemoved.connect([&](Entity *) { ++removals; });

    // An entity that is not a direct child yields null and emits nothing. Returning an owning
    // pointer here would be fatal, since stranger lives on the stack.
    EXPECT_EQ(root.removeChild(&stranger), nullptr);
    EXPECT_EQ(root.removeChild(nullptr), nullptr);
    EXPECT_EQ(removals, 0);

    auto taken = root.removeChild(b);
    ASSERT_EQ(root.children().size(), 2u);
    EXPECT_EQ(root.children()[0], a);
    EXPECT_EQ(root.children()[1], c);
    EXPECT_EQ(removals, 1);
}

TEST(Entity, LayerMaskChangesAnnounceTheEntity)
{
    Entity entity;
    std::vector<uint32_t> masksSeen;
    entity.changed.connect([&](Entity *e) { masksSeen.push_back(e->layerMask.get()); });
    // The mask is already 0, and setting an equal value is not a change, so no signal follows.
    entity.layerMask.set(0u);
    EXPECT_TRUE(masksSeen.empty());
    entity.layerMask.set(0x5u);
    EXPECT_EQ(masksSeen, (std::vector<uint32_t>{0x5u}));
}

TEST(Entity, AddComponentAnnouncesAFinishedComponent)
{
    Entity entity;
    TestComponent *found = nullptr;
    Entity *componentEntity = nullptr;
    // The slot runs inside createComponent. It must already find the component in the entity's
    // list, with its back pointer set, so that listeners can use both at once.
    entity.changed.connect([&](Entity *e) {
        found = e->component<TestComponent>();
        componentEntity = found ? found->entity.get() : nullptr;
    });
    TestComponent *component = entity.createComponent<TestComponent>();
    EXPECT_EQ(found, component);
    EXPECT_EQ(componentEntity, &entity);
}

TEST(Entity, ComponentLookupByTypeKeepsTheOrderOfAddition)
{
    Entity entity;
    auto *first = entity.createComponent<TestComponent>();
    auto *other = entity.createComponent<OtherComponent>();
    auto *derived = entity.createComponent<DerivedComponent>();
    auto *second = entity.createComponent<TestComponent>();

    EXPECT_EQ(entity.component<TestComponent>(), first);
    EXPECT_EQ(entity.component<OtherComponent>(), other);
    EXPECT_EQ(entity.component<DerivedComponent>(), derived);
    // The filtered list contains the derived component at its place of addition and leaves out the
    // other one. The single lookups above return the first match in that same order.
    EXPECT_EQ(entity.components<TestComponent>(), (std::vector<TestComponent *>{first, derived, second}));
    ASSERT_EQ(entity.components().size(), 4u);
    EXPECT_EQ(entity.components()[1], other);
}

TEST(Entity, AComponentWithABoundEntityIsRefusedBeforeAnythingChanges)
{
    Entity entity;
    VelBindings::Property<Entity *> source{nullptr};
    auto component = std::make_unique<TestComponent>();
    // A bound property refuses direct writes, so addComponent cannot set the back pointer. The
    // write has to be tried before the component is listed or announced; otherwise the throw would
    // leave a half-added component behind.
    component->entity.setUpdater(VelBindings::makeBinding(source));
    int changes = 0;
    entity.changed.connect([&](Entity *) { ++changes; });
    EXPECT_THROW(entity.addComponent(std::move(component)), VelBindings::ReadOnlyProperty);
    EXPECT_TRUE(entity.components().empty());
    EXPECT_EQ(changes, 0);
}

TEST(Entity, NullArgumentsAreRefused)
{
    Entity entity;
    EXPECT_EQ(entity.addChild(nullptr), nullptr);
    EXPECT_EQ(entity.addComponent(nullptr), nullptr);
    EXPECT_TRUE(entity.children().empty());
    EXPECT_TRUE(entity.components().empty());
}

TEST(Entity, DestructionDetachesChildrenLastFirstThenDestroysComponents)
{
    std::vector<std::string> log;
    {
        auto root = std::make_unique<Entity>();
        record(root.get(), "R", log);
        for (const char *name : {"A", "B", "C"}) {
            auto child = std::make_unique<Entity>();
            record(child.get(), name, log);
            root->addChild(std::move(child));
        }
        root->createComponent<TestComponent>(&log, "first");
        root->createComponent<TestComponent>(&log, "second");
        // Signals from building the tree are dropped here. The root dies at the end of this block,
        // while the log outside it lives on.
        log.clear();
    }
    // Each child is unlinked, announced as removed and destroyed before the next one's turn, from
    // C back to A. The root announces its own end only after that, while its components still
    // exist; these then go in the order they were added.
    EXPECT_EQ(log, (std::vector<std::string>{
                           "C.parentChanged(C, null)", "R.childRemoved(C)", "C.aboutToBeDestroyed",
                           "B.parentChanged(B, null)", "R.childRemoved(B)", "B.aboutToBeDestroyed",
                           "A.parentChanged(A, null)", "R.childRemoved(A)", "A.aboutToBeDestroyed",
                           "R.aboutToBeDestroyed", "destroyed first", "destroyed second"}));
}

TEST(Entity, DestructionTearsDownGrandchildrenInsideTheirParent)
{
    std::vector<std::string> log;
    {
        Entity root;
        record(&root, "R", log);
        auto a = std::make_unique<Entity>();
        record(a.get(), "A", log);
        auto b = std::make_unique<Entity>();
        record(b.get(), "B", log);
        a->addChild(std::move(b));
        root.addChild(std::move(a));
        log.clear();
    }
    // A is unlinked from the root before its own destructor unlinks B. Each entity thus sends
    // aboutToBeDestroyed only once its children are gone, deepest first.
    EXPECT_EQ(log, (std::vector<std::string>{"A.parentChanged(A, null)", "R.childRemoved(A)",
                                             "B.parentChanged(B, null)", "A.childRemoved(B)", "B.aboutToBeDestroyed",
                                             "A.aboutToBeDestroyed", "R.aboutToBeDestroyed"}));
}
