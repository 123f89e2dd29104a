#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>

namespace qorv::testing {

// Saves a picture of the window, laid out at its natural size, as `name` in the build's
// screenshot folder (QORV_SCREENSHOT_DIR, set by the test folder that includes this).
inline void SaveScreenshot(QWidget& window, const QString& name) {
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    window.adjustSize();
    EXPECT_TRUE(window.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/") + name));
}

}  // namespace qorv::testing
