/*
 * Builds a centroid-linkage merge tree and reports failures as status codes. Each active node but
 * the lowest has a heap entry for its nearest active lower-numbered node; every round takes the
 * closest pair, replaces it with a new node at its centroid, and writes one output row. Entries
 * whose neighbour has been merged away are refreshed only when they reach the top. The heap reads
 * its keys from the array that the search writes, so a changed key must be followed by a sift of
 * that node.
 */
#include "CentroidLinkage.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <vector>

namespace marlowave {

namespace {

// Node numbers reach 2n − 2, beyond 32 bits for the largest n allowed.
using Node = std::int64_t;

// Thrown as soon as a distance is NaN, since NaN compares false with everything and would upset
// the heap order unnoticed.
struct NanDistance {};

// Min-heap of nodes keyed by each node's squared distance to its nearest lower-numbered neighbour.
class NodeHeap {
public:
    // The keys are held by reference and must outlive the heap. Position p starts with node p + 1,
    // because node 0 has no lower-numbered neighbour and so no entry.
    NodeHeap(const std::vector<double>& keys, Node size) : m_keys(keys), m_positionOf(keys.size(), -1), m_nodeAt(size), m_size(size)
    {
        for (Node p = 0; p < m_size; ++p)
            place(p, p + 1);
        // Positions from m_size / 2 on have no children, so sifting starts at the last parent and
        // works back to the root.
        for (Node p = m_size / 2 - 1; p >= 0; --p)
            siftDown(p);
    }

    Node top() const { return m_nodeAt[0]; }
    Node positionOf(Node node) const { return m_positionOf[node]; }

    // Equal keys never move a node down; of two equal children the left is taken.
    void siftDown(Node p)
    {
        for (;;) {
            const Node left = 2 * p + 1;
            if (left >= m_size)
                return;
            const Node right = left + 1;
            Node child;
            if (key(left) < key(p))
                child = right < m_size && key(left) > key(right) ? right : left;
            else if (right < m_size && key(right) < key(p))
                child = right;
            else
                return;
            swap(p, child);
            p = child;
        }
    }

    void siftUp(Node p)
    {
        while (p > 0) {
            const Node parent = (p - 1) / 2;
            if (!(key(parent) > key(p)))
                return;
            swap(p, parent);
            p = parent;
        }
    }

    void remove(Node node)
    {
        const Node p = m_positionOf[node];
        const double removedKey = m_keys[node];
        m_positionOf[node] = -1;
        // If the node sat in the last position, shrinking the heap is enough; going on would put
        // it back.
        if (p == --m_size)
            return;
        place(p, m_nodeAt[m_size]);
        // The last entry fills the gap and may come from another branch, so it can belong higher
        // or lower; comparing it with the removed key tells which way to sift.
        if (!(removedKey < key(p)))
            siftUp(p);
        else
            siftDown(p);
    }

    // `node` takes the place of `previous`, whose key was `previousKey`.
    void replace(Node previous, double previousKey, Node node)
    {
        const Node p = m_positionOf[previous];
        m_positionOf[previous] = -1;
        place(p, node);
        if (!(m_keys[node] > previousKey))
            siftUp(p);
        else
            siftDown(p);
    }

private:
    double key(Node p) const { return m_keys[m_nodeAt[p]]; }
    void place(Node p, Node node)
    {
        m_nodeAt[p] = node;
        m_positionOf[node] = p;
    }
    void swap(Node a, Node b)
    {
        const Node nodeA = m_nodeAt[a];
        place(a, m_nodeAt[b]);
        place(b, nodeA);
    }

    // The same array as CentroidLinkage's m_minDistance, so a new distance there takes effect here
    // at once, before the node has been moved.
    const std::vector<double>& m_keys;
    std::vector<Node> m_positionOf;
    std::vector<Node> m_nodeAt;
    Node m_size;
};

// Nodes not yet merged, in increasing order; nodes still to be created are linked but never reached.
class ActiveList {
public:
    explicit ActiveList(Node count) : m_next(count), m_previous(count), m_active(count, true)
    {
        for (Node i = 0; i < count; ++i) {
            m_next[i] = i + 1;
            m_previous[i] = i - 1;
        }
    }
    Node first() const { return m_first; }
    Node next(Node node) const { return m_next[node]; }
    bool isActive(Node node) const { return m_active[node]; }
    void remove(Node node)
    {
        m_active[node] = false;
        if (node == m_first)
            m_first = m_next[node];
        else
            m_next[m_previous[node]] = m_next[node];
        // The last node's successor equals the list size and has no entry to update.
        if (m_next[node] < static_cast<Node>(m_next.size()))
            m_previous[m_next[node]] = m_previous[node];
    }

private:
    std::vector<Node> m_next;
    std::vector<Node> m_previous;
    std::vector<bool> m_active;
    Node m_first = 0;
};

// Keeps for every node its nearest active lower-numbered node in a heap, and recomputes distances to
// centroids on demand, so memory stays linear in n × d.
class CentroidLinkage {
public:
    // n points and n - 1 merges make 2n - 1 node numbers. The root never looks for a neighbour, so
    // the two neighbour arrays are one shorter.
    CentroidLinkage(const double* data, Node n, Node d)
        : m_data(data), m_n(n), m_d(d), m_centroids((n - 1) * d, 0.0), m_size(2 * n - 1, 1), m_nearest(2 * n - 2, 0),
          m_minDistance(2 * n - 2, 0.0), m_active(2 * n - 1)
    {
    }

