/*
 * Exercises signals, connection handles and owning connections by connecting slots that record
 * what they receive, emitting, and comparing the records with the expected order. Handles name a
 * connection by an index and generation pair inside a store the signal creates on demand, and many
 * checks turn on when such an id stops being valid. The fixture tests let slots change, destroy or
 * re-enter their own signal in mid-emission, where removals wait for the end of the emission. Most
 * lambdas capture locals by reference, so handles they use are declared first and assigned once
 * connect returns.
 */
#include <VelBindings/signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VelBindings;

namespace {

// Both texts are compared with what() character by character, so rewording the library's messages
// means changing them here too.
constexpr const char *noSuchConnectionText = "Provided ConnectionHandle does not match any connection\n"
                                             "Likely the connection was deleted before!";
constexpr const char *nestedEmitText = "Signal is already emitting, nested emits are not supported!";

// Turns the outcome of a call into a string, so a missing throw shows up as a readable mismatch
// against "no exception". Exceptions not derived from std::exception pass through to the test
// framework.
template<typename Function>
std::string exceptionText(Function &&function)
{
    try {
        function();
    } catch (const std::exception &error) {
        return error.what();
    }
    return "no exception";
}

// EXPECT_TRUE does not stop the test, so an empty id falls back to an index no test here reaches
// instead of reading an empty optional.
GenerationalIndex idOf(const ConnectionHandle &handle)
{
    EXPECT_TRUE(handle.id().has_value());
    return handle.id().value_or(GenerationalIndex{ 9999, 9999 });
}

// Records which slots ran, by name.
struct CallLog {
    std::vector<std::string> calls;
    // The returned slot keeps a pointer to this log, so the log must stay in place for as long as
    // the slot can be called.
    auto slot(std::string name)
    {
        return [this, name](int) { calls.push_back(name); };
    }
};

} // namespace

TEST(Signal, EmitCallsSlotsInConnectionOrderWithTheSameArguments)
{
    Signal<int, std::string> signal;
    std::vector<std::string> calls;
    signal.connect([&](int value, std::string text) { calls.push_back("a" + std::to_string(value) + text); });
    signal.connect([&](int value, const std::string &text) { calls.push_back("b" + std::to_string(value) + text); });
    // A slot taking its argument by value must not leave the next one with a moved-from string.
    signal.connect([&](int value, std::string text) { calls.push_back("c" + std::to_string(value) + std::move(text)); });
    // Runs after the slot that moves from its text. If the slots shared one string, this one could
    // record just "d1".
    signal.connect([&](int value, std::string text) { calls.push_back("d" + std::to_string(value) + text); });
    signal.emit(1, "some text that does not fit into the small string buffer");
    const std::string tail = "1some text that does not fit into the small string buffer";
    EXPECT_EQ(calls, (std::vector<std::string>{ "a" + tail, "b" + tail, "c" + tail, "d" + tail }));
}

TEST(Signal, EmittingUnconnectedSignalDoesNothingAndCreatesNoStore)
{
    Signal<int> signal;
    signal.emit(3);
    // Emitting has to cope with a null store; connect is what brings one into being.
    EXPECT_EQ(signal.impl(), nullptr);
    // Leaves room for one pointer, so adding a data member to the signal fails here.
    EXPECT_EQ(sizeof(signal), sizeof(void *)) << "objects carry many signals nobody listens to";
}

TEST(Signal, ConnectionIdsAreReusedWithNextGeneration)
{
    Signal<int> signal;
    CallLog log;
    ConnectionHandle first = signal.connect(log.slot("first"));
    // The pair reads as index, then generation.
    EXPECT_EQ(idOf(first), (GenerationalIndex{ 0, 0 }));

    // The copy preserves the old id for the stale-handle checks below.
    ConnectionHandle firstCopy = first;
    first.disconnect();
    // Index 0 is free again, so it is handed out with its generation raised: {0, 0} becomes {0,
    // 1}.
    ConnectionHandle second = signal.connect(log.slot("second"));
    EXPECT_EQ(idOf(second), (GenerationalIndex{ 0, 1 }));

    // The old id names nothing any more, although its index is in use again.
    EXPECT_FALSE(firstCopy.isActive());
    EXPECT_FALSE(signal.impl()->isConnectionActive(idOf(firstCopy)));
    // Must do nothing. Matching by index alone would remove the second connection here.
    firstCopy.disconnect();
    EXPECT_TRUE(second.isActive());
    // Asking whether a stale id is active gives false, but blocking it or asking for its blocked
    // state throws.
    EXPECT_EQ(exceptionText([&] { signal.impl()->blockConnection(idOf(firstCopy), true); }), noSuchConnectionText);
    EXPECT_THROW(signal.impl()->isConnectionBlocked(idOf(firstCopy)), std::out_of_range);

    signal.emit(0);
    EXPECT_EQ(log.calls, std::vector<std::string>{ "second" });
}

