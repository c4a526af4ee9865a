(function () {
  // Taken at document start: a page that later replaces these cannot change how its calls
  // are encoded.
  const stringify = JSON.stringify
  const isArray = Array.isArray
  const isView = ArrayBuffer.isView
  const getPrototypeOf = Object.getPrototypeOf
  const fromEntries = Object.fromEntries
  const arrayFrom = Array.from
  const objectPrototype = Object.prototype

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
    if (isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        if (!isPlainData(value[i], depth + 1)) {
          return false
        }
      }
      return true
    }
    const proto = getPrototypeOf(value)
    if ((proto !== objectPrototype && proto !== null) || '__VELKA_TO_IPC_KEY__' in value) {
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
      return fromEntries(value.entries())
    }
    if (value instanceof Uint8Array) {
      return arrayFrom(value)
    }
    if (value instanceof ArrayBuffer) {
      return arrayFrom(new Uint8Array(value))
    }
    if (typeof value.__VELKA_TO_IPC_KEY__ === 'function') {
      return value.__VELKA_TO_IPC_KEY__()
    }
    return value
  }

  return function (message) {
    if (message instanceof ArrayBuffer || isView(message) || isArray(message)) {
      return { contentType: 'application/octet-stream', data: message }
    }
    const data = isPlainData(message, 0) ? stringify(message) : stringify(message, replacer)
    return { contentType: 'application/json', data }
  }
})()
