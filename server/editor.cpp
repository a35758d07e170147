#include "server/editor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "chart/encoding.h"
#include "chart/layout.h"
#include "chart/link_form.h"
#include "core/chart_link.h"
#include "core/survey_record.h"
#include "core/text.h"
#include "core/website_code.h"
#include "storage/survey_file.h"

namespace pollvane::server {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kSurveyFileType = "text/plain; charset=windows-1252";
constexpr std::string_view kIntegerMessage = "Please enter an integer.";
constexpr std::string_view kNotSavedMessage =
    "A survey file holds only Windows-1252 text, so this survey cannot be saved; the links carry it as it is.";
// The window reads a number field from its first 63 characters; text past them is never seen.
constexpr std::size_t kIntegerTextLimit = 63;
// Far more than any address a browser shows for a chart server, far less than a link's room.
constexpr std::size_t kBaseLimit = 512;

// The survey's fields as the page names them, each with the name its messages use.
struct FieldName {
    std::string_view key;
    std::string_view label;
};
constexpr FieldName kQuestion{"question", "The survey question"};
constexpr std::array<FieldName, 5> kAnswers{{{"answer1", "Answer 1"}, {"answer2", "Answer 2"},
                                             {"answer3", "Answer 3"}, {"answer4", "Answer 4"},
                                             {"answer5", "Answer 5"}}};
constexpr std::array<std::string_view, 5> kPercents{"percent1", "percent2", "percent3", "percent4", "percent5"};
constexpr std::string_view kSizeX = "sizeX";
constexpr std::string_view kSizeY = "sizeY";

using Form = std::map<std::string, std::string, std::less<>>;
using Errors = std::vector<std::pair<std::string_view, std::string>>;

struct BadRequest {
    std::string message;
};

// A repeated field keeps its first value, as no page sends one twice.
Form ParseForm(std::string_view body) {
    Form form;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const auto part = body.substr(0, amp);
        const auto equals = part.find('=');
        form.emplace(chart::DecodeFormComponent(part.substr(0, equals)),
                     equals == std::string_view::npos ? std::string() : chart::DecodeFormComponent(part.substr(equals + 1)));
        if (amp == std::string_view::npos) break;
        body.remove_prefix(amp + 1);
    }
    return form;
}

const std::string& Field(const Form& form, std::string_view key) {
    const auto found = form.find(key);
    if (found == form.end()) throw BadRequest{"the request has no field " + std::string(key)};
    return found->second;
}

// The character a Windows-1252 byte shows as on the page. Unlike the picture's conversion, every
// byte keeps a character of its own (control bytes their own code point, the five undefined
// bytes the C1 control of their number, as browsers read them), so the way back is exact.
char32_t PageCharacter(unsigned char byte) {
    if (byte < 0x80) return byte;
    const char32_t mapped = chart::CharacterOfCp1252(byte);
    return mapped == 0xFFFD ? byte : mapped;
}

std::optional<unsigned char> Cp1252Byte(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<unsigned char>(character);
    for (unsigned byte = 0x80; byte < 0xA0; ++byte)
        if (PageCharacter(static_cast<unsigned char>(byte)) == character) return static_cast<unsigned char>(byte);
    return std::nullopt;
}

std::string PageText(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (const char c : cp1252) chart::AppendUtf8(out, PageCharacter(static_cast<unsigned char>(c)));
    return out;
}

// A page text as survey text, when every character of it is one of Windows-1252's.
std::optional<std::string> Cp1252Text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto decoded = chart::DecodeUtf8(utf8.substr(at));
        const auto byte = decoded.length == 0 ? std::nullopt : Cp1252Byte(decoded.character);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
        at += decoded.length;
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = chart::DecodeUtf8(text.substr(at));
        if (decoded.length == 0) return false;
        at += decoded.length;
    }
    return true;
}

// A text field as typed, or the message that names the field: only a request made by hand can
// send bytes that are no text.
std::string TypedText(const Form& form, const FieldName& field, Errors& errors) {
    const std::string& text = Field(form, field.key);
    if (IsUtf8(text)) return text;
    errors.emplace_back(field.key, std::string(field.label) + ": the text is not valid UTF-8.");
    return {};
}

std::int32_t SurveyInteger(const Form& form, std::string_view key, Errors& errors) {
    const std::string_view text = Field(form, key);
    const auto reading = ReadInteger(text.substr(0, kIntegerTextLimit));
    if (!reading.hasDigits) errors.emplace_back(key, std::string(kIntegerMessage));
    return reading.value;
}

