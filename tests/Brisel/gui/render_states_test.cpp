/*
 * Checks a set of four render states together with the flag that says whether each state is
 * present. A property write that changes a value marks its state present and reaches the set's
 * changed signal. Construction from options, copying, moving, comparing, filling in missing states
 * and whole-state setters are then checked for what they do to values, flags and announcements.
 * Values and flags are checked apart, because a present state may hold nothing but defaults. Each
 * test builds its own sets, so the tests do not depend on their order.
 */
#include <Brisel/gui/render/algorithm/render_states.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Brisel;

namespace {

// Filled by position, so the order of the fields matters to every caller: { true, false, false,
// true } means rasterizer and color blend are present and the other two are not.
struct Presence {
    bool rasterizer;
    bool multisample;
    bool depthStencil;
    bool colorBlend;
};

void expectPresence(const RenderStateSet &set, Presence expected)
{
    // These checks are not fatal, so one call reports all the flags that are wrong. A failure is
    // reported at these lines, not at the calling test's line.
    EXPECT_EQ(set.hasPrimitiveRasterizerState(), expected.rasterizer);
    EXPECT_EQ(set.hasMultisampleState(), expected.multisample);
    EXPECT_EQ(set.hasDepthStencilState(), expected.depthStencil);
    EXPECT_EQ(set.hasColorBlendState(), expected.colorBlend);
}

} // namespace

TEST(RenderStates, DefaultsOfEveryState)
{
    // A const set can only be read, so the presence check at the end also shows that reading
    // defaults marks nothing.
    const RenderStateSet set;
    const PrimitiveRasterizerState &r = set.primitiveRasterizerState();
    EXPECT_EQ(r.topology.get(), VelGpu::PrimitiveTopology::TriangleList);
    EXPECT_FALSE(r.primitiveRestart.get());
    EXPECT_EQ(r.cullMode.get().toInt(), 0u);
    EXPECT_EQ(r.frontFace.get(), VelGpu::FrontFace::CounterClockwise);
    EXPECT_EQ(r.polygonMode.get(), VelGpu::PolygonMode::Fill);
    EXPECT_EQ(r.patchControlPoints.get(), 0u);
    EXPECT_FALSE(r.depthBias.get().enabled);
    EXPECT_EQ(r.depthBias.get().biasConstantFactor, 0.0f);
    EXPECT_EQ(r.lineWidth.get(), 1.0f);
    EXPECT_EQ(set.multisampleState().samples.get(), RenderAlgorithm::SamplesCount::Samples1);
    const DepthStencilState &d = set.depthStencilState();
    EXPECT_EQ(d.format.get(), VelGpu::Format::UNDEFINED);
    EXPECT_TRUE(d.depthTestEnabled.get());
    EXPECT_FALSE(d.depthWritesEnabled.get());
    EXPECT_EQ(d.depthCompareOperation.get(), VelGpu::CompareOperation::Always);
    EXPECT_FALSE(d.stencilTestEnabled.get());
    for (const VelGpu::StencilOperationOptions &s : { d.stencilFront.get(), d.stencilBack.get() }) {
        // One sum stands for six checks, as a single nonzero field is enough to make it nonzero.
        EXPECT_EQ(s.failOp + s.passOp + s.depthFailOp + s.compareMask + s.writeMask + s.reference, 0u);
        EXPECT_EQ(static_cast<uint32_t>(s.compareOp), 0u);
    }
    EXPECT_FALSE(d.resolveDepthStencil.get());
    EXPECT_TRUE(set.colorBlendState().renderTargets.get().empty());
    expectPresence(set, { false, false, false, false });
}

