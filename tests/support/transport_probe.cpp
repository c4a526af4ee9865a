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
//   fail:<n>    fail the next n ipc requests as a blocked scheme would
//   key         the invoke key, once the transport has made a request
// Nothing is sent to the page unless it asks.
constexpr const char* kProbe = R"js(;(function () {
  const realFetch = window.fetch
  const requests = []
  let recording = false
  let failures = 0
  let key = ''
  window.fetch = function (input, init) {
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
  document.addEventListener('orvik-test-transport', (event) => {
    const op = String(event.detail)
    let reply = ''
    if (op === 'record') recording = true
    else if (op === 'requests') reply = JSON.stringify(requests)
    else if (op.startsWith('fail:')) failures += Number(op.slice(5))
    else if (op === 'key') reply = key
    document.dispatchEvent(new CustomEvent('orvik-test-transport-reply', { detail: reply }))
  })
})())js";

}  // namespace

void add_transport_probe(host::WebViewSetup& setup) {
    setup.scripts.push_back(host::UserScript{kProbe, true, std::string(host::kBridgeWorld)});
}

}  // namespace orvik::testsupport
