// Events between this page, other pages and the shell: `plugin:event|…`. A listener has
// two halves, the page's callback and the shell's record of it; `listen` makes both and
// the function it returns ends both.
import { bridgeGlobals, internals, invoke } from './core.js';
import type { PhysicalPosition, PhysicalSize, Theme } from './geometry.js';

/** A pointer position during a file drag, relative to the web view. */
export interface DragPosition {
  x: number;
  y: number;
}

/** The events the shell raises, with their payloads. */
export interface BuiltinEventPayloads {
  /** A window's inner size changed (device pixels). */
  'velka://resize': PhysicalSize;
  /** A window moved (device pixels). */
  'velka://move': PhysicalPosition;
  /** The user asked to close a window; a listener with that window as target keeps it open. */
  'velka://close-requested': null;
  'velka://destroyed': null;
  'velka://focus': null;
  'velka://blur': null;
  /** Never raised on this desktop: its host reports no scale changes. */
  'velka://scale-change': { scaleFactor: number; size: PhysicalSize };
  /** Never raised on this desktop: its host reports no theme changes. */
  'velka://theme-changed': Theme;
  'velka://drag-enter': { paths: string[]; position: DragPosition };
  'velka://drag-over': { position: DragPosition };
  'velka://drag-drop': { paths: string[]; position: DragPosition };
  'velka://drag-leave': null;
  'velka://window-created': { label: string };
  'velka://webview-created': { label: string };
}

/**
 * The payloads of the application's own events. Empty here; an application declares its
 * events by adding to it:
 *
 *     declare module 'orvik-page-api' {
 *       interface PageEventPayloads { 'my-app:saved': { ok: boolean } }
 *     }
 */
export interface PageEventPayloads {}

export type BuiltinEventName = keyof BuiltinEventPayloads;

/** The names of the built-in events, for code that prefers constants to strings. */
export const BuiltinEvents = {
  Resize: 'velka://resize',
  Move: 'velka://move',
  CloseRequested: 'velka://close-requested',
  Destroyed: 'velka://destroyed',
  Focus: 'velka://focus',
  Blur: 'velka://blur',
  ScaleChange: 'velka://scale-change',
  ThemeChanged: 'velka://theme-changed',
  DragEnter: 'velka://drag-enter',
  DragOver: 'velka://drag-over',
  DragDrop: 'velka://drag-drop',
  DragLeave: 'velka://drag-leave',
  WindowCreated: 'velka://window-created',
  WebviewCreated: 'velka://webview-created',
} as const satisfies Record<string, BuiltinEventName>;

/**
 * An event name: a built-in one, or any other. The shell accepts letters, digits and
 * `-`, `/`, `:`, `_`, and refuses other names with its own text.
 */
export type EventName = BuiltinEventName | keyof PageEventPayloads | (string & {});

/** The payload type of an event name: known for built-in and declared events. */
export type PayloadOf<E extends string> = E extends BuiltinEventName
  ? BuiltinEventPayloads[E]
  : E extends keyof PageEventPayloads
    ? PageEventPayloads[E]
    : unknown;

/** Who an event is meant for. */
export type DeliveryTarget =
  | { kind: 'Any' }
  | { kind: 'App' }
  | { kind: 'AnyLabel' | 'Window' | 'Webview' | 'WebviewWindow'; label: string };

/** One delivered event. */
export interface BridgeEvent<T> {
  event: string;
  /** The listener this delivery is for. */
  id: number;
  payload: T;
}

export type EventHandler<T> = (event: BridgeEvent<T>) => void;

/** Ends a listener, in the page and in the shell. */
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  /**
   * What the listener listens as: a target object, or a label (anything with that label).
   * The default hears every event of the name, whoever it was sent to.
   */
  target?: DeliveryTarget | string;
}

function targetOf(target: DeliveryTarget | string | undefined): DeliveryTarget {
  if (target === undefined) return { kind: 'Any' };
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  return target;
}

/**
 * Listens to an event. Resolves, once the shell has recorded the listener, to the function
 * that ends it.
 */
export async function listen<E extends EventName>(
  event: E,
  handler: EventHandler<PayloadOf<E>>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const bridge = internals();
  // The shell's page dispatcher hands every listener of one delivery the same object,
  // changing its id in between: each handler gets its own.
  const handlerId = bridge.transformCallback((delivered: BridgeEvent<PayloadOf<E>>) =>
    handler({ event: delivered.event, id: delivered.id, payload: delivered.payload }),
  );
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: targetOf(options.target),
      handler: handlerId,
    });
  } catch (error) {
    bridge.unregisterCallback(handlerId);
    throw error;
  }
  let ended = false;
  return async () => {
    if (ended) return;
    ended = true;
    // The page's half first, so that a delivery already on its way finds no callback.
    bridgeGlobals().__VELKA_EVENT_PLUGIN_INTERNALS__?.unregisterListener(event, eventId);
    await invoke<null>('plugin:event|unlisten', { event, eventId });
  };
}

/** Listens to the next delivery of an event only. Resolves to the function that ends it early. */
export async function once<E extends EventName>(
  event: E,
  handler: EventHandler<PayloadOf<E>>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  let heard = false;
  let unlisten: UnlistenFn | undefined;
  unlisten = await listen(
    event,
    (e) => {
      if (heard) return;
      heard = true;
      void unlisten?.();
      handler(e);
    },
    options,
  );
  // A delivery can come before the shell's answer to listen: end the listener now.
  if (heard) await unlisten();
  return unlisten;
}

/** Sends an event to every listener of its name, in every page. */
export async function emit<E extends EventName>(event: E, payload?: PayloadOf<E>): Promise<void> {
  await invoke<null>('plugin:event|emit', payload === undefined ? { event } : { event, payload });
}

/**
 * Sends an event to the listeners registered for a target (a label stands for anything
 * with that label), and to those listening as `{ kind: 'Any' }`.
 */
export async function emitTo<E extends EventName>(
  target: DeliveryTarget | string,
  event: E,
  payload?: PayloadOf<E>,
): Promise<void> {
  const to = targetOf(target);
  await invoke<null>('plugin:event|emit_to', payload === undefined ? { target: to, event } : { target: to, event, payload });
}
