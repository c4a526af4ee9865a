function (event, eventId) {
  // The page half of unlisten: drops the listener's callback. The registry entry stays;
  // the dispatcher skips an entry whose callback is gone.
  const listeners = (window['__internal_unstable_listeners_object_id__'] || {})[event]
  const listener = listeners && listeners[eventId]
  if (listener) {
    window.__VELKA_INTERNALS__.unregisterCallback(listener.handlerId)
  }
}
