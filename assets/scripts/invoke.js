;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  // Only this closure knows the key: it is no property of any page object.
  const invokeKey = __TEMPLATE_invoke_key__

  // Set the first time a request on the ipc scheme fails (the web view or the page's
  // content-security policy refused it); from then on every call is a script message.
  let customProtocolIpcFailed = false

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message

    if (!customProtocolIpcFailed) {
      const { contentType, data } = processIpcMessage(payload)
      const headers = new Headers((options && options.headers) || {})
      headers.set('Content-Type', contentType)
      headers.set('Velka-Callback', String(callback))
      headers.set('Velka-Error', String(error))
      headers.set('Velka-Invoke-Key', invokeKey)

      fetch(window.__VELKA_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
        method: 'POST',
        body: data,
        headers
      })
        .then((response) => {
          const callbackId = response.headers.get('Velka-Response') === 'ok' ? callback : error
          switch ((response.headers.get('content-type') || '').split(',')[0]) {
            case 'application/json':
              return response.json().then((value) => [callbackId, value])
            case 'text/plain':
              return response.text().then((value) => [callbackId, value])
            default:
              return response.arrayBuffer().then((value) => [callbackId, value])
          }
        })
        .then(
          ([callbackId, value]) => {
            window.__VELKA_INTERNALS__.runCallback(callbackId, value)
          },
          (e) => {
            console.warn('IPC custom protocol failed, Velka will now use the postMessage interface instead', e)
            customProtocolIpcFailed = true
            sendIpcMessage(message)
          }
        )
    } else {
      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
        payload,
        __VELKA_INVOKE_KEY__: invokeKey
      })
      window.ipc.postMessage(data)
    }
  }

  Object.defineProperty(window.__VELKA_INTERNALS__, 'postMessage', { value: sendIpcMessage })
})()
