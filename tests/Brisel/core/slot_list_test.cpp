#include <Brisel/core/slot_list.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace {

using Brisel::OrderedPointerSet;

struct OrderedPointerSetTest : ::testing::Test {
    std::vector<int *> pointers(std::initializer_list<std::size_t> indices)
    {
        std::vector<int *> result;
        for (std::size_t index : indices)
            result.push_back(&values[index]);
        return result;
    }

    std::array<int, 64> values{};
    OrderedPointerSet<int> set;
};

TEST_F(OrderedPointerSetTest, KeepsTheOrderOfInsertionThroughAnyRemovals)
{
    // Removals in the patterns a scene goes away in: from the front, from the back, every other
    // one; with and without reads in between, so that both lazy and forced closing up happen.
    std::vector<int *> expected;
    for (int &value : values) {
        EXPECT_TRUE(set.insert(&value));
        expected.push_back(&value);
    }
    const auto remove = [&](int *pointer, bool read) {
        EXPECT_TRUE(set.erase(pointer));
        std::erase(expected, pointer);
        if (read) {
            EXPECT_EQ(set.items(), expected);
        }
    };
    for (std::size_t i = 0; i < 10; ++i)
        remove(&values[i], false);
    EXPECT_EQ(set.items(), expected);
    for (std::size_t i = 63; i > 53; --i)
        remove(&values[i], i % 3 == 0);
    for (std::size_t i = 11; i < 53; i += 2)
        remove(&values[i], i % 5 == 0);
    EXPECT_EQ(set.items(), expected);
    EXPECT_EQ(set.size(), expected.size());

    // Entries that moved while closing up are still found where they are now.
    for (int *pointer : std::vector(expected.rbegin(), expected.rend()))
        remove(pointer, false);
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.items().empty());
}

TEST_F(OrderedPointerSetTest, InsertsEachPointerOnceAndLastAfterARemoval)
{
    EXPECT_TRUE(set.insert(&values[0]));
    EXPECT_TRUE(set.insert(&values[1]));
    EXPECT_FALSE(set.insert(&values[0]));
    EXPECT_FALSE(set.insert(nullptr));
    EXPECT_FALSE(set.erase(&values[2]));
    EXPECT_TRUE(set.contains(&values[1]));
    EXPECT_FALSE(set.contains(&values[2]));

    EXPECT_TRUE(set.erase(&values[0]));
    EXPECT_FALSE(set.contains(&values[0]));
    EXPECT_TRUE(set.insert(&values[0]));
    EXPECT_EQ(set.items(), pointers({ 1, 0 }));

    set.clear();
    EXPECT_TRUE(set.items().empty());
    EXPECT_TRUE(set.insert(&values[1]));
    EXPECT_EQ(set.items(), pointers({ 1 }));
}

} // namespace
