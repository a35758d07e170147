#pragma once

#include <windows.h>

#include "framework/handles.h"

namespace pollvane::framework {

// Wine 8 lays out the text of every EDIT control with its own Uniscribe, which reads far outside
// its glyph array, and takes the program down with an access violation, when a run of text starts
// with a glyph that the font's OpenType positioning attaches to a mark before it (a mark-to-mark
// attachment). Liberation Sans 2, the face Wine gives the dialog font where Tahoma is missing,
// treats the spacing circumflex and the small tilde (0x88 and 0x98 in Windows-1252) so: a line
// that wraps just before one of them, or one of them after a digit, a punctuation mark or a
// control byte, is enough. Windows lays out text without this fault.

// True when the program runs under Wine (its ntdll says so).
bool RunsUnderWine();

// True when the font selected into `dc` attaches the glyph of some character of the ANSI code page
// to a mark before it, in any mark-to-mark lookup of its positioning table. A font without that
// table, or with one that cannot be read whole, has none.
bool AttachesAnsiGlyphsToMarks(HDC dc);

// A font of the height, weight and style of `font` in the first of a few common sans serif faces
// that has no such attachment; empty when none of them is installed without it.
AutoDeleteObject MakeSafeFontLike(HFONT font);

// Under Wine, gives every EDIT control of `dialog` whose font has such an attachment a safe font
// instead (when one is installed) and returns it: it must outlive the controls. On Windows, and
// under Wine with a safe font, changes nothing and returns an empty owner.
AutoDeleteObject GuardEditFonts(HWND dialog);

}  // namespace pollvane::framework
