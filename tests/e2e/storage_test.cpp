// Save and load through the real file dialogs, and what the program does when the file system
// fails it: each fault is reported once, the window keeps what it showed, and the next command
// works.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "e2e/pollvane_process.h"

namespace pollvane::e2e {
namespace {

// A survey file as the program writes it: every line ends in CR CR LF.
std::string SurveyFile(const std::vector<std::string>& lines, const std::string& end = "\r\r\n") {
    std::string bytes;
    for (const auto& line : lines) bytes += line + end;
    return bytes;
}

const std::vector<std::string> kDefaultLines = {
    "This is a question?", "Option 1 was selected", "5", "Option 2 was selected", "15",
    "Option 3 was selected", "25", "Option 4 was selected", "40", "Option 5 was selected", "15",
    "600", "200"};

// The fields of the main window for a survey, with the two texts composed for `link`.
Fields Shown(const std::string& question, const std::array<std::string, 5>& answers,
             const std::array<std::string, 5>& percents, const std::string& sizeX, const std::string& sizeY,
             const std::string& link) {
    return {{IDC_QUESTION, question},
            {IDC_ANSWER1, answers[0]}, {IDC_ANSWER2, answers[1]}, {IDC_ANSWER3, answers[2]},
            {IDC_ANSWER4, answers[3]}, {IDC_ANSWER5, answers[4]},
            {IDC_PERCENT1, percents[0]}, {IDC_PERCENT2, percents[1]}, {IDC_PERCENT3, percents[2]},
            {IDC_PERCENT4, percents[3]}, {IDC_PERCENT5, percents[4]},
            {IDC_LINK_STRING, link}, {IDC_WEBSITE_STRING, ImgElement(link)},
            {IDC_SIZE_X, sizeX}, {IDC_SIZE_Y, sizeY}};
}

// --- Save: the naming rule, and the bytes written -------------------------------------------

struct NamingCase {
    const char* name;
    const char* folder;  // made in the scratch folder first; "" for none
    const char* typed;   // the name typed into the save dialog, below the scratch folder
    const char* saved;   // the one name that the folder holds afterwards
};

class SaveNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(SaveNaming, AppendsTxtOnlyWhereThePathHoldsNone) {
    const auto& row = GetParam();
    ScratchFolder scratch;
    std::string folder = scratch.Path();
    if (*row.folder) {
        folder = scratch / row.folder;
        ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    }
    Pollvane app;
    app.SaveAs(scratch / row.typed);
    app.Finish();

    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{row.saved});
    const std::string bytes = ReadBytes(folder + "\\" + row.saved);
    EXPECT_EQ(bytes, SurveyFile(kDefaultLines));
    EXPECT_EQ(bytes.size(), 178u);
    EXPECT_EQ(app.ReadFields(), DefaultFields()) << "a save changes nothing in the window";
}

INSTANTIATE_TEST_SUITE_P(E2e, SaveNaming,
                         testing::Values(NamingCase{"BareName", "", "survey", "survey.txt"},
                                         NamingCase{"TxtName", "", "survey.txt", "survey.txt"},
                                         NamingCase{"TxtInsideTheName", "", "survey.txt.bak", "survey.txt.bak"},
                                         NamingCase{"UpperCaseTxt", "", "Survey.TXT", "Survey.TXT.txt"},
                                         NamingCase{"TxtInTheFolderName", "x.txt", "x.txt\\notes", "notes"}),
                         RowName());

TEST(Save, WritesWhatTheWindowShowsAndLoadGivesItBack) {
    ScratchFolder scratch;
    Pollvane app;
    app.SetText(IDC_QUESTION, "Best colour");
    app.SetText(IDC_ANSWER1, "");
    app.SetText(IDC_PERCENT1, "0");
    app.SetText(IDC_ANSWER2, "Red");
    app.SetText(IDC_PERCENT2, "60");
    app.SetText(IDC_SIZE_X, "-1");
    app.SaveAs(scratch / "colours.txt");
    app.Finish();
    EXPECT_EQ(ReadBytes(scratch / "colours.txt"),
              SurveyFile({"Best colour", "", "0", "Red", "60", "Option 3 was selected", "25",
                          "Option 4 was selected", "40", "Option 5 was selected", "15", "-1", "200"}));

    app.SetText(IDC_QUESTION, "typed over, never saved");
    app.LoadFrom(scratch / "colours.txt");
    app.Finish();
    EXPECT_EQ(app.ReadFields(),
              Shown("Best colour", {"", "Red", "Option 3 was selected", "Option 4 was selected", "Option 5 was selected"},
                    {"0", "60", "25", "40", "15"}, "-1", "200",
                    "http://quickchart.io/chart?chs=-1x200&cht=p3&chtt=Best+colour&chd=t:,60,25,40,15"
                    "&chl=|Red+(60%)|Option+3+was+selected+(25%)|Option+4+was+selected+(40%)"
                    "|Option+5+was+selected+(15%)"));
}

// --- Load: line ends, short and odd files ---------------------------------------------------

struct LoadCase {
    const char* name;
    std::string bytes;
    Fields shown;  // the loaded survey with both texts composed, without a click
};

class Load : public testing::TestWithParam<LoadCase> {};

TEST_P(Load, ShowsTheSurveyAndItsComposedTextsAtOnce) {
    const auto& row = GetParam();
    ScratchFolder scratch;
    WriteBytes(scratch / "survey.txt", row.bytes);
    Pollvane app;
    // Replaced without a question, and without a look at the bad number either.
    app.SetText(IDC_QUESTION, "typed, never saved");
    app.SetText(IDC_PERCENT3, "");
    app.LoadFrom(scratch / "survey.txt");
    app.Finish();
    EXPECT_EQ(app.ReadFields(), row.shown);
}

const std::vector<std::string> kColourLines = {
    "Best colour", "", "0", "Red", "60", "", "0", "Blue green", "40", "", "0", "300", "150"};
const Fields kColourSurvey =
    Shown("Best colour", {"", "Red", "", "Blue green", ""}, {"0", "60", "0", "40", "0"}, "300", "150",
          "http://quickchart.io/chart?chs=300x150&cht=p3&chtt=Best+colour&chd=t:,60,40&chl=|Red+(60%)|Blue+green+(40%)");
const std::string kLongQuestion(4000, 'Q');
// NUL bytes are dropped like CRs; the data ends at the first Ctrl-Z.
const char kOddBytes[] = "Qu\0estion\r\nA\x01\x7F\xFF\r\n7\r\nB\x1A then junk\r\n9\r\n";

INSTANTIATE_TEST_SUITE_P(
    E2e, Load,
    testing::Values(
        LoadCase{"CrCrLf", SurveyFile(kColourLines), kColourSurvey},
        LoadCase{"CrLf", SurveyFile(kColourLines, "\r\n"), kColourSurvey},
        LoadCase{"Lf", SurveyFile(kColourLines, "\n"), kColourSurvey},
        LoadCase{"ShortFile", "Red\r\r\n60\r\r\n",
                 Shown("Red", {"60", "", "", "", ""}, {"0", "0", "0", "0", "0"}, "0", "0",
                       "http://quickchart.io/chart?chs=0x0&cht=p3&chtt=Red&chd=t:0&chl=60+(0%)")},
        LoadCase{"EmptyFile", "",
                 Shown("", {"", "", "", "", ""}, {"0", "0", "0", "0", "0"}, "0", "0",
                       "http://quickchart.io/chart?chs=0x0&cht=p3&chtt=&chd=t:&chl=")},
        LoadCase{"LooseNumbers",
                 SurveyFile({"Numbers", "A", "  -17 apples", "B", "+8", "C", "12.9", "D", "abc", "E",
                             "4294967301", "-1", "0"}, "\n"),
                 Shown("Numbers", {"A", "B", "C", "D", "E"}, {"-17", "8", "12", "0", "5"}, "-1", "0",
                       "http://quickchart.io/chart?chs=-1x0&cht=p3&chtt=Numbers&chd=t:-17,8,12,0,5"
                       "&chl=A+(-17%)|B+(8%)|C+(12%)|D+(0%)|E+(5%)")},
        LoadCase{"NulControlAndCtrlZ", std::string(kOddBytes, sizeof kOddBytes - 1),
                 Shown("Question", {"A\x01\x7F\xFF", "B", "", "", ""}, {"7", "0", "0", "0", "0"}, "0", "0",
                       "http://quickchart.io/chart?chs=0x0&cht=p3&chtt=Question&chd=t:7,0&chl=A\x01\x7F\xFF+(7%)|B+(0%)")},
        LoadCase{"LongLineAndLinesBeyondThirteen",
                 SurveyFile(kColourLines, "\n").replace(0, 11, kLongQuestion) + std::string(20000, '\n') + "junk",
                 Shown(kLongQuestion, {"", "Red", "", "Blue green", ""}, {"0", "60", "0", "40", "0"}, "300", "150",
                       "http://quickchart.io/chart?chs=300x150&cht=p3&chtt=" + kLongQuestion +
                           "&chd=t:,60,40&chl=|Red+(60%)|Blue+green+(40%)")}),
    RowName());

// --- Faults ---------------------------------------------------------------------------------

enum class Command { Load, Save };

struct FaultCase {
    const char* name;
    Command command;
    std::string (*target)(const ScratchFolder&);  // the path to choose in the dialog
    bool held;                                  // another program holds the file open
    std::string message;                        // "%1": the full path
};

class Fault : public testing::TestWithParam<FaultCase> {};

TEST_P(Fault, IsReportedOnceAndTheWindowCarriesOn) {
    const auto& row = GetParam();
    ScratchFolder scratch;
    const std::string target = row.target(scratch);
    const std::string folder = target.substr(0, target.find_last_of('\\'));
    const std::string original = SurveyFile(kColourLines);
    if (row.held) WriteBytes(target, original);
    const auto namesBefore = FolderNames(folder);

    Pollvane app;
    app.SetText(IDC_QUESTION, "kept through the fault");
    app.Run(IDC_CREATE_LINKS);
    const Fields before = app.ReadFields();
    {
        std::unique_ptr<HeldOpen> hold(row.held ? new HeldOpen(target) : nullptr);
        if (row.command == Command::Save) app.SaveAs(target);
        else app.LoadFrom(target);
        const auto box = app.WaitForMessageBox();
        std::string message = row.message;
        if (const auto at = message.find("%1"); at != std::string::npos) message.replace(at, 2, target);
        EXPECT_EQ(box.caption, "Pollvane");
        EXPECT_EQ(box.text, message);
        app.Answer(box);
        app.Finish();
    }
    EXPECT_EQ(app.ReadFields(), before);
    EXPECT_EQ(FolderNames(folder), namesBefore) << "no file was made, under the name or a shortened one";
    if (row.held) {
        EXPECT_EQ(ReadBytes(target), original) << "the other program's file is untouched";
    }

    // The next command works on what the window shows.
    app.SaveAs(scratch / "after.txt");
    app.Finish();
    EXPECT_EQ(ReadBytes(scratch / "after.txt"),
              SurveyFile({"kept through the fault", "Option 1 was selected", "5", "Option 2 was selected", "15",
                          "Option 3 was selected", "25", "Option 4 was selected", "40",
                          "Option 5 was selected", "15", "600", "200"}));
}

std::string HeldFile(const ScratchFolder& scratch) { return scratch / "held.txt"; }
std::string FullDisk(const ScratchFolder&) { return FaultPath("full.txt"); }
std::string FailingRead(const ScratchFolder&) { return FaultPath("unreadable.txt"); }
std::string FailingReadOfAFormatName(const ScratchFolder&) { return FaultPath("%s%n%1 & co.txt"); }
std::string Path260(const ScratchFolder& scratch) { return PathOfLength(scratch, 260, ".txt"); }
std::string Path261(const ScratchFolder& scratch) { return PathOfLength(scratch, 261, ".txt"); }

INSTANTIATE_TEST_SUITE_P(
    E2e, Fault,
    testing::Values(FaultCase{"LoadOfAFileHeldOpen", Command::Load, &HeldFile, true, "File Error!"},
                    FaultCase{"SaveOverAFileHeldOpen", Command::Save, &HeldFile, true, "File Error!"},
                    FaultCase{"SaveOnAFullDisk", Command::Save, &FullDisk, false, "Disk full while accessing %1."},
                    FaultCase{"ReadThatFails", Command::Load, &FailingRead, false,
                              "An unknown error occurred while accessing %1."},
                    FaultCase{"ReadThatFailsOnAFileNamedLikeAFormat", Command::Load, &FailingReadOfAFormatName,
                              false, "An unknown error occurred while accessing %1."},
                    FaultCase{"SaveToAPathOf260Characters", Command::Save, &Path260, false, "File Error!"},
                    FaultCase{"SaveToAPathOf261Characters", Command::Save, &Path261, false, "File Error!"}),
    RowName());

// Files that the open dialog refuses itself: one that does not exist, and one whose path does
// not fit its 260 bytes. Wine's dialog warns in its own words and stays open (Windows' returns no
// path for the long one); the command then ends without a word of its own.
struct RefusedCase {
    const char* name;
    std::string (*path)(const ScratchFolder&);
};

class OpenDialogRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(OpenDialogRefuses, AndTheLoadEndsWithNothingChanged) {
    ScratchFolder scratch;
    const std::string path = GetParam().path(scratch);
    Pollvane app;
    app.SetText(IDC_QUESTION, "typed, never saved");
    const Fields before = app.ReadFields();
    app.LoadFrom(path);
    const auto warning = app.WaitForMessageBox();
    EXPECT_NE(warning.caption, "Pollvane") << "the dialog's own warning, not the program's";
    app.Answer(warning);
    app.CancelFileDialog();
    app.Finish();
    EXPECT_EQ(app.ReadFields(), before);
}

std::string MissingFile(const ScratchFolder& scratch) { return scratch / "missing.txt"; }
std::string ExistingPath260(const ScratchFolder& scratch) {
    const std::string path = PathOfLength(scratch, 260, ".txt");
    WriteBytes(path, SurveyFile(kColourLines));
    return path;
}

INSTANTIATE_TEST_SUITE_P(E2e, OpenDialogRefuses,
                         testing::Values(RefusedCase{"MissingFile", &MissingFile},
                                         RefusedCase{"PathOf260Characters", &ExistingPath260}),
                         RowName());

// The save dialog offers "Question_1.txt" every time, whatever was saved before; the open dialog
// starts empty. Both start in the program's current folder.
TEST(FileDialogs, StartWithTheirOwnNames) {
    ScratchFolder scratch;
    Pollvane app(ProgramPath(), scratch.Path());
    for (int save = 1; save <= 2; ++save) {
        app.Click(IDC_SAVE);
        EXPECT_EQ(app.FileDialogName(), "Question_1.txt") << "save " << save;
        app.ConfirmFileDialog();
        if (save == 2) app.Answer(app.WaitForMessageBox(), IDYES);  // the dialog's replace question
        app.Finish();
    }
    EXPECT_EQ(ReadBytes(scratch / "Question_1.txt"), SurveyFile(kDefaultLines));

    app.Click(IDC_LOAD);
    EXPECT_EQ(app.FileDialogName(), "");
    app.CancelFileDialog();
    app.Finish();
    EXPECT_EQ(app.ReadFields(), DefaultFields());
}

// The dialog asked about the name as typed; the name that the added extension makes is asked
// about by the program.
TEST(Save, AsksBeforeReplacingTheFileThatTheAddedExtensionNames) {
    ScratchFolder scratch;
    const std::string old = "old contents\r\n";
    WriteBytes(scratch / "survey.txt", old);
    Pollvane app;
    for (const int answer : {IDNO, IDYES}) {
        app.SaveAs(scratch / "survey");
        const auto question = app.WaitForMessageBox();
        EXPECT_EQ(question.caption, "Pollvane");
        EXPECT_EQ(question.text, scratch / "survey.txt" + " already exists.\nDo you want to replace it?");
        app.Answer(question, answer);
        app.Finish();
        EXPECT_EQ(ReadBytes(scratch / "survey.txt"), answer == IDNO ? old : SurveyFile(kDefaultLines));
    }
    EXPECT_EQ(FolderNames(scratch.Path()), std::vector<std::string>{"survey.txt"});
}

TEST(Save, ToAPathOf259CharactersWorksBothWays) {
    ScratchFolder scratch;
    const std::string path = PathOfLength(scratch, 259, ".txt");
    Pollvane app;
    app.SaveAs(path);
    app.Finish();
    EXPECT_EQ(ReadBytes(path), SurveyFile(kDefaultLines));
    app.LoadFrom(path);
    app.Finish();
    EXPECT_EQ(app.Text(IDC_LINK_STRING), kDefaultLink);
}

// Instances share nothing but the files their users choose; a file is held only while its
// command runs. Instance A's save holds the file while its exchange asks about a bad number, and
// B's load meanwhile fails; once A is answered, B loads what A wrote.
TEST(SideBySide, InstancesMeetOnlyInTheFileAndOnlyBetweenCommands) {
    ScratchFolder scratch;
    const std::string file = scratch / "shared.txt";
    Pollvane a, b;

    a.SetText(IDC_QUESTION, "from A");
    a.SaveAs(file);
    a.Finish();
    b.LoadFrom(file);
    b.Finish();
    EXPECT_EQ(b.Text(IDC_QUESTION), "from A");
    EXPECT_NE(b.Text(IDC_LINK_STRING).find("chtt=from+A&"), std::string::npos);

    b.SetText(IDC_QUESTION, "from B");
    b.SaveAs(file);
    b.Finish();
    a.LoadFrom(file);
    a.Finish();
    EXPECT_EQ(a.Text(IDC_QUESTION), "from B");

    a.SetText(IDC_QUESTION, "A again");
    a.SetText(IDC_PERCENT1, "");
    a.SaveAs(file);
    const auto question = a.WaitForMessageBox();  // A holds the file open while this shows
    EXPECT_EQ(question.text, "Please enter an integer.");

    b.LoadFrom(file);
    EXPECT_EQ(b.AnswerMessageBox(), "File Error!");
    b.Finish();
    EXPECT_EQ(b.Text(IDC_QUESTION), "from B");

    a.Answer(question);
    a.Finish();
    b.LoadFrom(file);
    b.Finish();
    EXPECT_EQ(b.Text(IDC_QUESTION), "A again");
    EXPECT_EQ(b.Text(IDC_PERCENT1), "5") << "A's bad field was saved with its earlier value";
}

}  // namespace
}  // namespace pollvane::e2e
