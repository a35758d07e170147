// The resources read back, through the resource functions, from this program and from the built
// Pollvane.exe: templates, string table, icon, bitmap and version block, all German (Germany).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/resource_ids.h"

namespace pollvane {
namespace {

constexpr WORD kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
static_assert(kGerman == 0x0407);

struct Bytes {
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// Reads the little-endian structures of a resource, failing the test on a short read.
class Reader {
public:
    explicit Reader(Bytes bytes) : bytes_(bytes) {}

    std::size_t Offset() const { return offset_; }
    bool Good() const { return good_; }
    void Seek(std::size_t offset) { offset_ = offset; }
    void AlignTo4() { offset_ = (offset_ + 3) & ~std::size_t{3}; }

    template <class T>
    T Get() {
        T value{};
        if (offset_ + sizeof(T) > bytes_.size) {
            good_ = false;
            offset_ = bytes_.size;
            return value;
        }
        std::memcpy(&value, bytes_.data + offset_, sizeof(T));
        offset_ += sizeof(T);
        return value;
    }

    std::wstring String() {
        std::wstring text;
        for (wchar_t c; good_ && (c = static_cast<wchar_t>(Get<WORD>())) != 0;) text += c;
        return text;
    }

    // A name or an ordinal: none, "#<number>", or the name itself.
    std::wstring NameOrOrdinal() {
        const WORD first = Get<WORD>();
        if (first == 0) return L"";
        if (first == 0xFFFF) return L"#" + std::to_wstring(Get<WORD>());
        offset_ -= sizeof(WORD);
        return String();
    }

private:
    Bytes bytes_;
    std::size_t offset_ = 0;
    bool good_ = true;
};

struct DialogItem {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    std::wstring className, title;
};

struct DialogTemplate {
    WORD version, signature;
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    std::wstring menu, className, title;
    WORD pointSize, weight;
    BYTE italic, charset;
    std::wstring font;
    std::vector<DialogItem> items;
};

std::wstring ClassName(std::wstring name) {
    if (name == L"#128") return L"Button";
    if (name == L"#129") return L"Edit";
    if (name == L"#130") return L"Static";
    return name;
}

// The extended dialog template format.
DialogTemplate ParseDialog(Bytes bytes) {
    Reader in(bytes);
    DialogTemplate t{};
    t.version = in.Get<WORD>();
    t.signature = in.Get<WORD>();
    t.helpId = in.Get<DWORD>();
    t.exStyle = in.Get<DWORD>();
    t.style = in.Get<DWORD>();
    const WORD count = in.Get<WORD>();
    t.x = in.Get<short>(), t.y = in.Get<short>(), t.cx = in.Get<short>(), t.cy = in.Get<short>();
    t.menu = in.NameOrOrdinal();
    t.className = in.NameOrOrdinal();
    t.title = in.String();
    if (t.style & DS_SETFONT) {
        t.pointSize = in.Get<WORD>();
        t.weight = in.Get<WORD>();
        t.italic = in.Get<BYTE>();
        t.charset = in.Get<BYTE>();
        t.font = in.String();
    }
    for (WORD i = 0; i < count && in.Good(); ++i) {
        in.AlignTo4();
        DialogItem item{};
        item.helpId = in.Get<DWORD>();
        item.exStyle = in.Get<DWORD>();
        item.style = in.Get<DWORD>();
        item.x = in.Get<short>(), item.y = in.Get<short>(), item.cx = in.Get<short>(), item.cy = in.Get<short>();
        item.id = in.Get<DWORD>();
        item.className = ClassName(in.NameOrOrdinal());
        item.title = in.NameOrOrdinal();
        const WORD creationData = in.Get<WORD>();
        EXPECT_EQ(creationData, 0) << "control " << i + 1;
        in.Seek(in.Offset() + creationData);
        t.items.push_back(item);
    }
    EXPECT_TRUE(in.Good()) << "template cut short";
    return t;
}

// One node of the version block: key, value bytes, children.
struct VersionNode {
    std::wstring key;
    WORD type = 0;
    std::vector<BYTE> value;
    std::vector<VersionNode> children;
};

VersionNode ParseVersionNode(Reader& in, std::size_t limit) {
    const std::size_t start = in.Offset();
    VersionNode node;
    const WORD length = in.Get<WORD>();
    const WORD valueLength = in.Get<WORD>();
    node.type = in.Get<WORD>();
    node.key = in.String();
    in.AlignTo4();
    const std::size_t valueBytes = node.type == 1 ? valueLength * 2u : valueLength;
    for (std::size_t i = 0; i < valueBytes && in.Good(); ++i) node.value.push_back(in.Get<BYTE>());
    const std::size_t end = std::min(start + length, limit);
    for (in.AlignTo4(); in.Good() && in.Offset() < end; in.AlignTo4()) node.children.push_back(ParseVersionNode(in, end));
    in.Seek(end);
    return node;
}

std::wstring TextValue(const VersionNode& node) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
        const auto c = static_cast<wchar_t>(node.value[i] | (node.value[i + 1] << 8));
        if (c == 0) break;
        text += c;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------

class Resources : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "ThisProgram") {
            module_ = ::GetModuleHandleA(nullptr);
            char path[MAX_PATH];
            path_.assign(path, ::GetModuleFileNameA(nullptr, path, sizeof path));
        } else {
            path_ = POLLVANE_EXE;
            module_ = ::LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            loaded_ = true;
        }
        ASSERT_NE(module_, nullptr) << path_;
    }
    void TearDown() override {
        if (loaded_ && module_) ::FreeLibrary(module_);
    }

