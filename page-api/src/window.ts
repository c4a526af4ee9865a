// Windows: `plugin:window|…`. The shell answers queries about its windows; it does not
// let pages move, resize or retitle them.
import { invoke, metadata } from './core.js';
import { listen, once, type EventHandler, type EventName, type PayloadOf, type UnlistenFn } from './event.js';
import type { Monitor, PhysicalPosition, PhysicalSize, Theme } from './geometry.js';

/** A window of the application, by its label. */
export class AppWindow {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  #query<T>(command: string): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label });
  }

  /** The window's integer scale factor: device pixels per logical pixel. */
  scaleFactor(): Promise<number> {
    return this.#query('scale_factor');
  }
  /** Where the client area is on the desktop. */
  innerPosition(): Promise<PhysicalPosition> {
    return this.#query('inner_position');
  }
  /** Where the frame is on the desktop. */
  outerPosition(): Promise<PhysicalPosition> {
    return this.#query('outer_position');
  }
  innerSize(): Promise<PhysicalSize> {
    return this.#query('inner_size');
  }
  outerSize(): Promise<PhysicalSize> {
    return this.#query('outer_size');
  }
  isFullscreen(): Promise<boolean> {
    return this.#query('is_fullscreen');
  }
  isMinimized(): Promise<boolean> {
    return this.#query('is_minimized');
  }
  isMaximized(): Promise<boolean> {
    return this.#query('is_maximized');
  }
  isFocused(): Promise<boolean> {
    return this.#query('is_focused');
  }
  isDecorated(): Promise<boolean> {
    return this.#query('is_decorated');
  }
  isResizable(): Promise<boolean> {
    return this.#query('is_resizable');
  }
  isMaximizable(): Promise<boolean> {
    return this.#query('is_maximizable');
  }
  isMinimizable(): Promise<boolean> {
    return this.#query('is_minimizable');
  }
  isClosable(): Promise<boolean> {
    return this.#query('is_closable');
  }
  isVisible(): Promise<boolean> {
    return this.#query('is_visible');
  }
  isEnabled(): Promise<boolean> {
    return this.#query('is_enabled');
  }
  isAlwaysOnTop(): Promise<boolean> {
    return this.#query('is_always_on_top');
  }
  /** The window's title ("" when it has none). */
  title(): Promise<string> {
    return this.#query('title');
  }
  /** The colour scheme the window shows. */
  theme(): Promise<Theme> {
    return this.#query('theme');
  }
  /** The monitor that holds the window (the primary one when none is found), or null. */
  currentMonitor(): Promise<Monitor | null> {
    return this.#query('current_monitor');
  }
  /** Maximises the window, or restores it when maximised; a fixed-size window stays as it is. */
  async toggleMaximize(): Promise<void> {
    await this.#query<null>('internal_toggle_maximize');
  }

  /**
   * Listens to an event sent to this window. Listening to "velka://close-requested" this
   * way keeps the window open when the user closes it, for as long as the listener lasts.
   */
  listen<E extends EventName>(event: E, handler: EventHandler<PayloadOf<E>>): Promise<UnlistenFn> {
    return listen(event, handler, { target: { kind: 'Window', label: this.label } });
  }

  /** Listens to the next event of the name sent to this window only. */
  once<E extends EventName>(event: E, handler: EventHandler<PayloadOf<E>>): Promise<UnlistenFn> {
    return once(event, handler, { target: { kind: 'Window', label: this.label } });
  }
}

/** The window this page is shown in. */
export function getCurrentWindow(): AppWindow {
  return new AppWindow(metadata().currentWindow.label);
}

/** Every window of the application. */
export async function getAllWindows(): Promise<AppWindow[]> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows');
  return labels.map((label) => new AppWindow(label));
}

/** The display's primary monitor, or null when it names none. */
export function primaryMonitor(): Promise<Monitor | null> {
  return invoke<Monitor | null>('plugin:window|primary_monitor');
}

/** Every monitor of the display, in the display's order. */
export function availableMonitors(): Promise<Monitor[]> {
  return invoke<Monitor[]>('plugin:window|available_monitors');
}

/** The monitor at a desktop point, or null when the point is on none. */
export function monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
  return invoke<Monitor | null>('plugin:window|monitor_from_point', { x, y });
}

/** The pointer's position on the desktop, in device pixels ({x: 0, y: 0} on Wayland). */
export function cursorPosition(): Promise<PhysicalPosition> {
  return invoke<PhysicalPosition>('plugin:window|cursor_position');
}
