// The page bridge as this module sees it: the shell places `__VELKA_INTERNALS__` in every
// page of its own origin before the page's scripts run. Everything in this package goes
// through `invoke` below; nothing here decides what the shell allows or answers.

/** The labels of the window and web view this page is shown in. */
export interface PageMetadata {
  currentWindow: { label: string };
  currentWebview: { label: string };
}

/** The part of the shell's page globals that this module uses. */
interface Internals {
  invoke(command: string, payload?: unknown): Promise<unknown>;
  transformCallback(callback: (data: never) => unknown, once?: boolean): number;
  unregisterCallback(id: number): void;
  metadata?: PageMetadata;
  plugins?: { path?: { sep: string; delimiter: string } };
}

interface BridgeGlobals {
  isVelka?: boolean;
  __VELKA_INTERNALS__?: Internals;
  __VELKA_EVENT_PLUGIN_INTERNALS__?: { unregisterListener(event: string, eventId: number): void };
}

/** @internal */
export function bridgeGlobals(): BridgeGlobals {
  return globalThis as BridgeGlobals;
}

/**
 * A call the shell answered with an error: a refusal (a command this page may not call, a
 * group or command that does not exist), an argument it could not read, an object id that
 * is not this page's, or a failure of the command itself.
 */
export class BridgeError extends Error {
  override readonly name = 'BridgeError';
  /** The shell's text, exactly as it answered (also the error's `message`). */
  readonly text: string;
  /** The command key of the call, for example `plugin:window|title`. */
  readonly command: string;

  constructor(command: string, text: string) {
    super(text);
    this.text = text;
    this.command = command;
  }
}

/** The page is not shown by the desktop shell (or not in its top-level frame). */
export class NoBridgeError extends Error {
  override readonly name = 'NoBridgeError';

  constructor() {
    super('no page bridge: this page is not shown by the desktop shell');
  }
}

/** Whether the page runs inside the desktop shell, with its bridge in place. */
export function isInShell(): boolean {
  const globals = bridgeGlobals();
  return globals.isVelka === true && globals.__VELKA_INTERNALS__ !== undefined;
}

/** @internal */
export function internals(): Internals {
  const bridge = bridgeGlobals().__VELKA_INTERNALS__;
  if (bridge === undefined) throw new NoBridgeError();
  return bridge;
}

/** The labels of this page's window and web view, as the shell wrote them into the page. */
export function metadata(): PageMetadata {
  const found = internals().metadata;
  if (found === undefined) throw new NoBridgeError();
  return found;
}

/** Arguments of a command: one object whose keys are the command's argument keys. */
export type CommandArgs = Record<string, unknown>;

/**
 * Calls a command by its key (`plugin:` + group + `|` + command) with its arguments. The
 * functions and classes of this package are typed wrappers of it; call it directly only
 * for a command they do not cover. Rejects with a {@link BridgeError} carrying the shell's
 * text, or a {@link NoBridgeError} outside the shell.
 */
export async function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  const bridge = internals();
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (error) {
    // The shell rejects with its text; anything else (a transport failure inside the
    // page) is passed on as its message.
    const text =
      typeof error === 'string' ? error : error instanceof Error ? error.message : JSON.stringify(error);
    throw new BridgeError(command, text);
  }
}

/** Leaves out members whose value is undefined: absent arguments stay absent. */
export function defined<T extends object>(value: T): T {
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    if (member !== undefined) out[key] = member;
  }
  return out as T;
}

/** One message of a channel as the shell sends it, or the end of the channel. */
type ChannelFrame<T> = { message: T; index: number } | { end: true; index: number };

/**
 * A stream of messages from the shell to this page, given to a command as an argument
 * (menus report activations on one). Messages carry an index; they are handed on in that
 * order even when a large one, which the page fetches in a second request, arrives late.
 */
export class Channel<T = unknown> {
  /** The page callback that receives the messages. */
  readonly id: number;
  #onmessage: (message: T) => void;
  #next = 0;
  #end: number | undefined;
  readonly #early = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.#onmessage = onmessage;
    this.id = internals().transformCallback((frame: ChannelFrame<T>) => this.#receive(frame));
  }

  /** Receives each message, in the order the shell sent them. */
  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  /** The channel as a command argument takes it. */
  toString(): string {
    return `__CHANNEL__:${this.id}`;
  }

  toJSON(): string {
    return this.toString();
  }

  #receive(frame: ChannelFrame<T>): void {
    if ('end' in frame) {
      this.#end = frame.index;
    } else {
      this.#early.set(frame.index, frame.message);
    }
    while (this.#early.has(this.#next)) {
      const message = this.#early.get(this.#next) as T;
      this.#early.delete(this.#next);
      this.#next += 1;
      this.#onmessage(message);
    }
    if (this.#end !== undefined && this.#next >= this.#end) {
      internals().unregisterCallback(this.id);
    }
  }
}

/**
 * A native object that the shell keeps for this page (an image, a menu or menu item),
 * named by its resource id. The object lives until it is closed or the program ends.
 */
export class Resource {
  /** The id the shell gave the object; it means something only to this page. */
  readonly rid: number;

  constructor(rid: number) {
    this.rid = rid;
  }

  /**
   * Lets the shell drop its hold on the object. Closing twice, or closing an id that is not
   * this page's, rejects with the shell's "The resource id … is invalid.".
   */
  async close(): Promise<void> {
    await invoke<null>('plugin:resources|close', { rid: this.rid });
  }
}
