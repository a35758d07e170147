-- Every request a survey of its own, so that no answer can come from a cache: the question names
-- the run, the wrk thread and a counter, and the five shares change with the counter.
-- Usage: wrk -s distinct_surveys.lua URL -- RUN   (URL's path is the chart endpoint, e.g. /chart)
-- bench/server_run composes the same queries (survey_query) to check the answers before timing.
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "report.lua")

local threads = 0

function setup(thread)
   threads = threads + 1
   thread:set("thread_number", threads)
end

local path, run, number, count

function init(args)
   path = wrk.path
   run = args[1] or "run"
   number = thread_number or 1
   count = 0
end

-- The query of survey `n` of thread `t` in run `run`; bench/server_run's survey_query is its twin.
function survey_query(run, t, n)
   local shares = {}
   for slot = 1, 5 do
      shares[slot] = 1 + (n * (2 * slot + 1) + t * slot) % 40
   end
   return string.format(
      "chs=600x200&cht=p3&chtt=Survey+%s-%d-%d%%3F&chd=t:%s" ..
      "&chl=Option+1+was+selected|Option+2+was+selected|Option+3+was+selected" ..
      "|Option+4+was+selected|Option+5+was+selected",
      run, t, n, table.concat(shares, ","))
end

function request()
   count = count + 1
   return wrk.format("GET", path .. "?" .. survey_query(run, number, count))
end
