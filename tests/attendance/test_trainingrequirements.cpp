// The training requirements' rules without a display: who falls short, by a table of cases over a
// catalogue of members (the window's edges, 29 February, exactly Times attended, rows of other
// groups and of absences, training groups, members on leave, an empty number matched by names,
// two members with one number), the order of the list, the window's start, the checks of a typed
// requirement, the texts and the CSV.

#include "attendance/TrainingRequirements.h"
#include "data/Tables.h"
#include "data/TrainingRequirementsTable.h"
#include "tests/support/DatabaseFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The number can be std::nullopt, which N uses, or empty text, which D and E use. This lets cases
// tell a missing number from an empty one: an empty number is matched by name, while a member with
// no number is left out.
struct CatalogueMember {
    PgValue number;
    QString name;
    QString givenName; // as the members' table holds it
    QString trainingGroup;
    // "Y" marks a member on leave, which only C is.
    QString onLeave;
};

// The members a case may pick, by letter.
const std::map<QChar, CatalogueMember>& Catalogue()
{
    // G and H share 1007 on purpose. D's given name keeps blanks that addRow trims from its day
    // rows. Ø and É test where accented surnames sort, since the last case expects Eagle, Élise,
    // Øvergaard, Zane.
    static const std::map<QChar, CatalogueMember> members{
        {'A', {"1001", "Adams", "Ann", "Blue", ""}},
        {'B', {"1002", "Baker", "Ben", "Red", ""}},
        {'C', {"1003", "Cole", "Cy", "Blue", "Y"}},
        {'D', {"", "Dunn", " Di ", "Blue", ""}},
        {'E', {"", "Evans", "Ed", "Blue", ""}},
        {'G', {"1007", "Grant", "Gus", "Blue", ""}},
        {'H', {"1007", "Green", "Gail", "Blue", ""}},
        {'N', {std::nullopt, "Hall", "Hal", "Blue", ""}},
        {'O', {"1009", "\u00D8vergaard", "Ola", "Blue", ""}},
        {'L', {"1010", "\u00C9lise", "Amy", "Blue", ""}},
        {'Z', {"1011", "Zane", "Zed", "Blue", ""}},
        {'F', {"1012", "Eagle", "Bo", "Blue", ""}},
    };
    return members;
}

// One `Attendance` row: "20240229 A Rescue" is a row of member A (its number, name and given
// name as saving a day stores them) on that day in that group.
struct DayRow {
    QString date;
    QChar member;
    QString group;
};

struct Case {
    const char* what;
    QString members; // letters of the catalogue
    // These are written to the table in this order, but the view lists requirements in its own
    // order.
    std::vector<TrainingRequirement> requirements;
    QDate date;
    // includeOnLeave stands for the box that also lists members on leave.
    bool includeOnLeave;
    std::vector<DayRow> rows;
    // "requirement|Surname, Given|number|attended|needed|last attended", in the view's order.
    QStringList shortfalls;
    // "applies/meet" per requirement.
    QStringList summaries;
};

// The fields are group, times, months and training group, with "" meaning any group. On 29
// February 2024 its window starts on 1 January 2024.
const TrainingRequirement Rescue3In2{"Rescue", 3, 2, ""};

