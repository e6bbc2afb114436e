#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace VelBindings {

// Registry of bindings, shared by every copy. Each registered binding gets an id that is never
// handed out again.
class BindingEvaluator
{
public:
    BindingEvaluator()
        : m_private(std::make_shared<Private>())
    {
    }

    // Registers a binding: evaluate computes its value and hands it to its update function.
    int insert(std::function<void()> evaluate)
    {
        std::lock_guard lock(m_private->mutex);
        const int id = ++m_private->lastId;
        m_private->evaluations.emplace(id, std::move(evaluate));
        return id;
    }

    template<typename BindingType>
        requires requires(BindingType &binding) { binding.evaluate(); }
    int insert(BindingType &binding)
    {
        return insert([&binding] { binding.evaluate(); });
    }

    void remove(int id)
    {
        std::lock_guard lock(m_private->mutex);
        m_private->evaluations.erase(id);
    }

    // Evaluates every registered binding in id order (bindings that are not immediate wait for this).
    void evaluateAll()
    {
        std::lock_guard lock(m_private->mutex);
        // An evaluation may create or destroy bindings, so look each one up afresh.
        for (auto it = m_private->evaluations.begin(); it != m_private->evaluations.end();) {
            const int id = it->first;
            auto evaluate = it->second;
            evaluate();
            it = m_private->evaluations.upper_bound(id);
        }
    }

    std::size_t bindingCount() const
    {
        std::lock_guard lock(m_private->mutex);
        return m_private->evaluations.size();
    }

    friend bool operator==(const BindingEvaluator &a, const BindingEvaluator &b) noexcept
    {
        return a.m_private == b.m_private;
    }

private:
    struct Private {
        std::map<int, std::function<void()>> evaluations;
        int lastId = 0;
        // Bindings are made and destroyed on whichever thread builds the objects owning them; the
        // registry is process-wide.
        std::recursive_mutex mutex;
    };
    std::shared_ptr<Private> m_private;
};

// The evaluator kind of bindings that recompute at once, inside the emission of an input's change.
class ImmediateBindingEvaluator : public BindingEvaluator
{
public:
    // The one shared evaluator, created on first use and kept until program exit.
    static ImmediateBindingEvaluator instance()
    {
        static const ImmediateBindingEvaluator *const evaluator = new ImmediateBindingEvaluator();
        return *evaluator;
    }
};

} // namespace VelBindings
