-- The same request every time (the URL on wrk's command line): wrk's own fast path, plus the report.
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "report.lua")
