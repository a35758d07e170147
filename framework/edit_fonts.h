#pragma once

#include <windows.h>

#include "framework/handles.h"

namespace pollvane::framework {

// Wine 8 lays out the text of every EDIT control with its own Uniscribe. For scripts that need no
// shaping it positions the character codes as if they were glyph numbers, and when a run of text
// starts with a number that the font's positioning table attaches to a mark before it (mark to
// mark), it reads 4 G entries past its glyph array: the program dies with an access violation.
// Liberation Sans 2, the face Wine gives the dialog font where Tahoma is missing, lists the numbers
// of the spacing circumflex and the small tilde (U+02C6, U+02DC: 0x88 and 0x98 in Windows-1252):
// a line that wraps just before one of them, or one of them after a digit, a punctuation mark or a
// control byte, is enough. Windows lays out text without this fault.

// True when the program runs under Wine (its ntdll says so).
bool RunsUnderWine();

// True when the font selected into `dc` attaches the glyph or the code of some character of the
// ANSI code page to a mark before it, in any mark-to-mark lookup of its positioning table. A font
// without that table has none; parts of the table that lie outside it are not read.
bool AttachesAnsiGlyphsToMarks(HDC dc);

// A font of the height, weight and style of `font` in the first of a few common sans serif faces
// that has no such attachment; empty when none of them is installed without it.
AutoDeleteObject MakeSafeFontLike(HFONT font);

// Under Wine, gives every EDIT control of `dialog` whose font has such an attachment a safe font
// instead (when one is installed) and returns it: it must outlive the controls. On Windows, and
// under Wine with a safe font, changes nothing and returns an empty owner.
AutoDeleteObject GuardEditFonts(HWND dialog);

}  // namespace pollvane::framework
