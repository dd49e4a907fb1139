#pragma once

#include "ui/settings/LocalModelServer.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Asks a local language-model server which models it offers: one GET of its listing address, with no
// key and a 10 s transfer timeout, waited for without blocking the main thread.
class LocalModelFetch : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds transferTimeout{10000};

    explicit LocalModelFetch(QObject* parent = nullptr);

    // Calls done on the main thread with the names the server reported, or with none when the address
    // is not valid, the status is not 200 or the reply has another shape. A failed request or a body
    // that is not JSON also prints one line starting with the server's failure prefix.
    void fetch(const LocalModelServer& server, const QString& storedUrl,
               std::function<void(std::optional<QStringList>)> done);

private:
    static std::optional<QStringList> namesOf(const LocalModelServer& server, QNetworkReply& reply);

    QNetworkAccessManager* m_network;
};