    Bytes Find(LPCSTR type, int id) const {
        HRSRC found = ::FindResourceExA(module_, type, MAKEINTRESOURCEA(id), kGerman);
        if (!found) return {};
        HGLOBAL loaded = ::LoadResource(module_, found);
        return {static_cast<const BYTE*>(::LockResource(loaded)), ::SizeofResource(module_, found)};
    }

    HMODULE module_ = nullptr;
    bool loaded_ = false;
    std::string path_;
};

INSTANTIATE_TEST_SUITE_P(Modules, Resources, ::testing::Values("ThisProgram", "PollvaneExe"),
                         [](const ::testing::TestParamInfo<const char*>& module) { return std::string(module.param); });

using Languages = std::map<std::string, std::set<WORD>>;  // "type/name" -> languages

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR found) {
    const std::string key = std::to_string(reinterpret_cast<ULONG_PTR>(type)) + "/" +
                            (IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : name);
    (*reinterpret_cast<Languages*>(found))[key].insert(language);
    return TRUE;
}

BOOL CALLBACK CollectName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR found) {
    ::EnumResourceLanguagesA(module, type, name, &CollectLanguage, found);
    return TRUE;
}

BOOL CALLBACK CollectType(HMODULE module, LPSTR type, LONG_PTR found) {
    EXPECT_TRUE(IS_INTRESOURCE(type)) << "a resource type by name: " << type;
    if (IS_INTRESOURCE(type)) ::EnumResourceNamesA(module, type, &CollectName, found);
    return TRUE;
}

TEST_P(Resources, AreExactlyTheProgramsAllGermanWithoutManifest) {
    Languages found;
    ::EnumResourceTypesA(module_, &CollectType, reinterpret_cast<LONG_PTR>(&found));
    std::set<std::string> keys;
    for (const auto& [key, languages] : found) {
        keys.insert(key);
        EXPECT_EQ(languages, std::set<WORD>{kGerman}) << key;
    }
    const std::set<std::string> expected = {
        "2/130",                                      // the sample chart
        "3/1", "3/2", "3/3", "3/4", "3/5", "3/6", "3/7", "3/8", "3/9",  // the nine icon images
        "5/100", "5/102", "5/104",                    // the three templates
        "6/7",                                        // the string block of 101 and 103, and no other
        "14/128",                                     // the icon group
        "16/1",                                       // the version block
    };
    EXPECT_EQ(keys, expected);
}

