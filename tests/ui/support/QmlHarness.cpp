/*
 * Loads a view into an engine of its own, shows it in a window and lets a test find, draw and
 * click its items. Warnings arrive by two ways, Qt's message handler and the engine's signal, and
 * end in one list that all living harnesses share. Whatever a test has not claimed with
 * takeWarnings() fails it when the harness is destroyed.
 */
#include "QmlHarness.h"

#include "ui/shell/QmlSetup.h"

#include <QCoreApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Guards `collected`, because Qt calls a message handler on whichever thread logs.
QMutex warningsMutex;
QStringList collected;
QtMessageHandler previousHandler = nullptr;
// Harnesses may overlap: the first installs the handler and the last one gone restores the earlier
// one, so the handler never records itself as its own predecessor.
int activeHarnesses = 0;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        QMutexLocker lock(&warningsMutex);
        collected.append(message);
    }
    // Forwarded after the lock is released, so the earlier handler never runs while the mutex is
    // held.
    if (previousHandler)
        previousHandler(type, context, message);
}

void prepareOnce()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // Qt wants the graphics API chosen before the first QQuickWindow exists, hence the call at the
    // start of the constructor.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QmlSetup::prepare();
}

} // namespace

QmlHarness::QmlHarness()
{
    prepareOnce();
    if (activeHarnesses++ == 0)
        previousHandler = qInstallMessageHandler(collectWarnings);
    m_engine = std::make_unique<QQmlEngine>();
    // With this output on, the engine would also log each warning through the message handler, and
    // it would be collected twice.
    m_engine->setOutputWarningsToStandardError(false);
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& errors) {
        QMutexLocker lock(&warningsMutex);
        for (const QQmlError& error : errors)
            collected.append(error.toString());
    });
}

QmlHarness::~QmlHarness()
{
    // The view goes before the window that shows it, and both before the engine its bindings run
    // in. Events are then processed so that warnings from deferred deletions are still collected
    // before the handler is removed.
    delete m_root;
    m_ownWindow.reset();
    m_engine.reset();
    processEvents();
    const QStringList left = takeWarnings();
    if (--activeHarnesses == 0)
        qInstallMessageHandler(previousHandler);
    EXPECT_TRUE(left.isEmpty()) << "QML warnings:\n" << left.join(QLatin1Char('\n')).toStdString();
}

void QmlHarness::expose(const QString& name, QObject* object)
{
    m_engine->rootContext()->setContextProperty(name, object);
}

bool QmlHarness::load(const QString& viewName, const QVariantMap& initialProperties, QSize size)
{
    QQmlComponent component(m_engine.get(), QmlSetup::viewUrl(viewName));
    // Creating from a component in error crashes inside Qt, so look first.
    QObject* created = component.isReady() ? component.createWithInitialProperties(initialProperties) : nullptr;
    // The component keeps its own errors, so they are copied to the shared list; a test that
    // expects the failure must claim them.
    if (!created) {
        QMutexLocker lock(&warningsMutex);
        for (const QQmlError& error : component.errors())
            collected.append(error.toString());
        return false;
    }
    return adopt(created, size);
}

// The name serves both to locate the folder to import and as the QML type inside the Item.
// SheetStack is declared after the view, so it is drawn on top.
bool QmlHarness::loadOverSheets(const QString& viewName, QSize size)
{
    const QString folder = QmlSetup::viewUrl(viewName).adjusted(QUrl::RemoveFilename).toString();
    const QString source = QStringLiteral("import QtQuick\nimport \"%1\"\nimport \"qrc:/qml/shell\"\n"
                                          "Item { %2 { anchors.fill: parent }\nSheetStack { anchors.fill: parent } }")
                               .arg(folder, viewName);
    return loadSource(source.toUtf8(), size);
}

bool QmlHarness::loadSource(const QByteArray& qml, QSize size)
{
    QQmlComponent component(m_engine.get());
    // The URL only gives the source a base for relative imports and a name in error messages; the
    // text itself comes from `qml`.
    component.setData(qml, QUrl(QStringLiteral("qrc:/qml/TestSource.qml")));
    QObject* created = component.create();
    if (!created) {
        QMutexLocker lock(&warningsMutex);
        for (const QQmlError& error : component.errors())
            collected.append(error.toString());
        return false;
    }
    return adopt(created, size);
}

// A window root is used as it is, while an item gets a window owned by the harness. The result is
// false when the window is not exposed in time.
bool QmlHarness::adopt(QObject* created, QSize size)
{
    m_root = created;
    if (auto* window = qobject_cast<QQuickWindow*>(created)) {
        m_window = window;
        if (size.isValid())
            window->resize(size);
    } else if (auto* item = qobject_cast<QQuickItem*>(created)) {
        m_ownWindow = std::make_unique<QQuickWindow>();
        m_window = m_ownWindow.get();
        item->setParentItem(m_window->contentItem());
        // A window needs some area, so a missing dimension counts as 1: an item of 0 by 40 without
        // a given size gets a window of 1 by 40.
        const QSize itemSize = size.isValid() ? size : QSize(qMax(1, int(item->width())), qMax(1, int(item->height())));
        m_window->resize(itemSize);
        if (size.isValid())
            item->setSize(size);
    } else {
        // Neither window nor item: there is nothing to show, m_window stays null and render()
        // returns a null image.
        return true;
    }
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window);
}

QQuickItem* QmlHarness::item(const QString& objectName)
{
    render();
    auto* found = find<QQuickItem>(objectName);
    EXPECT_TRUE(found) << objectName.toStdString();
    return found;
}

QObject* QmlHarness::findObject(const QString& objectName) const
{
    if (!m_root)
        return nullptr;
    if (m_root->objectName() == objectName)
        return m_root;
    if (QObject* found = m_root->findChild<QObject*>(objectName))
        return found;
    // An item's visual parent need not be its QObject parent, so findChild() alone can miss items.
    // This walks the visual tree breadth first from the window's content and searches the objects
    // under each item too.
    QList<QQuickItem*> pending;
    if (m_window)
        pending.append(m_window->contentItem());
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == objectName)
            return item;
        if (QObject* found = item->findChild<QObject*>(objectName))
            return found;
        pending.append(item->childItems());
    }
    return nullptr;
}

QImage QmlHarness::render()
{
    processEvents();
    return m_window ? m_window->grabWindow() : QImage();
}

void QmlHarness::click(QQuickItem* item)
{
    ASSERT_TRUE(item);
    // Layouts changed since the last frame place their items only when polished, as the next frame would:
    // the click lands where the item is drawn, not where it stood before (a button a row moved aside).
    std::vector<QQuickItem*> chain;
    for (QQuickItem* above = item; above; above = above->parentItem())
        chain.push_back(above);
    // The chain was gathered from the item upwards; polishing runs from the outermost ancestor
    // inwards, since a parent's layout decides where its children stand.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->ensurePolished();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    processEvents();
}

void QmlHarness::processEvents()
{
    // processEvents() alone leaves out deleteLater() requests made outside a running event loop,
    // so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QStringList QmlHarness::warnings() const
{
    QMutexLocker lock(&warningsMutex);
    return collected;
}

QStringList QmlHarness::takeWarnings()
{
    QMutexLocker lock(&warningsMutex);
    // Read and emptied under one lock, so a warning logged meanwhile falls into the next batch
    // instead of being lost.
    return std::exchange(collected, {});
}
