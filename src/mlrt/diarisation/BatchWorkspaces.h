#pragma once

#include "mlrt/WorkspacePool.h"

#include <map>
#include <memory>
#include <mutex>

namespace mlrt {

// Workspace pools kept per batch size, for families whose graphs are built for the number of items a
// prediction brings: each size builds its graph once.
template <typename Workspace>
class BatchWorkspaces {
public:
    using Builder = std::function<Result<std::unique_ptr<Workspace>>(int64_t batch)>;

    explicit BatchWorkspaces(Builder builder) : m_builder(std::move(builder)) {}

    WorkspacePool<Workspace>& pool(int64_t batch)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_pools.find(batch);
        if (found == m_pools.end())
            found = m_pools.emplace(batch, std::make_unique<WorkspacePool<Workspace>>([this, batch] { return m_builder(batch); }))
                        .first;
        return *found->second;
    }

private:
    Builder m_builder;
    std::mutex m_mutex;
    std::map<int64_t, std::unique_ptr<WorkspacePool<Workspace>>> m_pools;
};

}
