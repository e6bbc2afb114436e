#pragma once

#include <Brisel/gui/gpu_record_equality.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <VelBindings/property.h>
#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/gpu_core.h>

#include <vector>

namespace Brisel {

using CullModeFlags = VelGpu::Flags<VelGpu::CullModeFlagBits>;

// Stencil records start from all seven values 0 (compare "never"), unlike the GPU layer's default.
inline constexpr VelGpu::StencilOperationOptions zeroStencilOperation{ 0, 0, 0, VelGpu::CompareOperation::Never, 0, 0, 0 };

struct PrimitiveRasterizerStateOptions {
    VelGpu::PrimitiveTopology topology = VelGpu::PrimitiveTopology::TriangleList;
    bool primitiveRestart = false;
    CullModeFlags cullMode;
    VelGpu::FrontFace frontFace = VelGpu::FrontFace::CounterClockwise;
    VelGpu::PolygonMode polygonMode = VelGpu::PolygonMode::Fill;
    uint32_t patchControlPoints = 0;
    VelGpu::DepthBiasOptions depthBias;
    float lineWidth = 1.0f;
};

struct MultisampleStateOptions {
    RenderAlgorithm::SamplesCount samples = RenderAlgorithm::SamplesCount::Samples1;
};

struct DepthStencilStateOptions {
    VelGpu::Format format = VelGpu::Format::UNDEFINED;
    bool depthTestEnabled = true;
    bool depthWritesEnabled = false;
    VelGpu::CompareOperation depthCompareOperation = VelGpu::CompareOperation::Always;
    bool stencilTestEnabled = false;
    VelGpu::StencilOperationOptions stencilFront = zeroStencilOperation;
    VelGpu::StencilOperationOptions stencilBack = zeroStencilOperation;
    bool resolveDepthStencil = false;
};

struct ColorBlendStateOptions {
    std::vector<VelGpu::RenderTargetOptions> renderTargets;
};

// Each state announces a change of any of its properties through its changed signal. States are
// used in place: their connections point at themselves, so they are copied value by value and never
// moved.
struct PrimitiveRasterizerState {
    explicit PrimitiveRasterizerState(const PrimitiveRasterizerStateOptions &options = {});
    PrimitiveRasterizerState(const PrimitiveRasterizerState &other);
    PrimitiveRasterizerState &operator=(const PrimitiveRasterizerState &other);

    VelBindings::Property<VelGpu::PrimitiveTopology> topology;
    VelBindings::Property<bool> primitiveRestart;
    VelBindings::Property<CullModeFlags> cullMode;
    VelBindings::Property<VelGpu::FrontFace> frontFace;
    VelBindings::Property<VelGpu::PolygonMode> polygonMode;
    VelBindings::Property<uint32_t> patchControlPoints;
    VelBindings::Property<VelGpu::DepthBiasOptions> depthBias;
    VelBindings::Property<float> lineWidth;

    VelBindings::Signal<PrimitiveRasterizerState *> changed;

private:
    void connectProperties();
};

struct MultisampleState {
    explicit MultisampleState(const MultisampleStateOptions &options = {});
    MultisampleState(const MultisampleState &other);
    MultisampleState &operator=(const MultisampleState &other);

    VelBindings::Property<RenderAlgorithm::SamplesCount> samples;

    VelBindings::Signal<MultisampleState *> changed;

private:
    void connectProperties();
};

struct DepthStencilState {
    explicit DepthStencilState(const DepthStencilStateOptions &options = {});
    DepthStencilState(const DepthStencilState &other);
    DepthStencilState &operator=(const DepthStencilState &other);

    VelBindings::Property<VelGpu::Format> format;
    VelBindings::Property<bool> depthTestEnabled;
    VelBindings::Property<bool> depthWritesEnabled;
    VelBindings::Property<VelGpu::CompareOperation> depthCompareOperation;
    VelBindings::Property<bool> stencilTestEnabled;
    VelBindings::Property<VelGpu::StencilOperationOptions> stencilFront;
    VelBindings::Property<VelGpu::StencilOperationOptions> stencilBack;
    VelBindings::Property<bool> resolveDepthStencil;

    VelBindings::Signal<DepthStencilState *> changed;

private:
    void connectProperties();
};

struct ColorBlendState {
    explicit ColorBlendState(const ColorBlendStateOptions &options = {});
    ColorBlendState(const ColorBlendState &other);
    ColorBlendState &operator=(const ColorBlendState &other);

    VelBindings::Property<std::vector<VelGpu::RenderTargetOptions>> renderTargets;

    VelBindings::Signal<ColorBlendState *> changed;

private:
    void connectProperties();
};

struct RenderStateSetOptions {
    PrimitiveRasterizerStateOptions primitiveRasterizer;
    MultisampleStateOptions multisample;
    DepthStencilStateOptions depthStencil;
    ColorBlendStateOptions colorBlend;
};

// The fixed-function state of a pipeline. The set remembers which of its four states have been
// changed (or carried over by copy or move), so that it can say which states it really specifies
// and take the others from another set (applyMissingStates).
class RenderStateSet
{
public:
    explicit RenderStateSet(const RenderStateSetOptions &options = {});
    RenderStateSet(const RenderStateSet &other);
    RenderStateSet(RenderStateSet &&other);
    RenderStateSet &operator=(RenderStateSet &&other);
    RenderStateSet &operator=(const RenderStateSet &other);

    // Observing a set does not change it, so a set held as a value can still be watched.
    mutable VelBindings::Signal<RenderStateSet *> changed;

    PrimitiveRasterizerState &primitiveRasterizerState() { return m_primitiveRasterizerState; }
    const PrimitiveRasterizerState &primitiveRasterizerState() const { return m_primitiveRasterizerState; }
    MultisampleState &multisampleState() { return m_multisampleState; }
    const MultisampleState &multisampleState() const { return m_multisampleState; }
    DepthStencilState &depthStencilState() { return m_depthStencilState; }
    const DepthStencilState &depthStencilState() const { return m_depthStencilState; }
    ColorBlendState &colorBlendState() { return m_colorBlendState; }
    const ColorBlendState &colorBlendState() const { return m_colorBlendState; }

    bool hasPrimitiveRasterizerState() const { return m_hasPrimitiveRasterizerState; }
    bool hasMultisampleState() const { return m_hasMultisampleState; }
    bool hasDepthStencilState() const { return m_hasDepthStencilState; }
    bool hasColorBlendState() const { return m_hasColorBlendState; }

    void setPrimitiveRasterizerState(const PrimitiveRasterizerState &state);
    void setDepthStencilState(const DepthStencilState &state);
    void setColorBlendState(const ColorBlendState &state);

    // Takes each state this set has not specified from other, whatever other specifies.
    void applyMissingStates(const RenderStateSet &other);

    // Compares values only; which states are present does not count.
    bool operator==(const RenderStateSet &other) const;

private:
    void connectStates();
    void takeFrom(RenderStateSet &other);

    PrimitiveRasterizerState m_primitiveRasterizerState;
    MultisampleState m_multisampleState;
    DepthStencilState m_depthStencilState;
    ColorBlendState m_colorBlendState;
    bool m_hasPrimitiveRasterizerState = false;
    bool m_hasMultisampleState = false;
    bool m_hasDepthStencilState = false;
    bool m_hasColorBlendState = false;
};

} // namespace Brisel
