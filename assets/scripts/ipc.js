;(function () {
  function ipc(message) {
    const pattern = window.__VELKA_INTERNALS__.__VELKA_PATTERN__.pattern
    if (pattern === 'brownfield') {
      window.__VELKA_INTERNALS__.postMessage(message)
    } else if (pattern === 'error') {
      console.error(
        'Velka IPC found a Velka Pattern, but it was an error. Check for other log messages to find the cause.'
      )
    } else {
      console.error('Velka IPC did not find a Velka Pattern that it understood.')
    }
  }

  Object.defineProperty(window.__VELKA_INTERNALS__, 'ipc', { value: Object.freeze(ipc) })
})()