const std::vector<Case>& Cases()
{
    // First case: the window runs from 1 January to 29 February 2024. The rows on 31 December and
    // 1 March fall outside, so two of the three times count and Ann still needs one, last on
    // 29/02/2024. Last case: under Radio (2 in 2) Ann meets it with two rows, and the four others
    // each need 2. Under Rescue Zane has one row and needs 2, so he sorts after the four who need
    // 3.
    static const std::vector<Case> cases{
        {"the 1st of the first month and the date itself count; the day before and after do not",
         "A",
         {Rescue3In2},
         QDate(2024, 2, 29),
         false,
         {{"20231231", 'A', "Rescue"},
          {"20240101", 'A', "Rescue"},
          {"20240229", 'A', "Rescue"},
          {"20240301", 'A', "Rescue"}},
         {"0|Adams, Ann|1001|2|1|29/02/2024"},
         {"1/0"}},
        {"29 February closes a window of twelve months that opens on 1 March",
         "A",
         {{"Rescue", 2, 12, ""}},
         QDate(2024, 2, 29),
         false,
         {{"20230228", 'A', "Rescue"}, {"20230301", 'A', "Rescue"}},
         {"0|Adams, Ann|1001|1|1|01/03/2023"},
         {"1/0"}},
        {"a window of one month ending on the 31st begins on the 1st of that month",
         "AB",
         {{"Rescue", 1, 1, ""}},
         QDate(2024, 3, 31),
         false,
         {{"20240331", 'A', "Rescue"}, {"20240229", 'B', "Rescue"}},
         {"0|Baker, Ben|1002|0|1|29/02/2024"},
         {"2/1"}},
        {"exactly Times attended meets the requirement; one fewer falls one short",
         "AB",
         {Rescue3In2},
         QDate(2024, 2, 29),
         false,
         {{"20240105", 'A', "Rescue"},
          {"20240110", 'A', "Rescue"},
          {"20240201", 'A', "Rescue"},
          {"20240105", 'B', "Rescue"},
          {"20240201", 'B', "Rescue"}},
         {"0|Baker, Ben|1002|2|1|01/02/2024"},
         {"2/1"}},
        {"rows of other groups, of another letter case or with a blank more never count",
         "A",
         {Rescue3In2},
         QDate(2024, 2, 29),
         false,
         {{"20240105", 'A', "Radio"}, {"20240106", 'A', "rescue"}, {"20240107", 'A', "Rescue "}},
         {"0|Adams, Ann|1001|0|3|never"},
         {"1/0"}},
        {"\"Not Present\" and \"On Leave\" rows never count, even under a requirement of that name",
         "A",
         {{"Not Present", 1, 2, ""}, {"On Leave", 1, 2, ""}},
         QDate(2024, 2, 29),
         true,
         {{"20240105", 'A', "Not Present"}, {"20240106", 'A', "On Leave"}},
         {"0|Adams, Ann|1001|0|1|never", "1|Adams, Ann|1001|0|1|never"},
         {"1/0", "1/0"}},
        {"a requirement of a training group applies only to its members",
         "AB",
         {{"Rescue", 1, 2, "Blue"}, {"Rescue", 1, 2, "Red"}},
         QDate(2024, 2, 29),
         false,
         {{"20240105", 'B', "Rescue"}},
         {"0|Adams, Ann|1001|0|1|never"},
         {"1/0", "1/1"}},
        {"members on leave are left out without the box",
         "AC",
         {Rescue3In2},
         QDate(2024, 2, 29),
         false,
         {},
         {"0|Adams, Ann|1001|0|3|never"},
         {"1/0"}},
        {"members on leave are listed with the box",
         "AC",
         {Rescue3In2},
         QDate(2024, 2, 29),
         true,
         {},
         {"0|Adams, Ann|1001|0|3|never", "0|Cole, Cy|1003|0|3|never"},
         {"2/0"}},
        {"an empty number is matched by the names, each member to its own rows",
         "DE",
         {Rescue3In2},
         QDate(2024, 2, 29),
         false,
         {{"20240105", 'D', "Rescue"},
          {"20240106", 'D', "Rescue"},
          {"20240107", 'E', "Rescue"},
          {"20240108", 'N', "Rescue"}},
         {"0|Evans, Ed||1|2|07/01/2024", "0|Dunn,  Di ||2|1|06/01/2024"},
         {"2/0"}},
        {"two members with one number share its rows; a member without a number is nobody",
         "GHN",
         {Rescue3In2},
         QDate(2024, 2, 29),
         false,
         {{"20240105", 'G', "Rescue"}, {"20240106", 'H', "Rescue"}, {"20240107", 'N', "Rescue"}},
         {"0|Grant, Gus|1007|2|1|06/01/2024", "0|Green, Gail|1007|2|1|06/01/2024"},
         {"2/0"}},
        {"by requirement, then the largest shortfall, then the names in the program's order",
         "AOLZF",
         {{"Radio", 2, 2, ""}, Rescue3In2},
         QDate(2024, 2, 29),
         false,
         {{"20240105", 'Z', "Rescue"}, {"20240105", 'A', "Radio"}, {"20240106", 'A', "Radio"}},
         {"0|Eagle, Bo|1012|0|2|never", "0|\u00C9lise, Amy|1010|0|2|never",
          "0|\u00D8vergaard, Ola|1009|0|2|never", "0|Zane, Zed|1011|0|2|never", "1|Adams, Ann|1001|0|3|never",
          "1|Eagle, Bo|1012|0|3|never", "1|\u00C9lise, Amy|1010|0|3|never",
          "1|\u00D8vergaard, Ola|1009|0|3|never", "1|Zane, Zed|1011|1|2|05/01/2024"},
         {"5/1", "5/0"}},
    };
    return cases;
}

