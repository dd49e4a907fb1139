// libsecret's GLib headers use "signals" as a name, so they come before any Qt header defines it.
#include <libsecret/secret.h>

#include "model/SecretServiceStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <memory>

namespace {

const char* const kServiceName = "org.freedesktop.secrets";

// Secrets are found by the single attribute "record". The schema name takes part in matching too,
// so changing it would hide the secrets already stored. The schema is static because callers keep
// using the returned pointer after the function ends.
const SecretSchema* recordSchema()
{
    static const SecretSchema schema = {
        "com.quillmark.Scrivora.RecordSecret",
        SECRET_SCHEMA_NONE,
        {{"record", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The bus's own reply timeout means the keyring has not answered yet, not that it refused.
AppError takeError(GError* error, const QString& what)
{
    // g_error_matches accepts a null error and returns false, so the check may come before the
    // null tests below.
    const bool timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    AppError appError{timedOut ? SecretStore::noAnswerDomain : QStringLiteral("SecretService"), error ? error->code : 0,
                      what + ": " + (error ? QString::fromUtf8(error->message) : QString("unknown error")), {}};
    // This function takes over the error; its message was copied into appError above, so it can be
    // freed here.
    if (error)
        g_error_free(error);
    return appError;
}

struct AttributesFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesFree>;

// Builds the table that store, read and remove all match on, so they address the same item. The
// argument list must end with nullptr, and the table keeps its own copy of the id, so the
// temporary UTF-8 bytes need to last only for the call.
Attributes attributesOf(const QString& recordId)
{
    return Attributes(secret_attributes_build(recordSchema(), "record", recordId.toUtf8().constData(), nullptr));
}

struct ValueFree {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueFree>;

} // namespace

bool SecretServiceStore::isAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Only the bus is asked here, not the keyring service, so a locked or slow keyring does not
    // hold up the answer.
    QDBusConnectionInterface* busInterface = bus.interface();
    if (busInterface->isServiceRegistered(kServiceName).value())
        return true;
    // A service that is not running but can be started by the bus also counts as available; the
    // first real call will start it.
    return busInterface->activatableServiceNames().value().contains(kServiceName);
}

SecretServiceStore::~SecretServiceStore()
{
    if (m_service)
        g_object_unref(m_service);
}

Result<SecretService*> SecretServiceStore::service()
{
    // The connection is opened once and reused. A failed open leaves m_service null, so the next
    // call tries again.
    if (m_service)
        return m_service;
    GError* error = nullptr;
    // Opening returns a reference that this object owns, which the destructor gives back.
    m_service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error);
    if (!m_service)
        return takeError(error, "Cannot reach the keyring");
    return m_service;
}

Result<std::optional<QString>> SecretServiceStore::read(const QString& recordId)
{
    Result<SecretService*> opened = service();
    if (!opened)
        return opened.error();
    GError* error = nullptr;
    // The temporary attribute table lives until the end of this full expression, so its raw
    // pointer stays valid throughout the lookup.
    const Value secret(secret_service_lookup_sync(opened.value(), recordSchema(), attributesOf(recordId).get(), nullptr,
                                                  &error));
    // A null result can mean a failure or simply no such secret, so the error has to be checked
    // before the value.
    if (error)
        return takeError(error, "Cannot read the secret of " + recordId);
    if (!secret)
        return std::optional<QString>();
    return std::optional<QString>(QString::fromUtf8(secret_value_get_text(secret.get())));
}

Status SecretServiceStore::store(const QString& recordId, const QString& secret)
{
    Result<SecretService*> opened = service();
    if (!opened)
        return opened.error();
    GError* error = nullptr;
    const QByteArray label = ("Scrivora secret " + recordId).toUtf8();
    const QByteArray bytes = secret.toUtf8();
    // The length is in UTF-8 bytes, not characters: "é" is one character but two bytes. The
    // text/plain type matters, because secret_value_get_text in read() returns text only for that
    // type.
    const Value value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    // An item in the collection with the same attributes is updated, so storing again replaces the
    // record's earlier secret.
    if (!secret_service_store_sync(opened.value(), recordSchema(), attributesOf(recordId).get(),
                                   SECRET_COLLECTION_DEFAULT, label.constData(), value.get(), nullptr, &error))
        return takeError(error, "Cannot store the secret of " + recordId);
    return std::nullopt;
}

Status SecretServiceStore::remove(const QString& recordId)
{
    Result<SecretService*> opened = service();
    if (!opened)
        return opened.error();
    GError* error = nullptr;
    const Attributes attributes = attributesOf(recordId);
    // The return value is left aside because false can also mean that nothing matched; only the
    // error tells of a failure.
    secret_service_clear_sync(opened.value(), recordSchema(), attributes.get(), nullptr, &error);
    if (error)
        return takeError(error, "Cannot remove the secret of " + recordId);
    // Clearing passes over a locked item without a word, so what is left is looked for, locked or not.
    GList* left = secret_service_search_sync(opened.value(), recordSchema(), attributes.get(), SECRET_SEARCH_ALL,
                                             nullptr, &error);
    if (error)
        return takeError(error, "Cannot remove the secret of " + recordId);
    // Nothing left is a success, including for a record that never had a secret.
    if (!left)
        return std::nullopt;
    // Frees the list and drops the reference held on each item; only the fact that something was
    // found matters.
    g_list_free_full(left, g_object_unref);
    return AppError{QStringLiteral("SecretService"), 0,
                    "Cannot remove the secret of " + recordId + ": it is in a locked keyring", {}};
}
