// The editor page's POST /editor: any form body gets an answer, JSON answers stay inert and valid
// UTF-8, and any file loaded and saved again is the file that the window would write after
// reading it.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "server/editor.h"
#include "server/editor_form.h"
#include "storage/memory_file.h"
#include "storage/survey_file.h"

namespace pollvane::fuzz {
namespace {

constexpr const char* kFields[] = {"question", "answer1", "percent1", "answer2", "percent2", "answer3", "percent3",
                                   "answer4", "percent4", "answer5", "percent5", "sizeX", "sizeY"};

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                                 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        at += length;
    }
    return true;
}

}  // namespace
}  // namespace pollvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane;
    using namespace pollvane::fuzz;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The input as a form body.
    const auto answer = server::AnswerEditor(input);
    Check(answer.status == 200 || answer.status == 400, "every form gets 200 or 400");
    if (answer.contentType.rfind("application/json", 0) == 0) {
        Check(IsValidUtf8(answer.body), "a JSON answer is UTF-8");
        Check(answer.body.find_first_of("<>&") == std::string::npos, "a JSON answer holds no markup characters");
    }

    // The input as a survey file: loaded, then saved from the fields the page was given.
    const auto loaded = server::AnswerEditor("action=load&file=" + testing::FormEncoded(input));
    Check(loaded.status == 200, "any file loads");
    std::string form = "action=save";
    for (const char* field : kFields) {
        const auto text = testing::JsonText(loaded.body, field);
        Check(text.has_value(), "a loaded survey answers every field");
        form += std::string("&") + field + "=" + testing::FormEncoded(*text);
    }
    const auto saved = server::AnswerEditor(form);

    SurveyRecord survey;
    testing::MemoryInput file(input);
    ReadSurveyFile(file, survey);
    testing::MemoryOutput written;
    WriteSurveyFile(written, survey);
    Check(saved.body == written.bytes, "a loaded survey saves as the window writes what it read");
    return 0;
}