// The survey as the page holds it: its texts as typed, in UTF-8 (not yet the Windows-1252 that a
// SurveyRecord holds elsewhere: FileSurvey and LinkSurvey make that of them), its numbers read as
// the window reads them. Every field is checked, so that the page can mark each one that cannot be
// used at once.
SurveyRecord TypedSurvey(const Form& form, Errors& errors) {
    SurveyRecord survey;
    survey.question = TypedText(form, kQuestion, errors);
    for (std::size_t slot = 0; slot < kAnswers.size(); ++slot) {
        survey.answers[slot] = TypedText(form, kAnswers[slot], errors);
        survey.percents[slot] = SurveyInteger(form, kPercents[slot], errors);
    }
    survey.sizeX = SurveyInteger(form, kSizeX, errors);
    survey.sizeY = SurveyInteger(form, kSizeY, errors);
    return survey;
}

// A text as a browser's form sends it: UTF-8, letters, digits and "*-._" as they are, a space as
// "+", every other byte as %XX. No character of the text can end the value ("&", "#") or read
// as something else ("+", "%"): the link reader gets back exactly what was typed.
std::string FormEncodedUtf8(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("*-._").find(c) != std::string_view::npos) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// The texts of one link parameter in the form that the parameter carries them (LinkSurvey).
void ToLinkForm(const std::vector<std::string*>& parameter) {
    const bool fit = std::all_of(parameter.begin(), parameter.end(),
                                 [](const std::string* text) { return Cp1252Text(*text).has_value(); });
    for (std::string* text : parameter) *text = fit ? *Cp1252Text(*text) : FormEncodedUtf8(*text);
}

// The typed survey as its links carry it (editor.h). The link reader takes a parameter's bytes as
// UTF-8 only when all of them are: a Windows-1252 umlaut in one answer of chl would turn a UTF-8
// answer beside it into Windows-1252 too, so a parameter goes one way or the other as a whole.
SurveyRecord LinkSurvey(SurveyRecord typed) {
    ToLinkForm({&typed.question});
    std::vector<std::string*> answers;
    for (auto& answer : typed.answers) answers.push_back(&answer);
    ToLinkForm(answers);
    return typed;
}

// The typed survey as a survey file holds it: nothing when a text leaves Windows-1252, the file's
// code page.
std::optional<SurveyRecord> FileSurvey(SurveyRecord typed) {
    for (std::string* text : {&typed.question, &typed.answers[0], &typed.answers[1], &typed.answers[2],
                              &typed.answers[3], &typed.answers[4]}) {
        auto cp1252 = Cp1252Text(*text);
        if (!cp1252) return std::nullopt;
        *text = std::move(*cp1252);
    }
    return typed;
}

// "<", ">" and "&" are escaped too: the answer stays inert even where something reads it as markup.
void AppendJsonString(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

class JsonObject {
public:
    JsonObject& Text(std::string_view key, std::string_view utf8) {
        Key(key);
        AppendJsonString(out_, utf8);
        return *this;
    }
    JsonObject& Number(std::string_view key, std::int32_t value) {
        Key(key);
        AppendInteger(out_, value);
        return *this;
    }
    JsonObject& Object(std::string_view key, const JsonObject& inner) {
        Key(key);
        out_ += inner.Close();
        return *this;
    }
    std::string Close() const { return out_ + "}"; }

private:
    void Key(std::string_view key) {
        out_ += out_.size() > 1 ? "," : "";
        AppendJsonString(out_, key);
        out_ += ':';
    }
    std::string out_ = "{";
};

EditorAnswer Json(unsigned status, const JsonObject& object) { return {status, kJsonType, object.Close()}; }

EditorAnswer ErrorsAnswer(const Errors& errors) {
    JsonObject fields;
    for (const auto& [key, message] : errors) fields.Text(key, message);
    return Json(200, JsonObject().Object("errors", fields));
}

EditorAnswer FieldsAnswer(const SurveyRecord& survey) {
    JsonObject fields;
    fields.Text(kQuestion.key, PageText(survey.question));
    for (std::size_t slot = 0; slot < kAnswers.size(); ++slot) {
        fields.Text(kAnswers[slot].key, PageText(survey.answers[slot]));
        fields.Text(kPercents[slot], FormatInteger(survey.percents[slot]));
    }
    fields.Text(kSizeX, FormatInteger(survey.sizeX)).Text(kSizeY, FormatInteger(survey.sizeY));
    return Json(200, JsonObject().Object("fields", fields));
}

// The page's own idea of where this server's /chart is; it goes into links that only the page's
// user sees, but it must still be an address and nothing more.
std::string_view ChartBase(const Form& form) {
    const std::string_view base = Field(form, "base");
    const auto scheme = base.find("://");
    const bool schemeKnown = scheme != std::string_view::npos &&
                             (base.substr(0, scheme) == "http" || base.substr(0, scheme) == "https");
    const bool plain = std::all_of(base.begin(), base.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("-._~:/[]%", c) != nullptr;
    });
    const bool endsInChart = base.size() >= 6 && base.substr(base.size() - 6) == "/chart";
    if (!schemeKnown || !plain || !endsInChart || base.size() > kBaseLimit || base.size() <= scheme + 3 + 6)
        throw BadRequest{"the page's address cannot be the chart server's: " + std::string(base.substr(0, 80))};
    return base;
}

