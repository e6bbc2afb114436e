#pragma once

#include <VelBindings/property.h>

#include <concepts>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace VelBindings {

class PropertyDestroyedError : public std::runtime_error
{
public:
    PropertyDestroyedError()
        : std::runtime_error("The Property this node refers to no longer exists!")
    {
    }
};

namespace Private {

// Out of line, so that the update paths that may throw it stay small.
[[noreturn, gnu::noinline, gnu::cold]] inline void throwPropertyDestroyed()
{
    throw PropertyDestroyedError();
}

// Base of erased nodes and their change forwarders: a change marks the path up to the binding dirty.
class Dirtyable
{
public:
    Dirtyable() = default;
    Dirtyable(const Dirtyable &) = delete;
    Dirtyable &operator=(const Dirtyable &) = delete;
    virtual ~Dirtyable() = default;

    virtual void setDirty()
    {
        if (bool *flag = dirtyFlag()) {
            // The path above is already dirty.
            if (*flag)
                return;
            *flag = true;
        }
        if (Dirtyable **parent = parentPointer(); parent && *parent)
            (*parent)->setDirty();
    }
    virtual Dirtyable **parentPointer() { return nullptr; }
    virtual bool *dirtyFlag() { return nullptr; }
};

// Expressions are trees of nodes held by value: the tree's type is the expression, so a binding
// holds its whole expression in one block, and a change runs from the input (its leaf is one of the
// input's readers) through the expression into the target without a virtual call. Every node type derives from ExpressionNode
// and offers
//   ValueType                 the type of its value;
//   const ValueType &evaluate()
//                             its current value, recomputing what is dirty;
//   bool markDirty()          sets its dirty flag; false when it was set already (the path above is
//                             dirty then, and marking stops);
//   attach<Path...>(host)     called once the tree has its final place in host (a binding, or an
//                             ErasedNode), Path being the operand positions from the root down to
//                             this node: from then on a change below calls host->changed<Path...>().
// Nodes may be moved until they are attached, not after.
struct ExpressionNode {
};

template<typename N>
concept Expression = std::derived_from<std::remove_cvref_t<N>, ExpressionNode>;

// Marks the nodes on the path from the node at Path up to root, lowest first, as long as they were
// clean; true when root was marked.
template<typename N>
bool markPath(N &node)
{
    return node.markDirty();
}
template<std::size_t First, std::size_t... Rest, typename N>
bool markPath(N &node)
{
    return markPath<Rest...>(node.template operand<First>()) && node.markDirty();
}

// Leaf reading a property. It follows the property when the property is moved elsewhere and
// forgets it when the property is destroyed or overwritten. It keeps no dirty flag: it reads the
// property itself, so it is never out of date, and the flag of the operator above it (or the
// binding, when the leaf is the whole expression) already stops repeated marking.
template<typename T>
class PropertyNode final : public ExpressionNode, public PropertyReader<T>
{
public:
    using ValueType = T;

    explicit PropertyNode(Property<T> &property) { this->link(property); }
    PropertyNode(PropertyNode &&other) noexcept { this->takeOver(other); }

    template<std::size_t... Path, typename Host>
    void attach(Host *host)
    {
        this->setChangeHook(host, [](void *context) { static_cast<Host *>(context)->template changed<Path...>(); });
    }

    [[gnu::always_inline]] const T &evaluate() const
    {
        Property<T> *property = this->property();
        if (!property) [[unlikely]]
            throwPropertyDestroyed();
        return property->get();
    }

    bool markDirty() const noexcept { return true; }
};

// A fixed value: never dirty, never reports upwards.
template<typename T>
class ConstantNode final : public ExpressionNode
{
public:
    using ValueType = T;

    explicit ConstantNode(T value)
        : m_value(std::move(value))
    {
    }
    const T &evaluate() const noexcept { return m_value; }
    bool markDirty() noexcept { return false; }
    template<std::size_t... Path, typename Host>
    void attach(Host *) noexcept
    {
    }

private:
    T m_value;
};

// Applies op to its operands (nodes), which it owns.
template<typename R, typename Op, typename... Operands>
class OperatorBase : public ExpressionNode
{
public:
    using ValueType = R;

    explicit OperatorBase(Op op, Operands... operands)
        : m_op(std::move(op))
        , m_operands(std::move(operands)...)
    {
    }
    OperatorBase(OperatorBase &&) = default;
    OperatorBase &operator=(OperatorBase &&) = delete;

    template<std::size_t... Path, typename Host>
    void attach(Host *host)
    {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (std::get<I>(m_operands).template attach<Path..., I>(host), ...);
        }(std::index_sequence_for<Operands...>{});
    }

    template<std::size_t I>
    auto &operand() noexcept
    {
        return std::get<I>(m_operands);
    }

protected:
    R compute()
    {
        // Operands are evaluated in argument order (a braced list guarantees it), so that a failing
        // operand leaves the same flags behind on every compiler.
        return std::apply(
                [this](auto &...operand) {
                    std::tuple<const typename Operands::ValueType &...> values{ operand.evaluate()... };
                    return static_cast<R>(std::apply(m_op, values));
                },
                m_operands);
    }

private:
    [[no_unique_address]] Op m_op;
    std::tuple<Operands...> m_operands;
};

