/*
 * Checks the property itself: when a new value counts as a change, in which order its signals and
 * observers run, and who owns the updater that makes it read-only. A set compares first, then
 * announces the coming change, stores the value, calls the PropertyObserver callbacks and finally
 * the valueChanged slots. Moving a property takes its value, connections, observers and updater to
 * the new place. The last tests change the observer list, or destroy the property, from inside a
 * notification and compare exactly who was still reached.
 */
#include <VelBindings/property.h>
#include <VelBindings/property_observer.h>

#include <gtest/gtest.h>

#include <glm/vec3.hpp>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace VelBindings;

namespace {

// Compared as a whole with the exception's what(), so it must match the library's wording exactly.
constexpr const char *readOnlyText =
        "Cannot set value on a read-only property. This property likely holds the result of a binding expression.";

// Counts the notifications of one property.
template<typename T>
struct Observer {
    // The slots capture this, so the observer must not be moved or destroyed while the property
    // can still change.
    explicit Observer(Property<T> &property)
    {
        property.valueAboutToChange.connect([this](const T &, const T &) { ++aboutToChange; });
        property.valueChanged.connect([this](const T &) { ++changed; });
    }
    int aboutToChange = 0;
    int changed = 0;
};

// Feeds a property from a value the test controls.
template<typename T>
class ManualUpdater : public PropertyUpdater<T>
{
public:
    // The flag is optional. When given, it must outlive the updater, which writes to it on
    // destruction.
    explicit ManualUpdater(T value, bool *destroyedFlag = nullptr)
        : m_value(std::move(value))
        , m_destroyedFlag(destroyedFlag)
    {
    }
    // Records the moment at which the owning property lets go of the updater.
    ~ManualUpdater() override
    {
        if (m_destroyedFlag)
            *m_destroyedFlag = true;
    }
    // Keeps the way back into the property. Until a property has installed this updater the
    // function is empty, and calling push would throw std::bad_function_call.
    void setUpdateFunction(const std::function<void(T &&)> &updateFunction) override { m_update = updateFunction; }
    T get() const override { return m_value; }

    // Plays the part of a binding whose result has changed. The own value is updated first so that
    // get() already agrees with what the property is handed; only then is the argument moved away.
    void push(T value)
    {
        m_value = value;
        m_update(std::move(value));
    }

private:
    T m_value;
    bool *m_destroyedFlag;
    std::function<void(T &&)> m_update;
};


// Readers of one property, each numbered in the order it came, one of which changes the list (or
// destroys the property) the first time it hears of a change. What they hear is recorded, the
// property's valueChanged slot as -1.
struct ListChangingReaders {
    // What a reader does on the first change it hears. The combined action removes and adds within
    // one callback, so the end of the list moves twice during the same pass.
    enum class Action { None, RemoveSelf, RemoveNext, RemoveLast, AddOne, RemoveLastAndAddOne, DestroyProperty };
    // The context behind one observer. The number equals the reader's index in the deque, which
    // RemoveNext relies on; a reader whose observer was reset keeps its entry, so numbers are not
    // given out again.
    struct Reader {
        ListChangingReaders *owner;
        int number;
        Action action;
        std::unique_ptr<PropertyObserver<int>> observer;
    };

    // Connected before any reader is added, yet expected after all of them in each record, since
    // observers are told before slots.
    ListChangingReaders() { property->valueChanged.connect([this](const int &) { heard.push_back(-1); }); }

    void add(Action action = Action::None)
    {
        // The number is read before the entry is added, so the first reader gets 0. The observer
        // is created only afterwards, because its context is the address of the stored entry.
        Reader &reader = readers.emplace_back(Reader{ this, int(readers.size()), action, nullptr });
        // The callback captures nothing and finds everything through the context pointer, which
        // leads back to the list by way of the reader's owner.
        reader.observer = std::make_unique<PropertyObserver<int>>(*property, &reader, [](void *context) {
            auto &reader = *static_cast<Reader *>(context);
            reader.owner->hear(reader);
        });
    }

