// Native menus built by this page: `plugin:menu|…`. Every menu and item is kept by the
// shell for this page; the classes here hold its resource id and its menu item id.
// Activations of an item arrive on a channel made for its `action`.
import { Channel, defined, invoke, Resource } from './core.js';
import { imageArg, type ImageSource } from './image.js';

export type MenuEntryKind = 'Menu' | 'MenuItem' | 'Predefined' | 'Submenu' | 'Check' | 'Icon';

/** Named system icons; accepted and kept, but this desktop shows nothing for them. */
export type SystemIcon =
  | 'Add' | 'Advanced' | 'Bluetooth' | 'Bookmarks' | 'Caution' | 'ColorPanel' | 'ColumnView' | 'Computer'
  | 'EnterFullScreen' | 'Everyone' | 'ExitFullScreen' | 'FlowView' | 'Folder' | 'FolderBurnable'
  | 'FolderSmart' | 'FollowLinkFreestanding' | 'FontPanel' | 'GoLeft' | 'GoRight' | 'Home' | 'IChatTheater'
  | 'IconView' | 'Info' | 'InvalidDataFreestanding' | 'LeftFacingTriangle' | 'ListView' | 'LockLocked'
  | 'LockUnlocked' | 'MenuMixedState' | 'MenuOnState' | 'MobileMe' | 'MultipleDocuments' | 'Network' | 'Path'
  | 'PreferencesGeneral' | 'QuickLook' | 'RefreshFreestanding' | 'Refresh' | 'Remove' | 'RevealFreestanding'
  | 'RightFacingTriangle' | 'Share' | 'Slideshow' | 'SmartBadge' | 'StatusAvailable' | 'StatusNone'
  | 'StatusPartiallyAvailable' | 'StatusUnavailable' | 'StopProgressFreestanding' | 'StopProgress'
  | 'TrashEmpty' | 'TrashFull' | 'User' | 'UserAccounts' | 'UserGroup' | 'UserGuest';

/** An item's or submenu's icon: a system icon name or an image. */
export type MenuIcon = SystemIcon | ImageSource;

/** What the About dialog shows. */
export interface AboutInfo {
  name?: string;
  version?: string;
  shortVersion?: string;
  comments?: string;
  copyright?: string;
  license?: string;
  website?: string;
  websiteLabel?: string;
  credits?: string;
  authors?: string[];
  icon?: ImageSource;
}

/** The items the shell makes itself; About opens a dialog with its info. */
export type PredefinedItem =
  | 'Separator' | 'Copy' | 'Cut' | 'Paste' | 'SelectAll' | 'Undo' | 'Redo' | 'Minimize' | 'Maximize'
  | 'Fullscreen' | 'Hide' | 'HideOthers' | 'ShowAll' | 'CloseWindow' | 'Quit' | 'Services' | 'BringAllToFront'
  | { About: AboutInfo | null };

/** Runs when the user activates the item; receives the item's id. */
export type MenuAction = (id: string) => void;

export interface MenuItemOptions {
  /** The item's text; `&` marks the mnemonic, `&&` is a literal ampersand. */
  text: string;
  /** The id activations report; the shell makes one when it is not given. */
  id?: string;
  enabled?: boolean;
  /** Accelerator text such as "Ctrl+Shift+H"; text the shell cannot read gives none. */
  accelerator?: string;
  action?: MenuAction;
}

export interface CheckMenuItemOptions extends MenuItemOptions {
  checked: boolean;
}

export interface IconMenuItemOptions extends MenuItemOptions {
  icon: MenuIcon;
}

export interface PredefinedMenuItemOptions {
  item: PredefinedItem;
  text?: string;
}

export interface SubmenuOptions {
  text: string;
  id?: string;
  enabled?: boolean;
  icon?: MenuIcon;
  items?: MenuItemDescription[];
}

export interface MenuOptions {
  id?: string;
  items?: MenuItemDescription[];
}

/**
 * One entry of a menu or submenu: an entry made before (the same entry, shared), or the
 * description of a new one. A submenu described here needs its `items`.
 */
export type MenuItemDescription =
  | Submenu
  | MenuItem
  | CheckMenuItem
  | IconMenuItem
  | PredefinedMenuItem
  | PredefinedMenuItemOptions
  | CheckMenuItemOptions
  | IconMenuItemOptions
  | (SubmenuOptions & { items: MenuItemDescription[] })
  | MenuItemOptions;

/** Where a menu pops up, in device or logical pixels of the window. */
export type MenuPosition = { Physical: { x: number; y: number } } | { Logical: { x: number; y: number } };

/** An entry's handle as the shell answers it: resource id, menu item id and kind. */
type EntryHandle = [number, string, MenuEntryKind];

function iconArg(icon: MenuIcon): unknown {
  return typeof icon === 'string' ? icon : imageArg(icon);
}

function predefinedArg(item: PredefinedItem): unknown {
  if (typeof item === 'string') return item;
  return { About: item.About === null ? null : aboutArg(item.About) };
}

