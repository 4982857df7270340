-- The wrk script of scripts/bench. Counts the status of every answer and,
-- when wrk is done, prints one line for the script:
--   BENCH requests=N duration_us=N p50_us=N p99_us=N ok=N other=N first_other=STATUS errors=N
-- ok counts 2xx answers, other the rest; errors are socket errors and timeouts.
--
-- Environment:
--   BENCH_SESSION        a session id sent in zorv-session with every request
--   BENCH_SESSIONS_FILE  ordered POSTs: a file of session ids, one a line; wrk
--                        thread i (run with as many threads as connections, so
--                        that each connection has its own session) posts in
--                        session i with increasing synchronisation ids (wrk
--                        builds one request to check the script, so the
--                        first id sent may be 2)
--   BENCH_SYNC_BASE      ordered POSTs: the ids start above this number (default
--                        0), so that a later run in the same sessions runs
--                        its POSTs instead of replaying stored answers
--   BENCH_POST_PATH      the path of the ordered POSTs (with its query)
--   BENCH_FORM_BODY      a form body POSTed with every request (the wrong
--                        logins of the login flood)

local sharedSession = os.getenv("BENCH_SESSION")
if sharedSession and sharedSession ~= "" then
  wrk.headers["zorv-session"] = sharedSession
end

local formBody = os.getenv("BENCH_FORM_BODY")
if formBody and formBody ~= "" then
  wrk.method = "POST"
  wrk.body = formBody
  wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
end

local threads = {}
local sessions = {}

local sessionsFile = os.getenv("BENCH_SESSIONS_FILE")
if sessionsFile and sessionsFile ~= "" then
  for line in io.lines(sessionsFile) do
    if line ~= "" then table.insert(sessions, line) end
  end

  function setup(thread)
    table.insert(threads, thread)
    local id = sessions[#threads]
    if not id then
      io.stderr:write("load.lua: fewer sessions than wrk threads\n")
      os.exit(2)
    end
    thread:set("session", id)
  end

  -- Runs in each thread (after wrk set the Host header); `session` was set by setup.
  function init(args)
    syncId = tonumber(os.getenv("BENCH_SYNC_BASE") or "0") or 0
    postPath = os.getenv("BENCH_POST_PATH") or "/"
  end

  function request()
    syncId = syncId + 1
    -- An empty body: wrk.format sends "Content-Length: 0".
    return wrk.format("POST", postPath, {
      ["zorv-session"] = session,
      ["zorv-request-sync-id"] = tostring(syncId),
    }, "")
  end
else
  function setup(thread)
    table.insert(threads, thread)
  end
end

ok = 0
other = 0
firstOther = 0

function response(status, headers, body)
  if status >= 200 and status < 300 then
    ok = ok + 1
  else
    other = other + 1
    if firstOther == 0 then firstOther = status end
  end
end

function done(summary, latency, requests)
  local okTotal, otherTotal, first = 0, 0, 0
  for _, thread in ipairs(threads) do
    okTotal = okTotal + thread:get("ok")
    otherTotal = otherTotal + thread:get("other")
    local f = thread:get("firstOther")
    if first == 0 and f ~= 0 then first = f end
  end
  local e = summary.errors
  io.write(string.format(
    "BENCH requests=%d duration_us=%d p50_us=%d p99_us=%d ok=%d other=%d first_other=%d errors=%d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    okTotal, otherTotal, first, e.connect + e.read + e.write + e.timeout))
end
