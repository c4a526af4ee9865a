;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__

  // The page's half of the transport. It encodes each call and hands it to the bridge's
  // own world, which alone holds the invoke key and makes the request: nothing a page
  // script can replace or observe ever sees the key. Everything used per call is taken
  // now, before any page script runs.
  const port = __RAW_open_port__('invoke')
  const internals = window.__VELKA_INTERNALS__
  const pageLoad = internals.__VELKA_PAGE_LOAD__
  const apply = Reflect.apply
  // The built-ins used on every call, each bound now to the original Function.prototype.call:
  // called with their receiver as the first argument, they need no argument array per call
  // (garbage the engine then collects among the page's own work), and a page that later
  // replaces call, bind or the built-ins themselves changes nothing here.
  const uncurry = (fn) => apply(Function.prototype.bind, Function.prototype.call, [fn])
  const dispatchEvent = EventTarget.prototype.dispatchEvent
  const dispatchOn = uncurry(dispatchEvent)
  const addEventListener = EventTarget.prototype.addEventListener
  const eventDetail = uncurry(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get)
  const messageData = uncurry(Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get)
  const messagePorts = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'ports').get
  const startPort = MessagePort.prototype.start
  const NativeCustomEvent = CustomEvent
  const NativeHeaders = Headers
  const headersForEach = Headers.prototype.forEach
  const NativeMap = Map
  const mapGet = uncurry(Map.prototype.get)
  const mapSet = uncurry(Map.prototype.set)
  const mapDelete = uncurry(Map.prototype.delete)
  const indexOf = uncurry(String.prototype.indexOf)
  const slice = uncurry(String.prototype.slice)
  const stringify = JSON.stringify
  const parseJson = JSON.parse
  const toNumber = Number
  const toText = String
  const isArray = Array.isArray

  // Set the first time a request on the ipc scheme fails; from then on every call is a
  // script message.
  let customProtocolIpcFailed = false
  // Calls sent over the scheme, by success callback, until their answer arrives: a failed
  // request is sent again as a script message.
  const inFlight = new NativeMap()
  // Calls made before the bridge's world was there to take them (only scripts placed
  // ahead of it could make one); it announces itself once it is.
  const waiting = []

  function hand(detail) {
    const event = new NativeCustomEvent('velka-ipc-call', { __proto__: null, detail, cancelable: true })
    if (dispatchOn(port, event)) {
      waiting[waiting.length] = detail
    }
  }

  function headerPairs(given) {
    const pairs = []
    apply(headersForEach, new NativeHeaders(given), [
      (value, name) => {
        pairs[pairs.length] = [name, value]
      }
    ])
    return pairs
  }

  function fallBack(message, reason) {
    console.warn('IPC custom protocol failed, Velka will now use the postMessage interface instead', reason)
    customProtocolIpcFailed = true
    if (message) {
      sendIpcMessage(message)
    }
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message

    if (!customProtocolIpcFailed) {
      const { contentType, data } = processIpcMessage(payload)
      const pairs = options && options.headers ? headerPairs(options.headers) : null
      mapSet(inFlight, callback, message)
      const head = stringify(['ipc', toText(cmd), callback, error, contentType, pageLoad, pairs])
      hand(typeof data === 'string' ? head + '\n' + data : [head, data])
    } else {
      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
        payload
      })
      hand(stringify(['message', toText(cmd), callback, error, '', pageLoad, null]) + '\n' + data)
    }
  }

  // Answers of scheme requests: "<kind><callback to run> <success callback>" and the
  // value, either after a line break in one text (by event) or beside it in a pair (bytes,
  // by the bridge's message channel).
  function deliver(detail) {
    let head
    let value
    if (isArray(detail)) {
      head = detail[0]
      value = detail[1]
    } else {
      const end = indexOf(detail, '\n')
      head = slice(detail, 0, end)
      value = slice(detail, end + 1)
    }
    const kind = head[0]
    const space = indexOf(head, ' ')
    const id = toNumber(slice(head, 1, space))
    const call = toNumber(slice(head, space + 1))
    const message = mapGet(inFlight, call)
    mapDelete(inFlight, call)
    if (kind === 'x') {
      fallBack(message, value)
      return
    }
    if (kind === 'j') {
      try {
        value = parseJson(value)
      } catch (e) {
        fallBack(message, e)
        return
      }
    }
    internals.runCallback(id, value)
  }

  apply(addEventListener, port, ['velka-ipc-answer', (event) => deliver(eventDetail(event))])

  // The bridge's world announces itself with the end of its bytes channel that is ours.
  let bytesPort = null
  apply(addEventListener, port, [
    'velka-ipc-ready',
    (event) => {
      const ports = apply(messagePorts, event, [])
      if (bytesPort === null && ports && ports.length > 0) {
        bytesPort = ports[0]
        apply(addEventListener, bytesPort, ['message', (message) => deliver(messageData(message))])
        apply(startPort, bytesPort, [])
      }
      const queued = waiting.splice(0)
      for (let i = 0; i < queued.length; i++) {
        hand(queued[i])
      }
    }
  ])

  // If the bridge's world was there first, its announcement went unheard: ask again.
  apply(dispatchEvent, port, [new NativeCustomEvent('velka-ipc-hello', { __proto__: null, cancelable: true })])

  Object.defineProperty(internals, 'postMessage', { value: sendIpcMessage })
})()
