const osName = __TEMPLATE_os_name__
const VELKA_DRAG_REGION_ATTR = 'data-velka-drag-region'
const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'])
const INTERACTIVE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'])

function isClickable(element) {
  if (CLICKABLE_TAGS.has(element.tagName)) {
    return true
  }
  const editable = element.getAttribute('contenteditable')
  if (editable !== null && editable !== 'false') {
    return true
  }
  const tabindex = element.getAttribute('tabindex')
  if (tabindex !== null && tabindex !== '-1') {
    return true
  }
  const role = element.getAttribute('role')
  return role !== null && INTERACTIVE_ROLES.has(role)
}

// Walks the event's path from the target upward. A bare (or "true") attribute marks only
// the element itself; "deep" marks its whole subtree unless a descendant says "false".
function isDragRegion(path) {
  for (const element of path) {
    if (!(element instanceof HTMLElement)) {
      continue
    }
    const value = element.getAttribute(VELKA_DRAG_REGION_ATTR)
    if (value === null) {
      if (isClickable(element)) {
        return false
      }
      continue
    }
    if (value === 'false') {
      return false
    }
    if (value === 'deep') {
      return true
    }
    if (value === '' || value === 'true') {
      return element === path[0]
    }
  }
  return false
}

function invokeWindow(command) {
  window.__VELKA_INTERNALS__.invoke('plugin:window|' + command)
}

if (osName === 'macos') {
  // A double click there toggles on mouseup, and only if the pointer has not moved.
  let pressed = null
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !isDragRegion(e.composedPath())) {
      return
    }
    if (e.detail === 1) {
      e.preventDefault()
      e.stopImmediatePropagation()
      invokeWindow('start_dragging')
    } else if (e.detail === 2) {
      pressed = { x: e.clientX, y: e.clientY }
    }
  })
  document.addEventListener('mouseup', (e) => {
    if (pressed !== null && e.detail === 2 && e.clientX === pressed.x && e.clientY === pressed.y) {
      invokeWindow('internal_toggle_maximize')
    }
    pressed = null
  })
} else {
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2) || !isDragRegion(e.composedPath())) {
      return
    }
    e.preventDefault()
    e.stopImmediatePropagation()
    invokeWindow(e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging')
  })
}
