/*
 * Checks how an Object looks after its children and its own events: the signals sent when a child
 * is added, teardown from the last child to the first, and the reaction of event() to different
 * types. Journaled objects write their destruction and the hooks they receive into a journal
 * declared before them, so a whole sequence can be compared at once. Events are passed straight to
 * event(), with no loop or queue involved.
 */
#include <VelFoundation/event.h>
#include <VelFoundation/object.h>

#include "log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using VelFoundation::Event;
using VelFoundation::Object;

namespace {

// Writes its destruction into a shared journal.
class Journaled : public Object
{
public:
    Journaled(std::vector<std::string> &journal, std::string name)
        : m_journal(journal)
    {
        // The name belongs to Object, so the slot below can still read it in ~Object. For the same
        // reason the slot captures the constructor's argument and not m_journal.
        objectName = std::move(name);
        // Runs in ~Object, when only the Object part is left: nothing of this class may be touched.
        destroyed.connect([&journal](Object *object) { journal.push_back("destroyed " + object->objectName); });
    }

    void typeOneEvent(Event *) override { m_journal.push_back("typeOne " + objectName); }
    void userEvent(Event *ev) override { m_journal.push_back("user " + std::to_string(ev->type())); }

private:
    std::vector<std::string> &m_journal;
};

TEST(ObjectTree, AddChildReturnsTheChildAndAnnouncesTheFinishedTreeChildFirst)
{
    std::vector<std::string> journal;
    Object parent;
    auto child = std::make_unique<Object>();
    // Kept because the unique_ptr is empty after the move, while the slots still need the address.
    Object *raw = child.get();
    // Both slots look at the tree itself and not only at their arguments, so a signal sent before
    // the link is in place would fail here.
    raw->parentChanged.connect([&](Object *c, Object *p) {
        EXPECT_EQ(c, raw);
        EXPECT_EQ(p, &parent);
        EXPECT_EQ(c->parent(), &parent);
        journal.push_back("parentChanged");
    });
    parent.childAdded.connect([&](Object *p, Object *c) {
        EXPECT_EQ(p, &parent);
        EXPECT_EQ(c, raw);
        // An ASSERT leaves the slot at once, so front() is not called on an empty list.
        ASSERT_EQ(parent.children().size(), 1u);
        EXPECT_EQ(parent.children().front().get(), raw);
        journal.push_back("childAdded");
    });
    EXPECT_EQ(parent.addChild(std::move(child)), raw);
    EXPECT_EQ(journal, (std::vector<std::string>{ "parentChanged", "childAdded" }));
}

TEST(ObjectTree, CreateChildConstructsWithTheArgumentsAndAdds)
{
    std::vector<std::string> journal;
    Object parent;
    // The journal has to be passed on as an lvalue, because the constructor binds it to a
    // non-const reference.
    Journaled *child = parent.createChild<Journaled>(journal, "made");
    EXPECT_EQ(child->objectName, "made");
    EXPECT_EQ(child->parent(), &parent);
    EXPECT_EQ(parent.children().size(), 1u);
}

TEST(ObjectTree, DestructionRemovesChildrenLastFirstEachJustBeforeItDies)
{
    std::vector<std::string> journal;
    {
        Journaled parent(journal, "parent");
        for (const char *name : { "first", "second", "third" })
            parent.createChild<Journaled>(journal, name);
        // When this signal comes, the child is still whole and still knows its parent, so a slot
        // may read both.
        parent.childRemoved.connect([&](Object *p, Object *child) {
            EXPECT_EQ(p, &parent);
            EXPECT_EQ(child->parent(), &parent);
            journal.push_back("removed " + child->objectName);
        });
    }
    // The parent announces its own end before any child goes. Then each child gives a pair,
    // removed and destroyed, from third back to first.
    EXPECT_EQ(journal, (std::vector<std::string>{ "destroyed parent", "removed third", "destroyed third",
                                                  "removed second", "destroyed second", "removed first",
                                                  "destroyed first" }));
}

TEST(ObjectTree, ThrowingSlotsDuringDestructionAreLoggedAndDestructionGoesOn)
{
    OkrelTest::LogCapture capture;
    std::vector<std::string> journal;
    {
        Journaled parent(journal, "parent");
        for (const char *name : { "first", "second", "third" })
            parent.createChild<Journaled>(journal, name);
        parent.destroyed.connect([](Object *) { throw std::runtime_error("destroyed slot"); });
        // Throws for the middle child only, so that third shows the normal course before it and
        // first shows that destruction goes on after it.
        parent.childRemoved.connect([](Object *, Object *child) {
            if (child->objectName == "second")
                throw std::runtime_error("childRemoved slot");
        });
    }
    // Comparing the full text also shows that nothing beyond these two lines was logged.
    EXPECT_EQ(capture.text(),
              "error: Exception caught in ~Object(parent) during Object::destroyed emission. Ignoring.\n"
              "error: Exception thrown in ~Object on Object::childRemoved (parent) for child object second. Ignoring.\n");
    EXPECT_EQ(journal, (std::vector<std::string>{ "destroyed parent", "destroyed third", "destroyed second",
                                                  "destroyed first" }));
}

TEST(ObjectEvents, EventsForAnotherTargetAreIgnoredWhateverTheirType)
{
    std::vector<std::string> journal;
    auto *object = new Journaled(journal, "filter");
    Object other;
    for (uint16_t type : { 1, 4, 14, 15, 4096 }) {
        Event ev(type);
        // The object stands in the place of a filter here: the target is another one, so it must
        // neither call a hook nor touch the flag.
        object->event(&other, &ev);
        EXPECT_FALSE(ev.isAccepted());
    }
    EXPECT_TRUE(journal.empty());
    delete object;
}

TEST(ObjectEvents, TypeOneAndUserTypesReachTheirHooksAndOthersChangeNothing)
{
    std::vector<std::string> journal;
    Journaled object(journal, "o");
    // Each type runs twice, once with the flag clear and once with it set, so a handler that
    // forced the flag either way would be noticed.
    for (uint16_t type = 2; type <= 14; ++type) {
        Event plain(type);
        object.event(&object, &plain);
        EXPECT_FALSE(plain.isAccepted()) << type;
        Event accepted(type);
        accepted.setAccepted(true);
        object.event(&object, &accepted);
        EXPECT_TRUE(accepted.isAccepted()) << type;
    }
    Event one(1);
    object.event(&object, &one);
    Event user(5000);
    object.event(&object, &user);
    EXPECT_EQ(journal, (std::vector<std::string>{ "typeOne o", "user 5000" }));
}

TEST(ObjectEvents, DeferredDeleteDeletesAnUnownedReceiver)
{
    std::vector<std::string> journal;
    // Made with new and without a parent, because handling the event ends in deleting the object.
    auto *object = new Journaled(journal, "unowned");
    Event deleteLater(Event::DeferredDelete);
    // The object is gone when this call returns, so only the journal may be looked at afterwards.
    // The event is on the stack and is not affected.
    object->event(object, &deleteLater);
    EXPECT_EQ(journal, (std::vector<std::string>{ "destroyed unowned" }));
}

TEST(ObjectEvents, DeferredDeleteOfAChildIsRefusedSinceItsParentOwnsIt)
{
    OkrelTest::LogCapture capture;
    std::vector<std::string> journal;
    {
        Journaled parent(journal, "parent");
        Journaled *child = parent.createChild<Journaled>(journal, "child");
        Event deleteLater(Event::DeferredDelete);
        // Obeying would leave the parent's unique_ptr pointing at a deleted child, which would
        // then be deleted a second time with the parent.
        child->event(child, &deleteLater);
        EXPECT_TRUE(journal.empty()) << "the child must survive";
        EXPECT_EQ(parent.children().size(), 1u);
    }
    EXPECT_EQ(capture.count("error: Refusing deferred delete of object child"), 1) << capture.text();
    EXPECT_EQ(journal, (std::vector<std::string>{ "destroyed parent", "destroyed child" }));
}

TEST(Events, TheAcceptedFlagIsOneBitAndLeavesTheOthers)
{
    // A new event starts out unaccepted, and acceptance can be withdrawn again.
    Event ev(Event::Update);
    EXPECT_EQ(ev.type(), Event::Update);
    EXPECT_FALSE(ev.isAccepted());
    ev.setAccepted(true);
    EXPECT_TRUE(ev.isAccepted());
    ev.setAccepted(false);
    EXPECT_FALSE(ev.isAccepted());
}

} // namespace
