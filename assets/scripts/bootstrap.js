Object.defineProperty(window, 'isVelka', { value: true })
if (!('__VELKA_INTERNALS__' in window)) {
  Object.defineProperty(window, '__VELKA_INTERNALS__', { value: { plugins: {} } })
}
// This document's page load. Every call carries it, and every script the shell evaluates
// for a call checks it first, so that answers made for one document never run in a later
// one of the same web view; same-document navigations keep it.
Object.defineProperty(window.__VELKA_INTERNALS__, '__VELKA_PAGE_LOAD__', {
  value: Array.from(window.crypto.getRandomValues(new Uint8Array(16)), (b) => (b < 16 ? '0' : '') + b.toString(16)).join('')
})
