// The event helpers a page of the web application would use, over the bridge's page
// globals: listen (returns its unlisten function), once, emit, emitTo.
(function () {
  const internals = window.__VELKA_INTERNALS__
  const invoke = (cmd, args) => internals.invoke(cmd, args)

  function targetOf(options) {
    if (options === undefined || options.target === undefined) return { kind: 'Any' }
    if (typeof options.target === 'string') return { kind: 'AnyLabel', label: options.target }
    return options.target
  }

  async function unlisten(event, eventId) {
    // The page drops the callback first, so nothing runs while the call is on its way.
    window.__VELKA_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId)
    return invoke('plugin:event|unlisten', { event, eventId })
  }

  async function listen(event, handler, options) {
    const eventId = await invoke('plugin:event|listen', {
      event,
      target: targetOf(options),
      handler: internals.transformCallback(handler),
    })
    return () => unlisten(event, eventId)
  }

  async function once(event, handler, options) {
    let stop = null
    let fired = false
    stop = await listen(event, (e) => {
      if (fired) return
      fired = true
      stop()
      handler(e)
    }, options)
    return stop
  }

  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload })
  const emitTo = (target, event, payload) =>
    invoke('plugin:event|emit_to', { target: typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target, event, payload })

  Object.defineProperty(window, 'events', { value: Object.freeze({ listen, once, emit, emitTo, unlisten }) })
})()
