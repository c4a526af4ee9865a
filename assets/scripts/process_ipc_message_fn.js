(function () {
  // True when JSON.stringify gives the same text with and without the replacer below:
  // primitives, arrays and plain objects only, with no toJSON and no conversion hook. Such
  // data (the common case) takes the engine's fast path, which a replacer function
  // disables; anything else, and anything nested deeper than the walk goes, takes the
  // replacer.
  function isPlainData(value, depth) {
    if (value === null || typeof value !== 'object') {
      return true
    }
    if (depth > 64 || 'toJSON' in value) {
      return false
    }
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        if (!isPlainData(value[i], depth + 1)) {
          return false
        }
      }
      return true
    }
    const proto = Object.getPrototypeOf(value)
    if ((proto !== Object.prototype && proto !== null) || '__VELKA_TO_IPC_KEY__' in value) {
      return false
    }
    // for-in makes no key array; inherited enumerable keys it also visits only make the
    // check stricter.
    for (const key in value) {
      if (!isPlainData(value[key], depth + 1)) {
        return false
      }
    }
    return true
  }

  function replacer(_key, value) {
    // Most values are primitives: let them through before any type test.
    if (value === null || typeof value !== 'object') {
      return value
    }
    if (value instanceof Map) {
      return Object.fromEntries(value.entries())
    }
    if (value instanceof Uint8Array) {
      return Array.from(value)
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value))
    }
    if (typeof value.__VELKA_TO_IPC_KEY__ === 'function') {
      return value.__VELKA_TO_IPC_KEY__()
    }
    return value
  }

  return function (message) {
    if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
      return { contentType: 'application/octet-stream', data: message }
    }
    const data = isPlainData(message, 0) ? JSON.stringify(message) : JSON.stringify(message, replacer)
    return { contentType: 'application/json', data }
  }
})()
