// The packed row store behind every query: values come back exactly as they went in.

#include "data/PackedRows.h"

#include <gtest/gtest.h>

namespace {

TEST(PackedRows, ValuesRoundTripWhateverTheirSize)
{
    // Three hundred copies of one character, so the row's length needs more room than a short
    // value's.
    const QString longText(300, QChar(0x00E9));   // two-byte varint length
    const QString huge(600000, QLatin1Char('x')); // a row larger than one block
    // The rows set a null (std::nullopt) beside an empty string (QString()), quotes and
    // backslashes, a character outside the Basic Multilingual Plane and a row with no values, so
    // each must come back distinct.
    const std::vector<PgRow> rows = {
        {QStringLiteral("Brown"), std::nullopt, QString(), QStringLiteral("Øvergaard, Åse (TA)")},
        {longText, QStringLiteral("\n\t'\"\\"), std::nullopt, QStringLiteral("🙂")},
        {huge, huge, QStringLiteral("after the huge values"), std::nullopt},
        {},
    };
    PackedRows packed;
    // Three copies put every kind of row after earlier rows, including after the two huge values.
    for (int copy = 0; copy < 3; ++copy)
        for (const PgRow& row : rows)
            packed.append(row);
    ASSERT_EQ(packed.size(), 12);
    for (int i = 0; i < packed.size(); ++i) {
        // Row i holds a copy of rows[i % 4]: row 6, for example, is compared with the third row,
        // the huge one.
        const PgRow& expected = rows[static_cast<size_t>(i) % rows.size()];
        EXPECT_EQ(packed.row(i), expected) << i;
        // The empty row has no columns, so only row() is checked for it.
        for (size_t c = 0; c < expected.size(); ++c)
            EXPECT_EQ(packed.value(i, static_cast<int>(c)), expected[c]) << i << "," << c;
    }
    // Row 0 has four values, at columns 0 to 3, so column 4 is one past its end.
    EXPECT_THROW(packed.value(0, 4), std::out_of_range);
}

TEST(PackedRows, InsertReplaceAndEraseKeepTheOtherRows)
{
    PackedRows packed;
    for (int i = 0; i < 5000; ++i)
        packed.append({QString::number(i), QStringLiteral("row")});
    // After this insert every earlier row moves down by one: "0" now sits at row 1 and "4999" at
    // row 5000.
    packed.insert(0, {QStringLiteral("first"), std::nullopt});
    // Row 2500 held "2499" before being replaced.
    packed.replace(2500, {QStringLiteral("changed"), QStringLiteral("again")});
    // Row 5000 is the last row, "4999", so the count goes from 5001 back to 5000 and row 4999
    // holds "4998".
    packed.erase(5000);
    ASSERT_EQ(packed.size(), 5000);
    EXPECT_EQ(packed.value(0, 0), QStringLiteral("first"));
    EXPECT_FALSE(packed.value(0, 1).has_value());
    EXPECT_EQ(packed.value(1, 0), QStringLiteral("0"));
    EXPECT_EQ(packed.row(2500), (PgRow{QStringLiteral("changed"), QStringLiteral("again")}));
    EXPECT_EQ(packed.value(4999, 0), QStringLiteral("4998"));
    packed.clear();
    EXPECT_TRUE(packed.empty());
}

} // namespace
