// The field exchange on real edit controls: the integer reading, the failure sequence, the
// "%i" form on the way back, texts of any length.
#include "framework/field_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "framework/dialog.h"
#include "framework/gui_driver.h"
#include "framework/test_application.h"
#include "ui/resource_ids.h"

namespace {
// Lets a test make one allocation fail, the way exhausted memory would.
std::atomic<bool> failNextAllocation{false};
}  // namespace

// Replaces the global allocator for the whole test program. exchange() clears the flag as it reads
// it, so exactly one allocation fails per request. A zero-size request is raised to 1 byte so that
// it still gets its own non-null block.
void* operator new(std::size_t size) {
    if (failNextAllocation.exchange(false)) throw std::bad_alloc();
    if (void* memory = ::HeapAlloc(::GetProcessHeap(), 0, size ? size : 1)) return memory;
    throw std::bad_alloc();
}
// Frees to the same process heap that operator new uses. A null pointer is ignored.
void operator delete(void* memory) noexcept {
    if (memory) ::HeapFree(::GetProcessHeap(), 0, memory);
}
// The sized form frees the same way, so memory is released the same way whichever delete the
// compiler chooses.
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }

namespace pollvane {
namespace {

using framework::Direction;
using testkit::BoxIcon;
using testkit::Driver;
using testkit::NameOf;
using testkit::TextOf;

// The exact text every integer failure box must show. AnswerBox and ExpectOnlyNoIntegerBoxes both
// compare against it.
constexpr char kNoInteger[] = "Please enter an integer.";

// The main window's template with bindings of the test's choosing.
class ExchangeDialog : public framework::Dialog {
public:
    ExchangeDialog() : Dialog(IDD_MAIN_DIALOG) {}
    // Public so each test can set it before the dialog runs. FieldBindings hands out a pointer and
    // size into this vector, so exchanges read it as it stands at that moment.
    std::vector<framework::Binding> bindings;

protected:
    Bindings FieldBindings() override { return {bindings.data(), bindings.size()}; }
};

class FieldExchange : public ::testing::Test {
protected:
    void SetUp() override {
        app.Run(nullptr);
        // The exchange goes through these in order. The ordering test depends on it: a bad
        // IDC_PERCENT1 leaves `answer` and `second` alone, and a bad IDC_SIZE_X leaves only
        // `second` alone.
        dialog.bindings = {
            {IDC_QUESTION, &question},
            {IDC_PERCENT1, &first},
            {IDC_ANSWER1, &answer},
            {IDC_SIZE_X, &second},
        };
    }

    // Runs the dialog as the main window through the script, then closes it.
    void Run(Driver& driver) {
        app.SetMainDialog(&dialog);
        // Queued after the test's own steps, so the dialog closes only once the script has reached
        // its end.
        driver.Do("close", [this] { ::PostMessageA(Window(), WM_COMMAND, IDCANCEL, 0); });
        // The driver's steps run on timer ticks inside this modal loop, so each action sees a live
        // dialog.
        driver.Run([this] { dialog.RunModal(); });
        app.SetMainDialog(nullptr);
    }

    HWND Window() const { return dialog.Window(); }
    HWND Item(int id) const { return ::GetDlgItem(Window(), id); }
    void Set(int id, const std::string& text) { testkit::SetText(Window(), id, text); }
    std::string Text(int id) const { return TextOf(Window(), id); }
    // Returns false when a field fails, after its box has been answered. The tests below show that
    // fields before the failure are already copied and later ones are not touched.
    bool ToRecord() { return dialog.ExchangeFields(Direction::ToRecord); }
    bool ToControls() { return dialog.ExchangeFields(Direction::ToControls); }

    // Every box the script saw said that no integer was found, in the program's form.
    void ExpectOnlyNoIntegerBoxes(const Driver& driver, std::size_t count) {
        // Checking the count first means a wrong count is reported on its own, not as a row-by-row
        // mismatch.
        ASSERT_EQ(driver.Boxes().size(), count);
        for (const auto& box : driver.Boxes()) {
            EXPECT_EQ(box.text, kNoInteger);
            EXPECT_EQ(box.caption, POLLVANE_PROGRAM_NAME);
            EXPECT_EQ(NameOf(box.icon), std::string("exclamation"));
            EXPECT_FALSE(box.topmost);
        }
    }

