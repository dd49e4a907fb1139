/*
 * Judges a model file by its size, then its structure, then its digest, and returns the first
 * failure. Size comes first because it needs no reading of the contents. checkShape() also stands
 * alone; it opens the file with the ggml reader and compares its tensors with those its own
 * parameters call for. An empty Status means the file passed.
 */
#include "engines/whispercpp/WhisperCppModelCheck.h"

#include "mlrt/whisper/WhisperFamilies.h"
#include "mlrt/whisper/WhisperGgmlFile.h"

#include <QFileInfo>

namespace {

AppError checkError(int code, const QString& description)
{
    return AppError{"WhisperCppDownload", code, description, {}};
}

// Every tensor the encoder and decoder need, present with its shape and a type they compute with.
std::optional<std::string> missingTensor(const mlrt::WhisperGgmlFile& file)
{
    for (const std::string& family : {mlrt::WhisperFamilies::audioEncoder, mlrt::WhisperFamilies::textDecoder}) {
        // The expected shapes follow from the parameters stored in the file, so models of
        // different sizes are each held to their own dimensions.
        for (const mlrt::TensorSpec& spec : mlrt::WhisperFamilies::tensors(family, file.parameters())) {
            bool found = false;
            // Name, dimensions and type must all fit the same tensor; a right name with a wrong
            // shape counts as missing.
            for (const mlrt::GgufTensor& tensor : file.tensors())
                found = found || (tensor.name == spec.name && tensor.ne == spec.ne && spec.accepts(tensor.type));
            if (!found)
                return spec.name;
        }
    }
    return std::nullopt;
}

} // namespace

Status WhisperCppModelCheck::check(const QString& path, const QString& name, qint64 announcedSize,
                                   const mlrt::HubDigest& digest)
{
    const qint64 size = QFileInfo(path).size();
    if (size != announcedSize)
        return checkError(8, QStringLiteral("%1 arrived with %2 bytes, not the %3 announced").arg(name).arg(size).arg(announcedSize));
    // This Status is true when it holds an error, the opposite of the mlrt::Status tested below
    // with a negation.
    if (const Status shape = checkShape(path, name))
        return shape;
    if (const mlrt::Status verified = digest.verify(path.toStdString(), name.toStdString()); !verified)
        return checkError(9, QString::fromStdString(verified.error().message));
    return std::nullopt;
}

Status WhisperCppModelCheck::checkShape(const QString& path, const QString& name)
{
    mlrt::Result<mlrt::WhisperGgmlFile> model = mlrt::WhisperGgmlFile::open(path.toStdString());
    if (!model) {
        // The reader's message starts with the path and what it is not; the reason follows.
        const std::string& message = model.error().message;
        // Skips the 7 characters of "model: ", so a message ending in "model: reason" leaves
        // "reason"; without that marker the whole message is shown.
        const size_t reason = message.find("model: ");
        return checkError(6, QStringLiteral("%1 is not a whole whisper.cpp model: %2")
                                 .arg(name, QString::fromStdString(reason == std::string::npos ? message : message.substr(reason + 7))));
    }
    if (std::optional<std::string> tensor = missingTensor(model.value()))
        return checkError(6, QStringLiteral("%1 is not a whole whisper.cpp model: it lacks a usable tensor %2")
                                 .arg(name, QString::fromStdString(*tensor)));
    return std::nullopt;
}
