// Small helpers: ASCII and file-name checks, list merging, index minima, report-once.
#include <gtest/gtest.h>

#include <QStandardItemModel>

#include "QtPrinters.h"
#include "StringHelpers.h"
#include "UtilHelpers.h"

using namespace UlmarGenerics;

namespace {

// Checks both tests of a name, whose rules differ: an empty text counts as ASCII but is no file
// name.
TEST(StringHelpers, AsciiAndFileNames)
{
    EXPECT_TRUE(StringHelpers::isAscii(""));
    EXPECT_TRUE(StringHelpers::isAscii("My Classifications 2"));
    EXPECT_FALSE(StringHelpers::isAscii(QStringLiteral("Größe")));
    // 0x80 is the first code above ASCII, so this checks the boundary itself.
    EXPECT_FALSE(StringHelpers::isAscii(QString(QChar(0x80))));

    struct Row {
        QString name;
        bool valid;
    };
    const Row rows[] = {{"Supplier A", true}, {"a.b", true},   {"", false},    {".hidden", false}, {"a<b", false},
                        {"a>b", false},       {"a|b", false},  {"a?b", false}, {"a*b", false},     {"a:b", false},
                        {"a\"b", false},      {"a\\b", false}, {"a/b", false}, {"end.", true}};
    for (const Row& row : rows)
        EXPECT_EQ(StringHelpers::isValidFileName(row.name), row.valid) << row.name.toStdString();
}

TEST(StringHelpers, MergeListsAddsOrRemovesTheSourceTexts)
{
    struct Row {
        int action;
        QStringList source;
        QStringList target;
        QStringList expected;
    };
    // Action 1 appends the source texts that the target lacks, comparing case: b, c, c merged into
    // a, b gives a, b, c with c added once. Action 0 removes every occurrence, so both b go from
    // a, b, c, b. Any other action, here 2, leaves the target as it was.
    const Row rows[] = {
        {1, {"b", "c", "c"}, {"a", "b"}, {"a", "b", "c"}}, {1, {}, {"a"}, {"a"}},    {1, {"A"}, {"a"}, {"a", "A"}},
        {0, {"b"}, {"a", "b", "c", "b"}, {"a", "c"}},      {0, {"x"}, {"a"}, {"a"}}, {2, {"a"}, {"b"}, {"b"}},
    };
    for (const Row& row : rows) {
        QStringList target = row.target;
        StringHelpers::mergeLists(row.action, row.source, target);
        EXPECT_EQ(target, row.expected) << row.action << " " << row.source.join(",").toStdString();
    }
}

TEST(UtilHelpers, SmallestRowAndColumnOfIndexes)
{
    QStandardItemModel model(5, 5);
    const QModelIndexList indexes = {model.index(3, 1), model.index(2, 4), model.index(4, 0)};
    // Row and column are minimised separately: row 2 comes from the index (2, 4) and column 0 from
    // (4, 0), so together they need not be one of the indexes. An empty list gives -1 for both.
    EXPECT_EQ(UtilHelpers::getMinIndexesRow(indexes), 2);
    EXPECT_EQ(UtilHelpers::getMinIndexesCol(indexes), 0);
    EXPECT_EQ(UtilHelpers::getMinIndexesRow({}), -1);
    EXPECT_EQ(UtilHelpers::getMinIndexesCol({}), -1);
}

TEST(UtilHelpers, EachSourcePlaceIsReportedOnce)
{
    // The helper remembers places from call to call, so the order matters: the first question
    // about a place records it. File and line together make the place, so another line or another
    // file counts as new.
    EXPECT_FALSE(UtilHelpers::wasReportedBefore("zelk_rules.cpp", 10));
    EXPECT_TRUE(UtilHelpers::wasReportedBefore("zelk_rules.cpp", 10));
    EXPECT_FALSE(UtilHelpers::wasReportedBefore("zelk_rules.cpp", 11));
    EXPECT_FALSE(UtilHelpers::wasReportedBefore("zelk_other.cpp", 10));
}

} // namespace
