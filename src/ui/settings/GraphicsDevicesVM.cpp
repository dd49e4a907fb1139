/*
 * Turns the device list and the page's compute-units setting into rows, a note and a line saying
 * what is in use. No result is kept here: the getters read the list and m_units afresh, so
 * changed() must be emitted when either of them changes. The list signals for itself, but whoever
 * owns the setting has to call unitsChanged().
 */
#include "ui/settings/GraphicsDevicesVM.h"

#include "ui/settings/GraphicsDeviceList.h"

#include <QLocale>
#include <QVariantMap>

namespace {

QString memoryText(size_t bytes)
{
    // The traditional format divides by 1024 yet writes KB, MB and GB: 8589934592 bytes become
    // "8.0 GB". The C locale keeps the decimal point whatever the user's language.
    return QLocale::c().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString processor(const std::string& reason)
{
    return QStringLiteral("the processor (%1)").arg(QString::fromStdString(reason));
}

}

GraphicsDevicesVM::GraphicsDevicesVM(GraphicsDeviceList& list, Units units, QObject* parent)
    : QObject(parent), m_list(list), m_units(std::move(units))
{
    connect(&m_list, &GraphicsDeviceList::changed, this, &GraphicsDevicesVM::changed);
    if (allowsDevice())
        m_list.look();
}

bool GraphicsDevicesVM::allowsDevice() const
{
    const mlrt::ComputeUnits units = m_units();
    return units == mlrt::ComputeUnits::cpuAndGPU || units == mlrt::ComputeUnits::all;
}

void GraphicsDevicesVM::unitsChanged()
{
    if (allowsDevice())
        m_list.look();
    emit changed();
}

QVariantList GraphicsDevicesVM::devices() const
{
    const auto& found = m_list.found();
    // An empty optional means the search has not ended, a false result inside it that the search
    // failed. Both give no rows; note() tells them apart.
    if (!found || !*found)
        return {};
    const mlrt::VulkanDeviceListing& listing = found->value();
    const mlrt::VulkanDeviceListing::Use use = listing.use(m_units());
    QVariantList rows;
    for (size_t index = 0; index < listing.devices.size(); ++index) {
        const mlrt::VulkanPhysicalDevice& device = listing.devices[index];
        // use.index is an optional, and an empty one equals no index, so no row is marked when the
        // processor is used. With two devices and index 1, the rows carry false and true.
        rows.append(QVariantMap{{"name", QString::fromStdString(device.name)},
                                {"kind", QString::fromLatin1(mlrt::vulkanPhysicalKindName(device.kind))},
                                {"memory", memoryText(device.memory)},
                                {"used", use.index == index}});
    }
    return rows;
}

QString GraphicsDevicesVM::note() const
{
    const auto& found = m_list.found();
    if (found && !*found)
        return QStringLiteral("No graphics device found: ") + QString::fromStdString(found->error().message);
    if (found)
        return found->value().devices.empty() ? QStringLiteral("No graphics device found") : QString();
    if (m_list.isLooking())
        return QStringLiteral("Looking for graphics devices...");
    return QStringLiteral("Graphics devices are looked for once this setting allows one.");
}

// Under a setting that keeps models on the processor, the listing's rule gives the reason without a search.
QString GraphicsDevicesVM::usedText() const
{
    const auto& found = m_list.found();
    // Until the search ends the text stays empty, rather than naming the processor too early.
    if (allowsDevice() && !found)
        return {};
    if (allowsDevice() && !*found)
        return QStringLiteral("In use: ") + processor(found->error().message);
    // Past the two checks above, a listing can be absent only under a setting that rules devices
    // out. An empty one takes its place so that use() can still be asked for the reason.
    const mlrt::VulkanDeviceListing none;
    const mlrt::VulkanDeviceListing& listing = found && *found ? found->value() : none;
    const mlrt::VulkanDeviceListing::Use use = listing.use(m_units());
    if (!use.index)
        return QStringLiteral("In use: ") + processor(use.reason);
    return QStringLiteral("In use: ") + QString::fromStdString(listing.devices[*use.index].name);
}
