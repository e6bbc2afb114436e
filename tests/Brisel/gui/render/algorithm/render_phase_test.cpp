// The stereo forward algorithm without a GPU: its defaults, its rebuild triggers and which render
// phases draw an entity of a given layer mask.
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Brisel::StereoForwardAlgorithm;
using Phase = StereoForwardAlgorithm::RenderPhase;

// Sets just the layer mask and the match mode, so the other fields keep the defaults of a new
// phase.
Phase phase(uint32_t layerMask, uint32_t mode)
{
    Phase p;
    p.layerMask = layerMask;
    p.layerMatchMode = mode;
    return p;
}

TEST(StereoForwardAlgorithm, StartsWithItsDefaultsAndOnePhaseDrawingEverythingSortedWithDepth)
{
    StereoForwardAlgorithm algorithm;
    EXPECT_EQ(algorithm.objectName, "Forward Renderer");
    EXPECT_EQ(algorithm.clearColor.get(), glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(algorithm.camera.get(), nullptr);
    EXPECT_TRUE(algorithm.overlays.get().empty());
    EXPECT_EQ(algorithm.stereoRenderTargetIndex.get(), 0u);
    EXPECT_EQ(algorithm.presentRenderTargetIndex.get(), 0u);
    EXPECT_EQ(algorithm.compositingMode.get(), 0);
    EXPECT_TRUE(algorithm.needsRebuild);
    EXPECT_TRUE(algorithm.renderTargetResources.empty());

    // Fatal on purpose, because the next line indexes the list and an empty one has no element 0.
    ASSERT_EQ(algorithm.renderPhases.get().size(), 1u);
    const Phase &only = algorithm.renderPhases.get()[0];
    EXPECT_EQ(only.type, Phase::Sorted);
    // Zero with mode All is what makes the default phase draw everything: an entity has all bits
    // of an empty mask whatever its own mask is. The loop below tries no bit, the lowest, the
    // highest and all 32.
    EXPECT_EQ(only.layerMask, 0u);
    EXPECT_EQ(only.layerMatchMode, Phase::All);
    EXPECT_FALSE(only.frustumCulling);
    for (const uint32_t entityMask : { 0u, 1u, 0x80000000u, 0xFFFFFFFFu })
        EXPECT_TRUE(only.matches(entityMask)) << entityMask;

    const Brisel::RenderStateSet &states = only.renderStates;
    EXPECT_TRUE(states.hasDepthStencilState());
    EXPECT_FALSE(states.hasPrimitiveRasterizerState());
    EXPECT_FALSE(states.hasMultisampleState());
    EXPECT_FALSE(states.hasColorBlendState());
    EXPECT_TRUE(states.depthStencilState().depthTestEnabled.get());
    EXPECT_TRUE(states.depthStencilState().depthWritesEnabled.get());
    EXPECT_EQ(states.depthStencilState().depthCompareOperation.get(), VelGpu::CompareOperation::Less);
    EXPECT_EQ(states.depthStencilState().format.get(), VelGpu::Format::UNDEFINED);
}

TEST(StereoForwardAlgorithm, OnlyRealChangesOfPhasesOverlaysAndTargetIndicesAskForARebuild)
{
    struct Case {
        std::string change;
        std::function<void(StereoForwardAlgorithm &)> apply;
        bool rebuild;
    };
    // Each change starts from a fresh algorithm whose indices are 0, whose overlay list is empty
    // and whose phase list holds one default phase. Setting an index to 0 or the list to one
    // default phase is therefore no change, while a single null overlay already makes the list
    // differ.
    const std::vector<Case> cases = {
        { "stereo index to its value", [](auto &a) { a.stereoRenderTargetIndex.set(0); }, false },
        { "present index to its value", [](auto &a) { a.presentRenderTargetIndex.set(0); }, false },
        { "stereo index", [](auto &a) { a.stereoRenderTargetIndex.set(1); }, true },
        { "present index", [](auto &a) { a.presentRenderTargetIndex.set(2); }, true },
        { "an equal phase list", [](auto &a) { a.renderPhases.set(std::vector<Phase>(1)); }, false },
        { "phases differing only in frustum culling",
          [](auto &a) {
              std::vector<Phase> phases(1);
              // The list now differs from the default one in this field alone, and that must not
              // count as a change that needs a rebuild.
              phases[0].frustumCulling = true;
              a.renderPhases.set(phases);
          },
          false },
        { "another phase type",
          [](auto &a) {
              std::vector<Phase> phases(1);
              phases[0].type = Phase::BackToFront;
              a.renderPhases.set(phases);
          },
          true },
        { "a second phase", [](auto &a) { a.renderPhases.set(std::vector<Phase>(2)); }, true },
        { "overlays", [](auto &a) { a.overlays.set({ nullptr }); }, true },
        { "compositing mode", [](auto &a) { a.compositingMode.set(4); }, false },
        { "clear colour", [](auto &a) { a.clearColor.set(glm::vec4(1.0f)); }, false },
    };
    for (const Case &c : cases) {
        StereoForwardAlgorithm algorithm;
        // A new algorithm starts with the flag set. Without clearing it, the cases that expect a
        // rebuild would pass whatever the change did, and the others would fail.
        algorithm.needsRebuild = false;
        c.apply(algorithm);
        EXPECT_EQ(algorithm.needsRebuild, c.rebuild) << c.change;
    }
}

TEST(StereoForwardAlgorithm, PhasesMatchEntitiesByTheirLayerMaskAndMode)
{
    struct Case {
        uint32_t phaseMask;
        uint32_t mode;
        uint32_t entityMask;
        bool drawn;
    };
    // In the first four rows the masks share one of the phase's two bits: 0b0011 & 0b0110 is
    // 0b0010. That is some but not all, so Any and NotAll draw while All and None do not. The next
    // four rows flip each answer, with 0b0111 and 0b1011 holding both bits and 0b0100 holding
    // neither.
    const std::vector<Case> cases = {
        { 0b0011, Phase::All, 0b0110, false },
        { 0b0011, Phase::Any, 0b0110, true },
        { 0b0011, Phase::None, 0b0110, false },
        { 0b0011, Phase::NotAll, 0b0110, true },
        { 0b0011, Phase::All, 0b0111, true },
        { 0b0011, Phase::Any, 0b0100, false },
        { 0b0011, Phase::None, 0b0100, true },
        { 0b0011, Phase::NotAll, 0b1011, false },
        // An empty phase mask: every entity has all of it and none of it.
        { 0, Phase::All, 0b0110, true },
        { 0, Phase::Any, 0b0110, false },
        { 0, Phase::None, 0b0110, true },
        { 0, Phase::None, 0, true },
        { 0, Phase::NotAll, 0b0110, false },
        { 0, Phase::NotAll, 0, false },
        // A mode the algorithm does not know draws nothing.
        { 0, 4, 0b0110, false },
        { 0b0011, 0xFFFFFFFF, 0b0011, false },
    };
    for (const Case &c : cases) {
        StereoForwardAlgorithm::PhaseMask mask;
        mask.set(5); // stale bits of an earlier computation go
        StereoForwardAlgorithm::computePhaseMask({ phase(c.phaseMask, c.mode) }, c.entityMask, mask);
        // Compares the whole mask and not just bit 0: a bit 5 left standing would add 32 to the
        // value and fail the case.
        EXPECT_EQ(mask.to_ulong(), c.drawn ? 1u : 0u)
                << "phase " << c.phaseMask << " mode " << c.mode << " entity " << c.entityMask;
    }
}

TEST(StereoForwardAlgorithm, PhaseMaskHasOneBitPerPhaseInOrderAndRefusesAThirtyThirdPhase)
{
    std::vector<Phase> phases;
    // Phase i asks for layer bit i alone, so bit i of the result must equal bit i of the entity's
    // mask. The entity mask 0b1010 then comes back unchanged, from phases 1 and 3, and phases
    // taken in another order would give another number.
    for (uint32_t i = 0; i < 32; ++i)
        phases.push_back(phase(1u << i, Phase::All));
    StereoForwardAlgorithm::PhaseMask mask;
    StereoForwardAlgorithm::computePhaseMask(phases, 0b1010, mask);
    EXPECT_EQ(mask.to_ulong(), 0b1010u);

    // Every bit set: the 33rd phase must still be refused after the first 32 are written.
    phases.push_back(Phase());
    // Starts from zero so that the final check can only pass through bits written by the call that
    // throws.
    mask.reset();
    try {
        StereoForwardAlgorithm::computePhaseMask(phases, 0xFFFFFFFFu, mask);
        FAIL() << "no exception for a 33rd phase";
    } catch (const std::out_of_range &error) {
        EXPECT_STREQ(error.what(), "invalid bitset position");
    }
    // The exception does not roll the mask back: the entity has every layer, so the first 32
    // phases have each set their bit before the 33rd is refused.
    EXPECT_TRUE(mask.all());
}

} // namespace
