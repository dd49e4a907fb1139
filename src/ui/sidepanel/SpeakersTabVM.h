#pragma once

#include "ui/sidepanel/SidePanelServices.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class DefaultSpeaker;
class SegmentSpeaker;
class SpeakerListModel;

// The Speakers tab: the job's speaker switch, its speaker rows and their edits, presets, merge and
// delete with reassignment, and the start of a diarisation. Every edit saves once.
class SpeakersTabVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* job READ job CONSTANT)
    Q_PROPERTY(QObject* diarizationVM READ diarizationVM CONSTANT)
    Q_PROPERTY(QObject* speakers READ speakers CONSTANT)
    Q_PROPERTY(QStringList presetNames READ presetNames CONSTANT)
    Q_PROPERTY(bool allSelected READ allSelected WRITE setAllSelected NOTIFY changed)
    Q_PROPERTY(bool canMerge READ canMerge NOTIFY changed)
    Q_PROPERTY(bool canStartDiarization READ canStartDiarization NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    SpeakersTabVM(const SidePanelServices& services, QObject* parent = nullptr);

    QObject* job() const;
    QObject* diarizationVM() const;
    QObject* speakers() const;
    SpeakerListModel& speakerList() const { return *m_speakers; }
    QStringList presetNames() const;

    Q_INVOKABLE void setShowSpeakers(bool show);
    bool allSelected() const;
    void setAllSelected(bool selected);
    bool canMerge() const;
    bool canStartDiarization() const;
    // The failure of the last diarisation, or of reading its audio; empty otherwise.
    QString errorText() const;

    // A rename is one undo step from its first key until finishName (its field left or Return).
    Q_INVOKABLE void setName(int row, const QString& name);
    Q_INVOKABLE void finishName();
    Q_INVOKABLE void setSelected(int row, bool selected);
    Q_INVOKABLE void setColor(int row, const QColor& color);
    Q_INVOKABLE void applyPreset(int row, int preset);
    Q_INVOKABLE void deleteSpeaker(int row);
    Q_INVOKABLE void addSpeaker();
    // Merges every selected speaker into the first selected one of the job's list.
    Q_INVOKABLE void mergeSelectedSpeakers();
    QStringList selectedSpeakerIds() const;
    // Reads the job's converted audio off the main thread and hands the samples to the diarisation.
    Q_INVOKABLE void startDiarization();

signals:
    void changed();

private:
    void save();
    void remove(SegmentSpeaker* removed);

    static inline const QString renameStep = QStringLiteral("Rename Speaker");

    SidePanelServices m_services;
    SpeakerListModel* m_speakers;
    QList<QPointer<DefaultSpeaker>> m_presets;
    QString m_readError;
    QPointer<SegmentSpeaker> m_renamed;
};
