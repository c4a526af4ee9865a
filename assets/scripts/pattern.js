;(function () {
  function __velkaDeepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name]
      if (value !== null && typeof value === 'object') {
        __velkaDeepFreeze(value)
      }
    }
    return Object.freeze(object)
  }

  Object.defineProperty(window.__VELKA_INTERNALS__, '__VELKA_PATTERN__', {
    value: __velkaDeepFreeze(__TEMPLATE_pattern__)
  })
})()
