#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// One model-file transfer. The body streams into a temporary file beside the destination, which is
// renamed into place only when the server answered 2xx, the body arrived whole and it starts with the
// ggml magic; any failure discards the temporary file and leaves the destination as it was.
class WhisperCppDownload : public QObject {
    Q_OBJECT

public:
    WhisperCppDownload(QNetworkAccessManager& network, QUrl source, QString destination, QObject* parent = nullptr);
    ~WhisperCppDownload() override;

    // Emits exactly one of succeeded(), failed() or saveFailed(), possibly before returning.
    void start();

signals:
    // The completed fraction, 0.0 to 1.0, while the size of the body is known.
    void progressed(double fraction);
    void succeeded();
    // The transfer or its body was unusable.
    void failed(const AppError& error);
    // The body was good but could not be put in place.
    void saveFailed(const AppError& error);

private:
    void receive();
    void finish();
    Status transferFailure() const;

    QNetworkAccessManager& m_network;
    QUrl m_source;
    QString m_destination;
    std::unique_ptr<QSaveFile> m_file;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_head;
};
