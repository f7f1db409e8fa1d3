// The printed schedule on a recording device at 600 dpi: the title, the six panels' boxes,
// names, venues and members at the positions of the layout for printer scales 1 and 1.5, the
// bold rule, and dates that do not depend on the language settings.

#include "data/Udf.h"
#include "reports/PrintSchedule.h"
#include "reports/ReportEngine.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/ScriptedOperator.h"

#include <QFontMetrics>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Landscape page of the recording device: 6600 x 4800 pixels.
constexpr int W = 6600;
constexpr int H = 4800;

ScheduleDay SampleDay()
{
    ScheduleDay day;
    day.date = QDate(2025, 2, 3);
    day.panels[0] = {"Rescue",
                     "Main Hall",
                     {{"Brown, Alice (T)", "T"},
                      {"Cole, Bob (A)", "A"},
                      {"Dunn, Cy (S)", "S"},
                      {"Evans, Di (TA)", "TA"},
                      {"Fox (T), Ed", ""},
                      {"Green, Flo", ""}}};
    day.panels[2] = {"Radio", "", {{"Hall, Gus", ""}}};
    return day;
}

class PrintScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetReportEngine();
        target = std::make_shared<RecordingPrintTarget>(4800, 6600);
        op.printerAnswers.push_back(target);
        ASSERT_TRUE(ChoosePrinter());
    }
    void TearDown() override { ResetReportEngine(); }

    RecordingPaintDevice& print(const ScheduleDay& day, double scale)
    {
        PrintScheduleDocument(day, scale);
        return *target->documents.at(0);
    }
    static int top(const RecordedText& text, RecordingPaintDevice& device)
    {
        return static_cast<int>(text.baseline.y()) - QFontMetrics(text.font, &device).ascent();
    }
    // The outline of a box given in percent, as DrawBox places it.
    static QPolygon box(double top, double left, double bottom, double right)
    {
        const int x1 = RoundEven(W / 100.0 * left);
        const int x2 = RoundEven(W / 100.0 * right);
        const int y1 = RoundEven(H / 100.0 * top);
        const int y2 = RoundEven(H / 100.0 * bottom);
        return QPolygon({QPoint(x1, y1), QPoint(x2, y1), QPoint(x2, y2), QPoint(x1, y2)});
    }

    ScriptedOperator op;
    std::shared_ptr<RecordingPrintTarget> target;
};

TEST_F(PrintScheduleTest, ScaleOneLinesUpSixPanelsAcrossTheLandscapePage)
{
    RecordingPaintDevice& page = print(SampleDay(), 1.0);
    EXPECT_EQ(page.orientation(), QPageLayout::Landscape);
    EXPECT_EQ(page.pages(), 1);
    EXPECT_EQ(target->titles, QStringList{"Schedule for: 03/02/2025"});

    const RecordedText* title = page.find("Schedule for: 03/02/2025");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->baseline.x(), 2400);
    EXPECT_EQ(top(*title, page), 60);
    EXPECT_EQ(title->font.pixelSize(), ReportFontPixels(20));
    EXPECT_TRUE(title->font.bold());

    // Group, venue and member boxes of every panel, whether used or not.
    const int spans[6][2] = {{4, 22}, {23, 41}, {42, 60}, {61, 79}, {80, 98}, {99, 117}};
    ASSERT_EQ(page.outlines.size(), 18U);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        const auto [left, right] = spans[i];
        EXPECT_EQ(page.outlines[3 * i].points, box(7, left, 10, right));
        EXPECT_EQ(page.outlines[3 * i + 1].points, box(10, left, 13, right));
        EXPECT_EQ(page.outlines[3 * i + 2].points, box(13, left, 90, right));
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(page.outlines[3 * i + b].penWidth, 10);
            EXPECT_EQ(page.outlines[3 * i + b].clip, QRect(0, 0, W, H));
        }
    }
    // The sixth panel starts beyond 99 percent of the width: mostly cut off.
    EXPECT_GT(page.outlines[17].points[1].x(), W);

    const RecordedText* group = page.find("Rescue");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->baseline.x(), 280);
    EXPECT_EQ(top(*group, page), 360);
    EXPECT_EQ(group->font.pixelSize(), ReportFontPixels(12));
    EXPECT_TRUE(group->font.bold());
    const RecordedText* venue = page.find("Venue:Main Hall");
    ASSERT_NE(venue, nullptr);
    EXPECT_EQ(venue->baseline.x(), 280);
    EXPECT_EQ(top(*venue, page), 500);

    const QStringList members{"Brown, Alice (T)", "Cole, Bob (A)", "Dunn, Cy (S)",
                              "Evans, Di (TA)",   "Fox (T), Ed",   "Green, Flo"};
    for (int k = 0; k < members.size(); ++k) {
        const RecordedText* member = page.find(members[k]);
        ASSERT_NE(member, nullptr) << members[k].toStdString();
        EXPECT_EQ(member->baseline.x(), 280);
        EXPECT_EQ(top(*member, page), 660 + 90 * k);
        EXPECT_EQ(member->font.pixelSize(), ReportFontPixels(10));
    }
    const RecordedText* third = page.find("Hall, Gus");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->baseline.x(), 2 * 1220 + 280);
    EXPECT_EQ(top(*third, page), 660);
}

