-- Signed requests from a table that bench/server_run writes before the run: wrk's LuaJIT has no
-- HMAC, so each line is a whole query, signed already ("&icac=ACCOUNT&ichm=HEX" at its end). Each
-- wrk thread reads its own file, PREFIX-1, PREFIX-2, and formats every request once at start, so
-- that sending one costs no more than a table lookup.
-- Usage: wrk -s signed_requests.lua URL -- PREFIX   (URL's path is the chart endpoint, e.g. /chart)
-- A thread that comes to the end of its table starts again at its first line: those requests
-- repeat a survey, a cache hit where a miss was meant. The line "wrk-table repeated=N" after the
-- report counts them, and bench/server_run fails the run for any.
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "report.lua")

local threads = {}

function setup(thread)
   threads[#threads + 1] = thread
   thread:set("thread_number", #threads)
end

local requests

function init(args)
   local prefix = args[1] or error("signed_requests.lua: usage: wrk -s signed_requests.lua URL -- PREFIX")
   requests = {}
   for query in io.lines(prefix .. "-" .. (thread_number or 1)) do
      requests[#requests + 1] = wrk.format("GET", wrk.path .. "?" .. query)
   end
   if #requests == 0 then
      error("signed_requests.lua: " .. prefix .. "-" .. (thread_number or 1) .. " holds no request")
   end
   -- Globals, for done() to read from each thread.
   table_size = #requests
   sent = 0
end

function request()
   sent = sent + 1
   return requests[(sent - 1) % table_size + 1]
end

local report = done

function done(summary, latency, requests)
   report(summary, latency, requests)
   local repeated = 0
   for _, thread in ipairs(threads) do
      repeated = repeated + math.max(0, thread:get("sent") - thread:get("table_size"))
   end
   io.write(string.format("wrk-table repeated=%d\n", repeated))
end
