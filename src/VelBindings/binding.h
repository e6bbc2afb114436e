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

// function applied to the current values of the given properties, in argument order.
template<typename Function, typename... Ts>
auto makeExpression(Function &&function, Property<Ts> &...properties)
{
    return Private::makeOperatorNode(std::forward<Function>(function), Private::makePropertyNode(properties)...);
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
