// A renderable's pipeline list: the same contents whether it holds them inside or on the heap, across
// assignments, copies and moves between the two (AddressSanitizer watches the heap side).
#include <Brisel/gui/render/algorithm/pipeline_cache.h>
#include <Brisel/gui/render/algorithm/pipeline_list.h>

#include <gmock/gmock.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::Render::GraphicsPipeline;
using Brisel::Render::PipelineList;

constexpr size_t Inline = PipelineList::InlineCapacity;

class PipelineListTest : public testing::Test
{
protected:
    // A list of count entries, each naming its own record.
    PipelineList filled(size_t count)
    {
        PipelineList list;
        list.assign(count, nullptr);
        for (size_t i = 0; i < count; ++i)
            list[i] = &m_records[i];
        return list;
    }

    std::vector<GraphicsPipeline *> expected(size_t count)
    {
        std::vector<GraphicsPipeline *> result;
        for (size_t i = 0; i < count; ++i)
            result.push_back(&m_records[i]);
        return result;
    }

    GraphicsPipeline m_records[3 * Inline];
};

const std::vector<size_t> Sizes = { 0, 1, Inline, Inline + 1, 3 * Inline };

TEST_F(PipelineListTest, AssignFillsEverySizeInsideOrOnTheHeap)
{
    PipelineList list;
    EXPECT_TRUE(list.empty());
    // Growing and shrinking across the inline capacity, each time from the previous state.
    for (size_t count : std::initializer_list<size_t>{ Inline + 1, 2, 3 * Inline, Inline, 0, 5 }) {
        SCOPED_TRACE(count);
        list.assign(count, &m_records[0]);
        EXPECT_EQ(list.size(), count);
        EXPECT_THAT(list, testing::Each(&m_records[0]));
        if (count > 0) {
            list[count - 1] = &m_records[1];
            EXPECT_EQ(list.at(count - 1), &m_records[1]);
            EXPECT_EQ(list.front(), count == 1 ? &m_records[1] : &m_records[0]);
        }
        EXPECT_THROW((void)list.at(count), std::out_of_range);
    }
}

TEST_F(PipelineListTest, CopiesAndMovesKeepTheContentsBetweenEverySizePair)
{
    for (size_t from : Sizes) {
        for (size_t to : Sizes) {
            SCOPED_TRACE(testing::Message() << from << " onto " << to);
            PipelineList source = filled(from);
            PipelineList target = filled(to);
            target = source;
            EXPECT_THAT(target, testing::ElementsAreArray(expected(from)));
            EXPECT_THAT(source, testing::ElementsAreArray(expected(from)));

            PipelineList moveTarget = filled(to);
            moveTarget = std::move(source);
            EXPECT_THAT(moveTarget, testing::ElementsAreArray(expected(from)));
            EXPECT_TRUE(source.empty());
            // A moved-from list takes new contents.
            source.assign(to, &m_records[0]);
            EXPECT_EQ(source.size(), to);
        }
        PipelineList original = filled(from);
        const PipelineList copy(original);
        PipelineList constructed(std::move(original));
        EXPECT_THAT(copy, testing::ElementsAreArray(expected(from)));
        EXPECT_THAT(constructed, testing::ElementsAreArray(expected(from)));
        EXPECT_TRUE(original.empty());
        // Assigned to itself, a list stays as it is.
        PipelineList &self = constructed;
        constructed = self;
        constructed = std::move(self);
        EXPECT_THAT(constructed, testing::ElementsAreArray(expected(from)));
    }
}

} // namespace
} // namespace OkrelTest
