/*
 * Drives one file chooser request at a time over D-Bus. openFiles subscribes to the Response
 * signal of the expected request path and then makes the call. The call's own answer only confirms
 * or corrects that path, while the user's choice arrives separately in onResponse. m_requestPath
 * names the subscription in force and is empty when there is none.
 */
#include "platform/PortalFileChooser.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Values other than these two are treated as a failure of the chooser.
enum Response : uint { success = 0, cancelledByUser = 1 };

} // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    // Needed before openFiles puts the filters into a variant, which QtDBus can marshal only for
    // registered types.
    PortalFileFilter::registerTypes();
}

// The request's path is known before the call (the sender's name and our token), so its answer is
// listened for first and cannot come before we listen.
void PortalFileChooser::openFiles(const QString& parentWindow, const QString& title,
                                  const QList<PortalFileFilter>& filters)
{
    if (!m_bus.isConnected()) {
        emit unavailable(QStringLiteral("No session message bus is available."));
        return;
    }
    // The counter gives each request its own token and so its own path, keeping a late answer to
    // an earlier one apart.
    const QString token = QStringLiteral("scrivora%1").arg(++m_requests);
    QString sender = m_bus.baseService();
    // The portal's path rule: sender ":1.42" becomes "1_42", and the first request's path ends in
    // "/request/1_42/scrivora1".
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    listenOn(kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kChooser, QStringLiteral("OpenFile"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("multiple"), true},
                              {QStringLiteral("modal"), true},
                              {QStringLiteral("filters"), QVariant::fromValue(filters)}};
    call << parentWindow << title << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalFileChooser::onCallAnswered);
}

// An older portal may name another request than the one expected; its answer comes there.
void PortalFileChooser::onCallAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        // No request will answer after a failed call, so the subscription is dropped before the
        // failure is reported.
        stopListening();
        emit unavailable(reply.error().message());
        return;
    }
    if (reply.value().path() != m_requestPath)
        listenOn(reply.value().path());
}

void PortalFileChooser::onResponse(uint response, const QVariantMap& results)
{
    // Done before any signal goes out, so a receiver that calls openFiles again at once keeps its
    // new subscription.
    stopListening();
    if (response == cancelledByUser) {
        emit cancelled();
        return;
    }
    if (response != success) {
        emit unavailable(QStringLiteral("The desktop's file chooser failed."));
        return;
    }
    QList<QUrl> files;
    for (const QString& uri : results.value(QStringLiteral("uris")).toStringList())
        files.append(QUrl(uri));
    emit picked(files);
}

void PortalFileChooser::listenOn(const QString& requestPath)
{
    stopListening();
    m_requestPath = requestPath;
    // The slot is matched by this text at run time, so renaming onResponse or changing its
    // parameters still compiles but breaks the connection.
    m_bus.connect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
}

void PortalFileChooser::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    // Must name the same service, path, interface, signal and slot as the connect in listenOn, so
    // the path is cleared only afterwards.
    m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}
