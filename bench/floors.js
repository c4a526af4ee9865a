// What the invoke benchmark's two pages share: the bare program's page (floor_page.html)
// and the program's (invoke_bench.html) time their calls the same way and make the same
// payloads, so that a row's subject and floor differ only in what carries the call.
;(function () {
  const MiB = 1024 * 1024

  // Milliseconds per call over n sequential calls, after three untimed ones.
  async function perCall(n, call) {
    for (let i = 0; i < Math.min(3, n); i++) await call()
    const t0 = performance.now()
    for (let i = 0; i < n; i++) await call()
    return (performance.now() - t0) / n
  }

  // Milliseconds for n sequential calls, each counted until it has ended.
  async function whole(n, call) {
    const t0 = performance.now()
    for (let i = 0; i < n; i++) await call()
    return performance.now() - t0
  }

  // Milliseconds for n sequential calls, each counted only until a line of script it makes
  // the program run in the page has run: `start` begins one call and gives [ran, done], the
  // promises of that line's run and of the call's end, and the next call starts after the
  // end. Each call is read on the page's clock, which ticks in whole milliseconds here; the
  // calls start at no fixed phase of a tick, so the sum of many comes out right on average.
  async function toRun(n, start) {
    let sum = 0
    for (let i = 0; i < n; i++) {
      const t0 = performance.now()
      const [ran, done] = start()
      await ran
      sum += performance.now() - t0
      await done
    }
    return sum
  }

  // [floor, subject] milliseconds per call, each timed in two halves interleaved with the
  // other's, so that both see the same state of the machine.
  async function interleaved(n, floor, subject, time) {
    const half = Math.max(1, Math.floor(n / 2))
    let f = await time(half, floor)
    let s = await time(half, subject)
    s += await time(half, subject)
    f += await time(half, floor)
    return [f / (2 * half), s / (2 * half)]
  }
  async function pair(n, floor, subject) {
    for (let i = 0; i < Math.min(3, n); i++) { await floor(); await subject() }
    return interleaved(n, floor, subject, whole)
  }
  // The same for calls begun by `start` (see toRun), counted until their line has run.
  async function pairToRun(n, floor, subject) {
    for (let i = 0; i < Math.min(3, n); i++) { await Promise.all(floor()); await Promise.all(subject()) }
    return interleaved(n, floor, subject, toRun)
  }
  async function perCallToRun(n, start) {
    for (let i = 0; i < Math.min(3, n); i++) await Promise.all(start())
    return (await toRun(n, start)) / n
  }

  // A click: one call after the page was idle for `gapMs`, `count` times; the median.
  async function clicks(count, gapMs, call) {
    const times = []
    for (let i = 0; i < count; i++) {
      await new Promise((resolve) => setTimeout(resolve, gapMs))
      const t0 = performance.now()
      await call()
      times.push(performance.now() - t0)
    }
    times.sort((a, b) => a - b)
    return times[Math.floor(times.length / 2)]
  }

  // The 1 MiB payload: records like the 1 MiB answer's.
  function payload() {
    const records = []
    for (let i = 0; JSON.stringify(records).length < MiB - 60; i++) {
      records.push({ id: i, name: 'item-' + i, tags: ['a', 'b'], value: i + 0.5 })
    }
    return { records }
  }

  // The bare scheme and script message (the bare program's, or the test variant's own
  // in-program ones, which answer the same way).
  const headers = { 'Content-Type': 'application/json', 'Velka-Callback': '1', 'Velka-Error': '2',
                    'Velka-Invoke-Key': '00000000000000000000' }
  const fetchFloor = (path, body, read) =>
    fetch('benchfloor://localhost/' + path, { method: 'POST', body, headers }).then(read)
  let pong = null
  window.__benchPong = () => { const p = pong; pong = null; if (p) p() }
  const message = () => new Promise((resolve) => {
    pong = resolve
    window.webkit.messageHandlers.benchmsg.postMessage('{"cmd":"x","payload":{}}')
  })
  // The page world's script message with reply: the reply a string, parsed in the page.
  const replyPage = () =>
    window.webkit.messageHandlers.benchreply.postMessage('{"cmd":"x","payload":{}}').then((text) => JSON.parse(text))
  // A request whose handler evaluates one line in the page and then answers: the floor of
  // an emit. evalLineStart begins one and gives [the line has run, the answer is in] for
  // toRun; evalLine waits for both.
  const evalLineStart = () => [new Promise((resolve) => { pong = resolve }),
                               fetchFloor('eval', '{}', (x) => x.json())]
  const evalLine = () => Promise.all(evalLineStart())

  // Calls handed to a second script world by a DOM event and made from there (only the
  // bare program has that world): what any transport pays that keeps its secret out of
  // the page's reach.
  const hop = (detail) => dispatchEvent(new CustomEvent('bench-hop', { detail }))

  // A small call in the form a page's client must follow, made from the second world:
  // a promise settled through a registry of two one-shot callbacks with random ids, the
  // payload's text and a head handed over by an event, and the answer delivered back by
  // an event to the callback its head names. What the engine charges for that form alone,
  // over each carrier (see the kinds in bench/bare_window.cpp).
  const callbacks = new Map()
  const drawn = new Uint32Array(1)
  function transformCallback(callback) {
    const id = crypto.getRandomValues(drawn)[0]
    callbacks.set(id, (data) => {
      callbacks.delete(id)
      return callback(data)
    })
    return id
  }
  addEventListener('bench-form-answer', (event) => {
    const detail = event.detail
    const end = detail.indexOf('\n')
    const id = Number(detail.slice(1, end))
    const text = detail.slice(end + 1)
    const run = callbacks.get(id)
    if (run) run(detail[0] === 'j' ? JSON.parse(text) : text)
  })
  const formCall = (cmd, payload, kind) => new Promise((resolve, reject) => {
    const callback = transformCallback((value) => { resolve(value); callbacks.delete(error) })
    const error = transformCallback((e) => { reject(e); callbacks.delete(callback) })
    hop(kind + JSON.stringify([cmd, callback, error, 'application/json']) + '\n' + JSON.stringify(payload))
  })
  const formSmall = () => formCall('plugin:test|echo', {}, 'f')
  // The same, answered after the worker hop of an asynchronous command.
  const formSmallHop = () => formCall('plugin:test|echo', {}, 'g')
  // Over a script message with reply from the second world, the reply a tagged string
  // read there and its text handed back by the event: the form of our first transport.
  const formReply = () => formCall('plugin:test|echo', {}, 'r')
  const formReplyHop = () => formCall('plugin:test|echo', {}, 's')
  // The same call as a script message posted from the second world, answered as a
  // callback must be: a guarded script of its own per answer that runs the callback through
  // the registry (the bare program's "benchworldform").
  Object.defineProperty(window, '__benchInternals', {
    value: {
      pageLoad: '0123456789abcdef0123456789abcdef',
      runCallback: (id, data) => {
        const run = callbacks.get(id)
        if (run) run(data)
      }
    }
  })
  const postForm = (kind) => new Promise((resolve, reject) => {
    const callback = transformCallback((value) => { resolve(value); callbacks.delete(error) })
    const error = transformCallback((e) => { reject(e); callbacks.delete(callback) })
    hop(kind + JSON.stringify({ cmd: 'plugin:test|echo', callback, error, payload: {}, options: {} }))
  })
  const formMessage = () => postForm('n')
  const formMessageHop = () => postForm('o')

  Object.defineProperty(window, 'benchFloors', {
    value: { MiB, perCall, pair, pairToRun, perCallToRun, clicks, payload, fetchFloor, message, replyPage, evalLine,
             evalLineStart, formSmall, formSmallHop, formMessage, formMessageHop, formReply, formReplyHop }
  })
})()