TEST(Signal, FreedIndicesAreReusedLastFreedFirst)
{
    Signal<int> signal;
    CallLog log;
    ConnectionHandle a = signal.connect(log.slot("a"));
    ConnectionHandle b = signal.connect(log.slot("b"));
    signal.connect(log.slot("c"));
    // Frees index 0 and then 1. The next connections take 1, then 0, and with no free index left
    // the third gets the fresh index 3 at generation 0.
    a.disconnect();
    b.disconnect();
    EXPECT_EQ(idOf(signal.connect(log.slot("d"))), (GenerationalIndex{ 1, 1 }));
    EXPECT_EQ(idOf(signal.connect(log.slot("e"))), (GenerationalIndex{ 0, 1 }));
    EXPECT_EQ(idOf(signal.connect(log.slot("f"))), (GenerationalIndex{ 3, 0 }));
    signal.emit(0);
    // Slots run by index, not by time of connection: e sits at 0, d at 1, c at 2 and f at 3.
    EXPECT_EQ(log.calls, (std::vector<std::string>{ "e", "d", "c", "f" }));
}

TEST(Signal, BlockedConnectionsAreSkipped)
{
    Signal<int> signal;
    CallLog log;
    ConnectionHandle a = signal.connect(log.slot("a"));
    signal.connect(log.slot("b"));

    // The return value is the previous blocked state: false here, and true when the block is
    // lifted below.
    EXPECT_FALSE(a.block(true));
    EXPECT_TRUE(a.isBlocked());
    EXPECT_TRUE(signal.isConnectionBlocked(a));
    signal.emit(0);
    EXPECT_TRUE(signal.blockConnection(a, false));
    signal.emit(0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{ "b", "a", "b" }));

    a.disconnect();
    EXPECT_EQ(exceptionText([&] { a.block(true); }), noSuchConnectionText);
    EXPECT_THROW(a.isBlocked(), std::out_of_range);
    // A default-constructed handle names no connection, so it is rejected like a stale one.
    EXPECT_THROW(signal.blockConnection(ConnectionHandle(), true), std::out_of_range);
}

// Changes that slots make to their own signal while it emits.
class SignalDuringEmission : public ::testing::Test
{
protected:
    Signal<int> signal;
    CallLog log;
};

TEST_F(SignalDuringEmission, DisconnectedLaterConnectionIsNotCalledAndRemovedAtTheEnd)
{
    ConnectionHandle later;
    bool laterActiveDuringEmission = false;
    // Disconnecting in mid-emission just flags the connection: it is skipped, yet still reported
    // as active until the emission ends.
    signal.connect([&](int) {
        later.disconnect();
        laterActiveDuringEmission = signal.impl()->isConnectionActive(idOf(later));
    });
    later = signal.connect(log.slot("later"));
    const ConnectionHandle laterCopy = later;
    signal.connect(log.slot("last"));

    signal.emit(0);
    EXPECT_EQ(log.calls, std::vector<std::string>{ "last" });
    EXPECT_TRUE(laterActiveDuringEmission);
    EXPECT_FALSE(laterCopy.isActive());
    // The freed index is handed out again.
    EXPECT_EQ(idOf(signal.connect(log.slot("new"))), (GenerationalIndex{ 1, 1 }));
}

TEST_F(SignalDuringEmission, BlockedLaterConnectionIsSkipped)
{
    ConnectionHandle later;
    // Unlike a disconnect, a block leaves the connection in place after the emission.
    signal.connect([&](int) { later.block(true); });
    later = signal.connect(log.slot("later"));
    signal.emit(0);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(later.isActive());
}

