#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// Loads one QML view offscreen (software rendering) for a test. Every QML warning and every Qt
// warning raised while the harness lives is collected, and the test fails if any remain unclaimed.
// A view whose root is an Item is placed in a window of the item's size (or `size`).
class QmlHarness {
public:
    QmlHarness();
    ~QmlHarness();

    // Sets a context property, the way the application hands view models to the views.
    void expose(const QString& name, QObject* object);

    // Loads "qrc:/qml/<viewName>.qml"; returns false (with the errors among warnings()) on failure.
    bool load(const QString& viewName, const QVariantMap& initialProperties = {}, QSize size = {});
    // Loads QML source text that may use the views by name (import "qrc:/qml").
    bool loadSource(const QByteArray& qml, QSize size = {});
    // The view with the main window's sheet stack over it, as ContentView places it, so sheets the
    // presenter shows appear.
    bool loadOverSheets(const QString& viewName, QSize size);

    QObject* root() const { return m_root; }
    QQuickWindow* window() const { return m_window; }
    QQmlEngine& engine() { return *m_engine; }

    // The object with this objectName in the view, searched through the object and item trees.
    template <typename T = QObject>
    T* find(const QString& objectName) const { return qobject_cast<T*>(findObject(objectName)); }
    QObject* findObject(const QString& objectName) const;
    // After a frame (which runs pending layouts), the item with this objectName; a test failure when
    // there is none.
    QQuickItem* item(const QString& objectName);

    // Draws a frame, which also runs pending layouts (polish), and returns it.
    QImage render();
    void click(QQuickItem* item);
    // Runs pending queued calls and deferred deletions.
    void processEvents();

    QStringList warnings() const;
    // Hands the collected warnings to the test, which then checks them itself.
    QStringList takeWarnings();

private:
    bool adopt(QObject* created, QSize size);

    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QObject> m_root;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<QQuickWindow> m_ownWindow;
};
