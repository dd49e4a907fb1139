#include "QmlHarness.h"

#include <gtest/gtest.h>

// The harness is what makes "loads without warnings" mean something, so it must see them.
TEST(QmlHarnessTest, CollectsWarningsOfAView)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        Item { width: noSuchObject.width; objectName: "probe" }
    )"));
    EXPECT_TRUE(qml.find<QQuickItem>("probe"));
    const QStringList warnings = qml.takeWarnings();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains("noSuchObject")) << warnings.first().toStdString();
}

TEST(QmlHarnessTest, ReportsAViewThatDoesNotLoad)
{
    QmlHarness qml;
    EXPECT_FALSE(qml.load("NoSuchView"));
    EXPECT_FALSE(qml.takeWarnings().isEmpty());
}
