/*
 * Checks that HoldsFurtherStatement finds SQL after a closing semicolon and ignores semicolons
 * within quotes, dollar quotes and comments.
 */
#include <gtest/gtest.h>

#include "datastore/sql/read_only_run.h"

namespace {

TEST(SingleStatementTest, FindsSqlBehindASemicolonOutsideLiteralsAndComments) {
    // Unclosed text counts as further SQL, as 'open; DELETE shows. A backslash escapes a quote
    // only after a separate E, so 'a\' ends at its second quote, and so does the literal after xE.
    // In a$b$ the dollar belongs to a name and opens no quote.
    const struct {
        const char* sql;
        bool further;
    } cases[] = {
        {"SELECT 1", false},
        {"SELECT 1;", false},
        {"SELECT 1 ;  -- done\n /* really */ ", false},
        {"SELECT ';DELETE' AS X", false},
        {"SELECT \"a;b\" FROM T", false},
        {"SELECT 'it''s; fine'", false},
        {"SELECT $$;DELETE$$, $q$ ; x $q$", false},
        {"SELECT E'\\';DELETE'", false},
        {"SELECT 1 /* a /* nested */ ; DELETE */", false},
        {"SELECT 1; COMMIT; DELETE FROM TAGS", true},
        {"SELECT 1;DELETE FROM TAGS", true},
        {"SELECT 1; -- x\nDELETE FROM TAGS", true},
        {"SELECT 'a\\'; DELETE FROM TAGS; --'", true},
        {"SELECT E'\\''; DELETE FROM TAGS; --'", true},
        {"SELECT xE'\\'; DELETE FROM TAGS; --'", true},
        {"SELECT 'open; DELETE", true},
        {"SELECT $a$ open; DELETE", true},
        {"SELECT a$b$; DELETE FROM TAGS; $b$", true},
        {"SELECT 1; /* unterminated", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HoldsFurtherStatement(QString::fromUtf8(c.sql)), c.further) << c.sql;
    }
}

}  // namespace
