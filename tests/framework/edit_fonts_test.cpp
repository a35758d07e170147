// The fonts that Wine 8's edit controls crash on, and the safe font that replaces them. The faces
// are Debian's (fonts-liberation2, fonts-freefont-ttf), installed for the tests.
#include "framework/edit_fonts.h"

#include <gtest/gtest.h>

#include <string>

namespace pollvane {
namespace {

using framework::AttachesAnsiGlyphsToMarks;
using framework::AutoDeleteObject;

// The dialogs' 8 pt at 96 dots per inch.
constexpr int kDialogFontHeight = -11;

AutoDeleteObject MakeFont(const char* face, int weight = FW_NORMAL) {
    return AutoDeleteObject(::CreateFontA(kDialogFontHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE,
                                          DEFAULT_CHARSET, 0, 0, 0, 0, face));
}

// The face GDI gives for `font`, and whether it attaches an ANSI character to a mark.
struct Seen {
    std::string face;
    bool attaches = false;
    LONG height = 0, weight = 0;
};

Seen Look(const AutoDeleteObject& font) {
    Seen seen;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ before = ::SelectObject(dc, font.get());
    char face[LF_FACESIZE] = "";
    ::GetTextFaceA(dc, sizeof face, face);
    seen.face = face;
    seen.attaches = AttachesAnsiGlyphsToMarks(dc);
    ::SelectObject(dc, before);
    ::DeleteDC(dc);
    LOGFONTA look{};
    ::GetObjectA(font.get(), sizeof look, &look);
    seen.height = look.lfHeight;
    seen.weight = look.lfWeight;
    return seen;
}

TEST(EditFonts, TheTestsRunUnderWine) { EXPECT_TRUE(framework::RunsUnderWine()); }

struct FaceRow {
    const char* name;
    const char* face;
    bool attaches;  // lists 0x88 or 0x98 (U+02C6, U+02DC) as a mark that attaches to a mark
};

class FaceCheck : public testing::TestWithParam<FaceRow> {};

TEST_P(FaceCheck, FindsTheMarkToMarkAttachmentsOfAnsiCharacters) {
    const auto& row = GetParam();
    const Seen seen = Look(MakeFont(row.face));
    ASSERT_EQ(seen.face, row.face) << "the face is not installed";
    EXPECT_EQ(seen.attaches, row.attaches);
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceCheck,
                         testing::Values(FaceRow{"LiberationSans", "Liberation Sans", true},
                                         FaceRow{"FreeSans", "FreeSans", false},
                                         FaceRow{"LiberationSerif", "Liberation Serif", false},
                                         FaceRow{"LiberationMono", "Liberation Mono", false}),
                         [](const testing::TestParamInfo<FaceRow>& row) { return row.param.name; });

TEST(EditFonts, ASafeFontKeepsTheSizeAndWeightInASafeFace) {
    for (int weight : {FW_NORMAL, FW_BOLD}) {
        const AutoDeleteObject unsafe = MakeFont("Liberation Sans", weight);
        const AutoDeleteObject safe = framework::MakeSafeFontLike(static_cast<HFONT>(unsafe.get()));
        ASSERT_TRUE(safe) << "no safe face installed";
        const Seen seen = Look(safe);
        EXPECT_FALSE(seen.attaches) << seen.face;
        EXPECT_EQ(seen.height, kDialogFontHeight);
        EXPECT_EQ(seen.weight, weight);
    }
}

}  // namespace
}  // namespace pollvane
