/*
 * Loads a job's page into a QML window and drives it by real key events, so that tests of undo
 * pass through the same focus and shortcut handling as a user. show() must come first, since it
 * sets the job, page and history the other methods use. Results can then be read from the model
 * with texts() or from the store with stored().
 */
#include "PageHistoryFixture.h"

#include "StoredTranscript.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QTest>

void PageHistoryFixture::show(TranscribeJob* shown)
{
    window.exposeTo(qml);
    job = shown;
    page = openPage(job);
    history = qobject_cast<TranscriptHistory*>(page->history());
    // A failed ASSERT leaves only show(), not the calling test.
    ASSERT_TRUE(history);
    ASSERT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(1200, 770)));
    qml.render();
}

QQuickItem* PageHistoryFixture::item(const QString& name) const
{
    auto* found = qml.find<QQuickItem>(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

QQuickItem* PageHistoryFixture::itemIn(QQuickItem* inside, const QString& name)
{
    // Breadth first, starting with `inside` itself, so the shallowest match wins.
    QList<QQuickItem*> pending{inside};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    ADD_FAILURE() << name.toStdString();
    return nullptr;
}

QQuickItem* PageHistoryFixture::row(int index) const
{
    // An index out of range gives null, which matches no item and ends in the failure below.
    const TranscribeSegment* segment = job->orderedSegments().value(index);
    QList<QQuickItem*> pending{qml.window()->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (segment && item->property("segment").value<QObject*>() == segment && item->property("index").isValid())
            return item;
        pending.append(item->childItems());
    }
    ADD_FAILURE() << "no row " << index;
    return nullptr;
}

std::vector<std::string> PageHistoryFixture::stored()
{
    qml.processEvents();
    return storedTranscript(onboarding.context->storePath(), onboarding.home.dataHome() + "/secrets.json", job->id());
}

QStringList PageHistoryFixture::texts() const
{
    QStringList all;
    for (const TranscribeSegment* segment : job->orderedSegments())
        all.append(segment->text());
    return all;
}

void PageHistoryFixture::type(const QString& text)
{
    // Keys go to whatever has the focus; only Latin-1 characters can be typed.
    for (QChar c : text)
        QTest::keyClick(qml.window(), c.toLatin1());
}

void PageHistoryFixture::leaveTextFields()
{
    item("play-pause")->forceActiveFocus();
}

void PageHistoryFixture::key(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(qml.window(), Qt::Key(key), modifiers);
    qml.processEvents();
}

void PageHistoryFixture::undo()
{
    // A focused text field could take Ctrl+Z for its own undo.
    leaveTextFields();
    key(Qt::Key_Z, Qt::ControlModifier);
}

void PageHistoryFixture::redo()
{
    leaveTextFields();
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}
