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
template<typename T, typename EvaluatorT = ImmediateBindingEvaluator>
class Binding : public PropertyUpdater<T>, public Private::Dirtyable
{
public:
    explicit Binding(Private::Node<T> &&root, const EvaluatorT &evaluator = EvaluatorT::instance())
        : m_root(std::move(root))
        , m_evaluator(evaluator)
        , m_updateFunction([](T &&) {})
    {
        m_id = m_evaluator.insert([this] { evaluate(); });
        m_root.setParent(this);
    }

    ~Binding() override { m_evaluator.remove(m_id); }

    void setUpdateFunction(const std::function<void(T &&)> &updateFunction) override
    {
        m_updateFunction = updateFunction;
    }

    T get() const override { return m_root.evaluate(); }

    void setDirty() override
    {
        // No dirty flag of its own: every change that reaches an immediate binding re-evaluates.
        if constexpr (std::is_same_v<EvaluatorT, ImmediateBindingEvaluator>)
            evaluate();
        else
            Private::Dirtyable::setDirty();
    }

    // Computes the value and hands it to the target property.
    void evaluate() { m_updateFunction(T(m_root.evaluate())); }

    int id() const noexcept { return m_id; }

private:
    mutable Private::Node<T> m_root;
    BindingEvaluator m_evaluator;
    std::function<void(T &&)> m_updateFunction;
    int m_id = -1;
};

// A binding whose target mirrors source.
template<typename T>
std::unique_ptr<Binding<T, ImmediateBindingEvaluator>> makeBinding(Property<T> &source)
{
    return std::make_unique<Binding<T, ImmediateBindingEvaluator>>(Private::makePropertyNode(source));
}

template<typename T>
std::unique_ptr<Binding<T, ImmediateBindingEvaluator>> makeBinding(Private::Node<T> &&expression)
{
    return std::make_unique<Binding<T, ImmediateBindingEvaluator>>(std::move(expression));
}

namespace Private {

template<typename T>
Node<T> toNode(Property<T> &property)
{
    return makePropertyNode(property);
}

template<typename T>
Node<T> toNode(Node<T> &&node)
{
    return std::move(node);
}

template<typename T>
inline constexpr bool isPropertyOrNode = false;
template<typename T>
inline constexpr bool isPropertyOrNode<Property<T>> = true;
template<typename T>
inline constexpr bool isPropertyOrNode<Node<T>> = true;

// Anything else is a constant operand. (A const property cannot be observed, a node must be moved in.)
template<typename T>
    requires(!isPropertyOrNode<std::remove_cvref_t<T>>)
Node<std::decay_t<T>> toNode(T &&value)
{
    return makeConstantNode(std::forward<T>(value));
}

} // namespace Private

// function applied to its operands in argument order: properties (read at every change), built
// expressions, or constants.
template<typename Function, typename... Operands>
auto makeExpression(Function &&function, Operands &&...operands)
{
    return Private::makeOperatorNode(std::forward<Function>(function), Private::toNode(std::forward<Operands>(operands))...);
}

// A binding of function over its operands: makeBinding(makeExpression(function, operands...)).
template<typename Function, typename First, typename... Rest>
    requires std::is_invocable_v<Function &, const typename decltype(Private::toNode(std::declval<First>()))::ValueType &,
                                 const typename decltype(Private::toNode(std::declval<Rest>()))::ValueType &...>
auto makeBinding(Function &&function, First &&first, Rest &&...rest)
{
    auto expression = makeExpression(std::forward<Function>(function), std::forward<First>(first), std::forward<Rest>(rest)...);
    using T = typename decltype(expression)::ValueType;
    return std::make_unique<Binding<T, ImmediateBindingEvaluator>>(std::move(expression));
}

inline Private::Node<float> operator*(Property<float> &property, float constant)
{
    return Private::makeOperatorNode(std::multiplies<float>(), Private::makeConstantNode(constant),
                                     Private::makePropertyNode(property));
}

inline Private::Node<float> operator*(float constant, Property<float> &property)
{
    return property * constant;
}

} // namespace VelBindings
