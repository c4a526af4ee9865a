// Helpers of the page-bridge end-to-end pages. Loaded after /harness.js.
(function () {
  const internals = window.__VELKA_INTERNALS__

  // The transport makes its requests in the bridge's own world, out of this page's reach.
  // The test variant places a probe there (tests/support/transport_probe.cpp) that this
  // page drives with events: a test-only route the product does not have.
  function probe(op) {
    let reply = null
    const take = (event) => { reply = event.detail }
    document.addEventListener('orvik-test-transport-reply', take)
    document.dispatchEvent(new CustomEvent('orvik-test-transport', { detail: op }))
    document.removeEventListener('orvik-test-transport-reply', take)
    if (reply === null) throw new Error('no transport probe: not the test variant?')
    return reply
  }
  probe('record')

  const warnings = []
  const realWarn = console.warn.bind(console)
  console.warn = function (...args) {
    warnings.push(args.map(String).join(' '))
    realWarn(...args)
  }

  const kit = {
    invoke: (cmd, payload, options) => internals.invoke(cmd, payload, options),
    // Every ipc request the transport made since this page loaded: {command, headers}.
    get ipcRequests() { return JSON.parse(probe('requests')) },
    // The invoke key, once the page has made a call over the scheme.
    invokeKey() { return probe('key') },
    warnings,
    // Fails the next `n` ipc requests as a blocked scheme would
    // (and takes the reply channel away, so that those calls go by the scheme).
    failNextFetches(n) { probe('fail:' + n) },
    // Takes the reply channel away: the calls after it go by the scheme.
    takeReplyChannelAway() { probe('no-reply') },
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
