#pragma once

#include "model/BatchType.h"
#include "model/JobStatus.h"
#include "model/JobType.h"
#include "model/PersistentRecord.h"
#include "model/ProcessMode.h"
#include "model/ScriptDisplayMode.h"
#include "model/TranslateEngine.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUrl>

#include <memory>
#include <optional>

class SegmentExportTable;
class SegmentSpeaker;
class TranscribeSegment;

// One transcription job: where its media came from, how it ran and how its page shows it.
// It owns its segments and speakers; deleting the job deletes them.
class TranscribeJob : public PersistentRecord {
    Q_OBJECT
    Q_MOC_INCLUDE("model/SegmentSpeaker.h")
    Q_MOC_INCLUDE("model/TranscribeSegment.h")
    Q_PROPERTY(QList<SegmentSpeaker*> speakers READ speakers NOTIFY changed)
    Q_PROPERTY(QList<TranscribeSegment*> segments READ segments WRITE setSegments NOTIFY changed)
    Q_PROPERTY(JobType type READ type WRITE setType NOTIFY changed)
    Q_PROPERTY(std::optional<QString> model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(std::optional<QString> language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(ProcessMode processMode READ processMode WRITE setProcessMode NOTIFY changed)
    Q_PROPERTY(JobStatus jobStatus READ jobStatus WRITE setJobStatus NOTIFY changed)
    Q_PROPERTY(std::optional<QString> errorMsg READ errorMsg WRITE setErrorMsg NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(std::optional<QString> desc READ desc WRITE setDesc NOTIFY changed)
    Q_PROPERTY(QString urlStr READ urlStr WRITE setUrlStr NOTIFY changed)
    Q_PROPERTY(std::optional<QString> audioFileName READ audioFileName WRITE setAudioFileName NOTIFY changed)
    Q_PROPERTY(std::optional<QString> transcription READ transcription WRITE setTranscription NOTIFY changed)
    Q_PROPERTY(ScriptDisplayMode displayMode READ displayMode WRITE setDisplayMode NOTIFY changed)
    Q_PROPERTY(qint64 fontSize READ fontSize WRITE setFontSize NOTIFY changed)
    Q_PROPERTY(bool showTimestamps READ showTimestamps WRITE setShowTimestamps NOTIFY changed)
    Q_PROPERTY(TranslateEngine translateEngine READ translateEngine WRITE setTranslateEngine NOTIFY changed)
    Q_PROPERTY(std::optional<QString> translateLanguge READ translateLanguge WRITE setTranslateLanguge NOTIFY changed)
    Q_PROPERTY(std::optional<QString> appName READ appName WRITE setAppName NOTIFY changed)
    Q_PROPERTY(std::optional<QString> appBundleId READ appBundleId WRITE setAppBundleId NOTIFY changed)
    Q_PROPERTY(bool showTranslate READ showTranslate WRITE setShowTranslate NOTIFY changed)
    Q_PROPERTY(std::optional<QString> translatedLanguage READ translatedLanguage WRITE setTranslatedLanguage NOTIFY changed)
    Q_PROPERTY(bool translationShown READ translationShown NOTIFY changed)
    Q_PROPERTY(std::optional<QString> computeDevice READ computeDevice WRITE setComputeDevice NOTIFY changed)
    Q_PROPERTY(std::optional<QString> vocabulary READ vocabulary WRITE setVocabulary NOTIFY changed)
    Q_PROPERTY(bool showVideoSubtitle READ showVideoSubtitle WRITE setShowVideoSubtitle NOTIFY changed)
    Q_PROPERTY(bool autoScroll READ autoScroll WRITE setAutoScroll NOTIFY changed)
    Q_PROPERTY(QDateTime dateCreated READ dateCreated WRITE setDateCreated NOTIFY changed)
    Q_PROPERTY(QDateTime dateUpdated READ dateUpdated WRITE setDateUpdated NOTIFY changed)
    Q_PROPERTY(bool showSpeakers READ showSpeakers WRITE setShowSpeakers NOTIFY changed)
    Q_PROPERTY(bool showMilliseconds READ showMilliseconds WRITE setShowMilliseconds NOTIFY changed)
    Q_PROPERTY(bool showFavOnly READ showFavOnly WRITE setShowFavOnly NOTIFY changed)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY changed)
    Q_PROPERTY(std::optional<double> duration READ duration WRITE setDuration NOTIFY changed)
    Q_PROPERTY(std::optional<QByteArray> bookmarkData READ bookmarkData WRITE setBookmarkData NOTIFY changed)
    Q_PROPERTY(std::optional<QString> sourceUrl READ sourceUrl WRITE setSourceUrl NOTIFY changed)
    Q_PROPERTY(std::optional<bool> isBatchVirtualJob READ isBatchVirtualJob WRITE setIsBatchVirtualJob NOTIFY changed)
    Q_PROPERTY(std::optional<QString> batchId READ batchId WRITE setBatchId NOTIFY changed)
    Q_PROPERTY(std::optional<BatchType> batchType READ batchType WRITE setBatchType NOTIFY changed)
    Q_PROPERTY(std::optional<QString> batchSourceFolderUrlStr READ batchSourceFolderUrlStr WRITE setBatchSourceFolderUrlStr NOTIFY changed)
    Q_PROPERTY(std::optional<bool> autoDetectNewFiles READ autoDetectNewFiles WRITE setAutoDetectNewFiles NOTIFY changed)
    Q_PROPERTY(std::optional<bool> autoExport READ autoExport WRITE setAutoExport NOTIFY changed)
    Q_PROPERTY(std::optional<QString> autoExportFormat READ autoExportFormat WRITE setAutoExportFormat NOTIFY changed)
    Q_PROPERTY(std::optional<bool> autoExportToSourcePath READ autoExportToSourcePath WRITE setAutoExportToSourcePath NOTIFY changed)
    Q_PROPERTY(std::optional<QString> autoExportFolderUrlStr READ autoExportFolderUrlStr WRITE setAutoExportFolderUrlStr NOTIFY changed)
    Q_PROPERTY(QList<TranscribeSegment*> orderedSegments READ orderedSegments NOTIFY changed)
    Q_PROPERTY(std::optional<QUrl> url READ url WRITE setUrl NOTIFY changed)

public:
    static constexpr RecordKind recordKind = RecordKind::transcribeJob;

    // The third text is accepted for the callers' sake and stored nowhere.
    TranscribeJob(JobType type, const QString& title, const QString& unused, const QString& urlStr);

    RecordKind kind() const override { return recordKind; }

    // The job's speakers and segments, read from the store the first time they are asked for.
    QList<SegmentSpeaker*> speakers() const;
    void appendSpeaker(SegmentSpeaker* speaker);
    QList<TranscribeSegment*> segments() const;
    // Segments left out of the list are no longer the job's; they are not deleted.
    void setSegments(const QList<TranscribeSegment*>& segments);

    // The sort cache of orderedSegments(); a segment joining, leaving or moving clears isOrdered.
    bool isOrdered() const { return m_isOrdered; }
    void setIsOrdered(bool ordered);
    QList<TranscribeSegment*> orderedSegmentsCache() const { return m_orderedSegmentsCache; }
    void setOrderedSegmentsCache(const QList<TranscribeSegment*>& segments);
    void appendToOrderedSegmentsCache(TranscribeSegment* segment);
    // The segments by ascending position, then start, then end (a stable sort), cached until isOrdered is cleared.
    QList<TranscribeSegment*> orderedSegments();
    // What the text exports read of orderedSegments(), kept until the order, the membership or a field
    // it holds changes.
    std::shared_ptr<const SegmentExportTable> exportTable();

    JobType type() const { return m_type; }
    void setType(JobType value);
    std::optional<QString> model() const { return m_model; }
    void setModel(const std::optional<QString>& value);
    std::optional<QString> language() const { return m_language; }
    void setLanguage(const std::optional<QString>& value);
    ProcessMode processMode() const { return m_processMode; }
    void setProcessMode(ProcessMode value);
    JobStatus jobStatus() const { return m_jobStatus; }
    void setJobStatus(JobStatus value);
    std::optional<QString> errorMsg() const { return m_errorMsg; }
    void setErrorMsg(const std::optional<QString>& value);
    QString title() const { return m_title; }
    void setTitle(const QString& value);
    std::optional<QString> desc() const { return m_desc; }
    void setDesc(const std::optional<QString>& value);
    QString urlStr() const { return m_urlStr; }
    void setUrlStr(const QString& value);
    std::optional<QString> audioFileName() const { return m_audioFileName; }
    void setAudioFileName(const std::optional<QString>& value);
    std::optional<QString> transcription() const { return m_transcription; }
    void setTranscription(const std::optional<QString>& value);
    ScriptDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(ScriptDisplayMode value);
    qint64 fontSize() const { return m_fontSize; }
    void setFontSize(qint64 value);
    bool showTimestamps() const { return m_showTimestamps; }
    void setShowTimestamps(bool value);
    TranslateEngine translateEngine() const { return m_translateEngine; }
    void setTranslateEngine(TranslateEngine value);
    std::optional<QString> translateLanguge() const { return m_translateLanguge; }
    void setTranslateLanguge(const std::optional<QString>& value);
    std::optional<QString> appName() const { return m_appName; }
    void setAppName(const std::optional<QString>& value);
    std::optional<QString> appBundleId() const { return m_appBundleId; }
    void setAppBundleId(const std::optional<QString>& value);
    bool showTranslate() const { return m_showTranslate; }
    void setShowTranslate(bool value);
    // The target language of the translation run that wrote the segments' translations; unset when no run
    // did (none yet, or only typed ones).
    std::optional<QString> translatedLanguage() const { return m_translatedLanguage; }
    void setTranslatedLanguage(const std::optional<QString>& value);
    // The translations are of the chosen target language, or of none a run recorded.
    bool translationFitsTarget() const;
    // Where the last finished run computed: "Vulkan0 (llvmpipe (LLVM 15.0.7, 256 bits), software)" or
    // "the processor (reason)"; unset for engines that do not say, and for jobs finished before it was kept.
    std::optional<QString> computeDevice() const { return m_computeDevice; }
    void setComputeDevice(const std::optional<QString>& value);
    // The names and terms its Whisper run is prompted with, one a line; unset: those of the settings.
    std::optional<QString> vocabulary() const { return m_vocabulary; }
    void setVocabulary(const std::optional<QString>& value);
    // Translations are shown: switched on, and of the chosen target language.
    bool translationShown() const { return m_showTranslate && translationFitsTarget(); }
    bool showVideoSubtitle() const { return m_showVideoSubtitle; }
    void setShowVideoSubtitle(bool value);
    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool value);
    QDateTime dateCreated() const { return m_dateCreated; }
    void setDateCreated(const QDateTime& value);
    QDateTime dateUpdated() const { return m_dateUpdated; }
    void setDateUpdated(const QDateTime& value);
    bool showSpeakers() const { return m_showSpeakers; }
    void setShowSpeakers(bool value);
    bool showMilliseconds() const { return m_showMilliseconds; }
    void setShowMilliseconds(bool value);
    bool showFavOnly() const { return m_showFavOnly; }
    void setShowFavOnly(bool value);
    QString notes() const { return m_notes; }
    void setNotes(const QString& value);
    std::optional<double> duration() const { return m_duration; }
    void setDuration(const std::optional<double>& value);
    std::optional<QByteArray> bookmarkData() const { return m_bookmarkData; }
    void setBookmarkData(const std::optional<QByteArray>& value);
    std::optional<QString> sourceUrl() const { return m_sourceUrl; }
    void setSourceUrl(const std::optional<QString>& value);
    std::optional<bool> isBatchVirtualJob() const { return m_isBatchVirtualJob; }
    void setIsBatchVirtualJob(const std::optional<bool>& value);
    std::optional<QString> batchId() const { return m_batchId; }
    void setBatchId(const std::optional<QString>& value);
    std::optional<BatchType> batchType() const { return m_batchType; }
    void setBatchType(const std::optional<BatchType>& value);
    std::optional<QString> batchSourceFolderUrlStr() const { return m_batchSourceFolderUrlStr; }
    void setBatchSourceFolderUrlStr(const std::optional<QString>& value);
    std::optional<bool> autoDetectNewFiles() const { return m_autoDetectNewFiles; }
    void setAutoDetectNewFiles(const std::optional<bool>& value);
    std::optional<bool> autoExport() const { return m_autoExport; }
    void setAutoExport(const std::optional<bool>& value);
    std::optional<QString> autoExportFormat() const { return m_autoExportFormat; }
    void setAutoExportFormat(const std::optional<QString>& value);
    std::optional<bool> autoExportToSourcePath() const { return m_autoExportToSourcePath; }
    void setAutoExportToSourcePath(const std::optional<bool>& value);
    std::optional<QString> autoExportFolderUrlStr() const { return m_autoExportFolderUrlStr; }
    void setAutoExportFolderUrlStr(const std::optional<QString>& value);

    // The media file the bookmark names, when the bookmark exists and the file is still there.
    std::optional<QUrl> url() const;
    // No URL changes nothing; a URL that is not an existing local file keeps the old bookmark.
    void setUrl(const std::optional<QUrl>& url);

signals:
    // One of the job's segments was given to another speaker, or to none.
    void segmentSpeakerChanged();

private:
    friend class ModelContext;
    friend class RecordLinks;
    friend class SegmentSpeaker;
    friend class TranscribeSegment;

    struct StoreTag {};
    explicit TranscribeJob(StoreTag);

    void segmentJoined(TranscribeSegment* segment);
    void segmentLeft(TranscribeSegment* segment);
    void segmentMoved();
    // A segment's text, translation or speaker changed.
    void exportFieldsChanged();
    void speakerJoined(SegmentSpeaker* speaker);
    void speakerLeft(SegmentSpeaker* speaker);

    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;

    // In-memory members of each list; complete once every stored member has been read.
    mutable QList<SegmentSpeaker*> m_speakers;
    mutable bool m_speakersComplete = true;
    mutable QList<TranscribeSegment*> m_segments;
    mutable bool m_segmentsComplete = true;
    bool m_isOrdered = false;
    QList<TranscribeSegment*> m_orderedSegmentsCache;
    std::shared_ptr<const SegmentExportTable> m_exportTable;
    // The ordered list the table was built from, shared with the cache until the cache changes.
    QList<TranscribeSegment*> m_exportTableSegments;

    JobType m_type = JobType::unknown;
    std::optional<QString> m_model;
    std::optional<QString> m_language;
    ProcessMode m_processMode = ProcessMode::segments;
    JobStatus m_jobStatus = JobStatus::pending;
    std::optional<QString> m_errorMsg;
    QString m_title;
    std::optional<QString> m_desc;
    QString m_urlStr;
    std::optional<QString> m_audioFileName;
    std::optional<QString> m_transcription;
    ScriptDisplayMode m_displayMode = ScriptDisplayMode::segments;
    qint64 m_fontSize = 14;
    bool m_showTimestamps = true;
    TranslateEngine m_translateEngine = TranslateEngine::apple;
    std::optional<QString> m_translateLanguge;
    std::optional<QString> m_appName;
    std::optional<QString> m_appBundleId;
    bool m_showTranslate = false;
    bool m_showVideoSubtitle = true;
    bool m_autoScroll = true;
    QDateTime m_dateCreated;
    QDateTime m_dateUpdated;
    bool m_showSpeakers = false;
    bool m_showMilliseconds = false;
    bool m_showFavOnly = false;
    QString m_notes;
    std::optional<double> m_duration = 0.0;
    std::optional<QByteArray> m_bookmarkData;
    std::optional<QString> m_sourceUrl;
    std::optional<bool> m_isBatchVirtualJob = false;
    std::optional<QString> m_batchId;
    std::optional<BatchType> m_batchType;
    std::optional<QString> m_batchSourceFolderUrlStr;
    std::optional<bool> m_autoDetectNewFiles = false;
    std::optional<bool> m_autoExport = false;
    std::optional<QString> m_autoExportFormat;
    std::optional<bool> m_autoExportToSourcePath = true;
    std::optional<QString> m_autoExportFolderUrlStr;
    std::optional<QString> m_translatedLanguage;
    std::optional<QString> m_computeDevice;
    std::optional<QString> m_vocabulary;
};
