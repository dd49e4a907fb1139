#pragma once

#include "ui/sidepanel/SidePanelServices.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The Info tab: the job's title, description and metadata rows, worked out again on every change.
class JobInfoVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString desc READ desc NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString sourceUrl READ sourceUrl NOTIFY changed)

public:
    JobInfoVM(const SidePanelServices& services, QObject* parent = nullptr);

    QString title() const;
    QString desc() const;
    // {label, value} maps in display order; rows without a value are left out.
    QVariantList rows() const;
    // Empty when there is none to show.
    QString sourceUrl() const;

    // Words of the texts, split at any white space or line break.
    static qsizetype wordCount(const QStringList& texts);
    // "m:ss" below an hour, "h:mm:ss" from there; none for a duration that is unset, not above 0 or not finite.
    static std::optional<QString> durationText(std::optional<double> seconds);

signals:
    void changed();

private:
    SidePanelServices m_services;
};
