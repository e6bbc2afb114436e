/*
 * Keeps fixed-function pipeline settings as observable values and tracks which groups of them were
 * really specified. A change travels up in two steps: the property wakes its state's changed
 * signal, and RenderStateSet's handler on that signal marks the state present and emits the set's
 * own signal. Copies and moves therefore transfer values one by one into an object that already
 * has its own connections, and settle the presence flags afterwards.
 */
#include "render_states.h"

#include <utility>

namespace Brisel {

namespace {

// Connects every property's change to the state's own changed signal.
template<typename State, typename... Properties>
void announceChangesOf(State *state, Properties &...properties)
{
    (properties.valueChanged.connect([state] { state->changed.emit(state); }), ...);
}

} // namespace

PrimitiveRasterizerState::PrimitiveRasterizerState(const PrimitiveRasterizerStateOptions &options)
    : topology(options.topology)
    , primitiveRestart(options.primitiveRestart)
    , cullMode(options.cullMode)
    , frontFace(options.frontFace)
    , polygonMode(options.polygonMode)
    , patchControlPoints(options.patchControlPoints)
    , depthBias(options.depthBias)
    , lineWidth(options.lineWidth)
{
    // The properties already hold the options when they are connected, so construction itself
    // announces no change.
    connectProperties();
}

// Delegates to the default constructor so that the properties are connected to this state's own
// signal, then brings over values only. The handlers capture the address of their state, so the
// other's connections would be of no use here.
PrimitiveRasterizerState::PrimitiveRasterizerState(const PrimitiveRasterizerState &other)
    : PrimitiveRasterizerState()
{
    *this = other;
}

// Leaves this state's listeners in place. Each property that changes emits by itself: taking over
// a different cullMode and lineWidth emits changed twice, and the listener called for cullMode
// still reads the old lineWidth.
PrimitiveRasterizerState &PrimitiveRasterizerState::operator=(const PrimitiveRasterizerState &other)
{
    if (this == &other)
        return *this;
    topology.set(other.topology.get());
    primitiveRestart.set(other.primitiveRestart.get());
    cullMode.set(other.cullMode.get());
    frontFace.set(other.frontFace.get());
    polygonMode.set(other.polygonMode.get());
    patchControlPoints.set(other.patchControlPoints.get());
    depthBias.set(other.depthBias.get());
    lineWidth.set(other.lineWidth.get());
    return *this;
}

void PrimitiveRasterizerState::connectProperties()
{
    // A property left out of this list would still be copied and compared, but its changes would
    // reach neither the state's listeners nor the set's presence flag.
    announceChangesOf(this, topology, primitiveRestart, cullMode, frontFace, polygonMode, patchControlPoints, depthBias,
                      lineWidth);
}

MultisampleState::MultisampleState(const MultisampleStateOptions &options)
    : samples(options.samples)
{
    connectProperties();
}

MultisampleState::MultisampleState(const MultisampleState &other)
    : MultisampleState()
{
    *this = other;
}

MultisampleState &MultisampleState::operator=(const MultisampleState &other)
{
    if (this != &other)
        samples.set(other.samples.get());
    return *this;
}

void MultisampleState::connectProperties()
{
    announceChangesOf(this, samples);
}

DepthStencilState::DepthStencilState(const DepthStencilStateOptions &options)
    : format(options.format)
    , depthTestEnabled(options.depthTestEnabled)
    , depthWritesEnabled(options.depthWritesEnabled)
    , depthCompareOperation(options.depthCompareOperation)
    , stencilTestEnabled(options.stencilTestEnabled)
    , stencilFront(options.stencilFront)
    , stencilBack(options.stencilBack)
    , resolveDepthStencil(options.resolveDepthStencil)
{
    connectProperties();
}

DepthStencilState::DepthStencilState(const DepthStencilState &other)
    : DepthStencilState()
{
    *this = other;
}

DepthStencilState &DepthStencilState::operator=(const DepthStencilState &other)
{
    if (this == &other)
        return *this;
    format.set(other.format.get());
    depthTestEnabled.set(other.depthTestEnabled.get());
    depthWritesEnabled.set(other.depthWritesEnabled.get());
    depthCompareOperation.set(other.depthCompareOperation.get());
    stencilTestEnabled.set(other.stencilTestEnabled.get());
    stencilFront.set(other.stencilFront.get());
    stencilBack.set(other.stencilBack.get());
    resolveDepthStencil.set(other.resolveDepthStencil.get());
    return *this;
}

void DepthStencilState::connectProperties()
{
    announceChangesOf(this, format, depthTestEnabled, depthWritesEnabled, depthCompareOperation, stencilTestEnabled,
                      stencilFront, stencilBack, resolveDepthStencil);
}

ColorBlendState::ColorBlendState(const ColorBlendStateOptions &options)
    : renderTargets(options.renderTargets)
{
    connectProperties();
}

ColorBlendState::ColorBlendState(const ColorBlendState &other)
    : ColorBlendState()
{
    *this = other;
}

ColorBlendState &ColorBlendState::operator=(const ColorBlendState &other)
{
    if (this != &other)
        renderTargets.set(other.renderTargets.get());
    return *this;
}

void ColorBlendState::connectProperties()
{
    announceChangesOf(this, renderTargets);
}

// Options equal to the defaults leave their state unmarked: a lineWidth of 2 makes
// hasPrimitiveRasterizerState() true, while an explicit 1 cannot be told from no setting.
RenderStateSet::RenderStateSet(const RenderStateSetOptions &options)
{
    connectStates();
    // Assigned after connecting, so every value that differs from the defaults marks its state present.
    m_primitiveRasterizerState = PrimitiveRasterizerState(options.primitiveRasterizer);
    m_multisampleState = MultisampleState(options.multisample);
    m_depthStencilState = DepthStencilState(options.depthStencil);
    m_colorBlendState = ColorBlendState(options.colorBlend);
}

RenderStateSet::RenderStateSet(const RenderStateSet &other)
    : RenderStateSet()
{
    *this = other;
}

// Values and presence are copied; the set's own changed signal and its listeners stay as they are.
RenderStateSet &RenderStateSet::operator=(const RenderStateSet &other)
{
    if (this == &other)
        return *this;
    m_primitiveRasterizerState = other.m_primitiveRasterizerState;
    m_multisampleState = other.m_multisampleState;
    m_depthStencilState = other.m_depthStencilState;
    m_colorBlendState = other.m_colorBlendState;
    // Comes after the values, since assigning them raises flags. If this set had lineWidth 2 and
    // other is untouched, going back to 1 sets the flag, and this line returns it to false.
    m_hasPrimitiveRasterizerState = other.m_hasPrimitiveRasterizerState;
    m_hasMultisampleState = other.m_hasMultisampleState;
    m_hasDepthStencilState = other.m_hasDepthStencilState;
    m_hasColorBlendState = other.m_hasColorBlendState;
    return *this;
}

RenderStateSet::RenderStateSet(RenderStateSet &&other)
    : RenderStateSet()
{
    takeFrom(other);
}

RenderStateSet &RenderStateSet::operator=(RenderStateSet &&other)
{
    if (this != &other)
        takeFrom(other);
    return *this;
}

// Needs two different sets: if other were this set, the resets would wipe its values. The states
// have no move of their own, so each is copied and other's is put back to defaults, which leaves
// other usable and tells its listeners.
void RenderStateSet::takeFrom(RenderStateSet &other)
{
    m_primitiveRasterizerState = other.m_primitiveRasterizerState;
    other.m_primitiveRasterizerState = PrimitiveRasterizerState();
    m_multisampleState = other.m_multisampleState;
    other.m_multisampleState = MultisampleState();
    m_depthStencilState = other.m_depthStencilState;
    other.m_depthStencilState = DepthStencilState();
    m_colorBlendState = other.m_colorBlendState;
    other.m_colorBlendState = ColorBlendState();
    // Read after the resets, because those raise other's flags through its handlers. An unmarked
    // state still holds default values, so its reset changes nothing and the flag taken here stays
    // false.
    m_hasPrimitiveRasterizerState = std::exchange(other.m_hasPrimitiveRasterizerState, false);
    m_hasMultisampleState = std::exchange(other.m_hasMultisampleState, false);
    m_hasDepthStencilState = std::exchange(other.m_hasDepthStencilState, false);
    m_hasColorBlendState = std::exchange(other.m_hasColorBlendState, false);
}

void RenderStateSet::connectStates()
{
    // The connections live in the states' own signals, which this set owns: they end with the set
    // and are never handed to another one.
    m_primitiveRasterizerState.changed.connect([this] {
        // Set before emitting, so a listener that asks which states are present already sees this
        // one.
        m_hasPrimitiveRasterizerState = true;
        changed.emit(this);
    });
    m_multisampleState.changed.connect([this] {
        m_hasMultisampleState = true;
        changed.emit(this);
    });
    m_depthStencilState.changed.connect([this] {
        m_hasDepthStencilState = true;
        changed.emit(this);
    });
    m_colorBlendState.changed.connect([this] {
        m_hasColorBlendState = true;
        changed.emit(this);
    });
}

// Presence is not set here: it follows from the change signal, so a state equal to the current one
// leaves the flag as it was.
void RenderStateSet::setPrimitiveRasterizerState(const PrimitiveRasterizerState &state)
{
    m_primitiveRasterizerState = state;
}

void RenderStateSet::setDepthStencilState(const DepthStencilState &state)
{
    m_depthStencilState = state;
}

void RenderStateSet::setColorBlendState(const ColorBlendState &state)
{
    if (&state != &m_colorBlendState)
        m_colorBlendState = state;
}

// A copy that changes a value here also marks the state present, because it runs through the
// connected signals. A later call with another set then leaves that state alone, so the set
// applied first wins.
void RenderStateSet::applyMissingStates(const RenderStateSet &other)
{
    if (!m_hasPrimitiveRasterizerState)
        m_primitiveRasterizerState = other.m_primitiveRasterizerState;
    if (!m_hasMultisampleState)
        m_multisampleState = other.m_multisampleState;
    if (!m_hasDepthStencilState)
        m_depthStencilState = other.m_depthStencilState;
    if (!m_hasColorBlendState)
        m_colorBlendState = other.m_colorBlendState;
}

// Render targets match only with the same count and order, and lineWidth is compared exactly,
// without a tolerance.
bool RenderStateSet::operator==(const RenderStateSet &other) const
{
    const PrimitiveRasterizerState &r = m_primitiveRasterizerState;
    const PrimitiveRasterizerState &o = other.m_primitiveRasterizerState;
    const DepthStencilState &d = m_depthStencilState;
    const DepthStencilState &e = other.m_depthStencilState;
    return r.topology.get() == o.topology.get() && r.primitiveRestart.get() == o.primitiveRestart.get()
            && r.cullMode.get() == o.cullMode.get() && r.frontFace.get() == o.frontFace.get()
            && r.polygonMode.get() == o.polygonMode.get() && r.patchControlPoints.get() == o.patchControlPoints.get()
            && r.depthBias.get() == o.depthBias.get() && r.lineWidth.get() == o.lineWidth.get()
            && m_multisampleState.samples.get() == other.m_multisampleState.samples.get()
            && d.format.get() == e.format.get() && d.depthTestEnabled.get() == e.depthTestEnabled.get()
            && d.depthWritesEnabled.get() == e.depthWritesEnabled.get()
            && d.depthCompareOperation.get() == e.depthCompareOperation.get()
            && d.stencilTestEnabled.get() == e.stencilTestEnabled.get() && d.stencilFront.get() == e.stencilFront.get()
            && d.stencilBack.get() == e.stencilBack.get() && d.resolveDepthStencil.get() == e.resolveDepthStencil.get()
            && m_colorBlendState.renderTargets.get() == other.m_colorBlendState.renderTargets.get();
}

} // namespace Brisel