void ExpectDialogFrame(const DialogTemplate& t, short width, short height, const std::wstring& caption) {
    EXPECT_EQ(t.version, 1);
    EXPECT_EQ(t.signature, 0xFFFF) << "the extended format";
    EXPECT_EQ(t.style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    EXPECT_EQ(t.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_VISIBLE), 0u);
    EXPECT_EQ(t.style & DS_SHELLFONT, static_cast<DWORD>(DS_SHELLFONT)) << "the shell's dialog font";
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, width);
    EXPECT_EQ(t.cy, height);
    EXPECT_EQ(t.menu, L"");
    EXPECT_EQ(t.className, L"");
    EXPECT_TRUE(t.title == caption);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.weight, 0);
    EXPECT_EQ(t.italic, 0);
    EXPECT_EQ(t.charset, DEFAULT_CHARSET);
    EXPECT_TRUE(t.font == L"MS Shell Dlg");
}

enum class Kind { DefaultButton, Button, TextField, NumberField, CentredNumberField, OutputBox, Label,
                  CentredLabel, GroupFrame, Picture, Icon };

struct ItemRow {
    int id;
    Kind kind;
    const wchar_t* text;
    short x, y, cx, cy;
    bool tabStop;
};

void ExpectKind(const DialogItem& item, Kind kind, const std::string& where) {
    const DWORD s = item.style;
    EXPECT_EQ(s & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE)) << where;
    const auto edit = [&](DWORD wanted) {
        EXPECT_EQ(_wcsicmp(item.className.c_str(), L"Edit"), 0) << where;
        const DWORD mask = ES_MULTILINE | ES_READONLY | ES_NUMBER | ES_AUTOHSCROLL | ES_CENTER | ES_RIGHT |
                           WS_VSCROLL | WS_HSCROLL | WS_BORDER | ES_PASSWORD | ES_UPPERCASE | ES_LOWERCASE;
        EXPECT_EQ(s & mask, wanted) << where;
    };
    const auto type = [&](const wchar_t* className, DWORD typeMask, DWORD wanted) {
        EXPECT_EQ(_wcsicmp(item.className.c_str(), className), 0) << where;
        EXPECT_EQ(s & typeMask, wanted) << where;
    };
    switch (kind) {
        case Kind::DefaultButton: type(L"Button", BS_TYPEMASK, BS_DEFPUSHBUTTON); break;
        case Kind::Button: type(L"Button", BS_TYPEMASK, BS_PUSHBUTTON); break;
        case Kind::GroupFrame: type(L"Button", BS_TYPEMASK, BS_GROUPBOX); break;
        case Kind::TextField: edit(WS_BORDER | ES_AUTOHSCROLL); break;
        case Kind::NumberField: edit(WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER); break;
        case Kind::CentredNumberField: edit(WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER | ES_CENTER); break;
        case Kind::OutputBox: edit(WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL); break;
        case Kind::Label: type(L"Static", SS_TYPEMASK, SS_LEFT); break;
        case Kind::CentredLabel: type(L"Static", SS_TYPEMASK, SS_CENTER); break;
        case Kind::Picture:
            type(L"Static", SS_TYPEMASK, SS_BITMAP);
            EXPECT_EQ(s & (WS_BORDER | SS_REALSIZECONTROL | SS_CENTERIMAGE), static_cast<DWORD>(WS_BORDER)) << where;
            break;
        case Kind::Icon:
            type(L"Static", SS_TYPEMASK, SS_ICON);
            EXPECT_EQ(s & (SS_REALSIZECONTROL | SS_CENTERIMAGE), 0u) << where;
            break;
    }
}

void ExpectItems(const DialogTemplate& t, const ItemRow* rows, std::size_t count) {
    ASSERT_EQ(t.items.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& item = t.items[i];
        const auto& row = rows[i];
        const std::string where = "control " + std::to_string(i + 1);
        EXPECT_EQ(static_cast<int>(item.id), row.id) << where;
        ExpectKind(item, row.kind, where);
        if (row.text) {
            EXPECT_TRUE(item.title == row.text) << where;
        }
        EXPECT_EQ(item.x, row.x) << where;
        EXPECT_EQ(item.y, row.y) << where;
        EXPECT_EQ(item.cx, row.cx) << where;
        EXPECT_EQ(item.cy, row.cy) << where;
        EXPECT_EQ((item.style & WS_TABSTOP) != 0, row.tabStop) << where;
        EXPECT_EQ(item.exStyle, 0u) << where;
        if (row.text && (row.kind == Kind::Label || row.kind == Kind::CentredLabel)) {
            EXPECT_EQ(std::wstring(row.text).find(L'&'), std::wstring::npos) << where << ": no access key";
        }
    }
}

