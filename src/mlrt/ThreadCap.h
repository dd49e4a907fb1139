#pragma once

namespace mlrt {

// At most that many threads for every graph the constructing thread computes while the cap lives, so a
// caller running several predictions side by side can give each its share of the cores: one prediction on
// few threads waits at far fewer barriers than one on many.
class ThreadCap {
public:
    // 0 leaves the graphs their own counts.
    explicit ThreadCap(int threads);
    ~ThreadCap();
    ThreadCap(const ThreadCap&) = delete;
    ThreadCap& operator=(const ThreadCap&) = delete;

    // The count a graph made for `threads` may use on this thread now.
    static int applied(int threads);

private:
    int m_previous;
};

}