TEST(RenderStates, ChangingAStateMarksItPresentAndAnnouncesOnce)
{
    RenderStateSet set;
    int changes = 0;
    RenderStateSet *announced = nullptr;
    // The signal hands over the set that changed. Slots that do not need it may take no argument,
    // as later tests do.
    set.changed.connect([&](RenderStateSet *s) {
        ++changes;
        announced = s;
    });

    set.primitiveRasterizerState().topology.set(VelGpu::PrimitiveTopology::LineList);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(announced, &set);
    expectPresence(set, { true, false, false, false });

    // An equal value neither marks nor announces.
    set.depthStencilState().depthTestEnabled.set(true);
    set.multisampleState().samples.set(RenderAlgorithm::SamplesCount::Samples1);
    EXPECT_EQ(changes, 1);
    expectPresence(set, { true, false, false, false });

    // Two writes that change values in two states take the count from 1 to 3. Depth-stencil stays
    // absent, because its only write repeated the default.
    set.colorBlendState().renderTargets.set({ VelGpu::RenderTargetOptions{ VelGpu::Format(44) } });
    set.multisampleState().samples.set(RenderAlgorithm::SamplesCount::Samples4);
    EXPECT_EQ(changes, 3);
    expectPresence(set, { true, true, false, true });
}

TEST(RenderStates, OptionsThatDifferFromTheDefaultsMarkTheirStatePresent)
{
    RenderStateSetOptions options;
    options.depthStencil.format = VelGpu::Format(126); // D32 float; the rest stays default
    const RenderStateSet set(options);
    // Presence follows from the difference to the defaults: format 126 against UNDEFINED marks
    // depth-stencil, and the states whose options were left alone stay absent.
    expectPresence(set, { false, false, true, false });
    EXPECT_EQ(set.depthStencilState().format.get(), VelGpu::Format(126));
    EXPECT_TRUE(set.depthStencilState().depthTestEnabled.get());
}

TEST(RenderStates, CopyKeepsTheSourcesPresenceEvenForDefaultValues)
{
    RenderStateSet source;
    source.primitiveRasterizerState().lineWidth.set(2.0f);
    source.primitiveRasterizerState().lineWidth.set(1.0f); // back to the default, still present
    source.depthStencilState().depthWritesEnabled.set(true);

    const RenderStateSet copy(source);
    // The flags have to be copied, not worked out again from the values. The line width is back at
    // 1.0, so a comparison with the defaults would report the rasterizer state as absent.
    expectPresence(copy, { true, false, true, false });
    EXPECT_TRUE(copy == source);
    EXPECT_TRUE(copy.depthStencilState().depthWritesEnabled.get());

    // The copy has connections of its own.
    RenderStateSet second(source);
    int changes = 0;
    second.changed.connect([&] { ++changes; });
    // Both directions are tested: a copy that shared the source's connections would count this
    // write, and one left unconnected would miss its own write below.
    source.multisampleState().samples.set(RenderAlgorithm::SamplesCount::Samples8);
    EXPECT_EQ(changes, 0);
    second.multisampleState().samples.set(RenderAlgorithm::SamplesCount::Samples2);
    EXPECT_EQ(changes, 1);
}

TEST(RenderStates, MoveHandsOverValuesAndPresenceAndResetsTheSource)
{
    RenderStateSet source;
    source.primitiveRasterizerState().cullMode.set(CullModeFlags(VelGpu::CullModeFlagBits::Back));
    source.colorBlendState().renderTargets.set({ VelGpu::RenderTargetOptions{ VelGpu::Format(37) } });

    RenderStateSet target(std::move(source));
    expectPresence(target, { true, false, false, true });
    EXPECT_EQ(target.primitiveRasterizerState().cullMode.get().toInt(), 2u);
    ASSERT_EQ(target.colorBlendState().renderTargets.get().size(), 1u);
    // The moved-from set is read on purpose. It must be a usable default set again, in flags as
    // well as values.
    expectPresence(source, { false, false, false, false });
    EXPECT_TRUE(source == RenderStateSet());

    RenderStateSet assigned;
    assigned.depthStencilState().stencilTestEnabled.set(true);
    // The old contents of the target are replaced, not merged: its depth-stencil state was present
    // and ends up absent, with the stencil test back to false.
    assigned = std::move(target);
    expectPresence(assigned, { true, false, false, true });
    EXPECT_FALSE(assigned.depthStencilState().stencilTestEnabled.get());
    expectPresence(target, { false, false, false, false });

    // Without a check for self-assignment, taking the values and then resetting the source would
    // empty the set.
    assigned = std::move(assigned); // to itself: nothing happens
    expectPresence(assigned, { true, false, false, true });
}

