// libsecret's GLib headers use "signals" as a name, so they come before any Qt header defines it.
#include <libsecret/secret.h>

#include "model/SecretServiceStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

const char* const kServiceName = "org.freedesktop.secrets";

const SecretSchema* recordSchema()
{
    static const SecretSchema schema = {
        "com.quillmark.Scrivora.RecordSecret",
        SECRET_SCHEMA_NONE,
        {{"record", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

AppError takeError(GError* error, const QString& what)
{
    AppError appError{"SecretService", error ? error->code : 0,
                      what + ": " + (error ? QString::fromUtf8(error->message) : QString("unknown error")), {}};
    if (error)
        g_error_free(error);
    return appError;
}

} // namespace

bool SecretServiceStore::isAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    QDBusConnectionInterface* busInterface = bus.interface();
    if (busInterface->isServiceRegistered(kServiceName).value())
        return true;
    return busInterface->activatableServiceNames().value().contains(kServiceName);
}

Result<std::optional<QString>> SecretServiceStore::read(const QString& recordId)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(recordSchema(), nullptr, &error, "record",
                                                recordId.toUtf8().constData(), nullptr);
    if (error)
        return takeError(error, "Cannot read the secret of " + recordId);
    if (!secret)
        return std::optional<QString>();
    const QString value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return std::optional<QString>(value);
}

Status SecretServiceStore::store(const QString& recordId, const QString& secret)
{
    GError* error = nullptr;
    const QByteArray label = ("Scrivora secret " + recordId).toUtf8();
    if (!secret_password_store_sync(recordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                    secret.toUtf8().constData(), nullptr, &error, "record",
                                    recordId.toUtf8().constData(), nullptr))
        return takeError(error, "Cannot store the secret of " + recordId);
    return std::nullopt;
}

Status SecretServiceStore::remove(const QString& recordId)
{
    GError* error = nullptr;
    secret_password_clear_sync(recordSchema(), nullptr, &error, "record", recordId.toUtf8().constData(), nullptr);
    if (error)
        return takeError(error, "Cannot remove the secret of " + recordId);
    return std::nullopt;
}
