#include "tests/support/transport_probe.hpp"

#include <string>

namespace orvik::testsupport {
namespace {

// Runs in the bridge's world. The page asks with an event "orvik-test-transport" whose
// detail is an operation, and the answer comes back at once as the detail of an event
// "orvik-test-transport-reply":
//   record      start recording the ipc requests (before, nothing is kept)
//   requests    the recorded requests as JSON: [{command, headers}], header names in
//               lower case, the key's value replaced by "(key)"
//   fail:<n>    fail the next n ipc requests as a blocked scheme would, and take the reply
//               channel away from then on (its post throws, as on an engine without it),
//               so that the calls after it go by the scheme and then by message
//   no-reply    take the reply channel away (the calls after it go by the scheme)
//   key         the invoke key, once the transport has made a request or posted a call
//   quiet       stop watching the requests (the next operation starts again)
// Calls posted to the reply channel are recorded as requests too, with "via": "reply" and
// the headers the scheme request would have carried.
//   stand-in    answer every request of this world at once with "{}" as plugin:test|echo
//               would, without the scheme: what is left of a call is the page client's own
//               work (the benchmark's measure of it; "quiet" ends it)
//   time:<n>    make n sequential echo requests on the ipc scheme from this world, as the
//               transport would, then send an event "orvik-test-transport-timed" whose
//               detail is the milliseconds they took (the benchmark's stage timing)
// and, as an event of its own, "orvik-test-transport-once": one echo request made from
// this world as the transport makes it, whose answer text comes back as the detail of an
// event "orvik-test-transport-once-answer" (the benchmark's invoke path without the page
// client). Nothing is sent to the page unless it asks, and the transport's requests are watched
// only from the first operation on, so that a page that never asks (the benchmarks' timed
// calls) pays for nothing the product does not do.
constexpr const char* kProbe = R"js(;(function () {
  const realFetch = window.fetch
  const requests = []
  let recording = false
  let failures = 0
  let key = ''
  const watch = function (input, init) {
    const url = String(input)
    if (url.startsWith('ipc:')) {
      const headers = {}
      new Headers((init && init.headers) || {}).forEach((v, k) => { headers[k] = v })
      if (headers['velka-invoke-key']) {
        key = headers['velka-invoke-key']
        headers['velka-invoke-key'] = '(key)'
      }
      if (recording) {
        requests.push({ command: decodeURIComponent(url.slice('ipc://localhost/'.length)), headers })
      }
      if (failures > 0) {
        failures -= 1
        return Promise.reject(new TypeError('ipc blocked for this test'))
      }
    }
    return realFetch.call(window, input, init)
  }
  // The reply channel's posts, watched through its handler's prototype (the transport
  // looks the handler up on every call) from the first operation on, like the requests.
  const handlers = window.webkit && window.webkit.messageHandlers
  const replyHandler = handlers ? handlers.velka_invoke : undefined
  const replyProto = replyHandler ? Object.getPrototypeOf(replyHandler) : null
  const realPost = replyProto ? replyProto.postMessage : null
  let replyTakenAway = false
  // The first seven lines of a posted call (the body after them is never scanned).
  function replyFields(text) {
    const fields = []
    let at = -1
    for (let i = 0; i < 7 && at < text.length; i++) {
      const next = text.indexOf('\n', at + 1)
      fields.push(text.slice(at + 1, next < 0 ? text.length : next))
      at = next < 0 ? text.length : next
    }
    return fields
  }
  const watchPost = function (message) {
    if (this === replyHandler) {
      if (replyTakenAway) throw new TypeError('no reply channel for this test')
      const fields = replyFields(String(message))
      key = fields[2]
      if (recording) {
        const headers = { 'content-type': 'application/json', 'velka-callback': fields[3],
                          'velka-error': fields[4], 'velka-invoke-key': '(key)', 'velka-page-load': fields[0],
                          origin: fields[1] }
        for (const [name, value] of fields[6] ? JSON.parse(fields[6]) : []) {
          if (!(name.toLowerCase() in headers)) headers[name.toLowerCase()] = value
        }
        requests.push({ command: decodeURIComponent(fields[5]), headers, via: 'reply' })
      }
    }
    return realPost.call(this, message)
  }
  const standIn = () =>
    Promise.resolve(new Response('{}', { headers: { 'Content-Type': 'application/json', 'Velka-Response': 'ok' } }))
  async function timeRequests(n) {
    const headers = { 'Content-Type': 'application/json', 'Velka-Callback': '1', 'Velka-Error': '2',
                      'Velka-Invoke-Key': key }
    const t0 = performance.now()
    for (let i = 0; i < n; i++) {
      const response = await realFetch.call(window, 'ipc://localhost/plugin%3Atest%7Cecho',
                                            { method: 'POST', body: '{}', headers })
      await response.text()
    }
    const ms = performance.now() - t0
    document.dispatchEvent(new CustomEvent('orvik-test-transport-timed', { detail: ms }))
  }
  // One echo request from this world, answered to the page by an event: an invoke's
  // round trip without the page client's own work.
  document.addEventListener('orvik-test-transport-once', (event) => {
    event.preventDefault()
    const headers = { 'Content-Type': 'application/json', 'Velka-Callback': '1', 'Velka-Error': '2',
                      'Velka-Invoke-Key': key }
    realFetch.call(window, 'ipc://localhost/plugin%3Atest%7Cecho', { method: 'POST', body: '{}', headers })
      .then((response) => response.text())
      .then((text) => document.dispatchEvent(new CustomEvent('orvik-test-transport-once-answer', { detail: text })))
  })
  document.addEventListener('orvik-test-transport', (event) => {
    const op = String(event.detail)
    let reply = ''
    window.fetch = op === 'quiet' ? realFetch : op === 'stand-in' ? standIn : watch
    // A channel taken away stays away; otherwise "quiet" and "stand-in" stop watching it.
    const unwatched = (op === 'quiet' || op === 'stand-in') && !replyTakenAway
    if (replyProto) replyProto.postMessage = unwatched ? realPost : watchPost
    if (op === 'record') recording = true
    else if (op === 'requests') reply = JSON.stringify(requests)
    else if (op === 'no-reply') replyTakenAway = true
    else if (op.startsWith('fail:')) {
      failures += Number(op.slice(5))
      replyTakenAway = true
    }
    else if (op === 'key') reply = key
    else if (op.startsWith('time:')) timeRequests(Number(op.slice(5)))
    document.dispatchEvent(new CustomEvent('orvik-test-transport-reply', { detail: reply }))
  })
})())js";

}  // namespace

void add_transport_probe(bridge::WebViewSetup& setup) {
    setup.scripts.push_back(bridge::UserScript{kProbe, true, std::string(bridge::kBridgeWorld)});
}

}  // namespace orvik::testsupport
