/*
 * Checks how start arguments of the form NAME=value joined by & become settings, and how passwords
 * are masked in the argument array itself. The parsing tests build TCommandLineArguments from one
 * text, which JoinArguments can make out of several arguments. Masking works on the raw char
 * arrays and needs no parsed object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/mainwindow/startup/command_line_arguments.h"

namespace {

struct ArgumentCase {
    const char* text;
    const char* user;
    const char* password;
    const char* startLocation;
    bool kiosk;
    bool fullScreen;
};

TEST(CommandLineArguments, ReadsTheNamedValues) {
    // Names match in any letter case. KIOSK wins over FULLSCREEN, so FULLSCREEN=L003&KIOSK=L004
    // starts at L004 with fullScreen false. KIOSK=1 leaves the location to LOCATION, and LOCATION
    // also wins over the one given with FULLSCREEN.
    const ArgumentCase cases[] = {
        {"USER=ann&PASSWORD=x", "ann", "x", "", false, false},
        {"user=ann&Password=x", "ann", "x", "", false, false},
        {"KIOSK=L001", "", "", "L001", true, false},
        {"KIOSK=1&LOCATION=L002", "", "", "L002", true, false},
        {"FULLSCREEN=L003&KIOSK=L004", "", "", "L004", true, false},
        {"FULLSCREEN=L003", "", "", "L003", false, true},
        {"FULLSCREEN=L003&LOCATION=L005", "", "", "L005", false, true},
        {"LOCATION=L006", "", "", "L006", false, false},
        {"", "", "", "", false, false},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.text);
        const TCommandLineArguments arguments{QString::fromLatin1(c.text)};
        EXPECT_EQ(arguments.user, QLatin1String(c.user));
        EXPECT_EQ(arguments.password, QLatin1String(c.password));
        EXPECT_EQ(arguments.startLocation, QLatin1String(c.startLocation));
        EXPECT_EQ(arguments.kiosk, c.kiosk);
        EXPECT_EQ(arguments.fullScreen, c.fullScreen);
    }
}

TEST(CommandLineArguments, OneJoinedArgumentReadsLikeSeveral) {
    const TCommandLineArguments one{TCommandLineArguments::JoinArguments({"USER=ann&PASSWORD=x&KIOSK=L001"})};
    const TCommandLineArguments three{TCommandLineArguments::JoinArguments({"USER=ann", "PASSWORD=x", "KIOSK=L001"})};
    for (const TCommandLineArguments* a : {&one, &three}) {
        EXPECT_EQ(a->user, "ann");
        EXPECT_EQ(a->password, "x");
        EXPECT_EQ(a->startLocation, "L001");
        EXPECT_TRUE(a->kiosk);
    }
}

TEST(CommandLineArguments, BackgroundIsRedGreenBlue) {
    EXPECT_EQ(TCommandLineArguments(QStringLiteral("BACKGROUND=FF0000")).background, QColor(Qt::red));
    EXPECT_EQ(TCommandLineArguments(QStringLiteral("BACKGROUND=0000ff")).background, QColor(Qt::blue));
    // Without BACKGROUND the colour stays invalid, which lets a caller tell "not given" from
    // black.
    EXPECT_FALSE(TCommandLineArguments(QStringLiteral("USER=ann")).background.isValid());
}

TEST(CommandLineArguments, PasswordIsBlankedInTheProcessArguments) {
    // The strings own the characters that are overwritten, so they must outlive argv and not be
    // resized. Each password character becomes one star, six for "secret", which keeps the length.
    // Quotes stay, and an & between them belongs to the password, while XPASSWORD is a different
    // name and is left alone.
    std::vector<std::string> texts = {"qorvLumetrax", "USER=ann&PASSWORD=secret&KIOSK=L1", "password=abc",
                                      "XPASSWORD=keep", "PASSWORD=\"a&b\"&USER=bob"};
    std::vector<char*> argv;
    for (std::string& t : texts) {
        argv.push_back(t.data());
    }
    BlankPasswordArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_STREQ(argv[0], "qorvLumetrax");
    EXPECT_STREQ(argv[1], "USER=ann&PASSWORD=******&KIOSK=L1");
    EXPECT_STREQ(argv[2], "password=***");
    EXPECT_STREQ(argv[3], "XPASSWORD=keep");
    EXPECT_STREQ(argv[4], "PASSWORD=\"***\"&USER=bob");
}

}  // namespace