TEST_F(SignalDuringEmission, SlotDisconnectingItselfCompletesAndIsRemovedAfterwards)
{
    auto text = std::make_shared<std::string>("still readable");
    ConnectionHandle self;
    std::string seen;
    bool activeAfterDisconnect = false;
    self = signal.connect([&, text](int) {
        // Disconnecting through a copy leaves self untouched, so it can still be asked about the
        // connection.
        ConnectionHandle copy = self;
        copy.disconnect();
        activeAfterDisconnect = self.isActive();
        seen = *text; // the slot's own state is still alive
    });
    // Leaves the slot's capture as sole owner of the string. Were the slot destroyed inside
    // disconnect, its later read of the text would touch freed memory.
    text.reset();
    signal.connect(log.slot("next"));

    signal.emit(0);
    EXPECT_EQ(seen, "still readable");
    EXPECT_TRUE(activeAfterDisconnect);
    EXPECT_FALSE(self.isActive());
    EXPECT_EQ(log.calls, std::vector<std::string>{ "next" });

    seen.clear();
    signal.emit(0);
    EXPECT_EQ(seen, "");
}

TEST_F(SignalDuringEmission, NewConnectionBeyondTheStartingEndWaitsForTheNextEmission)
{
    bool connected = false;
    signal.connect([&](int) {
        // Without this guard each emission would connect one more slot. The new one lands at index
        // 1, past the end fixed when the first emission started with one slot, so it first runs in
        // the second.
        if (!connected) {
            connected = true;
            signal.connect(log.slot("new"));
        }
    });
    signal.emit(0);
    EXPECT_TRUE(log.calls.empty());
    signal.emit(0);
    EXPECT_EQ(log.calls, std::vector<std::string>{ "new" });
}

TEST_F(SignalDuringEmission, NewConnectionReusingAFreedLaterIndexIsCalled)
{
    // The freed index 1 lies ahead of the running slot at 0 and inside the starting range of
    // three, so the new connection runs in this same emission.
    signal.connect([&](int) { signal.connect(log.slot("reused")); });
    ConnectionHandle freed = signal.connect(log.slot("freed"));
    signal.connect(log.slot("last"));
    freed.disconnect();

    signal.emit(0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{ "reused", "last" }));
}