    std::vector<double> run()
    {
        for (Node i = 1; i < m_n; ++i)
            searchNearest(i);
        NodeHeap heap(m_minDistance, m_n - 1);
        std::vector<double> rows;
        rows.reserve(4 * (m_n - 1));
        for (Node i = 0; i < m_n - 1; ++i) {
            Node g = heap.top();
            // An outdated key is still a lower bound: merging only takes candidates away, and new
            // nodes have higher numbers. So once the top entry's neighbour is active, no other
            // pair can be closer.
            while (!m_active.isActive(m_nearest[g])) {
                searchNearest(g);
                // The refreshed key cannot be smaller than the old one, so moving down is the only
                // direction needed.
                heap.siftDown(heap.positionOf(g));
                g = heap.top();
            }
            const Node h = m_nearest[g];
            m_active.remove(g);
            m_active.remove(h);
            const double squared = m_minDistance[g];
            // Merge i creates node n + i: with four points, the merges are nodes 4, 5 and 6.
            const Node merged = m_n + i;
            m_size[merged] = m_size[g] + m_size[h];
            // The lower node number comes first, and the square root turns the heap's squared key
            // into a real distance.
            rows.insert(rows.end(), {static_cast<double>(std::min(g, h)), static_cast<double>(std::max(g, h)),
                                     std::sqrt(squared), static_cast<double>(m_size[merged])});
            // The last merge leaves only the root, which has nothing to be compared with.
            if (merged < 2 * m_n - 2) {
                // The order matters: the search needs the centroid, and the heap needs the
                // distance the search stores.
                formCentroid(merged, g, h);
                searchNearest(merged);
                // Besides g, whose place the new node takes, one more entry must go. Normally it
                // is h. If h was the lowest active node it had no entry, and the new lowest node
                // loses its own instead: merging 0 and 2 out of 0 to 3 removes 1, while merging 1
                // and 3 also removes 1, as h.
                heap.remove(std::max(h, m_active.first()));
                heap.replace(g, squared, merged);
            }
        }
        return rows;
    }

private:
    // Points are read from the caller's data and merged nodes from m_centroids, where node n is
    // row 0.
    const double* vector(Node node) const { return node < m_n ? m_data + node * m_d : m_centroids.data() + (node - m_n) * m_d; }

    // Squared Euclidean distance, summed in vector lanes: the last bits may differ from a sum taken
    // strictly in order, which moves no merge on real data and makes the search several times faster.
    double distance(Node a, Node b) const
    {
        const Eigen::Map<const Eigen::VectorXd> x(vector(a), m_d);
        const Eigen::Map<const Eigen::VectorXd> y(vector(b), m_d);
        const double sum = (x - y).squaredNorm();
        if (std::isnan(sum))
            throw NanDistance{};
        return sum;
    }

    // The nearest active node below `node`; the lowest wins ties.
    void searchNearest(Node node)
    {
        // At least one active node below `node` must exist, otherwise this would start from the
        // node itself or a later one. Node 0 and the lowest active node are therefore never
        // searched for.
        Node best = m_active.first();
        double bestDistance = distance(best, node);
        for (Node j = m_active.next(best); j < node; j = m_active.next(j)) {
            const double candidate = distance(j, node);
            if (candidate < bestDistance) {
                bestDistance = candidate;
                best = j;
            }
        }
        m_nearest[node] = best;
        m_minDistance[node] = bestDistance;
    }

    void formCentroid(Node merged, Node g, Node h)
    {
        // The sizes act as weights, so the result is the mean of all points below: three points
        // around 1.0 and one at 5.0 give (3 + 5) / 4 = 2.0.
        const double sizeG = static_cast<double>(m_size[g]);
        const double sizeH = static_cast<double>(m_size[h]);
        const double total = sizeG + sizeH;
        double* target = m_centroids.data() + (merged - m_n) * m_d;
        const double* x = vector(g);
        const double* y = vector(h);
        for (Node k = 0; k < m_d; ++k)
            target[k] = (sizeG * x[k] + sizeH * y[k]) / total;
    }

    // Borrowed, not copied: the caller's array must stay alive and unchanged until run returns.
    const double* m_data;
    Node m_n;
    Node m_d;
    std::vector<double> m_centroids;
    std::vector<Node> m_size;
    std::vector<Node> m_nearest;
    std::vector<double> m_minDistance;
    ActiveList m_active;
};

}

// Returns 0 on success, 1 for a null pointer or zero dimension, 2 for sizes beyond 32 bits, 3 for
// too little output space, 4 for lack of memory, 5 for a NaN distance or other standard exception,
// and 255 for anything else.
std::int32_t computeCentroidLinkage(const double* data, std::size_t n, std::size_t d, double* out, std::size_t outCount)
{
    if (!data || !out)
        return 1;
    // Must come before the output check, where n - 1 would wrap round for zero points.
    if (n == 0)
        return 0;
    if (d == 0)
        return 1;
    constexpr std::size_t limit = std::numeric_limits<std::int32_t>::max();
    if (n > limit || d > limit)
        return 2;
    if (outCount < 4 * (n - 1))
        return 3;
    if (n == 1)
        return 0;
    try {
        const std::vector<double> rows = CentroidLinkage(data, static_cast<Node>(n), static_cast<Node>(d)).run();
        // Copying only after a complete run leaves the output untouched when the run throws.
        std::copy(rows.begin(), rows.end(), out);
        return 0;
    } catch (const std::bad_alloc&) {
        return 4;
    } catch (const NanDistance&) {
        return 5;
    } catch (const std::exception&) {
        return 5;
    } catch (...) {
        return 255;
    }
}

}