TEST_F(PrintScheduleTest, BoldOnlyForATrainerOrAnAssessorAlone)
{
    RecordingPaintDevice& page = print(SampleDay(), 1.0);
    const struct {
        const char* text;
        bool bold;
    } cases[] = {
        {"Brown, Alice (T)", true}, {"Cole, Bob (A)", true}, {"Dunn, Cy (S)", false},
        {"Evans, Di (TA)", false},  {"Fox (T), Ed", false},  {"Green, Flo", false},
    };
    for (const auto& c : cases) {
        const RecordedText* member = page.find(c.text);
        ASSERT_NE(member, nullptr) << c.text;
        EXPECT_EQ(member->font.bold(), c.bold) << c.text;
    }
}

TEST_F(PrintScheduleTest, EmptyPanelsStillGetTheirBoxesAndVenueLabel)
{
    ScheduleDay day;
    day.date = QDate(2024, 12, 31);
    RecordingPaintDevice& page = print(day, 1.0);
    EXPECT_EQ(page.outlines.size(), 18U);
    QStringList texts = page.textsOn(0);
    EXPECT_EQ(texts.count("Venue:"), 6);
    texts.removeAll("Venue:");
    EXPECT_EQ(texts, (QStringList{"Schedule for: 31/12/2024", VendorNoticeText()}));
    for (int i = 0; i < 6; ++i) {
        const RecordedText& venue = page.texts[1 + i];
        EXPECT_EQ(venue.baseline.x(), i * 1220 + 280);
    }
}

// An entry is printed as the list draws it: a character that could disguise the rest shows as its
// code, and a Hebrew name and given name each read in their own direction, the name first, the mark
// after them, as every other entry reads.
TEST_F(PrintScheduleTest, EntriesArePrintedAsTheListsDrawThem)
{
    const QString name = QStringLiteral("\u05DB\u05D4\u05DF");
    const QString given = QStringLiteral("\u05D3\u05D5\u05D3");
    ScheduleDay day;
    day.date = QDate(2025, 2, 3);
    day.panels[0] = {"Ropes\u202E", "Hall\t1", {{name + ", " + given + " (T)", "T", name, given}}};
    RecordingPaintDevice& page = print(day, 1.0);
    QString all;
    for (const RecordedText& text : page.texts)
        all += text.text;
    EXPECT_TRUE(all.contains(QStringLiteral("Ropes\u27E8U+202E\u27E9"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Venue:Hall\u27E8U+0009\u27E91"))) << all.toStdString();
    const auto at = [&page](const QString& run) {
        for (const RecordedText& text : page.texts) {
            if (QString(text.text).remove(QChar(0x2068)).remove(QChar(0x2069)).trimmed() == run)
                return text.baseline.x();
        }
        return -1.0;
    };
    ASSERT_GE(at(name), 0) << all.toStdString();
    ASSERT_GE(at(given), 0) << all.toStdString();
    EXPECT_LT(at(name), at(given));
    // The mark's bracket, drawn as a run of its own.
    EXPECT_GT(at(QStringLiteral("(")), at(given));
}

TEST_F(PrintScheduleTest, ScaleOneAndAHalfScalesEveryPositionAsTheLayoutSays)
{
    ScheduleDay day = SampleDay();
    day.panels[1] = {"Second", "Depot", {{"Ivy, Jo", ""}, {"Kim, Lu", ""}}};
    day.panels[3] = {"Fourth", "Field", {}};
    RecordingPaintDevice& page = print(day, 1.5);

    const RecordedText* title = page.find("Schedule for: 03/02/2025");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->baseline.x(), 3600);
    EXPECT_EQ(top(*title, page), 90);

    // Per panel: L(i) = Round((i-1) x 28.5), boxes' left L + Round(6) = L + 6, the member box's
    // left L + 4 (not scaled), right Round(i x 28.5) + 3 (the 3 not scaled).
    const struct {
        int l;
        int right;
        int x;
    } panels[] = {{0, 31, 420},    {28, 60, 2250},   {57, 89, 4080},
                  {86, 117, 5910}, {114, 145, 7740}, {142, 174, 9570}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        // Group box top Round(10.5) = 10, bottom 15; venue box 15 to Round(19.5) = 20; member box
        // 20 to 135.
        EXPECT_EQ(page.outlines[3 * i].points, box(10, panels[i].l + 6, 15, panels[i].right));
        EXPECT_EQ(page.outlines[3 * i + 1].points, box(15, panels[i].l + 6, 20, panels[i].right));
        EXPECT_EQ(page.outlines[3 * i + 2].points, box(20, panels[i].l + 4, 135, panels[i].right));
    }
    const RecordedText* group = page.find("Second");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->baseline.x(), 2250);
    EXPECT_EQ(top(*group, page), 540);
    const RecordedText* venue = page.find("Venue:Field");
    ASSERT_NE(venue, nullptr);
    EXPECT_EQ(venue->baseline.x(), 5910);
    EXPECT_EQ(top(*venue, page), 750);
    EXPECT_EQ(top(*page.find("Ivy, Jo"), page), 135 + 855);
    EXPECT_EQ(top(*page.find("Kim, Lu"), page), 2 * 135 + 855);
    EXPECT_EQ(page.find("Kim, Lu")->baseline.x(), 2250);
}

TEST(PrintedDate, DoesNotFollowTheLanguageSettings)
{
    const QLocale before;
    for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(PrintedDate(QDate(2025, 2, 3)), "03/02/2025");
        EXPECT_EQ(ScheduleTitle(QDate(2025, 2, 3)), "Schedule for: 03/02/2025");
    }
    QLocale::setDefault(before);
}

} // namespace