TEST_P(Resources, MainTemplateHasItsFrameAndThe32ControlsInOrder) {
    const Bytes bytes = Find(RT_DIALOG, IDD_MAIN_DIALOG);
    ASSERT_NE(bytes.data, nullptr);
    const DialogTemplate t = ParseDialog(bytes);
    ExpectDialogFrame(t, 448, 396, L"Pollvane");
    EXPECT_EQ(t.exStyle & WS_EX_TOOLWINDOW, 0u) << "a taskbar button of its own";

    const ItemRow rows[] = {
        {IDOK, Kind::DefaultButton, L"Close", 199, 372, 50, 16, true},
        {IDC_QUESTION, Kind::TextField, L"", 6, 96, 228, 14, true},
        {IDC_ANSWER1, Kind::TextField, L"", 6, 132, 228, 14, true},
        {IDC_ANSWER2, Kind::TextField, L"", 6, 151, 228, 14, true},
        {IDC_ANSWER3, Kind::TextField, L"", 6, 169, 228, 14, true},
        {IDC_ANSWER4, Kind::TextField, L"", 6, 188, 228, 14, true},
        {IDC_ANSWER5, Kind::TextField, L"", 6, 204, 228, 14, true},
        {IDC_LINK_STRING, Kind::OutputBox, L"", 6, 242, 312, 48, true},
        {IDC_PERCENT1, Kind::NumberField, L"", 240, 132, 36, 14, true},
        {IDC_PERCENT2, Kind::NumberField, L"", 240, 151, 36, 14, true},
        {IDC_PERCENT3, Kind::NumberField, L"", 240, 169, 36, 14, true},
        {IDC_PERCENT4, Kind::NumberField, L"", 240, 188, 36, 14, true},
        {IDC_PERCENT5, Kind::NumberField, L"", 240, 204, 36, 14, true},
        {IDC_CREATE_LINKS, Kind::Button, L"CREATE LINKS", 294, 138, 144, 30, true},
        {IDC_WEBSITE_STRING, Kind::OutputBox, L"", 6, 314, 312, 48, true},
        {-1, Kind::Label, L"Link String (e.g. to put into browser address line)", 6, 230, 158, 8, false},
        {-1, Kind::Label, L"Website String (e.g. to put into a website's html code)", 6, 302, 174, 8, false},
        {IDC_SIZE_X, Kind::CentredNumberField, L"", 384, 243, 40, 14, true},
        {IDC_SIZE_Y, Kind::CentredNumberField, L"", 384, 267, 40, 14, true},
        {-1, Kind::Label, L"Size X (pixels)", 336, 246, 45, 8, false},
        {-1, Kind::Label, L"Size Y (pixels)", 336, 270, 45, 8, false},
        {IDC_LOAD, Kind::Button, L"Load...", 336, 318, 90, 14, true},
        {IDC_SAVE, Kind::Button, L"Save", 336, 336, 90, 14, true},
        {IDC_SHOW_IN_BROWSER, Kind::Button, L"Show in Browser", 294, 180, 144, 30, true},
        {-1, Kind::Picture, L"#130", 6, 6, 200, 66, false},
        {-1, Kind::Label,
         L"Create links or website code for your survey results' pie charts. Use a maximum of 5 survey results. "
         L"Leave the answer empty (and put '0' into the % field) to use less. Copy and paste the created lines "
         L"into your browser or website.",
         210, 12, 228, 42, false},
        {-1, Kind::Label, L"The survey question", 6, 84, 66, 8, false},
        {-1, Kind::Label, L"The answers", 6, 120, 42, 8, false},
        {-1, Kind::Label, L"[%]", 252, 120, 14, 8, false},
        {-1, Kind::GroupFrame, L"Chart graphic size", 324, 228, 114, 66, false},
        {-1, Kind::GroupFrame, L"Data storage", 324, 300, 114, 60, false},
        {-1, Kind::CentredLabel, L"Using the free google service at http://quickchart.io/chart", 210, 60, 228, 8,
         false},
    };
    ExpectItems(t, rows, std::size(rows));
}

