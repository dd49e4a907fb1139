#pragma once

#include "mlrt/Result.h"
#include "mlrt/VulkanDeviceListing.h"

#include <QObject>

#include <functional>
#include <optional>

// The machine's Vulkan devices, looked for once, on a worker thread, when a page first asks: neither the
// program's start nor the page waits for the driver.
class GraphicsDeviceList : public QObject {
    Q_OBJECT

public:
    using Listing = mlrt::Result<mlrt::VulkanDeviceListing>;
    using Finder = std::function<Listing()>;

    explicit GraphicsDeviceList(QObject* parent = nullptr);
    GraphicsDeviceList(Finder finder, QObject* parent = nullptr);

    // Starts the one search; later calls do nothing.
    void look();
    bool isLooking() const { return m_looking; }
    // What the search found, once it has ended.
    const std::optional<Listing>& found() const { return m_found; }

signals:
    void changed();

private:
    Finder m_finder;
    bool m_looking = false;
    std::optional<Listing> m_found;
};