TEST_F(SignalDuringEmission, ConnectionMadeAndDisconnectedInOneEmissionIsRemovedAtItsEnd)
{
    ConnectionHandle made;
    signal.connect([&](int) {
        // Empty until the first run, so the second emission connects nothing. The disconnect goes
        // through a temporary copy, which lets made keep its id.
        if (!made.id()) {
            made = signal.connect(log.slot("made"));
            ConnectionHandle(made).disconnect();
        }
    });
    signal.emit(0);
    EXPECT_FALSE(made.isActive());
    signal.emit(0);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(SignalDuringEmission, ConnectingManySlotsKeepsTheRunningSlotValid)
{
    // The running slot's captures live inside the connection store; growing the store must not
    // move them away under the slot.
    const std::string label(64, 'x');
    std::string seen;
    signal.connect([&, label](int) {
        // Enough connections to make the store grow while the slot runs; label is read afterwards
        // to show that the captures are still intact.
        for (int i = 0; i < 200; ++i)
            signal.connect(log.slot("added"));
        seen = label;
    });
    signal.emit(0);
    EXPECT_EQ(seen, label);
    EXPECT_TRUE(log.calls.empty());
    signal.emit(0);
    // The second emission runs the 200 slots added by the first. The 200 it connects itself have
    // to wait, so the count is not 400.
    EXPECT_EQ(log.calls.size(), 200u);
}

TEST_F(SignalDuringEmission, DisconnectAllStopsTheRemainingSlotsAndEmptiesTheSignal)
{
    // The slot at index 1 has not run yet when everything is dropped, so it must be skipped.
    const ConnectionHandle first = signal.connect([&](int) { signal.disconnectAll(); });
    const ConnectionHandle second = signal.connect(log.slot("second"));
    signal.emit(0);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(first.isActive());
    EXPECT_FALSE(second.isActive());
}

TEST_F(SignalDuringEmission, SlotMayDestroyItsSignal)
{
    auto owned = std::make_unique<Signal<int>>();
    const std::string label(64, 'y');
    std::string seen;
    // After the reset, emit is still on the call stack of a destroyed signal. The store and the
    // running slot must therefore stay alive until the slot returns, and emit must not touch the
    // signal object again.
    const ConnectionHandle destroyer = owned->connect([&, label](int) {
        owned.reset();
        seen = label; // the running slot outlives its signal until it returns
    });
    const ConnectionHandle later = owned->connect(log.slot("later"));
    owned->emit(0);
    EXPECT_EQ(seen, label);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(destroyer.isActive());
    EXPECT_FALSE(later.isActive());
}

TEST_F(SignalDuringEmission, SlotMayOverwriteItsSignal)
{
    // Move assignment drops the old connections in mid-emission, so the slot behind this one never
    // runs. The signal can then take new connections.
    const ConnectionHandle overwriting = signal.connect([&](int) { signal = Signal<int>(); });
    signal.connect(log.slot("dropped"));
    signal.emit(0);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(overwriting.isActive());
    signal.connect(log.slot("new"));
    signal.emit(0);
    EXPECT_EQ(log.calls, std::vector<std::string>{ "new" });
}

TEST_F(SignalDuringEmission, NestedEmitThrowsAndLeavesTheSignalUsable)
{
    int depth = 0;
    signal.connect([&](int value) {
        ++depth;
        if (value == 0)
            signal.emit(1);
    });
    // The inner emit(1) throws before calling a slot, so depth stays 1. The exception leaves
    // through the outer emit, which must clear its emitting state on the way out or emit(2) would
    // throw as well.
    EXPECT_EQ(exceptionText([&] { signal.emit(0); }), nestedEmitText);
    EXPECT_EQ(depth, 1);
    signal.emit(2);
    EXPECT_EQ(depth, 2);
}

TEST_F(SignalDuringEmission, ThrowingSlotLeavesTheSignalUsable)
{
    bool shouldThrow = true;
    ConnectionHandle later;
    signal.connect([&](int) {
        later.disconnect();
        if (shouldThrow)
            throw std::logic_error("slot failed");
    });
    later = signal.connect(log.slot("later"));
    signal.connect(log.slot("last"));

    // Cleanup at the end of an emission must also happen when a slot throws; otherwise the flagged
    // connection would stay and the next emit would be refused as nested.
    EXPECT_EQ(exceptionText([&] { signal.emit(0); }), "slot failed");
    EXPECT_TRUE(log.calls.empty());
    // The disconnect flagged before the exception took effect.
    EXPECT_FALSE(later.isActive());

    shouldThrow = false;
    signal.emit(0);
    EXPECT_EQ(log.calls, std::vector<std::string>{ "last" });
}

namespace {

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {
};

// Its methods take both, one or none of the emitted arguments, and a const one covers pointers to
// const members.
struct Receiver {
    void take(Base *base, int value)
    {
        received = base;
        sum += value;
    }
    void takeFirst(Base *base) { received = base; }
    void count() const { ++calls; }
    Base *received = nullptr;
    int sum = 0;
    mutable int calls = 0;
};

} // namespace

TEST(Signal, MemberFunctionSlotsConvertTheirArguments)
{
    Signal<Derived *, int> signal;
    Receiver receiver;
    Derived derived;
    // The emitted Derived pointer converts to the Base pointer that take expects, while count
    // below drops both arguments.
    signal.connect(&Receiver::take, &receiver);
    signal.connect(&Receiver::count, &receiver);
    signal.emit(&derived, 2);
    EXPECT_EQ(receiver.received, &derived);
    EXPECT_EQ(receiver.sum, 2);
    EXPECT_EQ(receiver.calls, 1);

    Signal<Derived *, int> other;
    Receiver second;
    // Takes the leading argument; the trailing 5 is discarded.
    other.connect(&Receiver::takeFirst, &second);
    other.emit(&derived, 5);
    EXPECT_EQ(second.received, &derived);
}

TEST(Signal, SlotsWithoutArgumentsIgnoreTheEmittedOnes)
{
    Signal<float, const std::string &> signal;
    Receiver receiver;
    int calls = 0;
    // A bind expression without placeholders accepts extra call arguments and ignores them.
    signal.connect(std::bind(&Receiver::count, &receiver));
    signal.connect([&] { ++calls; });
    signal.emit(1.0f, "ignored");
    EXPECT_EQ(receiver.calls, 1);
    EXPECT_EQ(calls, 1);
}

TEST(Signal, PlaceholdersBindMembersToSignalArguments)
{
    Signal<Derived *, int> signal;
    Receiver receiver;
    Derived derived;
    // The placeholders pick emitted arguments by position, counting from 1, so emit(&derived, 4)
    // ends up as take(&derived, 4) on the receiver.
    signal.connect(std::bind(&Receiver::take, &receiver, Private::placeholder<1>(), Private::placeholder<2>()));
    signal.emit(&derived, 4);
    EXPECT_EQ(receiver.received, &derived);
    EXPECT_EQ(receiver.sum, 4);
}

TEST(Signal, ReflectiveSlotReceivesItsOwnConnection)
{
    Signal<int> signal;
    std::vector<int> received;
    // The slot gets a handle to its own connection ahead of the emitted arguments. It disconnects
    // during emit(1), so the 2 never arrives.
    const ConnectionHandle handle = signal.connectReflective([&](ConnectionHandle &self, int value) {
        received.push_back(value);
        self.disconnect();
    });
    signal.emit(1);
    signal.emit(2);
    EXPECT_EQ(received, std::vector<int>{ 1 });
    EXPECT_FALSE(handle.isActive());
}

TEST(Signal, MovingHandsConnectionsOverAndDropsTheDestinations)
{
    Signal<int> source;
    Signal<int> destination;
    CallLog log;
    const ConnectionHandle moved = source.connect(log.slot("moved"));
    const ConnectionHandle dropped = destination.connect(log.slot("dropped"));

    destination = std::move(source);
    destination.emit(0);
    EXPECT_EQ(log.calls, std::vector<std::string>{ "moved" });
    // A handle follows the store rather than the signal object, so it stays valid when the store
    // changes hands.
    EXPECT_TRUE(moved.isActive());
    EXPECT_FALSE(dropped.isActive());
}

TEST(ConnectionHandle, OutlivesItsSignal)
{
    ConnectionHandle handle;
    ConnectionHandle copy;
    std::shared_ptr<Private::SignalImplBase> heldStore;
    {
        Signal<int> signal;
        handle = signal.connect([](int) {});
        copy = handle;
        EXPECT_TRUE(handle == copy);
        // Holds shared ownership of the store beyond the signal's scope, which separates dropping
        // the connections from freeing the store.
        heldStore = handle.signal();
    }
    // A store someone still holds outlives its signal without its connections, then goes.
    EXPECT_FALSE(heldStore->isConnectionActive(*handle.id()));
    heldStore.reset();
    EXPECT_FALSE(handle.isActive());
    // The two were equal while the signal lived; once the store is gone, handles with the same id
    // no longer compare equal.
    EXPECT_FALSE(handle == copy);
    handle.disconnect();
    EXPECT_EQ(exceptionText([&] { copy.block(true); }), noSuchConnectionText);
}

TEST(ConnectionHandle, Equality)
{
    Signal<int> signal;
    Signal<int> other;
    const ConnectionHandle a = signal.connect([](int) {});
    const ConnectionHandle b = signal.connect([](int) {});
    const ConnectionHandle onOther = other.connect([](int) {});
    ConnectionHandle disconnected = signal.connect([](int) {});
    const ConnectionHandle disconnectedCopy = disconnected;
    disconnected.disconnect();

    EXPECT_TRUE(ConnectionHandle() == ConnectionHandle());
    EXPECT_TRUE(a == ConnectionHandle(a));
    EXPECT_FALSE(a == b);
    // Same id {0, 0} on another signal.
    EXPECT_FALSE(a == onOther);
    EXPECT_FALSE(a == ConnectionHandle());
    EXPECT_FALSE(disconnected == disconnectedCopy);
    // Equality is not reflexive here: a disconnected handle differs even from itself, whereas two
    // default-constructed handles are equal.
    EXPECT_FALSE(disconnected == disconnected);
}

TEST(OwnedConnection, DisconnectsWhenReplacedOrDestroyed)
{
    Signal<int> signal;
    CallLog log;
    {
        OwnedConnection owned = signal.connect(log.slot("first"));
        signal.emit(0);
        // Assigning disconnects the connection held before, so the next emission reaches just
        // "second".
        owned = signal.connect(log.slot("second"));
        signal.emit(0);

        // Ownership moves along, and the emptied source must not disconnect when it is destroyed.
        // The end of the scope then disconnects through movedTo, so the emission after it adds
        // nothing.
        OwnedConnection movedTo = std::move(owned);
        signal.emit(0);
    }
    signal.emit(0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{ "first", "second", "second" }));

    OwnedConnection released = signal.connect(log.slot("released"));
    // Gives the connection back as a plain handle without disconnecting it.
    const ConnectionHandle handle = released.release();
    EXPECT_TRUE(handle.isActive());
}
