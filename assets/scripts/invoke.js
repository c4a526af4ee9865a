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
      const own = {
        'Content-Type': contentType,
        'Velka-Callback': String(callback),
        'Velka-Error': String(error),
        'Velka-Invoke-Key': invokeKey
      }
      // Ours win over page-given headers of the same names. A plain object is the common
      // case; a Headers instance is made only to merge the page's own.
      let headers = own
      if (options && options.headers) {
        headers = new Headers(options.headers)
        for (const name in own) {
          headers.set(name, own[name])
        }
      }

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
