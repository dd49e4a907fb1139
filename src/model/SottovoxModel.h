#pragma once

#include "model/AsrModelVersion.h"
#include "model/ModelType.h"
#include "model/PersistentRecord.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

// One row of a speech-model catalogue, whatever the engine. Only what says which models are on disk
// is stored; the engine family, picker flags and download progress live in memory and start afresh
// on every load. Published in-memory fields announce changes through changed() without being saved.
class SottovoxModel : public PersistentRecord {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool isDownloaded READ isDownloaded WRITE setIsDownloaded NOTIFY changed)
    Q_PROPERTY(QString volumn READ volumn WRITE setVolumn NOTIFY changed)
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY changed)
    Q_PROPERTY(std::optional<QString> desc READ desc WRITE setDesc NOTIFY changed)
    Q_PROPERTY(std::optional<QDateTime> downloadedAt READ downloadedAt WRITE setDownloadedAt NOTIFY changed)
    Q_PROPERTY(std::optional<QString> modelFolderName READ modelFolderName WRITE setModelFolderName NOTIFY changed)
    Q_PROPERTY(std::optional<double> progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(bool isDownloading READ isDownloading WRITE setIsDownloading NOTIFY changed)
    Q_PROPERTY(ModelType modelType READ modelType WRITE setModelType NOTIFY changed)
    Q_PROPERTY(bool needsUpgrade READ needsUpgrade WRITE setNeedsUpgrade NOTIFY changed)
    Q_PROPERTY(bool deprecated READ deprecated WRITE setDeprecated NOTIFY changed)
    Q_PROPERTY(bool recommended READ recommended WRITE setRecommended NOTIFY changed)
    Q_PROPERTY(QString repo READ repo WRITE setRepo NOTIFY changed)
    Q_PROPERTY(bool distilled READ distilled WRITE setDistilled NOTIFY changed)

public:
    static constexpr RecordKind recordKind = RecordKind::sottovoxModel;

    SottovoxModel(const QString& id, const QString& name, const QString& volumn, const std::optional<QString>& desc,
                  const QString& filename, bool isDownloaded, const std::optional<QDateTime>& downloadedAt,
                  ModelType modelType = ModelType::whisper, bool deprecated = false, bool recommended = false);

    RecordKind kind() const override { return recordKind; }

    QString name() const { return m_name; }
    void setName(const QString& value);
    bool isDownloaded() const { return m_isDownloaded; }
    void setIsDownloaded(bool value);
    QString volumn() const { return m_volumn; }
    void setVolumn(const QString& value);
    QString filename() const { return m_filename; }
    void setFilename(const QString& value);
    std::optional<QString> desc() const { return m_desc; }
    void setDesc(const std::optional<QString>& value);
    std::optional<QDateTime> downloadedAt() const { return m_downloadedAt; }
    void setDownloadedAt(const std::optional<QDateTime>& value);
    std::optional<QString> modelFolderName() const { return m_modelFolderName; }
    void setModelFolderName(const std::optional<QString>& value);

    std::optional<double> progress() const { return m_progress; }
    void setProgress(std::optional<double> progress);
    bool isDownloading() const { return m_isDownloading; }
    void setIsDownloading(bool downloading);
    ModelType modelType() const { return m_modelType; }
    void setModelType(ModelType type);
    bool needsUpgrade() const { return m_needsUpgrade; }
    void setNeedsUpgrade(bool needsUpgrade);
    bool deprecated() const { return m_deprecated; }
    void setDeprecated(bool deprecated);
    bool recommended() const { return m_recommended; }
    void setRecommended(bool recommended);
    QString repo() const { return m_repo; }
    void setRepo(const QString& repo);
    bool distilled() const { return m_distilled; }
    void setDistilled(bool distilled);

    // Limits the languages the row is offered to the codes given (the platform speech row offers only the
    // languages whose speech models are installed); none offers what the language table lists. Not stored.
    const std::optional<QStringList>& offeredLanguages() const { return m_offeredLanguages; }
    void setOfferedLanguages(const std::optional<QStringList>& codes);
    // Why the row cannot be downloaded on this system (no source publishes it); none when it can. Not stored.
    const std::optional<QString>& unavailableReason() const { return m_unavailableReason; }
    void setUnavailableReason(const std::optional<QString>& reason);
    // The file the row stands for when it is none of the catalogue's, outside its folder. Not stored.
    const std::optional<QString>& ownFile() const { return m_ownFile; }
    void setOwnFile(const std::optional<QString>& path) { m_ownFile = path; }
    // Why the row's last download failed, until the next one starts. Not stored.
    const std::optional<QString>& downloadError() const { return m_downloadError; }
    void setDownloadError(const std::optional<QString>& reason);

    // The Parakeet version of the rows "Marlowave_v2" and "Marlowave_v3" (exact ids); none otherwise.
    std::optional<AsrModelVersion> asrModelVersion() const;

private:
    friend class ModelContext;

    struct StoreTag {};
    explicit SottovoxModel(StoreTag);

    template <typename T>
    void publish(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;

    QString m_name;
    bool m_isDownloaded = false;
    QString m_volumn;
    QString m_filename;
    std::optional<QString> m_desc;
    std::optional<QDateTime> m_downloadedAt;
    std::optional<QString> m_modelFolderName;
    std::optional<double> m_progress;
    bool m_isDownloading = false;
    ModelType m_modelType = ModelType::whisper;
    bool m_needsUpgrade = false;
    bool m_deprecated = false;
    bool m_recommended = false;
    QString m_repo = "quorvaninc/sottovox-coreml";
    bool m_distilled = false;
    std::optional<QStringList> m_offeredLanguages;
    std::optional<QString> m_unavailableReason;
    std::optional<QString> m_downloadError;
    std::optional<QString> m_ownFile;
};