// The link as a browser sends it when it is pasted into the address line: the bytes that a
// browser percent-encodes in a query, and the texts in UTF-8, which the server reads as such.
std::string PictureAddress(const std::string& link) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : PageText(link)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"#<>'`{}", c) != nullptr) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

EditorAnswer Links(const Form& form) {
    Errors errors;
    SurveyRecord survey = LinkSurvey(TypedSurvey(form, errors));
    const std::string_view base = ChartBase(form);
    const std::string& links = Field(form, "links");
    if (links != "server" && links != "service") throw BadRequest{"links must be server or service"};
    if (!errors.empty()) return ErrorsAnswer(errors);

    const std::string ownLink = BuildChartLink(survey, base);
    survey.linkString = links == "server" ? ownLink : BuildChartLink(survey);
    survey.websiteString = BuildWebsiteCode(survey.linkString);
    JsonObject answer;
    answer.Text("link", PageText(survey.linkString)).Text("website", PageText(survey.websiteString));
    if (chart::IsPictureSizeAllowed(survey.sizeX, survey.sizeY))
        answer.Text("picture", PictureAddress(ownLink));
    else
        answer.Text("sizeMessage", chart::kPictureSizeMessage);
    answer.Number("width", survey.sizeX).Number("height", survey.sizeY).Text("serviceBase", ChartServiceBaseUrl);
    return Json(200, answer);
}

class StringOutput : public OutputFile {
public:
    std::string bytes;
    const std::string& Path() const override { return path_; }
    bool Write(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
    bool Flush() override { return true; }

private:
    std::string path_ = "the survey file";
};

class StringInput : public InputFile {
public:
    explicit StringInput(std::string_view bytes) : bytes_(bytes) {}
    const std::string& Path() const override { return path_; }
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        const auto n = std::min(size, bytes_.size());
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }
    std::uint64_t RemainingHint() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
    std::string path_ = "the survey file";
};

EditorAnswer Save(const Form& form) {
    Errors errors;
    const SurveyRecord typed = TypedSurvey(form, errors);
    // A line break or Ctrl-Z in a text would split or end the file's lines: the file would not
    // read back as this survey. The page's one-line fields cannot hold them; a request can. (A
    // text already refused reads as empty, so it gets no second message.)
    const auto splitsLines = [&](const FieldName& field, const std::string& text) {
        if (text.find_first_of("\r\n\x1a") == std::string::npos) return;
        errors.emplace_back(field.key, std::string(field.label) +
                                           ": a line break or Ctrl-Z would split the survey file's lines.");
    };
    splitsLines(kQuestion, typed.question);
    for (std::size_t slot = 0; slot < kAnswers.size(); ++slot) splitsLines(kAnswers[slot], typed.answers[slot]);
    if (!errors.empty()) return ErrorsAnswer(errors);

    // Not a fault of any field: the links carry the survey, only the file cannot.
    const auto survey = FileSurvey(typed);
    if (!survey) return Json(200, JsonObject().Text("saveMessage", kNotSavedMessage));
    StringOutput file;
    WriteSurveyFile(file, *survey);
    return {200, kSurveyFileType, std::move(file.bytes)};
}

EditorAnswer Load(const Form& form) {
    StringInput file(Field(form, "file"));
    SurveyRecord survey;
    ReadSurveyFile(file, survey);  // reads from memory: no read fails
    return FieldsAnswer(survey);
}

}  // namespace

EditorAnswer AnswerEditor(std::string_view body) {
    try {
        const Form form = ParseForm(body);
        const std::string& action = Field(form, "action");
        if (action == "links") return Links(form);
        if (action == "save") return Save(form);
        if (action == "load") return Load(form);
        if (action == "new") return FieldsAnswer(SurveyRecord{});
        throw BadRequest{"no such action: " + action.substr(0, 40)};
    } catch (const BadRequest& bad) {
        return Json(400, JsonObject().Text("error", PageText(bad.message)));
    } catch (const FileError& error) {
        return Json(400, JsonObject().Text("error", error.what()));
    }
}

}  // namespace pollvane::server
