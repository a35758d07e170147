-- distinct_surveys.lua with a pause before each request on a connection, drawn from an exponential
-- distribution around a mean (like a user's think time), so that many connections offer a load
-- below what the server can take and the latencies show waiting, not a saturated queue.
-- Usage: wrk -s paced_surveys.lua URL -- RUN MEAN_PAUSE_MS
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "distinct_surveys.lua")

local surveys_init = init
local mean_pause_ms

function init(args)
   surveys_init(args)
   mean_pause_ms = tonumber(args[2]) or 0
   math.randomseed(os.time() + (thread_number or 1))
end

function delay()
   return -math.log(1 - math.random()) * mean_pause_ms
end
