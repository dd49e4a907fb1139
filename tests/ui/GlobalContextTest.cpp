/*
 * Checks the starting values of the sheet requests, and that the settings tab is written by its
 * title through Qt's property system while C++ reads it as an enum.
 */
#include "ui/shell/GlobalContextVM.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(GlobalContextTest, StartsWithoutARequest)
{
    GlobalContextVM context;
    EXPECT_FALSE(context.showSettingsSheet());
    EXPECT_EQ(context.initSettingsTab(), SettingsTab::general);
    EXPECT_EQ(context.property("initSettingsTab").toString(), "General");
    EXPECT_FALSE(context.showSettingsSheetInSheet());
    EXPECT_EQ(context.initSettingsTabInSheet(), SettingsTab::general);
    EXPECT_FALSE(context.showBulkTranscribeSheet());
}

TEST(GlobalContextTest, ViewsNameTabsByTheirTitles)
{
    GlobalContextVM context;
    QSignalSpy tabChanges(&context, &GlobalContextVM::initSettingsTabChanged);
    ASSERT_TRUE(context.setProperty("initSettingsTab", "AI Service"));
    EXPECT_EQ(context.initSettingsTab(), SettingsTab::aiService);

    context.setProperty("initSettingsTab", "ai service"); // titles match exactly
    EXPECT_EQ(context.initSettingsTab(), SettingsTab::aiService);
    // Only the step from "General" to "AI Service" signals; the unknown title changes neither the
    // value nor the count.
    EXPECT_EQ(tabChanges.count(), 1);
}
