// Stored eight-digit dates: shown as day, month and year, and read back as dates.

#include "data/DateText.h"

#include <gtest/gtest.h>

namespace {

// separators asks for slashes between the parts, shortYear for the year's last two digits; shown
// is the expected result.
struct TextCase {
    const char* stored;
    bool separators;
    bool shortYear;
    const char* shown;
};

// Characters are taken by position without checks: "20241399" shows as "99/13/2024", and empty
// text as "//".
TEST(DateText, StoredDateToTextTakesItsCharactersByPosition)
{
    const TextCase cases[] = {
        {"20240315", true, false, "15/03/2024"},
        {"20240315", true, true, "15/03/24"},
        {"20240315", false, false, "15032024"},
        {"20240315", false, true, "150324"},
        {"20241399", true, false, "99/13/2024"}, // nothing is checked
        {"", true, false, "//"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(StoredDateToText(c.stored, c.separators, c.shortYear), QString(c.shown)) << c.stored;
    }
}

// Only exactly eight digits naming a real day count; "20230229" fails because 2023 has no 29
// February.
TEST(DateText, OnlyEightDigitsNamingARealDayAreADate)
{
    EXPECT_EQ(StoredDateToDate("20240229"), QDate(2024, 2, 29));
    EXPECT_EQ(StoredDateToDate("20241231"), QDate(2024, 12, 31));
    for (const char* bad : {"", "20230229", "20241301", "2024011", "202401011", "2024-1-1", "15/03/2024",
                            " 2024010", "2024O101"}) {
        EXPECT_FALSE(StoredDateToDate(bad).isValid()) << bad;
    }
    // Month and day are padded to two digits.
    EXPECT_EQ(DateToStoredText(QDate(2024, 1, 5)), "20240105");
}

} // namespace
