// Helpers of the page-bridge end-to-end pages. Loaded after /harness.js.
(function () {
  const internals = window.__VELKA_INTERNALS__
  const realFetch = window.fetch.bind(window)
  const ipcRequests = []
  let failures = 0

  // Every ipc request the bridge makes goes through window.fetch; record its command and
  // headers, and fail the next `failures` of them as a blocked scheme would.
  window.fetch = function (input, init) {
    const url = String(input)
    if (url.startsWith('ipc:')) {
      const headers = {}
      new Headers((init && init.headers) || {}).forEach((v, k) => { headers[k] = v })
      ipcRequests.push({ command: decodeURIComponent(url.slice('ipc://localhost/'.length)), headers })
      if (failures > 0) {
        failures -= 1
        return Promise.reject(new TypeError('ipc blocked for this test'))
      }
    }
    return realFetch(input, init)
  }

  const warnings = []
  const realWarn = console.warn.bind(console)
  console.warn = function (...args) {
    warnings.push(args.map(String).join(' '))
    realWarn(...args)
  }

  const kit = {
    invoke: (cmd, payload, options) => internals.invoke(cmd, payload, options),
    ipcRequests,
    warnings,
    failNextFetches(n) { failures = n },
    // The rejection value of a call, or the marker {resolved: value}.
    async outcome(promise) {
      try {
        return { resolved: await promise }
      } catch (e) {
        return { rejected: e }
      }
    },
    bytesOf(value) {
      if (value instanceof ArrayBuffer) return { buffer: true, bytes: Array.from(new Uint8Array(value)) }
      if (Array.isArray(value)) return { buffer: false, bytes: value }
      return { buffer: false, bytes: null, value }
    },
    // A page-made channel: its argument string, the messages so far and the end.
    channel() {
      const messages = []
      let ended
      const end = new Promise((resolve) => { ended = resolve })
      const id = internals.transformCallback((m) => {
        if (m && m.end === true) ended(m.index)
        else messages.push(m)
      })
      return { arg: '__CHANNEL__:' + id, messages, end }
    },
    // Resolves with `value` if nothing else settles first within `ms`.
    silence(promise, ms) {
      return harness.within(promise.then(() => 'answered', () => 'answered'), ms, 'no answer')
    },
  }
  Object.defineProperty(window, 'kit', { value: kit })
})()
