#include "server/editor.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/encoding.h"
#include "chart/layout.h"
#include "chart/link_form.h"
#include "core/chart_link.h"
#include "core/website_code.h"
#include "server/editor_form.h"
#include "storage/memory_file.h"
#include "storage/survey_file.h"

namespace pollvane::server {
namespace {

constexpr const char* kBase = "http://127.0.0.1:8080/chart";

using Fields = std::map<std::string, std::string>;

using testing::FormEncoded;
using testing::JsonText;

// The page's fields for the default survey, as the page sends them, with `changes` applied.
std::string Form(const std::string& action, const Fields& changes = {}) {
    Fields fields = {{"action", action}, {"question", "This is a question?"}, {"links", "server"}, {"base", kBase},
                     {"sizeX", "600"}, {"sizeY", "200"}};
    const char* percents[] = {"5", "15", "25", "40", "15"};
    for (int slot = 1; slot <= 5; ++slot) {
        fields["answer" + std::to_string(slot)] = "Option " + std::to_string(slot) + " was selected";
        fields["percent" + std::to_string(slot)] = percents[slot - 1];
    }
    for (const auto& [key, value] : changes) fields[key] = value;
    std::string form;
    for (const auto& [key, value] : fields) {
        if (value == "<absent>") continue;
        form += (form.empty() ? "" : "&") + FormEncoded(key) + "=" + FormEncoded(value);
    }
    return form;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::string FileOf(const SurveyRecord& survey) {
    testing::MemoryOutput file;
    WriteSurveyFile(file, survey);
    return file.bytes;
}

// A page's text as the Windows-1252 bytes its characters stand for.
std::string Cp1252Bytes(const std::string& utf8) {
    std::string bytes;
    chart::ForEachCharacter(utf8, [&bytes](std::size_t, std::size_t, char32_t character) {
        const int byte = chart::Cp1252ByteOf(character);
        bytes += byte < 0 ? '?' : static_cast<char>(byte);
    });
    return bytes;
}

std::string Cp1252Survey(const std::string& question) {
    SurveyRecord survey;
    survey.question = question;
    return FileOf(survey);
}

TEST(Editor, NewAnswersTheDefaultSurveyAsThePageShowsIt) {
    const auto answer = AnswerEditor("action=new");
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(JsonText(answer.body, "question"), "This is a question?");
    EXPECT_EQ(JsonText(answer.body, "answer5"), "Option 5 was selected");
    EXPECT_EQ(JsonText(answer.body, "percent4"), "40");
    EXPECT_EQ(JsonText(answer.body, "sizeX"), "600");
    EXPECT_EQ(JsonText(answer.body, "sizeY"), "200");
}

TEST(Editor, LinksForThisServerAndForTheService) {
    const SurveyRecord survey;
    const auto own = AnswerEditor(Form("links"));
    EXPECT_EQ(own.status, 200u);
    EXPECT_EQ(JsonText(own.body, "link"), BuildChartLink(survey, kBase));
    EXPECT_EQ(JsonText(own.body, "website"), BuildWebsiteCode(BuildChartLink(survey, kBase)));
    EXPECT_EQ(JsonText(own.body, "picture"), BuildChartLink(survey, kBase));
    EXPECT_EQ(JsonText(own.body, "serviceBase"), std::string(ChartServiceBaseUrl));
    EXPECT_NE(own.body.find("\"width\":600,\"height\":200"), std::string::npos) << own.body;

    const auto service = AnswerEditor(Form("links", {{"links", "service"}}));
    EXPECT_EQ(JsonText(service.body, "link"), BuildChartLink(survey));
    EXPECT_EQ(JsonText(service.body, "website"), BuildWebsiteCode(BuildChartLink(survey)));
    // The preview is this server's picture whichever links are shown.
    EXPECT_EQ(JsonText(service.body, "picture"), BuildChartLink(survey, kBase));
}

TEST(Editor, TextsCrossBetweenUtf8AndWindows1252) {
    const auto answer = AnswerEditor(Form("links", {{"question", "Caf\xC3\xA9 \xE2\x82\xAC" "5 & \"<b>\" #1"}}));
    EXPECT_TRUE(StartsWith(*JsonText(answer.body, "link"),
                           std::string(kBase) + "?chs=600x200&cht=p3&chtt=Caf\xC3\xA9+\xE2\x82\xAC" "5+&+\"<b>\"+#1&"));
    // The picture's address is the link as a browser sends it.
    const auto picture = *JsonText(answer.body, "picture");
    EXPECT_TRUE(StartsWith(picture, std::string(kBase) + "?chs=600x200&cht=p3&chtt=Caf%C3%A9+%E2%82%AC5+&+%22%3Cb%3E%22+%231&"))
        << picture;
    // The answer is inert wherever it is read as markup.
    EXPECT_EQ(answer.body.find('<'), std::string::npos);
    EXPECT_EQ(answer.body.find('&'), std::string::npos);

    const auto saved = AnswerEditor(Form("save", {{"question", "Caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x9Cq\xE2\x80\x9D"}}));
    EXPECT_EQ(saved.contentType, "text/plain; charset=windows-1252");
    EXPECT_EQ(saved.body, Cp1252Survey("Caf\xE9 \x80\x93q\x94"));
}

// Every text reaches the link: a parameter (chtt the question, chl the answers) whose texts all fit
// Windows-1252 as the window writes it, one with any text beyond in UTF-8, form-encoded as a whole.
TEST(Editor, TextsBeyondWindows1252GoIntoTheLinkAsUtf8ParameterByParameter) {
    const std::string defaultLabels =
        "Option+1+was+selected+(5%)|Option+2+was+selected+(15%)|Option+3+was+selected+(25%)|"
        "Option+4+was+selected+(40%)|Option+5+was+selected+(15%)";
    const struct Row {
        const char* name;
        Fields fields;
        std::string chtt, chd, chl;  // as the link holds them, its Windows-1252 bytes as the page shows them
    } rows[] = {
        {"a Chinese question, the answers as today", {{"question", "\xE6\x82\xA8\xE5\xA5\xBD?"}},
         "%E6%82%A8%E5%A5%BD%3F", "5,15,25,40,15", defaultLabels},
        {"a Windows-1252 question as today beside Arabic and emoji answers",
         {{"question", "K\xC3\xB6ln \xE2\x82\xAC?"}, {"answer1", "\xD9\x86\xD8\xB9\xD9\x85"}, {"percent1", "50"},
          {"answer2", "\xF0\x9F\x91\x8D yes"}, {"percent2", "50"}, {"answer3", ""}, {"percent3", "0"},
          {"answer4", ""}, {"percent4", "0"}, {"answer5", ""}, {"percent5", "0"}},
         "K\xC3\xB6ln+\xE2\x82\xAC?", "50,50", "%D9%86%D8%B9%D9%85+(50%)|%F0%9F%91%8D+yes+(50%)"},
        {"a Windows-1252 answer beside a Chinese one goes as UTF-8 too",
         {{"answer1", "K\xC3\xB6ln"}, {"percent1", "50"}, {"answer2", "\xE6\x98\xAF"}, {"percent2", "50"},
          {"answer3", ""}, {"percent3", "0"}, {"answer4", ""}, {"percent4", "0"}, {"answer5", ""}, {"percent5", "0"}},
         "This+is+a+question?", "50,50", "K%C3%B6ln+(50%)|%E6%98%AF+(50%)"},
        {"an empty slot 1 keeps its separators",
         {{"answer1", ""}, {"percent1", "0"}, {"answer2", "\xE6\x98\xAF"}, {"percent2", "50"}, {"answer3", "no"},
          {"percent3", "50"}, {"answer4", ""}, {"percent4", "0"}, {"answer5", ""}, {"percent5", "0"}},
         "This+is+a+question?", ",50,50", "|%E6%98%AF+(50%)|no+(50%)"},
        {"what would end or change a value is encoded", {{"question", "\xE2\x98\x83 & + %41 #1 \"<b>\""}},
         "%E2%98%83+%26+%2B+%2541+%231+%22%3Cb%3E%22", "5,15,25,40,15", defaultLabels},
        {"a C1 control without a Windows-1252 byte, a NUL", {{"question", std::string("a\xC2\x80\0b", 5)}},
         "a%C2%80%00b", "5,15,25,40,15", defaultLabels},
    };
    for (const auto& row : rows) {
        using Choice = std::pair<std::string, std::string>;
        for (const auto& [links, base] : {Choice{"server", kBase}, Choice{"service", std::string(ChartServiceBaseUrl)}}) {
            Fields fields = row.fields;
            fields["links"] = links;
            const auto answer = AnswerEditor(Form("links", fields));
            const std::string expected =
                base + "?chs=600x200&cht=p3&chtt=" + row.chtt + "&chd=t:" + row.chd + "&chl=" + row.chl;
            EXPECT_EQ(JsonText(answer.body, "link"), expected) << row.name << " " << links;
            EXPECT_EQ(JsonText(answer.body, "website"), BuildWebsiteCode(expected)) << row.name << " " << links;
        }

        // The picture this server draws shows the texts as typed, and so does the link wherever it
        // travels as Windows-1252 bytes (a web page in that code page, the window's clipboard).
        const auto answer = AnswerEditor(Form("links", row.fields));
        const auto picture = JsonText(answer.body, "picture");
        ASSERT_TRUE(picture) << row.name;
        const auto chart = chart::ParseChartQuery(chart::QueryOfLink(*picture)).chart;
        const auto link = Cp1252Bytes(*JsonText(answer.body, "link"));
        const auto asBytes = chart::ParseChartQuery(chart::QueryOfLink(link)).chart;
        EXPECT_EQ(asBytes.titleLines, chart.titleLines) << row.name;
        EXPECT_EQ(asBytes.labels, chart.labels) << row.name;
        Fields typed = {{"question", "This is a question?"}};
        const char* percents[] = {"5", "15", "25", "40", "15"};
        for (int slot = 1; slot <= 5; ++slot) {
            typed["answer" + std::to_string(slot)] = "Option " + std::to_string(slot) + " was selected";
            typed["percent" + std::to_string(slot)] = percents[slot - 1];
        }
        for (const auto& [key, value] : row.fields) typed[key] = value;
        EXPECT_EQ(chart.titleLines, std::vector<std::string>{chart::PictureText(typed["question"])}) << row.name;
        // An empty slot 1 leaves a leading empty label; other empty slots leave nothing.
        std::vector<std::string> labels;
        if (typed["answer1"].empty()) labels.emplace_back();
        for (int slot = 1; slot <= 5; ++slot) {
            const auto& text = typed["answer" + std::to_string(slot)];
            if (!text.empty()) labels.push_back(text + " (" + typed["percent" + std::to_string(slot)] + "%)");
        }
        EXPECT_EQ(chart.labels, labels) << row.name;
    }
}

TEST(Editor, SaveOfATextBeyondWindows1252WritesNothingAndSaysWhy) {
    const std::string why =
        "A survey file holds only Windows-1252 text, so this survey cannot be saved; the links carry it as it is.";
    const Fields rows[] = {
        {{"answer2", "Snow \xE2\x98\x83"}},
        {{"question", "\xF0\x9F\x98\x80?"}},
        {{"answer1", "\xC2\x80"}},  // a C1 control: no byte of Windows-1252 stands for it
        {{"question", "\xE6\x82\xA8"}, {"answer5", "\xD9\x86\xD8\xB9\xD9\x85"}},
    };
    for (const auto& fields : rows) {
        const auto answer = AnswerEditor(Form("save", fields));
        EXPECT_EQ(answer.status, 200u) << fields.begin()->second;
        EXPECT_EQ(answer.contentType, "application/json; charset=utf-8") << fields.begin()->second;
        EXPECT_EQ(JsonText(answer.body, "saveMessage"), why) << fields.begin()->second;
        EXPECT_EQ(answer.body.find("errors"), std::string::npos) << answer.body;
    }
    // A field that needs attention comes first: it is the user's to mend.
    const auto both = AnswerEditor(Form("save", {{"answer1", "\xE2\x98\x83"}, {"percent3", "x"}, {"answer2", "a\nb"}}));
    EXPECT_EQ(JsonText(both.body, "percent3"), "Please enter an integer.");
    EXPECT_EQ(JsonText(both.body, "answer2"), "Answer 2: a line break or Ctrl-Z would split the survey file's lines.");
    EXPECT_EQ(JsonText(both.body, "answer1"), std::nullopt);
    EXPECT_EQ(JsonText(both.body, "saveMessage"), std::nullopt);
}

TEST(Editor, BytesThatAreNoTextAreRefusedByName) {
    const struct {
        const char* name;
        Fields fields;
        std::map<std::string, std::string> messages;
    } rows[] = {
        {"broken UTF-8", {{"answer5", "a\xC3"}}, {{"answer5", "Answer 5: the text is not valid UTF-8."}}},
        {"a surrogate", {{"question", "\xED\xA0\x80"}},
         {{"question", "The survey question: the text is not valid UTF-8."}}},
        {"two at once", {{"answer1", "\xFF"}, {"percent3", "x"}},
         {{"answer1", "Answer 1: the text is not valid UTF-8."}, {"percent3", "Please enter an integer."}}},
    };
    for (const auto& row : rows) {
        for (const char* action : {"links", "save"}) {
            const auto answer = AnswerEditor(Form(action, row.fields));
            EXPECT_EQ(answer.status, 200u) << row.name;
            EXPECT_EQ(answer.contentType, "application/json; charset=utf-8") << row.name << " " << action;
            EXPECT_EQ(JsonText(answer.body, "link"), std::nullopt) << row.name;
            for (const auto& [field, message] : row.messages)
                EXPECT_EQ(JsonText(answer.body, field), message) << row.name << " " << action;
        }
    }
}

TEST(Editor, NumberFieldsReadAsTheWindowReadsThem) {
    const std::string spaces(62, ' ');
    const struct {
        const char* text;
        std::optional<std::int32_t> value;  // nothing: "Please enter an integer."
    } rows[] = {
        {"12abc", 12}, {" 7", 7}, {"+5", 5}, {"-3", -3}, {"007", 7}, {"0x1F", 0}, {"4294967301", 5},
        {"-4294967301", -5}, {"\t9", 9}, {"", {}}, {"   ", {}}, {"-", {}}, {"abc", {}}, {"x5", {}},
        {"\xC2\xA0" "5", {}},
    };
    for (const auto& row : rows) {
        const auto answer = AnswerEditor(Form("save", {{"percent2", row.text}}));
        if (!row.value) {
            EXPECT_EQ(JsonText(answer.body, "percent2"), "Please enter an integer.") << row.text;
            continue;
        }
        SurveyRecord survey;
        survey.percents[1] = *row.value;
        EXPECT_EQ(answer.body, FileOf(survey)) << row.text;
    }
    // Only the first 63 characters are read.
    EXPECT_EQ(JsonText(AnswerEditor(Form("links", {{"sizeY", spaces + " 5"}})).body, "sizeY"), "Please enter an integer.");
    EXPECT_EQ(JsonText(AnswerEditor(Form("links", {{"sizeY", spaces + "50"}})).body, "sizeY"), std::nullopt);
}

TEST(Editor, SizesOutsideThePictureRangeGiveTheMessageInsteadOfAPicture) {
    using Size = std::pair<const char*, const char*>;
    const Size refused[] = {{"15", "200"}, {"600", "4001"}, {"0", "0"}, {"-600", "200"}};
    for (const auto& [x, y] : refused) {
        const auto answer = AnswerEditor(Form("links", {{"sizeX", x}, {"sizeY", y}}));
        EXPECT_EQ(JsonText(answer.body, "picture"), std::nullopt) << x << "x" << y;
        EXPECT_EQ(JsonText(answer.body, "sizeMessage"), std::string(chart::kPictureSizeMessage)) << x << "x" << y;
        // The link is composed as the window composes it, whatever the size.
        EXPECT_NE(JsonText(answer.body, "link")->find(std::string("chs=") + x + "x" + y), std::string::npos);
    }
    const Size allowed[] = {{"16", "16"}, {"4000", "4000"}};
    for (const auto& [x, y] : allowed)
        EXPECT_NE(JsonText(AnswerEditor(Form("links", {{"sizeX", x}, {"sizeY", y}})).body, "picture"), std::nullopt);
}

TEST(Editor, SaveWritesTheWindowsFileAndRefusesLineBreaks) {
    EXPECT_EQ(AnswerEditor(Form("save")).body, FileOf(SurveyRecord{}));
    for (const char* text : {"two\nlines", "a\rb", "stop\x1Ahere"}) {
        const auto answer = AnswerEditor(Form("save", {{"answer3", text}}));
        EXPECT_EQ(JsonText(answer.body, "answer3"), "Answer 3: a line break or Ctrl-Z would split the survey file's lines.");
    }
}

TEST(Editor, LoadReadsAsTheWindowsReaderAndLosesNoByte) {
    const struct {
        const char* name;
        std::string file;
        std::string question, answer1, percent1, sizeY;
    } rows[] = {
        {"CR CR LF", Cp1252Survey("Caf\xE9 \x80?"), "Caf\xC3\xA9 \xE2\x82\xAC?", "Option 1 was selected", "5", "200"},
        {"LF only", "Q\nA\n7\n", "Q", "A", "7", "0"},
        {"Ctrl-Z ends the data", "Q\r\r\nA\x1A\r\r\n9\r\r\n", "Q", "A", "0", "0"},
        {"empty", "", "", "", "0", "0"},
        {"NUL dropped", std::string("Q\0R\r\n", 5), "QR", "", "0", "0"},
        {"control and undefined bytes kept", "\t<script>&\"\x81\r\n", "\t<script>&\"\xC2\x81", "", "0", "0"},
    };
    for (const auto& row : rows) {
        const auto answer = AnswerEditor("action=load&file=" + FormEncoded(row.file));
        EXPECT_EQ(answer.status, 200u) << row.name;
        EXPECT_EQ(JsonText(answer.body, "question"), row.question) << row.name;
        EXPECT_EQ(JsonText(answer.body, "answer1"), row.answer1) << row.name;
        EXPECT_EQ(JsonText(answer.body, "percent1"), row.percent1) << row.name;
        EXPECT_EQ(JsonText(answer.body, "sizeY"), row.sizeY) << row.name;
    }
    // Loaded and saved again, a file of every byte a line can hold comes back unchanged.
    SurveyRecord survey;
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '\r' && byte != '\n' && byte != 0x1A) survey.question += static_cast<char>(byte);
    const auto loaded = AnswerEditor("action=load&file=" + FormEncoded(FileOf(survey)));
    EXPECT_EQ(AnswerEditor(Form("save", {{"question", *JsonText(loaded.body, "question")}})).body, FileOf(survey));
}

TEST(Editor, MalformedRequestsGetBadRequest) {
    const std::string rows[] = {
        "",
        "&&&=",
        "%",
        "action=delete",
        Form("links", {{"links", "elsewhere"}}),
        Form("links", {{"base", "<absent>"}}),
        Form("links", {{"sizeY", "<absent>"}}),
        Form("links", {{"base", "javascript:alert(1)//chart"}}),
        Form("links", {{"base", "http://host/chart?x=\"/chart"}}),
        Form("links", {{"base", "http://a b/chart"}}),
        Form("links", {{"base", "http:///chart"}}),
        Form("links", {{"base", "ftp://host/chart"}}),
        Form("links", {{"base", "http://host/elsewhere"}}),
        "action=load",
    };
    for (const auto& form : rows) {
        const auto answer = AnswerEditor(form);
        EXPECT_EQ(answer.status, 400u) << form;
        EXPECT_NE(JsonText(answer.body, "error"), std::nullopt) << form;
    }
    EXPECT_EQ(AnswerEditor(Form("links", {{"base", "https://[::1]:8443/pollvane/chart"}})).status, 200u);
}

}  // namespace
}  // namespace pollvane::server