    void hear(Reader &reader)
    {
        heard.push_back(reader.number);
        // The action is cleared before it is carried out, so each reader acts once and the second
        // change shows the list as the first one left it.
        switch (std::exchange(reader.action, Action::None)) {
        case Action::None:
            break;
        case Action::RemoveSelf:
            reader.observer.reset();
            break;
        case Action::RemoveNext:
            // Needs a reader behind this one; the cases use it only for the first of three.
            readers[reader.number + 1].observer.reset();
            break;
        case Action::RemoveLast:
            readers.back().observer.reset();
            break;
        case Action::AddOne:
            add();
            break;
        case Action::RemoveLastAndAddOne:
            readers.back().observer.reset();
            add();
            break;
        case Action::DestroyProperty:
            // Destroys the property while it is calling this reader. The readers stay in the deque
            // with observers that no longer have a property.
            property.reset();
            break;
        }
    }

    // Declared before the readers and therefore destroyed after them, so in the ordinary case the
    // observers leave a property that still exists.
    std::unique_ptr<Property<int>> property = std::make_unique<Property<int>>(0);
    // A deque keeps the readers in place while one of them adds another.
    std::deque<Reader> readers;
    // The record of one or more changes in the order heard, such as 0, 1, 2, -1 for three readers
    // that do nothing.
    std::vector<int> heard;
};

} // namespace

TEST(Property, FloatSetNotifiesOnlyForValuesThatCompareUnequal)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        float initial;
        float next;
        int notifications;
    };
    // The expectations follow the == operator. Zero and negative zero compare equal, so nothing is
    // announced; NaN is unequal even to itself, so setting NaN over NaN counts as a change every
    // time.
    const Case cases[] = {
        { "equal value", 1.5f, 1.5f, 0 },
        { "different value", 1.5f, 2.5f, 1 },
        { "negative zero over zero", 0.0f, -0.0f, 0 },
        { "NaN over a number", 1.0f, nan, 1 },
        { "NaN over NaN", nan, nan, 1 },
    };
    // Both signals must agree in each case: an ignored value may not even be announced as coming.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Property<float> property(c.initial);
        Observer observer(property);
        property.set(c.next);
        EXPECT_EQ(observer.aboutToChange, c.notifications);
        EXPECT_EQ(observer.changed, c.notifications);
    }
}

TEST(Property, CompoundValuesCompareElementByElement)
{
    Property<glm::vec3> vector(glm::vec3(1.0f, 2.0f, 3.0f));
    Observer vectorObserver(vector);
    // Equal in all three components, so only the next assignment, which differs in z alone,
    // counts.
    vector = glm::vec3(1.0f, 2.0f, 3.0f);
    vector = glm::vec3(1.0f, 2.0f, 4.0f);
    EXPECT_EQ(vectorObserver.changed, 1);

    Property<std::vector<uint32_t>> list(std::vector<uint32_t>{ 1, 2 });
    Observer listObserver(list);
    list = std::vector<uint32_t>{ 1, 2 };
    list = std::vector<uint32_t>{ 1, 2, 3 };
    // Has the same length as the list before and differs in the last element only, so comparing
    // sizes would miss it.
    list = std::vector<uint32_t>{ 1, 2, 4 };
    EXPECT_EQ(listObserver.changed, 2);

    Property<std::string> text(std::string("name"));
    Observer textObserver(text);
    text = std::string("name");
    text = std::string("other");
    EXPECT_EQ(textObserver.changed, 1);
    EXPECT_EQ(text.get(), "other");
}

TEST(Property, AboutToChangeSeesTheOldValueAndChangedTheNewOne)
{
    Property<int> property(1);
    std::vector<std::string> seen;
    // Reads the property as well as the arguments, which shows that the old value is still stored
    // at this point while the new one is already known.
    property.valueAboutToChange.connect([&](const int &oldValue, const int &newValue) {
        seen.push_back("about " + std::to_string(oldValue) + "->" + std::to_string(newValue) + " stored " +
                       std::to_string(property.get()));
    });
    property.valueChanged.connect([&](const int &newValue) {
        seen.push_back("changed " + std::to_string(newValue) + " stored " + std::to_string(property.get()));
    });
    property = 2;
    EXPECT_EQ(seen, (std::vector<std::string>{ "about 1->2 stored 1", "changed 2 stored 2" }));
}

