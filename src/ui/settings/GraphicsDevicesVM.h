#pragma once

#include "mlrt/ComputeUnits.h"

#include <QObject>
#include <QVariantList>

#include <functional>

class GraphicsDeviceList;

// A settings page's graphics devices: each one found (name, kind, memory) and the one its models take under
// the page's compute-units setting. Devices are looked for only once the setting allows one: a user who
// keeps models on the processor may have done so because the driver misbehaves.
class GraphicsDevicesVM : public QObject {
    Q_OBJECT
    // Each {name, kind, memory, used}.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    // Why no list shows: not looked for, still looking, or none found and why; empty beside a list.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    // "In use: <device>" or "In use: the processor (reason)".
    Q_PROPERTY(QString usedText READ usedText NOTIFY changed)

public:
    using Units = std::function<mlrt::ComputeUnits()>;

    GraphicsDevicesVM(GraphicsDeviceList& list, Units units, QObject* parent = nullptr);

    QVariantList devices() const;
    QString note() const;
    QString usedText() const;

    // The setting changed: a device it now allows is looked for.
    void unitsChanged();

signals:
    void changed();

private:
    bool allowsDevice() const;

    GraphicsDeviceList& m_list;
    Units m_units;
};
