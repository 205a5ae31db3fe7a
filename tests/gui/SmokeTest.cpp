/*
 * Checks that a widget shows under the offscreen Qt platform the GUI tests run on.
 */
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

TEST(GuiSmoke, OffscreenApplicationRuns)
{
    QWidget widget;
    widget.show();
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(QApplication::platformName(), "offscreen");
}
