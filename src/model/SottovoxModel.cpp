/*
 * Holds a catalogue row whose fields change in two ways. The setters for the seven fields that
 * writeFields() saves use assign(); the other setters here use publish(), which changes memory and
 * signals only when the value differs. After a load, readFields() fills those seven, and the rest
 * have to be set again by whoever knows them.
 */
#include "model/SottovoxModel.h"

#include "model/RowReader.h"
#include "model/RowWriter.h"

// The caller gives the id, unlike records that make their own, because asrModelVersion() depends
// on its exact text. The model folder name starts as none.
SottovoxModel::SottovoxModel(const QString& id, const QString& name, const QString& volumn,
                             const std::optional<QString>& desc, const QString& filename, bool isDownloaded,
                             const std::optional<QDateTime>& downloadedAt, ModelType modelType, bool deprecated,
                             bool recommended)
    : PersistentRecord(id),
      m_name(name),
      m_isDownloaded(isDownloaded),
      m_volumn(volumn),
      m_filename(filename),
      m_desc(desc),
      m_downloadedAt(downloadedAt),
      m_modelType(modelType),
      m_deprecated(deprecated),
      m_recommended(recommended)
{
}

// For loading: fields that are not stored keep their defaults, so a loaded row says whisper until
// setModelType() is called.
SottovoxModel::SottovoxModel(StoreTag) : PersistentRecord(QString()) {}

// Setting 0.5 twice signals once; going from 0.5 to none is a change and signals again.
void SottovoxModel::setProgress(std::optional<double> progress)
{
    publish(m_progress, progress);
}

void SottovoxModel::setIsDownloading(bool downloading)
{
    publish(m_isDownloading, downloading);
}

void SottovoxModel::setModelType(ModelType type)
{
    publish(m_modelType, type);
}

void SottovoxModel::setNeedsUpgrade(bool needsUpgrade)
{
    publish(m_needsUpgrade, needsUpgrade);
}

void SottovoxModel::setDeprecated(bool deprecated)
{
    publish(m_deprecated, deprecated);
}

void SottovoxModel::setRecommended(bool recommended)
{
    publish(m_recommended, recommended);
}

void SottovoxModel::setRepo(const QString& repo)
{
    publish(m_repo, repo);
}

void SottovoxModel::setDistilled(bool distilled)
{
    publish(m_distilled, distilled);
}

// None and an empty list are different values: none lifts the limit, so moving between the two
// signals a change.
void SottovoxModel::setOfferedLanguages(const std::optional<QStringList>& codes)
{
    publish(m_offeredLanguages, codes);
}

void SottovoxModel::setUnavailableReason(const std::optional<QString>& reason)
{
    publish(m_unavailableReason, reason);
}

void SottovoxModel::setDownloadError(const std::optional<QString>& reason)
{
    publish(m_downloadError, reason);
}

// The comparison is case-sensitive, so "marlowave_v2" gives none.
std::optional<AsrModelVersion> SottovoxModel::asrModelVersion() const
{
    if (id() == "Marlowave_v2")
        return AsrModelVersion::v2;
    if (id() == "Marlowave_v3")
        return AsrModelVersion::v3;
    return std::nullopt;
}

void SottovoxModel::setName(const QString& value)
{
    assign(m_name, value);
}

// Changes the flag alone; the download date and model folder name keep their values until their
// own setters are called.
void SottovoxModel::setIsDownloaded(bool value)
{
    assign(m_isDownloaded, value);
}

void SottovoxModel::setVolumn(const QString& value)
{
    assign(m_volumn, value);
}

void SottovoxModel::setFilename(const QString& value)
{
    assign(m_filename, value);
}

void SottovoxModel::setDesc(const std::optional<QString>& value)
{
    assign(m_desc, value);
}

void SottovoxModel::setDownloadedAt(const std::optional<QDateTime>& value)
{
    assign(m_downloadedAt, value);
}

void SottovoxModel::setModelFolderName(const std::optional<QString>& value)
{
    assign(m_modelFolderName, value);
}

// Fields are written by position. A new stored field needs a line here and one at the same place
// in readFields().
void SottovoxModel::writeFields(RowWriter& writer) const
{
    writer.write(m_name);
    writer.write(m_isDownloaded);
    writer.write(m_volumn);
    writer.write(m_filename);
    writer.write(m_desc);
    writer.write(m_downloadedAt);
    writer.write(m_modelFolderName);
}

void SottovoxModel::readFields(RowReader& reader)
{
    reader.read(m_name);
    reader.read(m_isDownloaded);
    reader.read(m_volumn);
    reader.read(m_filename);
    reader.read(m_desc);
    reader.read(m_downloadedAt);
    reader.read(m_modelFolderName);
}
