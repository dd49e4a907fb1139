/*
 * Builds the list of applications playing sound by asking the sound server twice, and picks
 * entries out of such a list. The first query makes an item per application and notes which sink
 * it plays to; the second fills in that sink's monitor source. Both callbacks write into one
 * Listing on the caller's stack, so list() waits for each query to end before it goes on. The find
 * methods and currentStream() work on a finished list and don't contact the server.
 */
#include "RunningApplications.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {

struct Listing {
    pa_threaded_mainloop* mainloop;
    QList<AppItem> apps;
    // Maps a sink's index to positions in apps, since several applications can play to one sink.
    QHash<uint32_t, QList<int>> bySink;
};

QString property(pa_proplist* properties, const char* key)
{
    const char* value = pa_proplist_gets(properties, key);
    return value ? QString::fromUtf8(value) : QString();
}

void addSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    // A nonzero eol marks the end of the list or an error; info holds no entry then, and list() is
    // waiting for the signal.
    if (eol) {
        PulseSession::signal(listing->mainloop);
        return;
    }
    AppItem item;
    item.processId = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
    if (item.processId == QCoreApplication::applicationPid())
        return;
    // A second stream of a listed process is dropped, so the item keeps the first stream's index.
    // A missing process id reads as 0, and such streams are all kept because they can't be told
    // apart.
    for (const AppItem& listed : listing->apps)
        if (item.processId != 0 && listed.processId == item.processId)
            return;
    item.name = property(info->proplist, PA_PROP_APPLICATION_NAME);
    item.binary = RunningApplications::binaryOfProcess(item.processId);
    // /proc comes first; what the stream says of itself is used when the link can't be read.
    if (item.binary.isEmpty())
        item.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    item.iconName = property(info->proplist, PA_PROP_APPLICATION_ICON_NAME);
    // "zoom.real" becomes "us.zoom.xos", while an unknown binary name serves as its own
    // identifier.
    item.bundleId = RunningApplications::logicalId(item.binary).value_or(item.binary);
    item.sinkInputIndex = info->index;
    // The size before the append is the position the new item is about to take.
    listing->bySink[info->sink].append(int(listing->apps.size()));
    listing->apps.append(item);
}

void addMonitor(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    if (eol) {
        PulseSession::signal(listing->mainloop);
        return;
    }
    for (int at : listing->bySink.value(info->index))
        listing->apps[at].monitorSource = QString::fromUtf8(info->monitor_source_name);
}

} // namespace

Result<QList<AppItem>> RunningApplications::list(PulseSession& session)
{
    Listing listing{session.mainloop(), {}, {}};
    {
        PulseSession::Lock lock(session);
        session.wait(pa_context_get_sink_input_info_list(session.context(), addSinkInput, &listing));
        // Has to follow the sink input query, because addMonitor() looks up the positions that one
        // recorded.
        session.wait(pa_context_get_sink_info_list(session.context(), addMonitor, &listing));
    }
    // The callbacks report no failure, so the context's state tells a lost connection from a list
    // that is really empty.
    if (pa_context_get_state(session.context()) != PA_CONTEXT_READY)
        return session.error(QStringLiteral("Could not list the playing applications"));
    std::stable_sort(listing.apps.begin(), listing.apps.end(),
                     [](const AppItem& a, const AppItem& b) { return a.name < b.name; });
    return listing.apps;
}

std::optional<QString> RunningApplications::logicalId(const QString& binary)
{
    static const QHash<QString, QString> ids{
        {QStringLiteral("zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("zoom.real"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("teams"), QStringLiteral("com.microsoft.teams")},
        {QStringLiteral("teams-for-linux"), QStringLiteral("com.microsoft.teams2")},
    };
    auto found = ids.constFind(binary);
    if (found == ids.constEnd())
        return std::nullopt;
    return *found;
}

QString RunningApplications::binaryOfProcess(qint64 processId)
{
    if (processId <= 0)
        return {};
    // An unreadable link has an empty target, which gives an empty name.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(processId)).symLinkTarget()).fileName();
}

std::optional<AppItem> RunningApplications::findZoomApp(const QList<AppItem>& apps)
{
    for (const AppItem& app : apps)
        if (app.bundleId == QLatin1String("us.zoom.xos"))
            return app;
    return std::nullopt;
}

std::optional<AppItem> RunningApplications::findTeamsApp(const QList<AppItem>& apps)
{
    for (const AppItem& app : apps)
        if (app.bundleId == QLatin1String("com.microsoft.teams") || app.bundleId == QLatin1String("com.microsoft.teams2"))
            return app;
    return std::nullopt;
}

std::optional<AppItem> RunningApplications::currentStream(const QList<AppItem>& playing, const AppItem& chosen)
{
    // The whole list is searched by process before names are compared, so a namesake earlier in
    // the list can't win over the chosen process.
    for (const AppItem& app : playing)
        if (chosen.processId != 0 && app.processId == chosen.processId)
            return app;
    for (const AppItem& app : playing)
        if (app.name == chosen.name && app.binary == chosen.binary)
            return app;
    return std::nullopt;
}
