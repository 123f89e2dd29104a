// Which handler a mail goes to, by its subject; and the table a body-record mail holds.
#include <gtest/gtest.h>

#include "collector/transports/mail/body_records.h"
#include "collector/transports/mail/mail_subjects.h"

namespace {

TEST(MailSubjects, KindsAreTestedInOrder) {
    const struct {
        const char* subject;
        bool dataAttachment;
        TMailKind kind;
        const char* identifier;
    } cases[] = {
        {"Zelvo-045 (Pier 7)", false, TMailKind::BodyRecords, "Pier 7"},
        {"Fwd: ZELVO-045 data ( Quay )", true, TMailKind::BodyRecords, "Quay"},
        // Without the parentheses the whole subject is the station of a text log.
        {"Zelvo-045 Pier", false, TMailKind::ModelMail, "Zelvo-045 Pier"},
        // An empty identifier does not select body records.
        {"Zelvo-045 ()", false, TMailKind::ModelMail, "Zelvo-045 ()"},
        // The model name must stand before the first parenthesis.
        {"Data (Zelvo-045)", false, TMailKind::ModelMail, "Data (Zelvo-045)"},
        {"SBD Msg From Unit: 300234010753370", false, TMailKind::SbdMessage, "300234010753370"},
        {"Re: SBD Msg From Unit:  42 ", true, TMailKind::SbdMessage, "42"},
        // The SBD marker is matched in its own letter case only.
        {"sbd msg from unit: 42", false, TMailKind::ModelMail, "sbd msg from unit: 42"},
        {"Logger files", true, TMailKind::DataAttachment, ""},
        {" Pier 7 ", false, TMailKind::ModelMail, "Pier 7"},
        {"", true, TMailKind::None, ""},
        {"   ", true, TMailKind::None, ""},
    };
    for (const auto& c : cases) {
        const TMailSubject subject = ClassifyMailSubject(QString::fromUtf8(c.subject), c.dataAttachment);
        EXPECT_EQ(subject.Kind, c.kind) << c.subject;
        EXPECT_EQ(subject.Identifier, QString::fromUtf8(c.identifier)) << c.subject;
    }
}

TEST(BodyRecords, RepeatedColumnNamesTakeTheirUnits) {
    const struct {
        QStringList names;
        QStringList units;
        QStringList expected;
    } cases[] = {
        {{"Time", "Temp", "Temp"}, {"", "C", "F"}, {"Time", "Temp C", "Temp F"}},
        {{"Time", "Temp", "temp"}, {"", "", ""}, {"Time", "Temp", "temp_"}},
        {{"Time", "Level", "Level"}, {"", "m", ""}, {"Time", "Level m", "Level"}},
        {{"Time", "A", "B"}, {"", "", ""}, {"Time", "A", "B"}},
    };
    for (const auto& c : cases) {
        QStringList names = c.names;
        MakeColumnNamesDistinct(names, c.units);
        EXPECT_EQ(names, c.expected) << c.names.join(',').toStdString();
    }
}

TEST(BodyRecords, StationMarkerThenOneRecordPerColumnOfEachFittingLine) {
    TPointBatch batch;
    const TDateTime mailDate = EncodeDate(2024, 7, 15) + EncodeTime(10, 30, 5);
    ASSERT_TRUE(BuildBodyRecords(
        "Pier;7", mailDate,
        {"Time;Temp;Temp", ";C;F", "24/07/15 08:00:00;21.5;70.7", "short;line", "24/07/15 09:00:00;22;71.6"},
        batch));
    ASSERT_EQ(batch.size(), 5u);
    // The ";" of the station cannot add a field to the record texts.
    EXPECT_EQ(batch[0]->SerialNumber, "Pier 7");
    EXPECT_TRUE(batch[0]->Tag.isEmpty());
    EXPECT_EQ(FormatDateTime("yy/mm/dd hh:nn:ss", batch[0]->Time), "24/07/15 10:30:05");
    EXPECT_EQ(batch[1]->Tag, "Temp C");
    EXPECT_EQ(batch[1]->Unit, "C");
    EXPECT_EQ(batch[1]->Name, "Temp C");
    EXPECT_EQ(batch[1]->Value, 21.5);
    EXPECT_EQ(FormatDateTime("yy/mm/dd hh:nn:ss", batch[1]->Time), "24/07/15 08:00:00");
    EXPECT_EQ(batch[2]->Tag, "Temp F");
    EXPECT_EQ(batch[4]->Value, 71.6);

    TPointBatch markerOnly;
    EXPECT_TRUE(BuildBodyRecords("Pier", mailDate, {"Time", "", "x"}, markerOnly));
    EXPECT_EQ(markerOnly.size(), 1u);

    TPointBatch none;
    EXPECT_FALSE(BuildBodyRecords("Pier", mailDate, {"Time;A", ";m"}, none));
    EXPECT_TRUE(none.empty());
}

}  // namespace
