/*
 * Runs the finder on a pool thread and brings its listing back to the main thread, which stores it
 * and tells the pages.
 */
#include "ui/settings/GraphicsDeviceList.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

GraphicsDeviceList::GraphicsDeviceList(QObject* parent) : GraphicsDeviceList(&mlrt::VulkanDeviceListing::find, parent) {}

GraphicsDeviceList::GraphicsDeviceList(Finder finder, QObject* parent) : QObject(parent), m_finder(std::move(finder)) {}

void GraphicsDeviceList::look()
{
    // A failed search fills m_found too, so it is not repeated.
    if (m_looking || m_found)
        return;
    m_looking = true;
    emit changed();
    QThreadPool::globalInstance()->start([guard = QPointer(this), finder = m_finder] {
        Listing listing = finder();
        // Posted to the application object because this one may be deleted during the search;
        // guard is therefore checked on the main thread, just before use.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, listing = std::move(listing)] {
            if (!guard)
                return;
            guard->m_looking = false;
            guard->m_found = listing;
            emit guard->changed();
        });
    });
}
