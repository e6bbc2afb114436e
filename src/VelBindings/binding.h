#pragma once

#include <VelBindings/binding_evaluator.h>
#include <VelBindings/node.h>
#include <VelBindings/property.h>
#include <VelBindings/property_updater.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace VelBindings {

// Makes a property the result of an expression. Installed in its target property (setUpdater), it
// feeds the target whenever an input of the expression changes. With ImmediateBindingEvaluator the
// value is recomputed at once, inside the emission that announced the input's change; with any
// other evaluator kind it waits for that evaluator's evaluateAll.
//
// The expression is held by value (its type is the third parameter), so a change runs from the
// input through the expression into the target without an allocation or a call through
// a function object; Private::Node<T> stands for any expression of value type T.
template<typename T, typename EvaluatorT = ImmediateBindingEvaluator, typename ExpressionT = Private::Node<T>>
class Binding : public PropertyUpdater<T>
{
public:
    explicit Binding(ExpressionT &&root, const EvaluatorT &evaluator = EvaluatorT::instance())
        : m_root(makeRoot(std::move(root)))
        , m_evaluator(evaluator)
    {
        m_id = m_evaluator.insert(*this);
        m_root.template attach<>(this);
    }

    ~Binding() override
    {
        m_evaluator.remove(m_id);
        dropUpdateFunction();
    }

    void setUpdateFunction(const std::function<void(T &&)> &updateFunction) override
    {
        auto *function = new std::function<void(T &&)>(updateFunction);
        dropUpdateFunction();
        m_sink = function;
        m_sinkKind = SinkKind::Function;
    }

    void setTarget(Property<T> &target) override
    {
        dropUpdateFunction();
        m_sink = &target;
        m_sinkKind = SinkKind::Target;
    }

    T get() const override { return m_root.evaluate(); }

    [[gnu::always_inline]] void setDirty()
    {
        // No dirty flag of its own: every change that reaches an immediate binding re-evaluates;
        // any other waits for its evaluator's evaluateAll.
        if constexpr (isImmediate)
            evaluate();
    }

    // An input of the expression changed; Path leads from the root to the node it reached.
    template<std::size_t... Path>
    [[gnu::always_inline]] void changed()
    {
        if (Private::markPath<Path...>(m_root))
            setDirty();
    }

    // Computes the value and hands it to the target property.
    [[gnu::always_inline]] void evaluate()
    {
        if (m_sinkKind == SinkKind::Target) [[likely]]
            this->store(*static_cast<Property<T> *>(m_sink), m_root.evaluate());
        else
            evaluateWithoutTarget();
    }

    int id() const noexcept { return m_id; }

private:
    static constexpr bool isImmediate = std::is_same_v<EvaluatorT, ImmediateBindingEvaluator>;

    // An immediate binding recomputes its root on every change that reaches it and stores the
    // value in its target: the root keeps no copy. Other bindings keep it, so that evaluating
    // them with nothing changed costs no computation.
    using Root = std::conditional_t<isImmediate, decltype(Private::asRoot(std::declval<ExpressionT>())), ExpressionT>;
    static Root makeRoot(ExpressionT &&root)
    {
        if constexpr (isImmediate)
            return Private::asRoot(std::move(root));
        else
            return std::move(root);
    }

    // Out of line: the usual update, into a target, then needs no stack frame for this.
    [[gnu::noinline]] void evaluateWithoutTarget()
    {
        if (m_sinkKind == SinkKind::Function)
            (*static_cast<std::function<void(T &&)> *>(m_sink))(T(m_root.evaluate()));
        else
            m_root.evaluate(); // nobody to feed yet, but the expression is brought up to date
    }

    void dropUpdateFunction() noexcept
    {
        if (m_sinkKind == SinkKind::Function)
            delete static_cast<std::function<void(T &&)> *>(m_sink);
        m_sink = nullptr;
        m_sinkKind = SinkKind::None;
    }

    mutable Root m_root;
    // Where values go: the target property, or an update function given instead of a target (then
    // owned here). One pointer, as a scene holds many bindings.
    void *m_sink = nullptr;
    BindingEvaluator m_evaluator;
    int m_id = -1;
    // What m_sink points to; one compare tells an update whether it may store straight into a target.
    enum class SinkKind : unsigned char { None, Target, Function } m_sinkKind = SinkKind::None;
};

namespace Private {

template<typename T>
PropertyNode<T> toNode(Property<T> &property)
{
    return PropertyNode<T>(property);
}

template<Expression E>
    requires(!std::is_lvalue_reference_v<E>)
E toNode(E &&node)
{
    return std::move(node);
}

// Anything else is a constant operand. (A const property cannot be observed, an expression must be
// moved in.)
template<typename T>
inline constexpr bool isProperty = false;
template<typename T>
inline constexpr bool isProperty<Property<T>> = true;

template<typename T>
    requires(!isProperty<std::remove_cvref_t<T>> && !Expression<T>)
ConstantNode<std::decay_t<T>> toNode(T &&value)
{
    return makeConstantNode(std::forward<T>(value));
}

template<typename Operand>
using NodeOf = decltype(toNode(std::declval<Operand>()));

} // namespace Private

// A binding of the given expression (a property, or an expression built by makeExpression).
template<typename T>
auto makeBinding(Property<T> &source)
{
    return std::make_unique<Binding<T, ImmediateBindingEvaluator, Private::PropertyNode<T>>>(Private::PropertyNode<T>(source));
}

template<Private::Expression E>
    requires(!std::is_lvalue_reference_v<E>)
auto makeBinding(E &&expression)
{
    using T = typename E::ValueType;
    return std::make_unique<Binding<T, ImmediateBindingEvaluator, E>>(std::move(expression));
}

// function applied to its operands in argument order: properties (read at every change), built
// expressions, or constants.
template<typename Function, typename... Operands>
auto makeExpression(Function &&function, Operands &&...operands)
{
    return Private::makeOperatorNode(std::forward<Function>(function), Private::toNode(std::forward<Operands>(operands))...);
}

// A binding of function over its operands: makeBinding(makeExpression(function, operands...)).
template<typename Function, typename First, typename... Rest>
    requires std::is_invocable_v<Function &, const typename Private::NodeOf<First>::ValueType &,
                                 const typename Private::NodeOf<Rest>::ValueType &...>
auto makeBinding(Function &&function, First &&first, Rest &&...rest)
{
    return makeBinding(makeExpression(std::forward<Function>(function), std::forward<First>(first), std::forward<Rest>(rest)...));
}

inline auto operator*(Property<float> &property, float constant)
{
    return Private::makeOperatorNode(std::multiplies<float>(), Private::makeConstantNode(constant),
                                     Private::makePropertyNode(property));
}

inline auto operator*(float constant, Property<float> &property)
{
    return property * constant;
}

} // namespace VelBindings