// The fixture recreates the requirements table before every test.
class TrainingRequirementsTest : public ProgramTablesTest {
protected:
    static void SetUpTestSuite() { createDatabase(QStringLiteral("kv_trainingrequirements")); }
    void SetUp() override
    {
        ProgramTablesTest::SetUp();
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS ") +
                           SqlIdentifier(Table::TrainingRequirements));
        // The table is rebuilt from the program's own statement, so the checks tested in
        // TheTableRefusesWhatTheRulesRefuse are in force.
        connection.execute(TrainingRequirementsTableStatement());
    }

    void addMember(const CatalogueMember& m)
    {
        // SqlLiteral quotes each value, so the apostrophe and accented names need no escaping
        // here.
        connection.execute(QStringLiteral(R"(INSERT INTO "Names" ("Name", "Given Name", "Member No", )"
                                          R"("Training Group", "On Leave") VALUES (%1, %2, %3, %4, %5))")
                               .arg(SqlLiteral(m.name), SqlLiteral(m.givenName), SqlLiteral(m.number),
                                    SqlLiteral(m.trainingGroup), SqlLiteral(m.onLeave)));
    }
    void addRow(const DayRow& row)
    {
        const CatalogueMember& m = Catalogue().at(row.member);
        connection.execute(
            QStringLiteral(R"(INSERT INTO "Attendance" ("Date", "Name", "Given Name", "Member No", "Group") )"
                           R"(VALUES (%1, %2, %3, %4, %5))")
                .arg(SqlLiteral(row.date), SqlLiteral(m.name), SqlLiteral(m.givenName.trimmed()),
                     SqlLiteral(m.number), SqlLiteral(row.group)));
    }
    void addRequirement(const TrainingRequirement& r)
    {
        connection.execute(
            QStringLiteral(R"(INSERT INTO "Training Requirements" VALUES (%1, %2, %3, %4))")
                .arg(SqlLiteral(r.group), QString::number(r.times), QString::number(r.months),
                     r.trainingGroup.isEmpty() ? QStringLiteral("NULL") : SqlLiteral(r.trainingGroup)));
    }

    static QStringList shortfalls(const RequirementsView& view)
    {
        QStringList lines;
        for (const RequirementShortfall& s : view.shortfalls)
            lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(QString::number(s.requirement), ShortfallMemberText(s), s.memberNo,
                              QString::number(s.attended), QString::number(s.needed),
                              LastAttendedText(s.lastAttended));
        return lines;
    }
    static QStringList summaries(const RequirementsView& view)
    {
        QStringList lines;
        for (const RequirementSummary& s : view.summaries)
            lines << QStringLiteral("%1/%2").arg(s.appliesTo).arg(s.meet);
        return lines;
    }
};

TEST_F(TrainingRequirementsTest, CasesGiveTheExpectedShortfallsAndSummaries)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        // All cases share one test and one database, so each case empties the three tables before
        // adding its own rows.
        connection.execute(R"(TRUNCATE "Names", "Attendance", "Training Requirements")");
        for (const QChar letter : c.members)
            addMember(Catalogue().at(letter));
        for (const DayRow& row : c.rows)
            addRow(row);
        for (const TrainingRequirement& r : c.requirements)
            addRequirement(r);
        const RequirementsView view = ReadRequirementsView(connection, c.date, c.includeOnLeave);
        EXPECT_EQ(view.date, c.date);
        EXPECT_EQ(view.includeOnLeave, c.includeOnLeave);
        // The ASSERT ends the whole test at the first case with a wrong number of requirements,
        // not just that case.
        ASSERT_EQ(view.requirements.size(), c.requirements.size());
        EXPECT_EQ(shortfalls(view), c.shortfalls);
        EXPECT_EQ(summaries(view), c.summaries);
        // Reading the view must not leave a transaction open on the connection.
        EXPECT_FALSE(connection.inTransaction());
    }
}

TEST_F(TrainingRequirementsTest, RequirementsComeInTheListOrderAndAnEmptyTrainingGroupMeansEveryMember)
{
    addMember(Catalogue().at('A'));
    addMember(Catalogue().at('B'));
    addRequirement({"Rescue", 2, 3, "Red"});
    addRequirement({"Radio", 1, 1, ""});
    addRequirement({"Rescue", 1, 6, ""});
    connection.execute(R"(INSERT INTO "Training Requirements" VALUES ('First Aid', 4, 12, ''))");
    const RequirementsView view = ReadRequirementsView(connection, QDate(2024, 6, 30), false);
    QStringList texts;
    for (const TrainingRequirement& r : view.requirements)
        texts << RequirementText(r);
    // The list is sorted by group name. "time" and "month" stay singular for 1, and a training
    // group is added in parentheses.
    EXPECT_EQ(texts, (QStringList{"First Aid: 4 times in 12 months", "Radio: 1 time in 1 month",
                                  "Rescue: 1 time in 6 months", "Rescue: 2 times in 3 months (Red)"}));
    // Only B is in Red, so that requirement applies to one member. The '' requirement applies to
    // both.
    EXPECT_EQ(summaries(view), (QStringList{"2/0", "2/0", "2/0", "1/0"}));
}