TEST(Property, SlotExceptionsPropagateOutOfSet)
{
    Property<int> property(1);
    bool throwBefore = true;
    // An exception here leaves set before the new value is stored, which is why the property still
    // reads 1 after the first attempt.
    property.valueAboutToChange.connect([&](const int &, const int &) {
        if (throwBefore)
            throw std::runtime_error("before");
    });
    property.valueChanged.connect([](const int &) { throw std::runtime_error("after"); });

    EXPECT_THROW(property.set(2), std::runtime_error);
    EXPECT_EQ(property.get(), 1);
    throwBefore = false;
    // The first slot now lets the change through, so 2 is stored by the time valueChanged throws.
    // An exception from set therefore does not tell whether the value was taken.
    EXPECT_THROW(property.set(2), std::runtime_error);
    EXPECT_EQ(property.get(), 2);
    // Both signals are usable again.
    throwBefore = true;
    // Fails in valueAboutToChange again, which requires that neither signal is still marked as
    // emitting after the earlier exceptions.
    EXPECT_THROW(property.set(3), std::runtime_error);
    EXPECT_EQ(property.get(), 2);
}

TEST(Property, SettingAnUpdatedPropertyThrowsAndChangesNothing)
{
    Property<int> property(1);
    Observer observer(property);
    // Installing the updater replaces 1 by 5, and that is the single change counted; the refused
    // sets below add none.
    property.setUpdater(std::make_unique<ManualUpdater<int>>(5));
    EXPECT_TRUE(property.isReadOnly());
    EXPECT_EQ(observer.changed, 1);

    try {
        property.set(7);
        FAIL() << "set on a read-only property did not throw";
    } catch (const ReadOnlyProperty &error) {
        EXPECT_STREQ(error.what(), readOnlyText);
    }
    // The assignment operator goes by the same rule as set.
    EXPECT_THROW(property = 8, std::runtime_error);
    EXPECT_EQ(property.get(), 5);
    EXPECT_EQ(observer.changed, 1);
}

TEST(Property, InstallingAnUpdaterTakesItsValueAndFollowsIt)
{
    Property<int> same(3);
    Observer sameObserver(same);
    // The updater delivers the 3 already stored, so the property becomes read-only without
    // announcing a change.
    same.setUpdater(std::make_unique<ManualUpdater<int>>(3));
    EXPECT_EQ(sameObserver.aboutToChange, 0);
    EXPECT_EQ(sameObserver.changed, 0);

    auto updater = std::make_unique<ManualUpdater<int>>(4);
    // Ownership passes to the property; this raw pointer is valid only while that property, or one
    // it is moved to, keeps the updater.
    ManualUpdater<int> *feeder = updater.get();
    Property<int> property(3);
    Observer observer(property);
    property = std::move(updater);
    EXPECT_EQ(property.get(), 4);
    EXPECT_EQ(observer.aboutToChange, 1);
    EXPECT_EQ(observer.changed, 1);
    // Read-only applies to set and assignment. A value from the updater arrives through the
    // installed function and is accepted: 4 becomes 9 with a second notification.
    feeder->push(9);
    EXPECT_EQ(property.get(), 9);
    EXPECT_EQ(observer.changed, 2);

    Property<int> constructed(std::make_unique<ManualUpdater<int>>(6));
    EXPECT_EQ(constructed.get(), 6);
    EXPECT_TRUE(constructed.isReadOnly());
    // A null updater is refused with an exception, so it cannot be used to turn a bound property
    // back into a writable one.
    EXPECT_THROW(constructed.setUpdater(nullptr), std::invalid_argument);
}

TEST(Property, ReplacedUpdaterIsDestroyedAfterTheNewOneIsInPlace)
{
    bool firstDestroyed = false;
    Property<int> property(std::make_unique<ManualUpdater<int>>(1, &firstDestroyed));
    // The replaced updater must be released by this call, not only when the property itself goes,
    // and the value comes from its successor.
    property.setUpdater(std::make_unique<ManualUpdater<int>>(2));
    EXPECT_TRUE(firstDestroyed);
    EXPECT_EQ(property.get(), 2);
}

