/*
 * Counts graphs per combination of grain, requested and chosen threads, and joins the counts into
 * one line in the map's key order.
 */
#include "GraphThreadTally.h"

namespace mlrt {

void GraphThreadTally::add(ThreadChoice::Grain grain, int requested, int chosen)
{
    // A combination not seen before starts at zero.
    ++m_graphs[{grain, requested, chosen}];
}

std::string GraphThreadTally::text() const
{
    std::string text;
    for (const auto& [key, graphs] : m_graphs) {
        const auto& [grain, requested, chosen] = key;
        text += (text.empty() ? "" : ", ") + std::to_string(graphs) + (grain == ThreadChoice::Grain::fine ? " fine" : " coarse") +
                " graphs on " + std::to_string(chosen) + " of " + std::to_string(requested) + " threads";
    }
    return text.empty() ? "no graphs" : text;
}

}