TEST_P(Resources, AboutTemplateHasItsFrameAndFourControls) {
    const Bytes bytes = Find(RT_DIALOG, IDD_ABOUT);
    ASSERT_NE(bytes.data, nullptr);
    const DialogTemplate t = ParseDialog(bytes);
    ExpectDialogFrame(t, 235, 55, L"Info \u00FCber Pollvane");
    EXPECT_EQ(t.helpId, 0u);
    EXPECT_EQ(t.exStyle, 0u) << "no taskbar button of its own";

    const ItemRow rows[] = {
        {-1, Kind::Icon, L"#128", 11, 17, 20, 20, false},
        {-1, Kind::Label, L"Pollvane Version 1.0", 40, 10, 119, 8, false},
        {-1, Kind::Label, nullptr, 40, 25, 119, 8, false},
        {IDOK, Kind::DefaultButton, L"OK", 178, 7, 50, 16, true},
    };
    ExpectItems(t, rows, std::size(rows));
    const bool startsGroup[] = {false, true, true, true};
    for (std::size_t i = 0; i < std::size(startsGroup); ++i)
        EXPECT_EQ((t.items[i].style & WS_GROUP) != 0, startsGroup[i]) << "control " << i + 1;
    EXPECT_EQ(t.items[1].style & SS_NOPREFIX, static_cast<DWORD>(SS_NOPREFIX)) << "\"&\" shown as it is";
    EXPECT_NE(t.items[2].title.find(L"2009"), std::wstring::npos) << "the rights notice";
}

TEST_P(Resources, StringTableHoldsOnlyTheSystemMenuEntries) {
    const Bytes bytes = Find(RT_STRING, IDS_SYSMENU_ABOUT / 16 + 1);
    ASSERT_NE(bytes.data, nullptr);
    Reader in(bytes);
    for (int index = 0; index < 16; ++index) {
        const WORD length = in.Get<WORD>();
        std::wstring text;
        for (WORD i = 0; i < length; ++i) text += static_cast<wchar_t>(in.Get<WORD>());
        if (index == IDS_SYSMENU_ABOUT % 16) EXPECT_TRUE(text == L"&Info \u00FCber Pollvane...");
        else if (index == IDS_SYSMENU_CHART_PICTURE % 16) EXPECT_TRUE(text == L"Chart &Picture...");
        else EXPECT_TRUE(text.empty()) << "string " << (IDS_SYSMENU_ABOUT / 16) * 16 + index;
    }
    char ansi[64] = "";
    EXPECT_EQ(::LoadStringA(module_, IDS_SYSMENU_ABOUT, ansi, sizeof ansi), 22);
    EXPECT_STREQ(ansi, "&Info \xFC" "ber Pollvane...") << "the u-umlaut as byte 0xFC of code page 1252";
}

struct IconRow {
    BYTE size;
    WORD bitsPerPixel;
};

TEST_P(Resources, IconGroupHoldsNineImagesWithMasksInOrder) {
    const Bytes group = Find(RT_GROUP_ICON, IDI_APP);
    ASSERT_NE(group.data, nullptr);
    Reader in(group);
    EXPECT_EQ(in.Get<WORD>(), 0);
    EXPECT_EQ(in.Get<WORD>(), 1) << "an icon";
    ASSERT_EQ(in.Get<WORD>(), 9);
    const IconRow rows[] = {{48, 4}, {32, 4}, {16, 4}, {48, 8}, {32, 8}, {16, 8}, {48, 24}, {32, 24}, {16, 24}};
    for (const auto& row : rows) {
        const std::string where = std::to_string(row.size) + " pixels, " + std::to_string(row.bitsPerPixel) + " bits";
        EXPECT_EQ(in.Get<BYTE>(), row.size) << where;
        EXPECT_EQ(in.Get<BYTE>(), row.size) << where;
        EXPECT_EQ(in.Get<BYTE>(), row.bitsPerPixel == 4 ? 16 : 0) << where << ": colour count";
        in.Get<BYTE>();
        EXPECT_EQ(in.Get<WORD>(), 1) << where << ": planes";
        EXPECT_EQ(in.Get<WORD>(), row.bitsPerPixel) << where;
        const DWORD bytesInResource = in.Get<DWORD>();
        const WORD id = in.Get<WORD>();

        const Bytes image = Find(RT_ICON, id);
        ASSERT_NE(image.data, nullptr) << where;
        EXPECT_EQ(image.size, bytesInResource) << where;
        BITMAPINFOHEADER header{};
        ASSERT_GE(image.size, sizeof header) << where;
        std::memcpy(&header, image.data, sizeof header);
        EXPECT_EQ(header.biSize, sizeof header) << where;
        EXPECT_EQ(header.biWidth, row.size) << where;
        EXPECT_EQ(header.biHeight, 2 * row.size) << where << ": colour and mask";
        EXPECT_EQ(header.biBitCount, row.bitsPerPixel) << where;
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB)) << where;
        const std::size_t palette = row.bitsPerPixel <= 8 ? (std::size_t{1} << row.bitsPerPixel) * 4 : 0;
        const std::size_t colourRow = ((row.size * row.bitsPerPixel + 31u) / 32u) * 4u;
        const std::size_t maskRow = ((row.size + 31u) / 32u) * 4u;
        EXPECT_EQ(image.size, sizeof header + palette + (colourRow + maskRow) * row.size) << where;
    }
}

