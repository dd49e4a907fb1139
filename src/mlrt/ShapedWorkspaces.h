#pragma once

#include "WorkspacePool.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace mlrt {

// Workspace pools keyed by an input's size, for families whose graphs depend on it: a prediction of a
// size seen lately reuses a built graph, and only the most recent few sizes keep their graphs.
template <typename Workspace>
class ShapedWorkspaces {
public:
    using Pool = WorkspacePool<Workspace>;
    using Factory = std::function<Result<std::unique_ptr<Workspace>>(int64_t)>;

    // Keeps the pool alive for as long as one of its workspaces is out, even after it left the cache.
    class Lease {
    public:
        Lease(std::shared_ptr<Pool> pool, std::unique_ptr<typename Pool::Lease> lease)
            : m_pool(std::move(pool)), m_lease(std::move(lease))
        {
        }
        Workspace& operator*() const { return **m_lease; }
        Workspace* operator->() const { return &**m_lease; }

    private:
        std::shared_ptr<Pool> m_pool;
        std::unique_ptr<typename Pool::Lease> m_lease;
    };

    ShapedWorkspaces(Factory factory, size_t capacity) : m_factory(std::move(factory)), m_capacity(capacity) {}

    Result<std::unique_ptr<Lease>> acquire(int64_t size)
    {
        std::shared_ptr<Pool> pool = poolFor(size);
        auto lease = pool->acquire();
        if (!lease)
            return lease.error();
        return std::make_unique<Lease>(std::move(pool), std::move(lease.value()));
    }

private:
    struct Entry {
        int64_t size;
        std::shared_ptr<Pool> pool;
    };

    std::shared_ptr<Pool> poolFor(int64_t size)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->size == size) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return m_entries.front().pool;
            }
        }
        auto pool = std::make_shared<Pool>([factory = m_factory, size] { return factory(size); });
        m_entries.push_front(Entry{size, pool});
        if (m_entries.size() > m_capacity)
            m_entries.pop_back();
        return pool;
    }

    Factory m_factory;
    size_t m_capacity;
    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

}
