#pragma once

#include <string>
#include <string_view>

namespace pollvane::server {

// What the editor page asks of POST /editor, with no HTTP library in sight: a form body in,
// a status, a content type and a body out. The page speaks UTF-8; the survey is Windows-1252, as
// in the window and in survey files, and every text crosses between the two here.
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
//   ("server") or exactly the window's ("service"); the picture is always this server's, its URL
//   percent-encoded as a browser sends the link.
// - "save": the fields. Answers the survey file as the window writes it (Windows-1252, CR CR LF),
//   as text/plain; charset=windows-1252.
// A field that cannot be used answers {"errors": {"<field>": "<message>", ...}} instead, status
// 200, naming every such field: "Please enter an integer." for a number field without one (read
// as the window reads it), a message naming the field for a text Windows-1252 cannot hold, or, on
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