TEST_F(TrainingRequirementsTest, NoRequirementsGiveAnEmptyView)
{
    addMember(Catalogue().at('A'));
    const RequirementsView view = ReadRequirementsView(connection, QDate(2024, 6, 30), false);
    EXPECT_TRUE(view.requirements.empty());
    EXPECT_TRUE(view.shortfalls.empty());
    EXPECT_TRUE(view.summaries.empty());
}

TEST_F(TrainingRequirementsTest, TheTableRefusesWhatTheRulesRefuse)
{
    // Each value list breaks one rule: an empty, blank or NULL group; times below 1 or NULL;
    // months outside 1 to 120 or NULL; a group over 200 characters; or a training group over 25
    // characters.
    const QStringList refused{
        R"(('', 1, 1, NULL))",
        R"(('  ', 1, 1, NULL))",
        R"((NULL, 1, 1, NULL))",
        R"(('Rescue', 0, 1, NULL))",
        R"(('Rescue', NULL, 1, NULL))",
        R"(('Rescue', 1, 0, NULL))",
        R"(('Rescue', 1, 121, NULL))",
        R"(('Rescue', 1, NULL, NULL))",
        "(repeat('x', 201), 1, 1, NULL)",
        "('Rescue', 1, 1, repeat('x', 26))",
    };
    for (const QString& values : refused) {
        SCOPED_TRACE(values.toStdString());
        EXPECT_THROW(connection.execute(R"(INSERT INTO "Training Requirements" VALUES )" + values), PgError);
    }
    // The limits themselves are accepted: 200 characters, 120 months and 25 characters.
    connection.execute(
        R"(INSERT INTO "Training Requirements" VALUES (repeat('x', 200), 1, 120, repeat('y', 25)))");
    EXPECT_EQ(count("Training Requirements"), 1);
}

