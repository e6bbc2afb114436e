#pragma once

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>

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

// Base of expression nodes and bindings: a change marks the path up to the binding dirty.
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

template<typename T>
class NodeInterface : public Dirtyable
{
public:
    virtual const T &evaluate() = 0;
};

// Owning holder of one expression node; expressions are passed around and combined as these.
template<typename T>
class Node
{
public:
    using ValueType = T;

    explicit Node(std::unique_ptr<NodeInterface<T>> node)
        : m_node(std::move(node))
    {
    }

    const T &evaluate() { return m_node->evaluate(); }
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
};

// Leaf reading a property. It follows the property when the property is moved elsewhere and
// forgets it when the property is destroyed or overwritten.
template<typename T>
class PropertyNode : public NodeInterface<T>
{
public:
    explicit PropertyNode(Property<T> &property) { setProperty(property); }
    ~PropertyNode() override { disconnectAll(); }

    void setProperty(Property<T> &property)
    {
        disconnectAll();
        m_property = &property;
        m_dirty = false;
        m_valueChangedConnection = property.valueChanged.connect([this](const T &) { this->setDirty(); });
        m_movedConnection = property.moved.connect([this](Property<T> &newLocation) {
            // Its own address means the property was overwritten by another one.
            m_property = (&newLocation == m_property) ? nullptr : &newLocation;
        });
        m_destroyedConnection = property.destroyed.connect([this] { m_property = nullptr; });
    }

    const T &evaluate() override
    {
        if (!m_property)
            throw PropertyDestroyedError();
        m_dirty = false;
        return m_property->get();
    }

    // The common marking algorithm, without the indirections: this runs on every input change.
    void setDirty() final
    {
        if (m_dirty)
            return;
        m_dirty = true;
        if (m_parent)
            m_parent->setDirty();
    }
    Dirtyable **parentPointer() final { return &m_parent; }
    bool *dirtyFlag() final { return &m_dirty; }

    const Property<T> *property() const noexcept { return m_property; }

private:
    void disconnectAll() noexcept
    {
        m_valueChangedConnection.disconnect();
        m_movedConnection.disconnect();
        m_destroyedConnection.disconnect();
    }

    Property<T> *m_property = nullptr;
    ConnectionHandle m_movedConnection;
    ConnectionHandle m_valueChangedConnection;
    ConnectionHandle m_destroyedConnection;
    Dirtyable *m_parent = nullptr;
    bool m_dirty = false;
};

// A fixed value: never dirty, never reports upwards.
template<typename T>
class ConstantNode : public NodeInterface<T>
{
public:
    explicit ConstantNode(T value)
        : m_value(std::move(value))
    {
    }
    const T &evaluate() override { return m_value; }

private:
    T m_value;
};

// Applies op to its operands; keeps the result and recomputes it only while dirty.
template<typename R, typename Op, typename... Args>
class OperatorNode : public NodeInterface<R>
{
public:
    explicit OperatorNode(Op op, Node<Args>... operands)
        : m_op(std::move(op))
        , m_operands(std::move(operands)...)
        , m_result(compute())
    {
        std::apply([this](auto &...operand) { (operand.setParent(this), ...); }, m_operands);
    }

    const R &evaluate() override
    {
        if (m_dirty) {
            m_dirty = false;
            m_result = compute();
        }
        return m_result;
    }

    void setDirty() final
    {
        if (m_dirty)
            return;
        m_dirty = true;
        if (m_parent)
            m_parent->setDirty();
    }
    Dirtyable **parentPointer() final { return &m_parent; }
    bool *dirtyFlag() final { return &m_dirty; }

private:
    R compute()
    {
        // Operands are evaluated in argument order (a braced list guarantees it), so that a failing
        // operand leaves the same flags behind on every compiler.
        return std::apply(
                [this](auto &...operand) {
                    std::tuple<const Args &...> values{ operand.evaluate()... };
                    return static_cast<R>(std::apply(m_op, values));
                },
                m_operands);
    }

    Dirtyable *m_parent = nullptr;
    bool m_dirty = false;
    Op m_op;
    std::tuple<Node<Args>...> m_operands;
    R m_result;
};

template<typename T>
Node<T> makePropertyNode(Property<T> &property)
{
    return Node<T>(std::make_unique<PropertyNode<T>>(property));
}

template<typename T>
Node<std::decay_t<T>> makeConstantNode(T &&value)
{
    return Node<std::decay_t<T>>(std::make_unique<ConstantNode<std::decay_t<T>>>(std::forward<T>(value)));
}

template<typename Op, typename... Args>
auto makeOperatorNode(Op &&op, Node<Args>... operands)
{
    using R = std::decay_t<std::invoke_result_t<std::decay_t<Op> &, const Args &...>>;
    return Node<R>(std::make_unique<OperatorNode<R, std::decay_t<Op>, Args...>>(std::forward<Op>(op),
                                                                                 std::move(operands)...));
}

} // namespace Private

} // namespace VelBindings
