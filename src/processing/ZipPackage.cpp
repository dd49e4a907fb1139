/*
 * Builds a zip archive with libzip in a memory buffer and returns its bytes. add() only stores
 * parts; archive() opens the buffer as a new archive, adds each part, closes it, which is when
 * libzip compresses and writes the data, and reads the result back through readAll().
 */
#include "processing/ZipPackage.h"

#include <zip.h>

#include <memory>

namespace {

// Zip dates start in 1980.
const QDateTime earliest(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC);

AppError zipError(const QString& what, zip_error_t* error)
{
    return AppError{"ZipPackage", zip_error_code_zip(error), what + ": " + QString::fromUtf8(zip_error_strerror(error))};
}

// libzip turns a time into the date and time fields of the local zone; this time gives the UTC fields there.
time_t localStampOf(const QDateTime& modified)
{
    // On a machine at UTC+2, 12:00 UTC becomes the moment of 12:00 local time, which libzip turns
    // back into 12:00. Invalid times and those before 1980 become the start of 1980.
    const QDateTime utc = (modified.isValid() && modified >= earliest ? modified : earliest).toUTC();
    return time_t(QDateTime(utc.date(), utc.time(), Qt::LocalTime).toSecsSinceEpoch());
}

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

Result<QByteArray> readAll(zip_source_t* source)
{
    zip_stat_t stat;
    if (zip_source_open(source) < 0)
        return zipError("Cannot read the archive", zip_source_error(source));
    zip_stat_init(&stat);
    QByteArray data;
    // The size means something only when its valid bit is set. A short read empties data, which
    // leads to the error return below.
    if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        data.resize(qsizetype(stat.size));
        if (zip_source_read(source, data.data(), stat.size) != zip_int64_t(stat.size))
            data.clear();
    }
    zip_source_close(source);
    if (data.isEmpty())
        return zipError("Cannot read the archive", zip_source_error(source));
    return data;
}

} // namespace

void ZipPackage::add(const QString& name, QByteArray data)
{
    m_parts.push_back({name, std::move(data)});
}

Result<QByteArray> ZipPackage::archive() const
{
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    // On success the archive takes over this reference to the buffer; on failure it stays with
    // SourcePtr, which frees it.
    zip_t* zip = buffer ? zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error) : nullptr;
    if (!zip) {
        const AppError failed = zipError("Cannot make the archive", &error);
        zip_error_fini(&error);
        return failed;
    }
    // The archive keeps its bytes in the buffer after closing, for readAll.
    zip_source_keep(buffer.get());
    const time_t stamp = localStampOf(m_modified);
    for (const Part& part : m_parts) {
        // With the last argument 0, libzip neither copies nor frees the bytes, so the part must
        // stay alive until zip_close.
        zip_source_t* data = zip_source_buffer(zip, part.data.constData(), zip_uint64_t(part.data.size()), 0);
        const zip_int64_t index = data ? zip_file_add(zip, part.name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive owns a source only once it is added, so a failed one is freed here. A
            // duplicate name ends here too, as no overwrite flag is given.
            zip_source_free(data);
            const AppError failed = zipError("Cannot add " + part.name, zip_get_error(zip));
            zip_discard(zip);
            return failed;
        }
        zip_file_set_mtime(zip, zip_uint64_t(index), stamp, 0);
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(zip) < 0) {
        const AppError failed = zipError("Cannot write the archive", zip_get_error(zip));
        // A failed close leaves the archive open, so it still has to be discarded.
        zip_discard(zip);
        return failed;
    }
    return readAll(buffer.get());
}
