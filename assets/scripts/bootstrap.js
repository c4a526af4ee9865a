Object.defineProperty(window, 'isVelka', { value: true })
if (!('__VELKA_INTERNALS__' in window)) {
  Object.defineProperty(window, '__VELKA_INTERNALS__', { value: { plugins: {} } })
}