TEST(RenderStates, EqualityComparesValuesNotPresence)
{
    RenderStateSet a;
    RenderStateSet b;
    b.primitiveRasterizerState().lineWidth.set(3.0f);
    b.primitiveRasterizerState().lineWidth.set(1.0f);
    // The rasterizer state is present in b and absent in a, yet both hold a line width of 1.0, so
    // the sets are equal.
    EXPECT_TRUE(a == b);

    // One nonzero number inside a nested struct must be enough to make the sets differ.
    b.depthStencilState().stencilBack.set(VelGpu::StencilOperationOptions{ 0, 0, 0, VelGpu::CompareOperation::Never, 0, 0, 1 });
    EXPECT_FALSE(a == b);

    RenderStateSet c;
    RenderStateSet d;
    VelGpu::RenderTargetOptions blended{ VelGpu::Format(37) };
    // The formats are equal and only this nested factor differs, so comparing the size of the list
    // or the formats alone would miss it.
    blended.blending.alpha.dstFactor = 7;
    c.colorBlendState().renderTargets.set({ VelGpu::RenderTargetOptions{ VelGpu::Format(37) } });
    d.colorBlendState().renderTargets.set({ blended });
    EXPECT_FALSE(c == d);

    // A NaN factor never compares equal.
    RenderStateSet e;
    VelGpu::DepthBiasOptions nanBias;
    nanBias.biasSlopeFactor = std::numeric_limits<float>::quiet_NaN();
    e.primitiveRasterizerState().depthBias.set(nanBias);
    // The same object stands on both sides, so a shortcut that compares addresses would wrongly
    // give true here.
    EXPECT_FALSE(e == e);
}

TEST(RenderStates, ApplyMissingStatesTakesOnlyAbsentStates)
{
    RenderStateSet phase;
    // Three states are filled and color blend is left out. It is absent on both sides, so it must
    // still be absent in the result.
    phase.primitiveRasterizerState().polygonMode.set(VelGpu::PolygonMode::Line);
    phase.multisampleState().samples.set(RenderAlgorithm::SamplesCount::Samples4);
    phase.depthStencilState().depthCompareOperation.set(VelGpu::CompareOperation::Less);

    RenderStateSet renderer;
    renderer.primitiveRasterizerState().cullMode.set(CullModeFlags(VelGpu::CullModeFlagBits::Back));
    int changes = 0;
    renderer.changed.connect([&] { ++changes; });
    renderer.applyMissingStates(phase);

    // Its own rasterizer state stays whole; the missing states are taken, and a taken value that
    // differs marks the state present.
    EXPECT_EQ(renderer.primitiveRasterizerState().polygonMode.get(), VelGpu::PolygonMode::Fill);
    EXPECT_EQ(renderer.primitiveRasterizerState().cullMode.get().toInt(), 2u);
    EXPECT_EQ(renderer.multisampleState().samples.get(), RenderAlgorithm::SamplesCount::Samples4);
    EXPECT_EQ(renderer.depthStencilState().depthCompareOperation.get(), VelGpu::CompareOperation::Less);
    expectPresence(renderer, { true, true, true, false });
    // One announcement comes from samples going from 1 to 4 and one from the compare operation
    // going from Always to Less. Properties that are taken over with equal values add none.
    EXPECT_EQ(changes, 2);
}

TEST(RenderStates, SettersAssignWholeStates)
{
    RenderStateSet set;
    DepthStencilState depth;
    depth.depthWritesEnabled.set(true);
    depth.format.set(VelGpu::Format(126));
    int changes = 0;
    set.changed.connect([&] { ++changes; });
    set.setDepthStencilState(depth);
    // One call gives two announcements, because each property that changes is announced by itself:
    // depth writes and format.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(set.depthStencilState().depthWritesEnabled.get());
    expectPresence(set, { false, false, true, false });

    set.setColorBlendState(set.colorBlendState()); // its own state: nothing happens
    EXPECT_EQ(changes, 2);

    PrimitiveRasterizerState rasterizer;
    // The setter does not mark a state merely because it was called; only a changed value does, so
    // the rasterizer state stays absent.
    set.setPrimitiveRasterizerState(rasterizer); // all defaults: nothing changes
    expectPresence(set, { false, false, true, false });
}