// An operator inside an expression: keeps its result and recomputes it only while dirty. A result
// that can be default constructed is first computed when it is first read.
template<typename R, typename Op, typename... Operands>
class OperatorNode final : public OperatorBase<R, Op, Operands...>
{
public:
    explicit OperatorNode(Op op, Operands... operands)
        : OperatorBase<R, Op, Operands...>(std::move(op), std::move(operands)...)
        , m_dirty(std::is_default_constructible_v<R>)
        , m_result(initialResult())
    {
    }
    OperatorNode(OperatorNode &&) = default;

    [[gnu::always_inline]] const R &evaluate()
    {
        if (m_dirty) {
            m_dirty = false;
            m_result = this->compute();
        }
        return m_result;
    }

    bool markDirty() noexcept { return !std::exchange(m_dirty, true); }

private:
    R initialResult()
    {
        if constexpr (std::is_default_constructible_v<R>)
            return R();
        else
            return this->compute();
    }

    bool m_dirty;
    R m_result;
};

// The operator at the root of an immediate binding's expression: the binding recomputes it on
// every change and hands the value straight to its target, which keeps it, so it keeps no copy.
template<typename R, typename Op, typename... Operands>
class RootOperatorNode final : public OperatorBase<R, Op, Operands...>
{
public:
    explicit RootOperatorNode(OperatorBase<R, Op, Operands...> &&node)
        : OperatorBase<R, Op, Operands...>(std::move(node))
    {
    }

    R evaluate() { return this->compute(); }
    bool markDirty() noexcept { return true; }
};

template<typename E>
E asRoot(E &&expression)
{
    return std::move(expression);
}
template<typename R, typename Op, typename... Operands>
RootOperatorNode<R, Op, Operands...> asRoot(OperatorNode<R, Op, Operands...> &&node)
{
    return RootOperatorNode<R, Op, Operands...>(std::move(node));
}

template<typename T>
class NodeInterface : public Dirtyable
{
public:
    virtual const T &evaluate() = 0;
    // Attaches the expression; a change below it calls parent's setDirty.
    virtual void attach(Dirtyable *parent) = 0;
};

// An expression kept behind a pointer, for code that names an expression by its value type only.
// It is the host of the expression it holds.
template<typename E>
class ErasedNode final : public NodeInterface<typename E::ValueType>
{
public:
    explicit ErasedNode(E &&expression)
        : m_expression(std::move(expression))
    {
    }

    const typename E::ValueType &evaluate() override { return m_expression.evaluate(); }
    void attach(Dirtyable *parent) override
    {
        m_parent = parent;
        m_expression.template attach<>(this);
    }
    Dirtyable **parentPointer() override { return &m_parent; }

    template<std::size_t... Path>
    void changed()
    {
        if (markPath<Path...>(m_expression) && m_parent)
            m_parent->setDirty();
    }

private:
    Dirtyable *m_parent = nullptr;
    E m_expression;
};

// Continues a change that arrived in an erased expression at its place in the enclosing tree.
template<typename Host, std::size_t... Path>
class ChangeForwarder final : public Dirtyable
{
public:
    explicit ChangeForwarder(Host *host)
        : m_host(host)
    {
    }
    void setDirty() override { m_host->template changed<Path...>(); }

private:
    Host *m_host;
};

// Owning holder of an expression of value type T, whatever its tree.
template<typename T>
class Node : public ExpressionNode
{
public:
    using ValueType = T;

    explicit Node(std::unique_ptr<NodeInterface<T>> node)
        : m_node(std::move(node))
    {
    }
    template<Expression E>
        requires(!std::is_lvalue_reference_v<E> && !std::same_as<std::remove_cvref_t<E>, Node> &&
                 std::same_as<typename std::remove_cvref_t<E>::ValueType, T>)
    Node(E &&expression) // NOLINT: any expression of the same value type may stand for a Node
        : m_node(std::make_unique<ErasedNode<std::remove_cvref_t<E>>>(std::move(expression)))
    {
    }

    const T &evaluate() { return m_node->evaluate(); }
    // No flag of its own: the held expression keeps its flags.
    bool markDirty() noexcept { return true; }
    template<std::size_t... Path, typename Host>
    void attach(Host *host)
    {
        m_forwarder = std::make_unique<ChangeForwarder<Host, Path...>>(host);
        m_node->attach(m_forwarder.get());
    }

    void setDirty() { m_node->setDirty(); }
    Dirtyable **parentPointer() { return m_node->parentPointer(); }
    bool *dirtyFlag() { return m_node->dirtyFlag(); }

    void setParent(Dirtyable *parent)
    {
        if (Dirtyable **pointer = parentPointer())
            *pointer = parent;
    }

private:
    std::unique_ptr<NodeInterface<T>> m_node;
    std::unique_ptr<Dirtyable> m_forwarder;
};

template<typename T>
PropertyNode<T> makePropertyNode(Property<T> &property)
{
    return PropertyNode<T>(property);
}

template<typename T>
ConstantNode<std::decay_t<T>> makeConstantNode(T &&value)
{
    return ConstantNode<std::decay_t<T>>(std::forward<T>(value));
}

template<typename Op, Expression... Operands>
auto makeOperatorNode(Op &&op, Operands &&...operands)
{
    using R = std::decay_t<std::invoke_result_t<std::decay_t<Op> &, const typename std::remove_cvref_t<Operands>::ValueType &...>>;
    static_assert((std::is_rvalue_reference_v<Operands &&> && ...), "expressions are moved into the expressions using them");
    return OperatorNode<R, std::decay_t<Op>, std::remove_cvref_t<Operands>...>(std::forward<Op>(op), std::move(operands)...);
}

} // namespace Private

} // namespace VelBindings
