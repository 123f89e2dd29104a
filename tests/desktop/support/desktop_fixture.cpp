/*
 * Builds the database that the desktop tests run on and points the program's registry settings at
 * it. FillDesktopFixture creates the schema, then adds users, locations, tags and measured values
 * through SQL with named parameters. StartFromDesktopFixture wraps it for tests: the filling is
 * done on a model database, and the test receives a copy together with the names and ids that the
 * filling returned. Ids are fixed numbers that other fixtures and tests rely on, such as location
 * 101 and tags from 1001.
 */
#include "tests/desktop/support/desktop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/common/user_codes.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_value_store.h"
#include "platform/registry.h"
#include "tests/desktop/support/tagconfig_fixture.h"

namespace qorv::testing {

namespace {

void Run(TVardelDatabase* db, const QString& sql, const QList<QPair<QString, QVariant>>& values = {}) {
    TADOQuery query(db);
    query.SetSQL(sql);
    for (const auto& [name, value] : values) {
        SetQueryParam(query.Parameters, name, value, false, 0);
    }
    query.ExecSQL();
}

}  // namespace

// Replaces the user: a row with the same id is deleted first, so the insert also works where that
// id is already present.
void AddDesktopUser(TVardelDatabase* db, int userId, const QString& name, const QString* password, int role,
                    TDateTime expiry) {
    Run(db, QStringLiteral("DELETE FROM USERS WHERE USERID=:id"), {{QStringLiteral("id"), userId}});
    TADOQuery query(db);
    query.SetSQL(QStringLiteral(
        "INSERT INTO USERS (USERID,USERCODE,USERNAME,FULLNAME,USERRIGHT,ROOTLOCID,USERPSW,EXPIRATIONDATE) "
        "VALUES (:id,:code,:name,:full,:role,2,:psw,:expiry)"));
    SetQueryParam(query.Parameters, QStringLiteral("id"), userId, false, 0);
    // The code is computed from the upper-case name, the same form that is stored in USERNAME. The
    // two must change together.
    SetQueryParam(query.Parameters, QStringLiteral("code"),
                  ComputeKeyedCode(name.toUpper(), QStringLiteral("USER"), UserCodeConstant, 8), false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("name"), name.toUpper(), false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("full"), name, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("role"), role, false, 0);
    // Three cases: a null pointer stores NULL, an empty password is stored as an empty string
    // without scrambling, and any other is scrambled. The null variant carries a string type so
    // that the parameter is still typed.
    SetQueryParam(query.Parameters, QStringLiteral("psw"),
                  password ? QVariant(password->isEmpty() ? QString(QLatin1String("")) : ScramblePassword(*password))
                           : QVariant(QMetaType::fromType<QString>()),
                  false, 0);
    if (expiry > 0) {
        SetQueryParam(query.Parameters, QStringLiteral("expiry"), expiry, true, 0);
    } else {
        SetQueryParam(query.Parameters, QStringLiteral("expiry"), QVariant(QMetaType::fromType<double>()), false, 0);
    }
    query.ExecSQL();
}

// The schema check comes first because the inserts need its tables. If it fails, the test is
// marked as failed but the filling continues, so later SQL errors may only be consequences of the
// first message.
TLaunchFixture FillDesktopFixture(TVardelDatabase* db) {
    InitRegistryAndServiceNames();
    QString notice;
    if (!CheckDatabase(db, nullptr, &notice)) {
        ADD_FAILURE() << "database check failed: " << db->LastError.toStdString();
    }
    const QString adminPassword = QLatin1String(kAdministratorPassword);
    const QString viewerPassword = QLatin1String(kViewerPassword);
    AddDesktopUser(db, 1, QLatin1String(kAdministratorName), &adminPassword, 1);
    AddDesktopUser(db, 2, QLatin1String(kViewerName), &viewerPassword, 2);

    // Parents precede their children: 102 lies under 101, while 101 and 103 lie under 2, the root
    // location that AddDesktopUser gives each user.
    const struct {
        int id, parent;
        const char *code, *name;
    } locations[] = {{101, 2, "L101", "Plant North"}, {102, 101, "L102", "Pump station"}, {103, 2, "L103", "Reservoir"}};
    for (const auto& l : locations) {
        Run(db,
            QStringLiteral("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME, DISPLAYRIGHT, MAPMODE, "
                           "MAPRIGHT, MAPBOTTOM, MAPCOLOR, REFRESHRATE) VALUES (:id, :parent, :code, :name, 15, 1, "
                           "800, 600, 16777215, 60)"),
            {{QStringLiteral("id"), l.id},
             {QStringLiteral("parent"), l.parent},
             {QStringLiteral("code"), QLatin1String(l.code)},
             {QStringLiteral("name"), QLatin1String(l.name)}});
    }
    // Gives the viewer, user 2, an access row for location 101.
    Run(db, QStringLiteral("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) VALUES (101, 2, 1)"));

    const char* typeNames[] = {"Level",    "Counter",  "Digital", "Flow",    "Pressure",
                               "Position", "Latitude", "Angle",   "Longitude", "Sample 9"};
    int parameter = 0;
    {
        // Takes the lowest existing parameter id for all the tags instead of assuming a number.
        // The inner block ends this query before the inserts begin.
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT MIN(PARID) FROM PARAMS"));
        query.Open();
        parameter = query.Fields(0)->AsInteger();
    }
    // Midnight at the start of yesterday, since dates count in days: 46000.6 becomes 45999.
    const TDateTime start = std::floor(Now()) - 1;
    // The type is also the index into typeNames and sets the id and order, so type 3 is tag 1004,
    // "Flow", in fourth place. A further type needs a further name.
    for (int type = 0; type <= 9; ++type) {
        const int tagId = 1001 + type;
        Run(db,
            QStringLiteral("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, "
                           "DECIMALS, MINRANGE, MAXRANGE, LOLIM, HILIM, FACTOR, FACTORMODE, PARID) VALUES (:id, 101, "
                           ":code, :name, :type, :order, 4095, 2, 0, 100, 10, 90, 1, 0, :parameter)"),
            {{QStringLiteral("id"), tagId},
             {QStringLiteral("code"), QStringLiteral("T%1").arg(tagId)},
             {QStringLiteral("name"), QLatin1String(typeNames[type])},
             {QStringLiteral("type"), type},
             {QStringLiteral("order"), type + 1},
             {QStringLiteral("parameter"), parameter}});
        // Twelve values per tag, from 00:00 to 22:00. Dividing by 24.0 keeps the fraction of the
        // day (hour 6 is 0.25), where integer division would put them all at midnight. The values
        // stay between 35 and 45, within the tag's limits of 10 and 90, and the type shifts the
        // curve so that tags differ.
        for (int hour = 0; hour < 24; hour += 2) {
            StoreTagValue(db, tagId, start + hour / 24.0, 40 + 5 * std::sin(hour + type), false, 0);
        }
    }
    TLaunchFixture fixture;
    fixture.database = db;
    fixture.administratorName = QLatin1String(kAdministratorName);
    fixture.administratorPassword = adminPassword;
    fixture.viewerName = QLatin1String(kViewerName);
    fixture.viewerPassword = viewerPassword;
    fixture.locationId = 101;
    fixture.tagId = 1001;
    return fixture;
}

void UseDatabaseInRegistry(const QString& connectionString) {
    InitRegistryAndServiceNames();
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    registry.OpenKey(RegistryRootKey, true);
    registry.WriteString(QStringLiteral("DataSource"), connectionString);
    // Clears credentials left from earlier settings, so that only the connection string remains.
    registry.DeleteValue(QStringLiteral("User"));
    registry.DeleteValue(QStringLiteral("Password"));
}

// Tag 1002 has its first value at the start of the day, and rounding down removes any time part.
TDateTime FixtureValuesDay(TVardelDatabase* db) {
    TADOQuery first(db);
    first.SetSQL(QStringLiteral("SELECT MIN(TIMEOFMEASUREMENT) AS FIRSTTIME FROM MEASUREMENTS WHERE TAGID=1002"));
    first.Open();
    return std::floor(first.Fields(0)->AsFloat());
}

TLaunchFixture StartFromDesktopFixture(DatabaseTest& test, bool withTagConfiguration) {
    const QString model = withTagConfiguration ? QStringLiteral("tag configuration") : QStringLiteral("desktop");
    // What the fill returned, per model and backend (only `database` differs per copy).
    static std::map<std::pair<QString, TestBackend>, TLaunchFixture> filled;
    // The reference stays valid because std::map does not move its entries. The callback fills the
    // entry when the model is built, and later calls find it there.
    TLaunchFixture& fixture = filled[{model, test.GetParam()}];
    TVardelDatabase* copy = test.StartFromModel(model, [&](TVardelDatabase* database) {
        fixture = FillDesktopFixture(database);
        if (withTagConfiguration) {
            FillTagConfigFixture(database);
        }
    });
    TLaunchFixture result = fixture;
    // The stored entry still points to the model's database, so the pointer is replaced in the
    // returned copy only.
    result.database = copy;
    return result;
}

}  // namespace qorv::testing
