#pragma once

#include "PickleValue.h"

#include <deque>

namespace mlrt {

// Owns every node of one unpickled object graph; values point into it for as long as it lives.
class PickleArena {
public:
    PickleNode* make()
    {
        m_nodes.emplace_back();
        return &m_nodes.back();
    }
    size_t size() const { return m_nodes.size(); }

private:
    std::deque<PickleNode> m_nodes;
};

}