TEST(RequirementWindowStart, FirstOfTheMonthMonthsMinusOneBefore)
{
    const struct {
        QDate date;
        int months;
        QDate start;
    } cases[] = {
        {QDate(2024, 2, 29), 1, QDate(2024, 2, 1)},   {QDate(2024, 2, 29), 12, QDate(2023, 3, 1)},
        {QDate(2024, 3, 31), 2, QDate(2024, 2, 1)},   {QDate(2024, 1, 1), 1, QDate(2024, 1, 1)},
        {QDate(2024, 1, 15), 3, QDate(2023, 11, 1)},  {QDate(2025, 2, 3), 120, QDate(2015, 3, 1)},
        {QDate(2024, 12, 31), 12, QDate(2024, 1, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequirementWindowStart(c.date, c.months), c.start) << c.date.toString().toStdString();
}

TEST(RequirementRefusal, NamesTheFieldAndStoresNothing)
{
    const auto entry = [](const QString& group, const QString& times, const QString& months,
                          const QString& tg) {
        RequirementEntry e;
        e[RequirementField::Group] = group;
        e[RequirementField::Times] = times;
        e[RequirementField::Months] = months;
        e[RequirementField::TrainingGroup] = tg;
        return e;
    };
    // A refusal is its reason plus this sentence. An empty refusal means the entry is accepted.
    const QString stored = QStringLiteral("\nNothing was stored.");
    const QString times = QStringLiteral("Times must be a whole number of at least 1.") + stored;
    const QString months = QStringLiteral("Months must be a whole number from 1 to 120.") + stored;
    const QString group = QStringLiteral("Group cannot be empty.") + stored;
    const struct {
        RequirementEntry entry;
        RequirementField typed;
        QString refusal;
    } cases[] = {
        {entry("Rescue", "4", "3", ""), RequirementField::Times, ""},
        {entry("Rescue", " +4 ", "120", QString(25, 'x')), RequirementField::Months, ""},
        {entry("Rescue", "0", "3", ""), RequirementField::Times, times},
        {entry("Rescue", "-2", "3", ""), RequirementField::Times, times},
        {entry("Rescue", "", "3", ""), RequirementField::Times, times},
        {entry("Rescue", "2.5", "3", ""), RequirementField::Times, times},
        {entry("Rescue", "four", "3", ""), RequirementField::Times, times},
        {entry("Rescue", "2147483648", "3", ""), RequirementField::Times,
         "Times can be at most 2147483647." + stored},
        {entry("Rescue", "99999999999999999999999", "3", ""), RequirementField::Times,
         "Times can be at most 2147483647." + stored},
        {entry("Rescue", "4", "0", ""), RequirementField::Months, months},
        {entry("Rescue", "4", "121", ""), RequirementField::Months, months},
        {entry("Rescue", "4", "", ""), RequirementField::Months, months},
        {entry("", "4", "3", ""), RequirementField::Group, group},
        {entry("   ", "4", "3", ""), RequirementField::Group, group},
        {entry(QString(200, 'x'), "4", "3", ""), RequirementField::Group, ""},
        // Characters as the table counts them: one character outside the first plane is one.
        {entry(QString(199, 'x') + QStringLiteral("\U0001F600"), "4", "3", ""), RequirementField::Group, ""},
        {entry(QString(201, 'x'), "4", "3", ""), RequirementField::Group,
         "Group can hold at most 200 characters; this one has 201." + stored},
        {entry("Not Present", "4", "3", ""), RequirementField::Group,
         "Group cannot be \"Not Present\": those rows record absent members and never count as training." +
             stored},
        {entry("Rescue", "4", "3", QString(26, 'x')), RequirementField::TrainingGroup,
         "Training Group can hold at most 25 characters; this one has 26." + stored},
        // A new row whose first value is not its group: the group is asked for.
        {entry("", "4", "12", ""), RequirementField::Times, group},
        // The field typed is named first when two are wrong.
        {entry("", "0", "12", ""), RequirementField::Times, times},
        {entry("", "0", "12", ""), RequirementField::Group, group},
    };
    for (const auto& c : cases) {
        // The message prints only the first 20 characters of the group, so the 200-character cases
        // stay readable.
        EXPECT_EQ(RequirementRefusal(c.entry, c.typed), c.refusal)
            << c.entry[RequirementField::Group].left(20).toStdString() << " "
            << c.entry[RequirementField::Times].toStdString() << " "
            << c.entry[RequirementField::Months].toStdString();
    }
}

TEST(RequirementRefusal, NumbersAreStoredInTheirPlainForm)
{
    // Numbers are stored in their plain form, but the group keeps its blanks as typed.
    EXPECT_EQ(StoredRequirementValue(RequirementField::Times, " +007 "), "7");
    EXPECT_EQ(StoredRequirementValue(RequirementField::Months, "12"), "12");
    EXPECT_EQ(StoredRequirementValue(RequirementField::Group, " Rescue "), " Rescue ");
    EXPECT_EQ(RequirementFieldOf("Training Group"), RequirementField::TrainingGroup);
    // A field is found only by its exact header, so the lowercase header finds nothing.
    EXPECT_EQ(RequirementFieldOf("training group"), std::nullopt);
}

TEST(RequirementTexts, SummaryLastAttendedAndCsv)
{
    RequirementsView view;
    view.date = QDate(2024, 2, 29);
    view.requirements = {{"=Rescue", 1, 1, "Blue"}, {"Radio, VHF", 3, 12, ""}};
    view.summaries = {{1, 1}, {3, 0}};
    view.shortfalls = {
        {1, "-12", "@Home", "+Plus", 0, 3, ""},
        {1, "1002", "O'Neill, Jr", "Sean \"S\"", 2, 1, "20240105"},
    };
    // A training group adds " (Blue)". "member" and "meets" are singular for 1, and the plural is
    // used for 0 and 3.
    EXPECT_EQ(RequirementSummaryText(view.requirements[0], view.summaries[0]),
              "=Rescue: 1 time in 1 month (Blue): applies to 1 member, 1 meets it");
    EXPECT_EQ(RequirementSummaryText(view.requirements[1], view.summaries[1]),
              "Radio, VHF: 3 times in 12 months: applies to 3 members, 0 meet it");
    EXPECT_EQ(LastAttendedText(""), "never");
    // A stored yyyyMMdd date is shown as dd/MM/yyyy, and an empty one as "never".
    EXPECT_EQ(LastAttendedText("20240105"), "05/01/2024");
    EXPECT_EQ(RequirementsCsvName(view.date), "Training Requirements 20240229.csv");
    // Every cell that a spreadsheet would take for a formula starts with an apostrophe.
    EXPECT_EQ(RequirementsCsv(view),
              QByteArray("Member No,Surname,Given Name,Requirement,Attended,Still Needed,Last Attended\r\n"
                         "'-12,'@Home,'+Plus,\"Radio, VHF: 3 times in 12 months\",0,3,never\r\n"
                         "1002,\"O'Neill, Jr\",\"Sean \"\"S\"\"\",\"Radio, VHF: 3 times in 12 months\",2,1,"
                         "05/01/2024\r\n"));
}

} // namespace