function aboutArg(about: AboutInfo): unknown {
  return defined({ ...about, icon: about.icon === undefined ? undefined : imageArg(about.icon) });
}

function actionChannel(action: MenuAction | undefined): Channel<string> | undefined {
  return action === undefined ? undefined : new Channel<string>(action);
}

type Described = Partial<
  MenuItemOptions & CheckMenuItemOptions & IconMenuItemOptions & SubmenuOptions & PredefinedMenuItemOptions
>;

/** The JSON the shell reads for a description or options object. */
function optionsArg(options: Described): Record<string, unknown> {
  return defined({
    id: options.id,
    text: options.text,
    enabled: options.enabled,
    checked: options.checked,
    accelerator: options.accelerator,
    item: options.item === undefined ? undefined : predefinedArg(options.item),
    icon: options.icon === undefined ? undefined : iconArg(options.icon),
    items: options.items?.map(itemArg),
    handler: actionChannel(options.action)?.toString(),
  });
}

function itemArg(item: MenuItemDescription): unknown {
  if (item instanceof MenuEntry) return [item.rid, item.kind];
  return optionsArg(item as Described);
}

function itemsArg(items: MenuItemDescription | MenuItemDescription[]): unknown[] {
  return (Array.isArray(items) ? items : [items]).map(itemArg);
}

/** Makes a new entry; its handler channel reports activations to `action`, if any. */
async function create(kind: MenuEntryKind, options: Described): Promise<[number, string]> {
  const { action, ...rest } = options;
  const handler = new Channel<string>(action ?? (() => {}));
  return invoke<[number, string]>('plugin:menu|new', { kind, options: optionsArg(rest), handler: handler.toString() });
}

function entryOf(handle: EntryHandle | null): MenuEntry | null {
  if (handle === null) return null;
  const [rid, id, kind] = handle;
  switch (kind) {
    case 'Menu':
      return new Menu(rid, id);
    case 'Submenu':
      return new Submenu(rid, id);
    case 'MenuItem':
      return new MenuItem(rid, id);
    case 'Check':
      return new CheckMenuItem(rid, id);
    case 'Icon':
      return new IconMenuItem(rid, id);
    case 'Predefined':
      return new PredefinedMenuItem(rid, id);
  }
}

/** A menu, submenu or item the shell keeps for this page. */
export abstract class MenuEntry extends Resource {
  abstract readonly kind: MenuEntryKind;
  /** The menu item id, which activations report. */
  readonly id: string;

  constructor(rid: number, id: string) {
    super(rid);
    this.id = id;
  }

