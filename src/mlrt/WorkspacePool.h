/*
 * Lends workspaces out through leases. Acquiring one reuses an idle workspace or has the factory
 * build another, and destroying the lease puts it back on the idle list. Nothing resets a
 * workspace in between, so a new holder finds what the last one left in it.
 */
#pragma once

#include "Result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mlrt {

// Ready-built workspaces (graphs with their buffers) handed to one prediction at a time: concurrent
// predictions each get their own, and a finished one is kept for the next call.
template <typename Workspace>
class WorkspacePool {
public:
    using Factory = std::function<Result<std::unique_ptr<Workspace>>()>;

    // Refers to its pool without owning it, so the pool must outlive every lease.
    class Lease {
    public:
        Lease(WorkspacePool& pool, std::unique_ptr<Workspace> workspace) : m_pool(pool), m_workspace(std::move(workspace)) {}
        ~Lease() { m_pool.giveBack(std::move(m_workspace)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Workspace& operator*() const { return *m_workspace; }
        Workspace* operator->() const { return m_workspace.get(); }

    private:
        WorkspacePool& m_pool;
        std::unique_ptr<Workspace> m_workspace;
    };

    explicit WorkspacePool(Factory factory) : m_factory(std::move(factory)) {}

    Result<std::unique_ptr<Lease>> acquire()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                // The workspace returned last goes out first.
                std::unique_ptr<Workspace> workspace = std::move(m_idle.back());
                m_idle.pop_back();
                return std::make_unique<Lease>(*this, std::move(workspace));
            }
        }
        // The lock is released by now, so a slow build holds up nobody; two callers that both find
        // nothing idle each build their own.
        Result<std::unique_ptr<Workspace>> made = m_factory();
        if (!made)
            return made.error();
        return std::make_unique<Lease>(*this, std::move(made.value()));
    }

private:
    void giveBack(std::unique_ptr<Workspace> workspace)
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(workspace));
    }

    Factory m_factory;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Workspace>> m_idle;
};

}
