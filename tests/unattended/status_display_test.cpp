#include "unattended/status_display.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(StatusDisplay, NewestLineOnTopAndCutTo257OnlyAbove512) {
    TStatusDisplay display;
    QList<int> trimmed;
    QObject::connect(&display, &TStatusDisplay::Trimmed, [&](int keep) { trimmed.append(keep); });
    for (int i = 1; i <= TStatusDisplay::kTrimAbove; ++i) {
        display.InsertLine(QString::number(i));
    }
    display.TrimWhenLong();
    EXPECT_EQ(display.Count(), 512);
    EXPECT_TRUE(trimmed.isEmpty());

    display.InsertLine("513");
    EXPECT_EQ(display.Count(), 513);  // a plain insert never cuts
    display.TrimWhenLong();
    ASSERT_EQ(display.Count(), 257);
    EXPECT_EQ(display.Lines().first(), "513");
    EXPECT_EQ(display.Lines().last(), "257");
    EXPECT_EQ(trimmed, QList<int>{257});
}

TEST(StatusDisplay, StatusLineStartsWithTheTimeStamp) {
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Text$)").match(StatusLine("Text")).hasMatch());
}
