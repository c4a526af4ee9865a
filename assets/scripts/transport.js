;(function () {
  // The bridge's own world: page scripts cannot reach its globals, its objects or its
  // script-message channel, so the invoke key lives here and nowhere else. Calls arrive
  // from the page's half of the transport (invoke.js) through a port only the two share.
  const invokeKey = __TEMPLATE_invoke_key__
  const maxCallBytes = __TEMPLATE_max_call_bytes__
  const tooLarge = __TEMPLATE_call_too_large__
  const replyChannel = __TEMPLATE_reply_channel__
  const notAnswered = __TEMPLATE_reply_not_answered__
  const fetchCommand = __TEMPLATE_fetch_channel_data_command__
  const openPort = __RAW_open_port__
  const invokePort = openPort('invoke')
  const rawPort = openPort('raw')

  // Bytes answers go by a message channel whose other end only the page's half holds:
  // an event's detail would be copied from this world into the page's (slowly: a 16 MiB
  // answer took a third longer than the request itself), while a channel hands the buffer
  // over without a copy. Texts are shared between the worlds as they are and keep the event.
  const bytesChannel = new MessageChannel()

  function answer(detail) {
    invokePort.dispatchEvent(new CustomEvent('velka-ipc-answer', { detail }))
  }

  function answerBytes(tag, buffer) {
    bytesChannel.port1.postMessage([tag, buffer], [buffer])
  }

  // The page's half takes the channel's other end from this event, whichever of the two
  // scripts ran first: it asks with "velka-ipc-hello" if it came first.
  function ready() {
    invokePort.dispatchEvent(new MessageEvent('velka-ipc-ready', { ports: [bytesChannel.port2] }))
  }

  // The URL of the document that posts is read here, where the page cannot change it,
  // so a message is judged by the page that sent it even while a navigation is pending.
  // A document whose origin is opaque (sandboxed by its policy, whatever its address)
  // is posted as "null", as the engine writes its Origin header on the scheme path, and
  // is judged as no page of the application. One text,
  // "<size>\n<page load>\n<URL>\n<text>", which the host reads faster than an object; a
  // text over the limit is left out, only its size goes.
  function post(text, pageLoad) {
    const size = text.length
    const load = /^[0-9a-f]*$/.test(pageLoad) ? pageLoad : ''
    const url = window.origin === 'null' ? 'null' : location.href
    window.webkit.messageHandlers.ipc.postMessage(
      size + '\n' + load + '\n' + url + '\n' + (size > maxCallBytes ? '' : text)
    )
  }

  // The key goes first, so nothing the page wrote after it can change how it is read.
  function withKey(text) {
    if (text[0] !== '{') {
      return text
    }
    const rest = text.slice(1)
    return '{"__VELKA_INVOKE_KEY__":' + JSON.stringify(invokeKey) + (/^\s*\}/.test(rest) ? '' : ',') + rest
  }

  // Calls whose payload is JSON go first as script messages with reply: a promise of this
  // world that the shell settles with one tagged text (bridge/reply_transport.hpp). It
  // costs the engine well under half a scheme request. The channel is looked up per call,
  // so one that is missing (an engine without it) or fails sends the call, and every one
  // after it, over the scheme instead.
  let replyFailed = false
  // A posted text costs the engine far more per byte than a request body (1 MiB of payload
  // took 83 ms by reply against 20 ms on a bare scheme request, while a small call costs
  // about half of a request by reply): past this length the scheme carries the call.
  const replyMaxPayload = 8192

  // A command name as the shell reads every page text: a lone surrogate (which no URL
  // and no UTF-8 can carry) becomes U+FFFD, so the call is judged by that name on every
  // transport instead of failing, or switching this page off the reply channel.
  function wellFormed(cmd) {
    return String(cmd).toWellFormed()
  }

  function replyHandler() {
    const handlers = window.webkit && window.webkit.messageHandlers
    return handlers ? handlers[replyChannel] : undefined
  }

  function viaReply(cmd, callback, error, pageLoad, pairs, body) {
    if (body.length > maxCallBytes) {
      answer('t' + error + ' ' + callback + '\n' + tooLarge)
      return
    }
    const load = /^[0-9a-f]*$/.test(pageLoad) ? pageLoad : ''
    const text =
      load + '\n' + window.origin + '\n' + invokeKey + '\n' + callback + '\n' + error + '\n' +
      encodeURIComponent(wellFormed(cmd)) + '\n' + (pairs ? JSON.stringify(pairs) : '') + '\n' + body
    const settle = (reply) => {
      if (typeof reply !== 'string' || reply.length === 0) {
        answer('t' + error + ' ' + callback + '\n' + notAnswered)
        return
      }
      const tag = reply[0]
      const rest = reply.slice(1)
      if (tag === 'j') {
        answer('j' + callback + ' ' + callback + '\n' + rest)
      } else if (tag === 'e') {
        answer('j' + error + ' ' + callback + '\n' + rest)
      } else if (tag === 'p') {
        // Bytes were parked for this call: fetched over the scheme, as they are.
        // The call has run: a failed fetch is its error, never a reason to send it again.
        const lost = (e) => answer('t' + error + ' ' + callback + '\n' + String(e))
        call(['ipc', fetchCommand, callback, error, 'application/json', pageLoad, [['Velka-Channel-Id', rest]]], '', lost)
      } else {
        answer('t' + error + ' ' + callback + '\n' + rest)
      }
    }
    // A rejection is an answer too: the call may have run, so it is never made again.
    const refused = (e) => {
      const message = e && typeof e.message === 'string' ? e.message : String(e)
      if (message !== notAnswered) {
        replyFailed = true
      }
      answer('t' + error + ' ' + callback + '\n' + message)
    }
    replyHandler().postMessage(text).then(settle, refused)
  }

  function call(head, body, onFailure) {
    const [kind, cmd, callback, error, contentType, pageLoad, pairs] = head
    if (kind === 'ipc' && !replyFailed && typeof body === 'string' && body.length <= replyMaxPayload &&
        contentType === 'application/json' && cmd !== fetchCommand) {
      try {
        viaReply(cmd, callback, error, pageLoad, pairs, body)
        return
      } catch (e) {
        // Not sent (no channel, or it threw): the scheme takes this call and the next.
        replyFailed = true
      }
    }
    if (kind === 'message') {
      if (body.length > maxCallBytes) {
        answer('t' + error + ' ' + callback + '\n' + tooLarge)
        return
      }
      post(withKey(body), pageLoad)
      return
    }
    const own = {
      'Content-Type': contentType,
      'Velka-Callback': String(callback),
      'Velka-Error': String(error),
      'Velka-Invoke-Key': invokeKey,
      'Velka-Page-Load': pageLoad
    }
    // Ours win over page-given headers of the same names. A plain object is the common
    // case; a Headers instance is made only to merge the page's own.
    let headers = own
    if (pairs) {
      headers = new Headers(pairs)
      for (const name in own) {
        headers.set(name, own[name])
      }
    }
    // One promise step per stage and no intermediate array: every step here runs on each
    // call, among the page's own work.
    const failed = onFailure || ((e) => answer('x' + error + ' ' + callback + '\n' + String(e)))
    const read = (response) => {
      const tag = (response.headers.get('Velka-Response') === 'ok' ? callback : error) + ' ' + callback
      const type = (response.headers.get('content-type') || '').split(',')[0]
      if (type === 'application/json' || type === 'text/plain') {
        const kind = type === 'text/plain' ? 't' : 'j'
        response.text().then((text) => answer(kind + tag + '\n' + text), failed)
      } else {
        response.arrayBuffer().then((buffer) => answerBytes('b' + tag, buffer), failed)
      }
    }
    let url
    try {
      url = 'ipc://localhost/' + encodeURIComponent(wellFormed(cmd))
    } catch (e) {
      // Not a text at all: the call fails over to a message rather than staying unanswered.
      failed(e)
      return
    }
    fetch(url, { method: 'POST', body, headers }).then((response) => {
      try {
        read(response)
      } catch (e) {
        failed(e)
      }
    }, failed)
  }

  invokePort.addEventListener('velka-ipc-call', (event) => {
    event.preventDefault()
    const detail = event.detail
    if (Array.isArray(detail)) {
      call(JSON.parse(detail[0]), detail[1])
    } else if (typeof detail === 'string') {
      const end = detail.indexOf('\n')
      call(JSON.parse(detail.slice(0, end)), detail.slice(end + 1))
    }
  })
  // window.ipc.postMessage: the page's own text, passed on unchanged and without the key.
  rawPort.addEventListener('velka-ipc-raw', (event) => {
    event.preventDefault()
    post(String(event.detail), '')
  })
  invokePort.addEventListener('velka-ipc-hello', (event) => {
    event.preventDefault()
    ready()
  })
  ready()
})()
