Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
  value: (eventData, ids) => {
    const internals = window.__VELKA_INTERNALS__
    const registry = window['__internal_unstable_listeners_object_id__']
    const listeners = (registry && registry[eventData.event]) || []
    const callbacks = internals.callbacks
    for (const id of ids) {
      const listener = listeners[id]
      if (!listener) {
        continue
      }
      // A listener removed by an earlier handler of this same event is skipped quietly.
      if (callbacks instanceof Map && !callbacks.has(listener.handlerId)) {
        continue
      }
      eventData.id = id
      try {
        internals.runCallback(listener.handlerId, eventData)
      } catch (e) {
        // One throwing handler must not keep the others from their event; the error
        // still reaches the page's error reporting.
        if (typeof window.reportError === 'function') {
          window.reportError(e)
        } else {
          setTimeout(() => {
            throw e
          })
        }
      }
    }
  }
})