TEST(Property, DestructionEmitsDestroyedWhileTheValueIsReadable)
{
    bool updaterDestroyed = false;
    int seenValue = 0;
    bool updaterAliveAtDestroyed = false;
    {
        Property<int> property(std::make_unique<ManualUpdater<int>>(42, &updaterDestroyed));
        // Emitted from the property's destructor while value and updater both still exist. The
        // slot notes the updater's flag at that moment, since after the block it is true in any
        // case.
        property.destroyed.connect([&] {
            seenValue = property.get();
            updaterAliveAtDestroyed = !updaterDestroyed;
        });
    }
    EXPECT_EQ(seenValue, 42);
    EXPECT_TRUE(updaterAliveAtDestroyed);
    EXPECT_TRUE(updaterDestroyed);
}

TEST(Property, MoveAssignmentTakesValueSignalsAndUpdater)
{
    auto updater = std::make_unique<ManualUpdater<int>>(5);
    ManualUpdater<int> *feeder = updater.get();
    Property<int> source(std::move(updater));
    int sourceChanges = 0;
    source.valueChanged.connect([&](const int &) { ++sourceChanges; });
    Property<int> *movedTo = nullptr;
    // The slot receives the property's new address, which is how anything holding a pointer to the
    // source can follow it.
    source.moved.connect([&](Property<int> &newLocation) { movedTo = &newLocation; });

    Property<int> destination(1);
    int destinationChanges = 0;
    destination.valueChanged.connect([&](const int &) { ++destinationChanges; });
    Property<int> *overwritten = nullptr;
    // The property being overwritten tells its own followers too, passing itself as the location,
    // before its connections give way to the source's.
    destination.moved.connect([&](Property<int> &location) { overwritten = &location; });

    // The value goes from 1 to 5 without valueChanged on either side: the counters checked below
    // include only the later push.
    destination = std::move(source);
    EXPECT_EQ(destination.get(), 5);
    EXPECT_EQ(movedTo, &destination);
    EXPECT_EQ(overwritten, &destination);
    EXPECT_TRUE(destination.isReadOnly());
    EXPECT_FALSE(source.isReadOnly());

    // The updater now feeds the destination, whose observers are the source's.
    feeder->push(6);
    EXPECT_EQ(destination.get(), 6);
    // The source's connection came along and heard the push, while the destination's former
    // connection was dropped.
    EXPECT_EQ(sourceChanges, 1);
    EXPECT_EQ(destinationChanges, 0);
}

// Moving tells observers of both properties, and their slots may throw.
static_assert(!std::is_nothrow_move_assignable_v<Property<float>>);
static_assert(!std::is_copy_constructible_v<Property<float>> && !std::is_copy_assignable_v<Property<float>>);

TEST(Property, MoveAssignmentOntoItselfChangesNothing)
{
    Property<std::string> property(std::string("a value long enough to be allocated"));
    int notifications = 0;
    property.valueChanged.connect([&](const std::string &) { ++notifications; });
    property.moved.connect([&](Property<std::string> &) { ++notifications; });

    // A second name for the same object, used to write the self-move in the next line.
    Property<std::string> &alias = property;
    // Must be recognised as a self-move. Carrying it out as usual could empty the string or drop
    // the connections; the assignment of "changed" proves that the valueChanged connection
    // survived.
    property = std::move(alias);
    EXPECT_EQ(property.get(), "a value long enough to be allocated");
    EXPECT_EQ(notifications, 0);
    property = std::string("changed");
    EXPECT_EQ(notifications, 1);
}

TEST(Property, MoveConstructionTellsObserversTheNewLocation)
{
    Property<int> source(3);
    Property<int> *location = nullptr;
    source.moved.connect([&](Property<int> &newLocation) { location = &newLocation; });
    int changes = 0;
    source.valueChanged.connect([&](const int &) { ++changes; });

    // Unlike assignment there is no earlier content to give up. The slot connected to source is
    // expected to hear the change of destination.
    Property<int> destination(std::move(source));
    EXPECT_EQ(location, &destination);
    destination = 4;
    EXPECT_EQ(changes, 1);
}

