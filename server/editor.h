#pragma once

#include <string>
#include <string_view>

namespace pollvane::server {

// What the editor page asks of POST /editor, with no HTTP library in sight: a form body in,
// a status, a content type and a body out. The page speaks UTF-8 and its texts may be in any
// script; a survey file is Windows-1252, as in the window, and every text crosses between the two
// here.
//
// The form (application/x-www-form-urlencoded, UTF-8) holds `action` and, by action:
// - "new": nothing else. Answers {"fields": {...}} with the default survey, every field as the
//   page shows it: question, answer1..answer5, percent1..percent5, sizeX, sizeY.
// - "load": `file`, the bytes of a survey file. Read by the window's reader (CR CR LF, Ctrl-Z,
//   short files, NUL as there), answered as "new" is. Every byte comes back as a character that
//   maps back to the same byte, control bytes included, so a load and a save lose nothing.
// - "links": the fields, `links` ("server" or "service") and `base` (this server's chart address
//   as the page sees it, "http://host:port/chart"). Answers {"link", "website", "picture" or
//   "sizeMessage", "width", "height", "serviceBase"}: the link and website code for this server
//   ("server") or for the free chart service ("service"); the picture is always this server's,
//   its URL percent-encoded as a browser sends the link.
//   The link's texts go by parameter: chtt holds the question, chl the answers. A parameter whose
//   texts all fit Windows-1252 holds them exactly as the window's link does (Windows-1252, each
//   space as "+", nothing else encoded), so for such a survey the "service" strings are the
//   window's. A parameter with any text beyond Windows-1252 holds all its texts in UTF-8 as a form
//   sends them (letters, digits and "*-._" as they are, a space as "+", every other byte %XX), and
//   the link reader, which takes a value as UTF-8 when all of its bytes are, reads them as typed.
//   Example: the question "您好?" with the answers "Kön" and "Ja" gives "chtt=%E6%82%A8%E5%A5%BD%3F"
//   and "chl=Kön+(50%)|Ja+(50%)", "ö" as the window's byte 0xF6; with the answers "Kön" and "是",
//   "chl=K%C3%B6n+(50%)|%E6%98%AF+(50%)".
// - "save": the fields. Answers the survey file as the window writes it (Windows-1252, CR CR LF),
//   as text/plain; charset=windows-1252. When a text leaves Windows-1252, the file's code page,
//   nothing is written: it answers {"saveMessage": "<why>"} instead, status 200.
// A field that cannot be used answers {"errors": {"<field>": "<message>", ...}} instead, status
// 200, naming every such field: "Please enter an integer." for a number field without one (read
// as the window reads it), a message naming the field for a text that is not valid UTF-8, or, on
// save, one with a line break or Ctrl-Z, which would split the file's lines. A request that is
// malformed as a whole (no such action, a field missing, an unusable base) gets 400 and
// {"error": "<message>"}. Never throws but std::bad_alloc.
struct EditorAnswer {
    unsigned status = 200;
    std::string_view contentType;
    std::string body;
};

EditorAnswer AnswerEditor(std::string_view form);

}  // namespace pollvane::server
