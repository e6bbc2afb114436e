#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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
        auto owned = std::make_unique<std::function<void()>>(std::move(evaluate));
        const int id = insert(owned.get(), [](void *function) { (*static_cast<std::function<void()> *>(function))(); },
                              true);
        owned.release();
        return id;
    }

    // Registers binding itself: no function object is made for it.
    template<typename BindingType>
        requires requires(BindingType &binding) { binding.evaluate(); }
    int insert(BindingType &binding)
    {
        return insert(&binding, [](void *object) { static_cast<BindingType *>(object)->evaluate(); }, false);
    }

    void remove(int id)
    {
        std::function<void()> *owned = nullptr;
        {
            std::lock_guard lock(m_private->mutex);
            auto &entries = m_private->entries;
            const auto found = std::lower_bound(entries.begin(), entries.end(), id,
                                                [](const Entry &entry, int value) { return entry.id < value; });
            if (found == entries.end() || found->id != id || !found->evaluate)
                return;
            if (found->ownsFunction)
                owned = static_cast<std::function<void()> *>(found->context);
            // Marked, not erased: removing bindings one by one must not move the whole registry
            // each time. The marks are swept once they are the majority.
            found->evaluate = nullptr;
            found->context = nullptr;
            ++m_private->removedCount;
            m_private->sweepWhenIdle();
        }
        // Outside the lock: the function's captures may remove further bindings.
        delete owned;
    }

    // Evaluates every registered binding in id order (bindings that are not immediate wait for this).
    void evaluateAll()
    {
        std::lock_guard lock(m_private->mutex);
        auto &entries = m_private->entries;
        ++m_private->evaluating;
        struct Done {
            Private &registry;
            ~Done()
            {
                --registry.evaluating;
                registry.sweepWhenIdle();
            }
        } done{ *m_private };
        // An evaluation may create bindings (appended, so they are evaluated too) or remove them
        // (marked, so positions stay valid).
        for (std::size_t position = 0; position < entries.size(); ++position) {
            if (const Entry entry = entries[position]; entry.evaluate)
                entry.evaluate(entry.context);
        }
    }

    std::size_t bindingCount() const
    {
        std::lock_guard lock(m_private->mutex);
        return m_private->entries.size() - m_private->removedCount;
    }

    friend bool operator==(const BindingEvaluator &a, const BindingEvaluator &b) noexcept
    {
        return a.m_private == b.m_private;
    }

private:
    struct Entry {
        int id;
        bool ownsFunction;
        void *context;
        // Null once removed.
        void (*evaluate)(void *);
    };

    struct Private {
        ~Private()
        {
            for (const Entry &entry : entries) {
                if (entry.ownsFunction && entry.evaluate)
                    delete static_cast<std::function<void()> *>(entry.context);
            }
        }

        void sweepWhenIdle()
        {
            if (evaluating > 0 || removedCount * 2 < entries.size())
                return;
            std::erase_if(entries, [](const Entry &entry) { return !entry.evaluate; });
            removedCount = 0;
        }

        // In ascending id order.
        std::vector<Entry> entries;
        std::size_t removedCount = 0;
        int evaluating = 0;
        int lastId = 0;
        // Bindings are made and destroyed on whichever thread builds the objects owning them; the
        // registry is process-wide.
        std::recursive_mutex mutex;
    };

    int insert(void *context, void (*evaluate)(void *), bool ownsFunction)
    {
        std::lock_guard lock(m_private->mutex);
        const int id = ++m_private->lastId;
        m_private->entries.push_back(Entry{ id, ownsFunction, context, evaluate });
        return id;
    }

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
