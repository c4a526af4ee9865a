;(function () {
  const osName = __TEMPLATE_os_name__
  const protocolScheme = __TEMPLATE_protocol_scheme__

  function define(name, value) {
    Object.defineProperty(window.__VELKA_INTERNALS__, name, { value })
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath)
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`
  }

  const callbacks = new Map()
  // One array for every draw: handing the engine's random source a new array each time
  // makes it give that array a buffer of its own, garbage twice per call.
  const drawn = new Uint32Array(1)

  function transformCallback(callback, once) {
    const id = window.crypto.getRandomValues(drawn)[0]
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id)
      }
      return callback && callback(data)
    })
    return id
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        `[VELKA] Couldn't find callback id ${id}. This can happen when the page was reloaded while a native operation was still running.`
      )
    }
  }

  // Calls made before the ipc function exists wait here; a 50 ms poll delivers them.
  const pending = []
  let poll = null

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((response) => {
        resolve(response)
        unregisterCallback(error)
      }, true)
      const error = transformCallback((e) => {
        reject(e)
        unregisterCallback(callback)
      }, true)

      const message = { cmd, callback, error, payload, options }
      if (window.__VELKA_INTERNALS__.ipc) {
        window.__VELKA_INTERNALS__.ipc(message)
        return
      }
      pending.push(message)
      if (poll === null) {
        poll = setInterval(() => {
          if (!window.__VELKA_INTERNALS__.ipc) {
            return
          }
          clearInterval(poll)
          poll = null
          for (const queued of pending.splice(0)) {
            window.__VELKA_INTERNALS__.ipc(queued)
          }
        }, 50)
      }
    })
  }

  define('convertFileSrc', convertFileSrc)
  define('transformCallback', transformCallback)
  define('unregisterCallback', unregisterCallback)
  define('runCallback', runCallback)
  define('callbacks', callbacks)
  define('invoke', invoke)
})()