TEST_P(Resources, SampleChartIsA298By106TrueColourBitmap) {
    const Bytes bitmap = Find(RT_BITMAP, IDB_SAMPLE_CHART);
    ASSERT_NE(bitmap.data, nullptr);
    BITMAPINFOHEADER header{};
    ASSERT_GE(bitmap.size, sizeof header);
    std::memcpy(&header, bitmap.data, sizeof header);
    EXPECT_EQ(header.biSize, sizeof header);
    EXPECT_EQ(header.biWidth, 298);
    EXPECT_EQ(std::abs(header.biHeight), 106);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_GE(bitmap.size, sizeof header + ((298u * 3u + 3u) & ~3u) * 106u);
}

TEST_P(Resources, VersionBlockHoldsTheFixedPartAndOneGermanStringTable) {
    const Bytes bytes = Find(RT_VERSION, 1);
    ASSERT_NE(bytes.data, nullptr);
    Reader in(bytes);
    const VersionNode root = ParseVersionNode(in, bytes.size);
    EXPECT_TRUE(root.key == L"VS_VERSION_INFO");
    VS_FIXEDFILEINFO fixed{};
    ASSERT_EQ(root.value.size(), sizeof fixed);
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x4u);
    EXPECT_EQ(fixed.dwFileType, 1u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    EXPECT_TRUE(strings.key == L"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u) << "one string table";
    const VersionNode& table = strings.children[0];
    EXPECT_TRUE(table.key == L"040704e4");
    const std::pair<std::wstring, std::wstring> entries[] = {
        {L"FileDescription", L"Pollvane. Uses the google chart service"},
        {L"FileVersion", L"1.0.0.1"},
        {L"InternalName", L"Pollvane.exe"},
        {L"OriginalFilename", L"Pollvane.exe"},
        {L"ProductName", L"Pollvane"},
        {L"ProductVersion", L"1.0.0.1"},
    };
    ASSERT_EQ(table.children.size(), std::size(entries));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_TRUE(table.children[i].key == entries[i].first) << "entry " << i + 1;
        EXPECT_TRUE(TextValue(table.children[i]) == entries[i].second) << "entry " << i + 1;
    }

    const VersionNode& variables = root.children[1];
    EXPECT_TRUE(variables.key == L"VarFileInfo");
    ASSERT_EQ(variables.children.size(), 1u);
    EXPECT_TRUE(variables.children[0].key == L"Translation");
    const std::vector<BYTE> translation = {0x07, 0x04, 0xE4, 0x04};
    EXPECT_EQ(variables.children[0].value, translation);
}

TEST_P(Resources, VersionIsReadableThroughTheVersionFunctions) {
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path_.c_str(), &handle);
    ASSERT_GT(size, 0u) << path_;
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoA(path_.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\StringFileInfo\\040704e4\\ProductName", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "Pollvane");
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", &value, &length));
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionLS, 1u);
}

}  // namespace
}  // namespace pollvane
