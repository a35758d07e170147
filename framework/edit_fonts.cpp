#include "framework/edit_fonts.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace pollvane::framework {
namespace {

// GetFontData names a table by its four letters in file order, read as a little-endian number.
constexpr DWORD kPositioningTable = 'G' | ('P' << 8) | ('O' << 16) | ('S' << 24);
// OpenType lookup types of the positioning table.
constexpr std::uint16_t kMarkToMarkLookup = 6;
constexpr std::uint16_t kExtensionLookup = 9;

// Faces tried in turn for a safe font, sans serifs found under Wine: its own Tahoma (Debian's
// fonts-wine), GNU FreeFont's (fonts-freefont-ttf), the one the dialogs look right in.
constexpr const char* kSafeFaceCandidates[] = {"Tahoma", "FreeSans"};

// Big-endian reads that answer 0 outside the table, so that a damaged table ends every walk
// through it early instead of reading past its end.
class TableReader {
public:
    explicit TableReader(const std::vector<BYTE>& table) : table_(table) {}
    std::uint16_t U16(std::size_t at) const {
        if (at + 2 > table_.size()) return 0;
        return static_cast<std::uint16_t>(table_[at] << 8 | table_[at + 1]);
    }
    std::uint32_t U32(std::size_t at) const {
        return static_cast<std::uint32_t>(U16(at)) << 16 | U16(at + 2);
    }
    std::size_t size() const { return table_.size(); }

private:
    const std::vector<BYTE>& table_;
};

bool Covers(const TableReader& table, std::size_t coverage, const std::vector<WORD>& glyphs) {
    const std::uint16_t format = table.U16(coverage), count = table.U16(coverage + 2);
    for (std::size_t i = 0; i < count; ++i) {
        for (WORD glyph : glyphs) {
            if (format == 1 && table.U16(coverage + 4 + 2 * i) == glyph) return true;
            if (format == 2 && table.U16(coverage + 4 + 6 * i) <= glyph && glyph <= table.U16(coverage + 6 + 6 * i))
                return true;
        }
    }
    return false;
}

// Whether a subtable of a mark-to-mark lookup lists one of `glyphs` as the mark that attaches.
bool AttachesToMark(const TableReader& table, std::size_t subtable, const std::vector<WORD>& glyphs) {
    if (table.U16(subtable) != 1) return false;  // the only format there is
    const std::uint16_t coverage = table.U16(subtable + 2);
    return coverage != 0 && Covers(table, subtable + coverage, glyphs);
}

// What Wine's layout may look up for the characters of the ANSI code page in the font of `dc`:
// their glyphs, and their character codes, which it takes for glyph numbers where the script needs
// no shaping (as the edit control asks for).
std::vector<WORD> AnsiGlyphIds(HDC dc) {
    std::vector<WCHAR> characters;
    for (int byte = 1; byte < 256; ++byte) {
        const char ansi = static_cast<char>(byte);
        WCHAR wide;
        if (::MultiByteToWideChar(CP_ACP, 0, &ansi, 1, &wide, 1) == 1) characters.push_back(wide);
    }
    std::vector<WORD> ids(characters.begin(), characters.end());
    std::vector<WORD> glyphs(characters.size());
    if (::GetGlyphIndicesW(dc, characters.data(), static_cast<int>(characters.size()), glyphs.data(),
                           GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR) {
        for (WORD glyph : glyphs)
            if (glyph != 0xFFFF) ids.push_back(glyph);
    }
    return ids;
}

bool IsEditControl(HWND window) {
    char className[16];
    return ::GetClassNameA(window, className, sizeof className) > 0 && ::lstrcmpiA(className, "Edit") == 0;
}

bool FontAttachesAnsiGlyphsToMarks(HFONT font) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    if (!dc) return false;
    HGDIOBJ before = ::SelectObject(dc, font);
    const bool attaches = AttachesAnsiGlyphsToMarks(dc);
    ::SelectObject(dc, before);
    ::DeleteDC(dc);
    return attaches;
}

}  // namespace

bool RunsUnderWine() {
    static const bool underWine = [] {
        HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
}

bool AttachesAnsiGlyphsToMarks(HDC dc) {
    const DWORD size = ::GetFontData(dc, kPositioningTable, 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0) return false;
    std::vector<BYTE> bytes(size);
    if (::GetFontData(dc, kPositioningTable, 0, bytes.data(), size) != size) return false;
    const std::vector<WORD> glyphs = AnsiGlyphIds(dc);

    const TableReader table(bytes);
    const std::size_t lookupList = table.U16(8);
    if (lookupList == 0) return false;
    const std::uint16_t lookupCount = table.U16(lookupList);
    for (std::size_t i = 0; i < lookupCount; ++i) {
        const std::size_t lookup = lookupList + table.U16(lookupList + 2 + 2 * i);
        const std::uint16_t type = table.U16(lookup), subtableCount = table.U16(lookup + 4);
        if (type != kMarkToMarkLookup && type != kExtensionLookup) continue;
        for (std::size_t j = 0; j < subtableCount; ++j) {
            std::size_t subtable = lookup + table.U16(lookup + 6 + 2 * j);
            if (type == kExtensionLookup) {
                if (table.U16(subtable) != 1 || table.U16(subtable + 2) != kMarkToMarkLookup) continue;
                subtable += table.U32(subtable + 4);
            }
            if (subtable < table.size() && AttachesToMark(table, subtable, glyphs)) return true;
        }
    }
    return false;
}

AutoDeleteObject MakeSafeFontLike(HFONT font) {
    LOGFONTA look{};
    if (::GetObjectA(font, sizeof look, &look) == 0) return {};
    for (const char* face : kSafeFaceCandidates) {
        ::lstrcpynA(look.lfFaceName, face, LF_FACESIZE);
        AutoDeleteObject candidate(::CreateFontIndirectA(&look));
        // A face that is not installed gives some other font, which may still be safe.
        if (candidate && !FontAttachesAnsiGlyphsToMarks(static_cast<HFONT>(candidate.get()))) return candidate;
    }
    return {};
}

AutoDeleteObject GuardEditFonts(HWND dialog) {
    if (!RunsUnderWine()) return {};
    AutoDeleteObject safe;
    HFONT checked = nullptr;
    bool unsafe = false;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!IsEditControl(child)) continue;
        const auto font = reinterpret_cast<HFONT>(::SendMessageA(child, WM_GETFONT, 0, 0));
        if (!font) continue;  // the system font, a bitmap font without positioning
        // The controls of a template share the dialog's font: check each font once.
        if (font != checked) {
            checked = font;
            unsafe = FontAttachesAnsiGlyphsToMarks(font);
            if (unsafe && !safe) safe = MakeSafeFontLike(font);
        }
        if (unsafe && safe) ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(safe.get()), FALSE);
    }
    return safe;
}

}  // namespace pollvane::framework
