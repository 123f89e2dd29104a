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

// A window that reloads the list on a cut, or a slot that inserts a line of its own,
// runs while the signal is delivered: the list's lock must not be held then.
TEST(StatusDisplay, SlotsMayReadAndInsertWhileTheSignalsAreDelivered) {
    TStatusDisplay display;
    QStringList seen;
    int reloadedWith = 0;
    QObject::connect(&display, &TStatusDisplay::LineInserted, [&](const QString& line) {
        seen.append(line);
        if (line == "600") display.InsertLine("echo of 600");
    });
    QObject::connect(&display, &TStatusDisplay::Trimmed, [&](int) { reloadedWith = display.Count(); });
    for (int i = 1; i <= 600; ++i) display.InsertLineAndTrim(QString::number(i));
    EXPECT_EQ(reloadedWith, TStatusDisplay::kTrimTo);
    ASSERT_EQ(seen.size(), 601);
    EXPECT_EQ(seen.mid(599), (QStringList{"600", "echo of 600"})) << "in the order of the changes";
    EXPECT_EQ(display.Lines().first(), "echo of 600");
}

TEST(StatusDisplay, StatusLineStartsWithTheTimeStamp) {
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Text$)").match(StatusLine("Text")).hasMatch());
}