    testkit::TestApplication app;
    ExchangeDialog dialog;
    // Starting values that no test types, so any field an exchange leaves alone can be recognised.
    std::string question = "q0", answer = "a0";
    std::int32_t first = 11, second = 22;
};

struct PassCase {
    std::string text;
    std::int32_t value;
};

TEST_F(FieldExchange, ReadsIntegersFromTheFirst63CharactersWrappingWithoutCheck) {
    // Only the first 63 characters are read, and overflow wraps modulo 2^32. For example, 60
    // spaces + "1234" reads as "123" and gives 123, "4294967301" is 2^32 + 5 and gives 5, and 63
    // ones followed by "2" drops the 2. Reading stops at the first non-digit, so "0x1F" gives 0
    // and "1 2" gives 1.
    const PassCase cases[] = {
        {"12abc", 12},
        {" 7", 7},
        {"+5", 5},
        {"-3", -3},
        {"007", 7},
        {"0x1F", 0},
        {"1 2", 1},
        {"-0", 0},
        {" \t 42", 42},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"4294967301", 5},
        {"-4294967301", -5},
        {"99999999999999999999", 1661992959},
        {std::string(62, ' ') + "9", 9},
        {std::string(60, ' ') + "1234", 123},
        {std::string(63, '1') + "2", -954437177},
    };
    Driver driver;
    for (const auto& row : cases) {
        driver.Do("read \"" + row.text + "\"", [this, row] {
            Set(IDC_PERCENT1, row.text);
            // A sentinel, so a read that stored nothing would show up as 999.
            first = 999;
            EXPECT_TRUE(ToRecord()) << '"' << row.text << '"';
            EXPECT_EQ(first, row.value) << '"' << row.text << '"';
            EXPECT_EQ(Text(IDC_PERCENT1), row.text) << "the control keeps its text";
        });
    }
    Run(driver);
    EXPECT_TRUE(driver.Boxes().empty());
}

TEST_F(FieldExchange, FailsWhereTheFirstDigitShouldBeAndSelectsTheField) {
    // Every case has no digit where the first one belongs. Each 64-character case pushes its digit
    // past the 63 characters that are read: 63 spaces + "5", or 62 spaces + "-5" where only the
    // sign is left.
    const std::string cases[] = {
        "", "   ", "-", "+", "abc", "x5", "- 5", "+-5", "--5", ".5", "\xFC" "5",
        std::string(63, ' ') + "5",
        std::string(62, ' ') + "-5",
    };
    Driver driver;
    for (const auto& text : cases) {
        driver.Do("read \"" + text + "\"", [this, text] {
            ::SetFocus(Item(IDC_QUESTION));
            Set(IDC_PERCENT1, text);
            first = 999;
            // ToRecord blocks in the failure box. The AnswerBox step answers it from a tick inside
            // the box's own loop, and only then do the checks below run.
            EXPECT_FALSE(ToRecord()) << '"' << text << '"';
            // What follows runs once the box has been answered.
            EXPECT_EQ(first, 999) << '"' << text << '"';
            EXPECT_EQ(::GetFocus(), Item(IDC_PERCENT1)) << '"' << text << '"';
            // Preset to values EM_GETSEL must overwrite: for the empty text the expected 0/0 could
            // not otherwise be told apart from an untouched pair.
            DWORD start = 1, end = 0;
            ::SendMessageA(Item(IDC_PERCENT1), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                           reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, 0u) << '"' << text << '"';
            EXPECT_EQ(end, text.size()) << '"' << text << '"' << ": all of it selected";
            EXPECT_EQ(Text(IDC_PERCENT1), text) << "the control keeps its text";
        }).AnswerBox(kNoInteger);
    }
    HWND main = nullptr;
    // The window exists only while Run is active, so its handle is taken in a step and then
    // compared with each box's owner afterwards.
    driver.Do("note the main window", [&] { main = Window(); });
    Run(driver);
    ExpectOnlyNoIntegerBoxes(driver, std::size(cases));
    for (const auto& box : driver.Boxes()) EXPECT_EQ(box.owner, main);
}

struct OrderCase {
    const char* name;
    const char* firstText;
    const char* secondText;
    int failing;  // 0: none
};

TEST_F(FieldExchange, StopsAtTheFirstFailureLeavingLaterFieldsAndEveryControlAlone) {
    const OrderCase cases[] = {
        {"all valid", "5", "6", 0},
        {"first integer bad", "", "6", IDC_PERCENT1},
        {"second integer bad", "5", "x", IDC_SIZE_X},
        {"both bad: one message, for the earlier", "-", "", IDC_PERCENT1},
    };
    Driver driver;
    for (const auto& row : cases) {
        driver.Do(row.name, [this, row] {
            // Reset on each row because earlier rows change the record.
            question = "q0", answer = "a0", first = 11, second = 22;
            Set(IDC_QUESTION, "new question");
            Set(IDC_PERCENT1, row.firstText);
            Set(IDC_ANSWER1, "new answer");
            Set(IDC_SIZE_X, row.secondText);
            const bool ok = ToRecord();

            EXPECT_EQ(ok, row.failing == 0) << row.name;
            EXPECT_EQ(question, "new question") << row.name;
            EXPECT_EQ(first, row.failing == IDC_PERCENT1 ? 11 : 5) << row.name;
            EXPECT_EQ(answer, row.failing == IDC_PERCENT1 ? "a0" : "new answer") << row.name;
            EXPECT_EQ(second, row.failing == 0 ? 6 : 22) << row.name;
            if (row.failing) {
                EXPECT_EQ(::GetFocus(), Item(row.failing)) << row.name;
            }
            EXPECT_EQ(Text(IDC_QUESTION), "new question") << row.name;
            EXPECT_EQ(Text(IDC_PERCENT1), row.firstText) << row.name;
            EXPECT_EQ(Text(IDC_ANSWER1), "new answer") << row.name;
            EXPECT_EQ(Text(IDC_SIZE_X), row.secondText) << row.name;
        });
        // A box is expected only for a failing row. The "both bad" row raises one box, for the
        // earlier field, which makes three boxes in total.
        if (row.failing) driver.AnswerBox(kNoInteger);
    }
    Run(driver);
    ExpectOnlyNoIntegerBoxes(driver, 3);
}

struct FormatCase {
    std::int32_t value;
    const char* text;
};

TEST_F(FieldExchange, WritesIntegersBackInPlainDecimalWithoutMovingTheFocus) {
    const FormatCase cases[] = {
        {0, "0"}, {5, "5"}, {-3, "-3"}, {100000, "100000"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    Driver driver;
    for (const auto& row : cases) {
        driver.Do(row.text, [this, row] {
            ::SetFocus(Item(IDC_ANSWER1));
            first = row.value;
            EXPECT_TRUE(ToControls());
            EXPECT_EQ(Text(IDC_PERCENT1), row.text);
            EXPECT_EQ(::GetFocus(), Item(IDC_ANSWER1));
        });
    }
    Run(driver);
}

TEST_F(FieldExchange, ShowsWhatWasReadWhenGoingBack) {
    // A round trip shows the value as read, not as typed. "4294967301" wraps to 5 on the way in
    // and is written back as "5".
    const std::pair<const char*, const char*> cases[] = {
        {"+5", "5"}, {"007", "7"}, {"12abc", "12"}, {" 7", "7"}, {"-0", "0"}, {"4294967301", "5"},
    };
    Driver driver;
    for (const auto& [typed, shown] : cases) {
        driver.Do(typed, [this, typed = typed, shown = shown] {
            Set(IDC_PERCENT1, typed);
            EXPECT_TRUE(ToRecord());
            EXPECT_TRUE(ToControls());
            EXPECT_EQ(Text(IDC_PERCENT1), shown) << '"' << typed << '"';
        });
    }
    Run(driver);
}

TEST_F(FieldExchange, CopiesTextsOfAnyLengthUnchanged) {
    // Cycles through byte values 1 to 255, skipping CR and LF, until there are 40,000 bytes. That
    // is more than the typing limit, so the copy is shown not to be bounded by it.
    std::string every;  // every byte but NUL, CR and LF, over the edit's typing limit of 30,000
    for (int i = 0; every.size() < 40000; ++i) {
        const char c = static_cast<char>(1 + i % 255);
        if (c != '\r' && c != '\n') every += c;
    }
    const std::string cases[] = {"", " leading and trailing ", "\xFC\xDF\x80\xFF", every};
    Driver driver;
    for (const auto& text : cases) {
        // Capturing `text` by reference is sound because `cases` outlives Run, which is called in
        // the same scope.
        driver.Do("a text of " + std::to_string(text.size()) + " bytes", [this, &text] {
            Set(IDC_QUESTION, text);
            question = "before";
            EXPECT_TRUE(ToRecord());
            // The comparison goes through EXPECT_TRUE so that a mismatch does not print 40,000
            // bytes.
            EXPECT_TRUE(question == text) << "to the record, " << text.size() << " bytes";
            Set(IDC_QUESTION, "before");
            EXPECT_TRUE(ToControls());
            EXPECT_TRUE(Text(IDC_QUESTION) == text) << "to the control, " << text.size() << " bytes";
        });
    }
    Run(driver);
}

TEST_F(FieldExchange, ReportsExhaustedMemoryAndKeepsWhatWasCopied) {
    Driver driver;
    driver.Do("exchange with the next allocation failing", [this] {
        Set(IDC_QUESTION, "q");  // short enough to need no allocation
        Set(IDC_PERCENT1, "5");
        Set(IDC_ANSWER1, "an answer long enough to need memory of its own");
        Set(IDC_SIZE_X, "6");
        failNextAllocation = true;
        EXPECT_FALSE(ToRecord());
        // Cleared again in case no allocation used up the flag, so that later allocations are not
        // affected.
        failNextAllocation = false;
        // `question` and `first` were copied before the failing allocation. `answer`, whose copy
        // failed, keeps "a0", and `second` is never reached.
        EXPECT_EQ(question, "q");
        EXPECT_EQ(first, 5);
        EXPECT_EQ(answer, "a0");
        EXPECT_EQ(second, 22);
    }).AnswerBox("Out of memory.");
    Run(driver);
    ASSERT_EQ(driver.Boxes().size(), 1u);
    EXPECT_EQ(NameOf(driver.Boxes()[0].icon), std::string(NameOf(BoxIcon::Exclamation)));
}

}  // namespace
}  // namespace pollvane