TEST(Property, ObserverMayDestroyThePropertyWhileItNotifies)
{
    auto property = std::make_unique<Property<std::string>>(std::string("first"));
    int destroyedNotifications = 0;
    property->destroyed.connect([&] { ++destroyedNotifications; });
    int laterCalls = 0;
    // Destroys the property inside its own emission. The slot captures the pointer by reference,
    // so the test can see afterwards that it is null.
    property->valueChanged.connect([&](const std::string &) { property.reset(); });
    property->valueChanged.connect([&](const std::string &) { ++laterCalls; });
    // Must return normally although the object is gone by then. The slot connected behind the
    // destroying one may no longer be called.
    property->set(std::string("second"));
    EXPECT_EQ(property, nullptr);
    EXPECT_EQ(destroyedNotifications, 1);
    EXPECT_EQ(laterCalls, 0);
}

TEST(Property, AnObserverHearsEveryChangeFirstFollowsMovesAndOutlivesItsProperty)
{
    std::vector<std::string> heard;
    auto property = std::make_unique<Property<int>>(0);
    property->valueChanged.connect([&heard](const int &value) { heard.push_back("slot " + std::to_string(value)); });
    // Holds a pointer to the pointer, so the test can redirect the callback to the moved property
    // without making a new observer.
    struct Context {
        std::vector<std::string> *heard;
        Property<int> **property;
    };
    Property<int> *current = property.get();
    Context context{ &heard, &current };
    PropertyObserver<int> observer(*property, &context, [](void *c) {
        auto *context = static_cast<Context *>(c);
        context->heard->push_back("observer " + std::to_string((*context->property)->get()));
    });
    EXPECT_EQ(observer.property(), property.get());

    property->set(1);
    property->set(1); // equal: no change
    // The slot was connected before the observer existed and still comes second, and the repeated
    // 1 left no trace.
    EXPECT_EQ(heard, (std::vector<std::string>{ "observer 1", "slot 1" }));

    // Moved: the observer follows the property to its new place.
    heard.clear();
    auto moved = std::make_unique<Property<int>>(std::move(*property));
    // Has to be redirected before the next set, or the callback would read the moved-from
    // property.
    current = moved.get();
    EXPECT_EQ(observer.property(), moved.get());
    moved->set(2);
    EXPECT_EQ(heard, (std::vector<std::string>{ "observer 2", "slot 2" }));

    // Destroyed first: the observer lets go and may be destroyed later.
    moved.reset();
    property.reset();
    // The observer lost its property when moved was destroyed, and destroying the emptied original
    // changed nothing about that. It goes out of scope at the end of the test with nothing left to
    // leave.
    EXPECT_EQ(observer.property(), nullptr);
}


