;(function () {
  // window.ipc.postMessage hands the text to the bridge's own world, which passes it on to
  // the script-message channel as it is. The channel exists in that world only, so frames
  // and page scripts cannot post to it directly.
  const port = __RAW_open_port__('raw')
  const apply = Reflect.apply
  const dispatchEvent = EventTarget.prototype.dispatchEvent
  const NativeCustomEvent = CustomEvent
  const toText = String
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (x) {
        apply(dispatchEvent, port, [new NativeCustomEvent('velka-ipc-raw', { __proto__: null, detail: toText(x) })])
      }
    })
  })
})()