  /** @internal */
  protected call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:menu|${command}`, { rid: this.rid, kind: this.kind, ...args });
  }
}

/** What menus and submenus share: their list of entries. */
export abstract class MenuContainer extends MenuEntry {
  abstract override readonly kind: 'Menu' | 'Submenu';

  /** Adds entries at the end. An error stops the list: entries added before it stay. */
  async append(items: MenuItemDescription | MenuItemDescription[]): Promise<void> {
    await this.call<null>('append', { items: itemsArg(items) });
  }
  /** Adds entries at the start, in their order. */
  async prepend(items: MenuItemDescription | MenuItemDescription[]): Promise<void> {
    await this.call<null>('prepend', { items: itemsArg(items) });
  }
  /** Adds entries from `position` on, in their order. */
  async insert(items: MenuItemDescription | MenuItemDescription[], position: number): Promise<void> {
    await this.call<null>('insert', { items: itemsArg(items), position });
  }
  /** Removes an entry; rejects when it is not one of this container's. */
  async remove(item: Submenu | MenuItem | CheckMenuItem | IconMenuItem | PredefinedMenuItem): Promise<void> {
    await this.call<null>('remove', { item: [item.rid, item.kind] });
  }
  /** Removes the entry at `position` and answers it, or null when there is none there. */
  async removeAt(position: number): Promise<MenuEntry | null> {
    return entryOf(await this.call<EntryHandle | null>('remove_at', { position }));
  }
  /** The entries, in order. Each call answers new ids for the same entries. */
  async items(): Promise<MenuEntry[]> {
    const handles = await this.call<EntryHandle[]>('items');
    return handles.map((handle) => entryOf(handle) as MenuEntry);
  }
  /** The first direct entry with this id (submenus are not searched), or null. */
  async get(id: string): Promise<MenuEntry | null> {
    return entryOf(await this.call<EntryHandle | null>('get', { id }));
  }
  /**
   * Shows the menu as a pop-up over a window (this page's by default), at `at` or at the
   * pointer. Resolves when the pop-up has closed, or at once when no window has the label.
   */
  async popup(options: { at?: MenuPosition; window?: string } = {}): Promise<void> {
    await this.call<null>('popup', defined({ at: options.at, window: options.window }));
  }
}

/** A menu: a menu bar when set on a window or the application, or a pop-up. */
export class Menu extends MenuContainer {
  readonly kind = 'Menu' as const;

  static async create(options: MenuOptions = {}): Promise<Menu> {
    const [rid, id] = await create('Menu', options);
    return new Menu(rid, id);
  }

  /** A new menu with the usual Edit, Window and Help submenus. */
  static async createDefault(): Promise<Menu> {
    const [rid, id] = await invoke<[number, string]>('plugin:menu|create_default');
    return new Menu(rid, id);
  }

  /** Makes this the application-wide menu; answers the one it replaced, if any. */
  async setAsAppMenu(): Promise<Menu | null> {
    return this.#previous(await invoke<[number, string] | null>('plugin:menu|set_as_app_menu', { rid: this.rid }));
  }

  /**
   * Makes this a window's own menu bar (this page's window by default); answers the menu it
   * replaced, if any. A label that names no window changes nothing and answers null.
   */
  async setAsWindowMenu(window?: string): Promise<Menu | null> {
    const previous = await invoke<[number, string] | null>(
      'plugin:menu|set_as_window_menu',
      defined({ rid: this.rid, window }),
    );
    return this.#previous(previous);
  }

  #previous(handle: [number, string] | null): Menu | null {
    return handle === null ? null : new Menu(handle[0], handle[1]);
  }
}

/** A submenu: an entry with its own list of entries. */
export class Submenu extends MenuContainer {
  readonly kind = 'Submenu' as const;

  static async create(options: SubmenuOptions): Promise<Submenu> {
    const [rid, id] = await create('Submenu', options);
    return new Submenu(rid, id);
  }

  text(): Promise<string> {
    return this.call('text');
  }
  async setText(text: string): Promise<void> {
    await this.call<null>('set_text', { text });
  }
  isEnabled(): Promise<boolean> {
    return this.call('is_enabled');
  }
  async setEnabled(enabled: boolean): Promise<void> {
    await this.call<null>('set_enabled', { enabled });
  }
  async setIcon(icon: MenuIcon | null): Promise<void> {
    await this.call<null>('set_icon', { icon: icon === null ? null : iconArg(icon) });
  }
  /** Accepted for other desktops' window menus; does nothing on this one. */
  async setAsWindowsMenuForNSApp(): Promise<void> {
    await invoke<null>('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid });
  }
  /** Accepted for other desktops' help menus; does nothing on this one. */
  async setAsHelpMenuForNSApp(): Promise<void> {
    await invoke<null>('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid });
  }
}

/** An item the shell makes itself: a separator, Copy, About, … */
export class PredefinedMenuItem extends MenuEntry {
  readonly kind = 'Predefined' as const;

  static async create(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem> {
    const [rid, id] = await create('Predefined', options);
    return new PredefinedMenuItem(rid, id);
  }

  text(): Promise<string> {
    return this.call('text');
  }
  async setText(text: string): Promise<void> {
    await this.call<null>('set_text', { text });
  }
}

/** What text, check and icon items share. */
abstract class ActivatableItem extends MenuEntry {
  abstract override readonly kind: 'MenuItem' | 'Check' | 'Icon';

  /** The item's text as set, mnemonic marks included. */
  text(): Promise<string> {
    return this.call('text');
  }
  async setText(text: string): Promise<void> {
    await this.call<null>('set_text', { text });
  }
  isEnabled(): Promise<boolean> {
    return this.call('is_enabled');
  }
  async setEnabled(enabled: boolean): Promise<void> {
    await this.call<null>('set_enabled', { enabled });
  }
  /** Sets the accelerator (text the shell cannot read removes it), or removes it with null. */
  async setAccelerator(accelerator: string | null): Promise<void> {
    await this.call<null>('set_accelerator', { accelerator });
  }
}

/** A text item. */
export class MenuItem extends ActivatableItem {
  readonly kind = 'MenuItem' as const;

  static async create(options: MenuItemOptions): Promise<MenuItem> {
    const [rid, id] = await create('MenuItem', options);
    return new MenuItem(rid, id);
  }
}

/** An item with a check mark. */
export class CheckMenuItem extends ActivatableItem {
  readonly kind = 'Check' as const;

  static async create(options: MenuItemOptions & { checked?: boolean }): Promise<CheckMenuItem> {
    const [rid, id] = await create('Check', options);
    return new CheckMenuItem(rid, id);
  }

  isChecked(): Promise<boolean> {
    return invoke<boolean>('plugin:menu|is_checked', { rid: this.rid });
  }
  async setChecked(checked: boolean): Promise<void> {
    await invoke<null>('plugin:menu|set_checked', { rid: this.rid, checked });
  }
}

/** An item with an icon (the system icon User when none is given). */
export class IconMenuItem extends ActivatableItem {
  readonly kind = 'Icon' as const;

  static async create(options: MenuItemOptions & { icon?: MenuIcon }): Promise<IconMenuItem> {
    const [rid, id] = await create('Icon', options);
    return new IconMenuItem(rid, id);
  }

  /** Replaces the icon's image, or removes it with null; a system icon name changes nothing. */
  async setIcon(icon: MenuIcon | null): Promise<void> {
    await this.call<null>('set_icon', { icon: icon === null ? null : iconArg(icon) });
  }
}
