#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

class TranscribeJobVM;
class TranscribeSegment;

// The in-place editors of a transcript table. At most one segment is edited at a time (the job view
// model's editingSegment); its open editors and working copies live here. Nothing typed is ever
// discarded: Return, focus loss, a click on the row and a change of the edited segment all commit.
class SegmentEditSession : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("pipeline/TranscribeJobVM.h")
    Q_MOC_INCLUDE("model/TranscribeSegment.h")
    Q_PROPERTY(TranscribeJobVM* jobVM READ jobVM WRITE setJobVM NOTIFY jobVMChanged)
    Q_PROPERTY(TranscribeSegment* segment READ segment NOTIFY changed)
    Q_PROPERTY(bool isEditingText READ isEditingText NOTIFY changed)
    Q_PROPERTY(bool isEditingTranslation READ isEditingTranslation NOTIFY changed)
    Q_PROPERTY(bool isEditingTimestamp READ isEditingTimestamp NOTIFY changed)
    Q_PROPERTY(bool isEditingSpeaker READ isEditingSpeaker NOTIFY changed)
    Q_PROPERTY(QString localText READ localText WRITE setLocalText NOTIFY changed)
    Q_PROPERTY(QString localTranslation READ localTranslation WRITE setLocalTranslation NOTIFY changed)
    Q_PROPERTY(float localStartTime READ localStartTime WRITE setLocalStartTime NOTIFY changed)
    Q_PROPERTY(float localEndTime READ localEndTime WRITE setLocalEndTime NOTIFY changed)
    // Bounds for the timestamp editor: the previous segment's end and the next one's start.
    Q_PROPERTY(float minStart READ minStart NOTIFY changed)
    Q_PROPERTY(float maxEnd READ maxEnd NOTIFY changed)
    // The job page's inline timestamp editor; empty while no such view is built in.
    Q_PROPERTY(QUrl timestampEditorUrl READ timestampEditorUrl CONSTANT)

public:
    static constexpr const char* unassigned = "unassigned";
    // The times editor's step, open while the editor is.
    static inline const QString timesStep = QStringLiteral("Change Times");

    explicit SegmentEditSession(QObject* parent = nullptr);

    TranscribeJobVM* jobVM() const { return m_jobVM; }
    void setJobVM(TranscribeJobVM* jobVM);
    TranscribeSegment* segment() const { return m_segment; }
    bool isEditingText() const { return m_isEditingText; }
    bool isEditingTranslation() const { return m_isEditingTranslation; }
    bool isEditingTimestamp() const { return m_isEditingTimestamp; }
    bool isEditingSpeaker() const { return m_isEditingSpeaker; }
    QString localText() const { return m_localText; }
    void setLocalText(const QString& text);
    QString localTranslation() const { return m_localTranslation; }
    void setLocalTranslation(const QString& text);
    float localStartTime() const { return m_localStartTime; }
    // Each step of the timestamp editor is written to the segment and saved at once.
    void setLocalStartTime(float seconds);
    float localEndTime() const { return m_localEndTime; }
    void setLocalEndTime(float seconds);
    float minStart() const;
    float maxEnd() const;
    static QUrl timestampEditorUrl();

    Q_INVOKABLE void startTextEdit(TranscribeSegment* segment);
    Q_INVOKABLE void startTranslationEdit(TranscribeSegment* segment);
    Q_INVOKABLE void startTimestampEdit(TranscribeSegment* segment);
    Q_INVOKABLE void startSpeakerEdit(TranscribeSegment* segment);
    // Return in a field, or its loss of focus: commit, close, and no segment is edited any more.
    Q_INVOKABLE void finishText();
    Q_INVOKABLE void finishTranslation();
    // A click on the row outside its controls.
    Q_INVOKABLE void endRowEditing(TranscribeSegment* segment);

    // The speaker menu: "unassigned" first, then the job's speakers by ascending index, as
    // {value, name, color}; the selection is the speaker's id or "unassigned".
    Q_INVOKABLE QVariantList speakerChoices(TranscribeSegment* segment) const;
    Q_INVOKABLE QString speakerSelection(TranscribeSegment* segment) const;
    // An unknown value leaves the speaker as it was; the menu closes and the edit ends either way.
    Q_INVOKABLE void chooseSpeaker(TranscribeSegment* segment, const QString& value);

signals:
    void jobVMChanged();
    void changed();

private:
    void begin(TranscribeSegment* segment);
    void editingSegmentChanged();
    void commitText();
    void commitTranslation();
    void closeEditors();
    void save();

    QPointer<TranscribeJobVM> m_jobVM;
    QPointer<TranscribeSegment> m_segment;
    QPointer<TranscribeSegment> m_seenEditing;
    bool m_isEditingText = false;
    bool m_isEditingTranslation = false;
    bool m_isEditingTimestamp = false;
    bool m_isEditingSpeaker = false;
    QString m_localText;
    QString m_localTranslation;
    float m_localStartTime = 0;
    float m_localEndTime = 0;
};
