-- Prints one line that bench/server_run reads: the requests answered, the failures by kind and
-- the latency percentiles in microseconds.
function done(summary, latency, requests)
   local e = summary.errors
   io.write(string.format(
      "wrk-report requests=%d duration_us=%d connect=%d read=%d write=%d status=%d timeout=%d " ..
      "p50_us=%d p90_us=%d p99_us=%d max_us=%d bytes=%d\n",
      summary.requests, summary.duration, e.connect, e.read, e.write, e.status, e.timeout,
      latency:percentile(50.0), latency:percentile(90.0), latency:percentile(99.0), latency.max,
      summary.bytes))
end
