// The page API of the Mirevault Orvik desktop shell: typed promise-returning calls over
// the page bridge the shell places in its application's pages.
export { BridgeError, Channel, invoke, isInShell, metadata, NoBridgeError, Resource } from './core.js';
export type { CommandArgs, PageMetadata } from './core.js';
export type { Monitor, PhysicalPosition, PhysicalRect, PhysicalSize, Theme } from './geometry.js';

export * as app from './app.js';
export type { BundleType } from './app.js';

export * as path from './path.js';
export { BaseDirectory } from './path.js';

export * as event from './event.js';
export { BuiltinEvents, emit, emitTo, listen, once } from './event.js';
export type {
  BridgeEvent,
  BuiltinEventName,
  BuiltinEventPayloads,
  DeliveryTarget,
  DragPosition,
  EventHandler,
  EventName,
  ListenOptions,
  PageEventPayloads,
  PayloadOf,
  UnlistenFn,
} from './event.js';

export {
  AppWindow,
  availableMonitors,
  cursorPosition,
  getAllWindows,
  getCurrentWindow,
  monitorFromPoint,
  primaryMonitor,
} from './window.js';
export { getAllWebviews, getCurrentWebview, Webview } from './webview.js';

export { Image } from './image.js';
export type { ImageSize, ImageSource, RgbaBytes, RgbaImage } from './image.js';

export {
  CheckMenuItem,
  IconMenuItem,
  Menu,
  MenuContainer,
  MenuEntry,
  MenuItem,
  PredefinedMenuItem,
  Submenu,
} from './menu.js';
export type {
  AboutInfo,
  CheckMenuItemOptions,
  IconMenuItemOptions,
  MenuAction,
  MenuEntryKind,
  MenuIcon,
  MenuItemDescription,
  MenuItemOptions,
  MenuOptions,
  MenuPosition,
  PredefinedItem,
  PredefinedMenuItemOptions,
  SubmenuOptions,
  SystemIcon,
} from './menu.js';
