;(function () {
  const osName = __TEMPLATE_os_name__
  const MIN_ZOOM = 0.2
  const MAX_ZOOM = 10
  const STEP = 0.2
  let zoomLevel = 1

  function setZoom(level) {
    zoomLevel = Math.min(Math.max(level, MIN_ZOOM), MAX_ZOOM)
    window.__VELKA_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: zoomLevel })
  }

  window.addEventListener('keydown', (e) => {
    if (!(osName === 'macos' ? e.metaKey : e.ctrlKey)) {
      return
    }
    if (e.key === '-') {
      setZoom(zoomLevel - STEP)
    } else if (e.key === '=' || e.key === '+') {
      setZoom(zoomLevel + STEP)
    } else if (e.key === '0') {
      setZoom(1)
    }
  })

  window.addEventListener(
    'wheel',
    (e) => {
      if (!e.ctrlKey) {
        return
      }
      e.preventDefault()
      setZoom(zoomLevel + (e.deltaY < 0 ? STEP : -STEP))
    },
    { passive: false }
  )
})()