// Observers leave from any place in the property's list (first, middle, last, the only one), also
// after the property moved; the rest keep their order and one made afterwards comes last.
TEST(Property, ObserversLeavingAnyPlaceKeepTheOthersInOrder)
{
    struct Case {
        int count;
        int leaving;
        bool moveFirst;
    };
    // In the case { 3, 1, false } the middle one of three leaves, so the first change must be
    // heard by 0, 2 and the later 99.
    const Case cases[] = { { 1, 0, false }, { 3, 0, false }, { 3, 1, false }, { 3, 2, false },
                           { 2, 1, true }, { 3, 0, true }, { 1, 0, true } };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(::testing::Message() << testCase.count << " observers, leaving " << testCase.leaving
                                          << (testCase.moveFirst ? ", moved" : ""));
        std::vector<int> heard;
        struct Tag {
            std::vector<int> *heard;
            int number;
        };
        std::vector<Tag> tags;
        // The observers keep pointers to these elements, so the vector must not reallocate. At
        // most three tags and the late one are added, well within the reserve.
        tags.reserve(8);
        const auto hear = [](void *tag) {
            static_cast<Tag *>(tag)->heard->push_back(static_cast<Tag *>(tag)->number);
        };
        auto property = std::make_unique<Property<int>>(0);
        std::vector<std::unique_ptr<PropertyObserver<int>>> observers;
        for (int i = 0; i < testCase.count; ++i) {
            tags.push_back(Tag{ &heard, i });
            observers.push_back(std::make_unique<PropertyObserver<int>>(*property, &tags.back(), hear));
        }
        // The new property takes over the list before the assignment destroys the old one, so the
        // observers leave and join at the new place from here on.
        if (testCase.moveFirst)
            property = std::make_unique<Property<int>>(std::move(*property));
        observers[testCase.leaving].reset();
        tags.push_back(Tag{ &heard, 99 });
        // Joins after the gap was made; if the end of the list was not updated when the last
        // observer left, this one would be lost or misplaced.
        observers.push_back(std::make_unique<PropertyObserver<int>>(*property, &tags.back(), hear));

        property->set(1);
        std::vector<int> expected;
        for (int i = 0; i < testCase.count; ++i) {
            if (i != testCase.leaving)
                expected.push_back(i);
        }
        expected.push_back(99);
        EXPECT_EQ(heard, expected);

        // And once more without the newest, which was the last.
        heard.clear();
        // Removes the end of the list again, which in the cases with a single original observer
        // leaves the list empty.
        observers.back().reset();
        expected.pop_back();
        property->set(2);
        EXPECT_EQ(heard, expected);
    }
}

// A pass over the readers reaches those still there, in order: one removed meanwhile is skipped,
// one added meanwhile waits for the next change, and a property destroyed by a reader ends the pass
// (without its valueChanged slots) untouched.
TEST(Property, ReadersChangingTheListDuringAPassReachOnlyThoseStillThere)
{
    using Action = ListChangingReaders::Action;
    // The two lists are what is heard on the set to 1, during which the acting reader acts, and on
    // the set to 2, when it no longer does.
    struct Case {
        const char *what;
        int count;
        int acting;
        Action action;
        std::vector<int> firstChange;
        std::vector<int> secondChange;
    };
    // In the case that removes the last and adds one, reader 2 is gone before its turn and the new
    // one waits, giving 0, 1, -1. The new reader is numbered 3 because the removed entry still
    // counts, so the second change gives 0, 1, 3, -1.
    const Case cases[] = {
        { "the first removes itself", 3, 0, Action::RemoveSelf, { 0, 1, 2, -1 }, { 1, 2, -1 } },
        { "the first removes the next", 3, 0, Action::RemoveNext, { 0, 2, -1 }, { 0, 2, -1 } },
        { "the middle removes the last", 3, 1, Action::RemoveLast, { 0, 1, -1 }, { 0, 1, -1 } },
        { "the last removes itself", 3, 2, Action::RemoveSelf, { 0, 1, 2, -1 }, { 0, 1, -1 } },
        { "the only one removes itself", 1, 0, Action::RemoveSelf, { 0, -1 }, { -1 } },
        { "the only one adds one", 1, 0, Action::AddOne, { 0, -1 }, { 0, 1, -1 } },
        { "the middle adds one", 3, 1, Action::AddOne, { 0, 1, 2, -1 }, { 0, 1, 2, 3, -1 } },
        { "the last adds one", 3, 2, Action::AddOne, { 0, 1, 2, -1 }, { 0, 1, 2, 3, -1 } },
        { "the middle removes the last and adds one", 3, 1, Action::RemoveLastAndAddOne, { 0, 1, -1 }, { 0, 1, 3, -1 } },
        { "the first destroys the property", 3, 0, Action::DestroyProperty, { 0 }, {} },
        { "the only one destroys the property", 1, 0, Action::DestroyProperty, { 0 }, {} },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ListChangingReaders list;
        for (int i = 0; i < testCase.count; ++i)
            list.add(i == testCase.acting ? testCase.action : Action::None);

        list.property->set(1);
        EXPECT_EQ(list.heard, testCase.firstChange);
        list.heard.clear();
        // After DestroyProperty there is nothing left to set, and the record has to stay empty.
        if (list.property)
            list.property->set(2);
        EXPECT_EQ(list.heard, testCase.secondChange);
    }
}
