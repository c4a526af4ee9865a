// Code a web application writes against the package. Lines marked `@ts-expect-error`
// are mistakes the types must catch; the rest must compile as written.
import {
  app,
  BaseDirectory,
  BridgeError,
  BuiltinEvents,
  CheckMenuItem,
  emit,
  emitTo,
  event,
  getAllWebviews,
  getCurrentWebview,
  getCurrentWindow,
  Image,
  invoke,
  listen,
  Menu,
  MenuItem,
  monitorFromPoint,
  once,
  path,
  PredefinedMenuItem,
  Submenu,
  type BridgeEvent,
  type Monitor,
  type PhysicalSize,
  type UnlistenFn,
} from 'orvik-page-api';

// The application's own events, declared once for the whole application.
declare module 'orvik-page-api' {
  interface PageEventPayloads {
    'my-app:saved': { ok: boolean; at: number };
  }
}

const expectType = <T>(value: T): T => value;

export async function identity(): Promise<void> {
  expectType<string>(await app.getName());
  expectType<string>(await app.getVersion());
  expectType<'deb' | 'rpm' | 'appimage' | 'msi' | 'nsis' | null>(await app.getBundleType());
  expectType<boolean>(await app.supportsMultipleWindows());
  // @ts-expect-error the bundle type may be null
  expectType<string>(await app.getBundleType());
}

export async function windows(): Promise<void> {
  const win = getCurrentWindow();
  const size: PhysicalSize = await win.innerSize();
  expectType<number>(size.width);
  expectType<number>(await win.scaleFactor());
  expectType<'light' | 'dark'>(await win.theme());
  const monitor: Monitor | null = await win.currentMonitor();
  expectType<string | null>(monitor?.name ?? null);
  await win.toggleMaximize();
  await monitorFromPoint(10, 20);
  // @ts-expect-error the point is two numbers
  await monitorFromPoint('10', 20);
  // @ts-expect-error the current monitor may be null
  expectType<Monitor>(await win.currentMonitor());
  // @ts-expect-error pages cannot retitle windows: there is no such method
  await win.setTitle('x');
  const view = getCurrentWebview();
  expectType<string>(view.windowLabel);
  expectType<PhysicalSize>(await view.size());
  for (const v of await getAllWebviews()) expectType<string>(v.label);
}

export async function paths(): Promise<void> {
  expectType<string>(await path.resolveDirectory(BaseDirectory.AppData));
  expectType<string>(await path.resolveDirectory(BaseDirectory.Download, 'report.pdf'));
  expectType<string>(await path.join('a', 'b', 'c'));
  expectType<boolean>(await path.isAbsolute('/x'));
  expectType<string>(await path.basename('/x/file.txt', '.txt'));
  expectType<string>(path.sep());
  // @ts-expect-error directories are named by the enumeration, not by their names
  await path.resolveDirectory('AppData');
  // @ts-expect-error the appended path is a string
  await path.resolveDirectory(BaseDirectory.Home, ['a']);
  // @ts-expect-error join takes strings
  await path.join('a', 2);
}

export async function events(): Promise<void> {
  const stop: UnlistenFn = await listen('velka://resize', (e) => {
    expectType<number>(e.payload.width);
    expectType<number>(e.id);
  });
  await stop();
  await listen(BuiltinEvents.Move, (e) => expectType<number>(e.payload.x));
  await listen('velka://drag-drop', (e) => expectType<string[]>(e.payload.paths));
  await listen('velka://close-requested', (e) => expectType<null>(e.payload), { target: { kind: 'Window', label: 'main' } });
  await getCurrentWindow().listen('velka://focus', () => {});
  await once('my-app:saved', (e) => expectType<boolean>(e.payload.ok));
  await listen('someone-else:ping', (e: BridgeEvent<unknown>) => e.payload);
  await emit('my-app:saved', { ok: true, at: Date.now() });
  await emit('free-form', [1, 2, 3]);
  await emitTo('main', 'free-form');
  await emitTo({ kind: 'App' }, 'free-form', null);
  await event.emit('velka://focus', null);

  // @ts-expect-error a resize payload has no x
  await listen('velka://resize', (e) => e.payload.x);
  // @ts-expect-error drag-over payloads carry no paths
  await listen('velka://drag-over', (e) => e.payload.paths);
  // @ts-expect-error a declared event's payload has its declared shape
  await emit('my-app:saved', { ok: 'yes', at: 1 });
  // @ts-expect-error a built-in event's payload has its shape
  await emit('velka://resize', 'big');
  // @ts-expect-error targets are one of the six kinds
  await emitTo({ kind: 'Everyone' }, 'free-form');
  // @ts-expect-error a window target needs its label
  await listen('free-form', () => {}, { target: { kind: 'Window' } });
  // @ts-expect-error event names are strings
  await listen(42, () => {});
}

export async function images(): Promise<void> {
  const image = await Image.create(new Uint8Array([255, 0, 0, 255]), 1, 1);
  const also = await Image.create([0, 0, 0, 0], 1, 1);
  expectType<Uint8Array>(await image.rgba());
  expectType<number>((await image.size()).height);
  await image.close();
  await also.close();
  // @ts-expect-error width and height are numbers
  await Image.create([0, 0, 0, 0], '1', 1);
  // @ts-expect-error an image is not made from a string
  await Image.create('red', 1, 1);
}

export async function menus(): Promise<void> {
  const chosen: string[] = [];
  const autosave = await CheckMenuItem.create({ text: '&Autosave', checked: true, action: (id) => chosen.push(id) });
  const menu = await Menu.create({
    items: [
      {
        text: '&File',
        items: [
          { id: 'open', text: '&Open…', accelerator: 'Ctrl+O', action: (id) => chosen.push(id) },
          autosave,
          { item: 'Separator' },
          { item: { About: { name: 'Orvik', authors: ['Mirevault'] } } },
          { text: 'Tagged', icon: 'Folder' },
          { text: 'Red', icon: { rgba: [255, 0, 0, 255], width: 1, height: 1 } },
        ],
      },
    ],
  });
  const previous: Menu | null = await menu.setAsWindowMenu();
  await previous?.close();
  expectType<boolean>(await autosave.isChecked());
  const file = await menu.get('file');
  if (file instanceof Submenu) await file.append(await MenuItem.create({ text: 'More' }));
  await menu.insert([{ text: 'At 1' }, await PredefinedMenuItem.create({ item: 'Copy' })], 1);
  for (const entry of await menu.items()) expectType<string>(entry.id);
  await menu.popup({ at: { Logical: { x: 10, y: 10 } } });

  // @ts-expect-error "About" is written with its info object
  await Menu.create({ items: [{ item: 'About' }] });
  // @ts-expect-error not a predefined item
  await PredefinedMenuItem.create({ item: 'Print' });
  // @ts-expect-error a check item's state is a boolean
  await CheckMenuItem.create({ text: 'x', checked: 'yes' });
  // @ts-expect-error a menu cannot be an entry of another menu
  await menu.append(menu);
  // @ts-expect-error not a system icon name
  await Menu.create({ items: [{ text: 'x', icon: 'Folders' }] });
  // @ts-expect-error a position is Physical or Logical
  await menu.popup({ at: { x: 1, y: 2 } });
  // @ts-expect-error actions receive the item's id, a string
  await MenuItem.create({ text: 'x', action: (id: number) => id });
}

export async function errors(): Promise<void> {
  try {
    await invoke('plugin:window|set_title', { title: 'x' });
  } catch (e) {
    if (e instanceof BridgeError) expectType<string>(e.text);
  }
  expectType<number>(await invoke<number>('plugin:image|new', { rgba: [0, 0, 0, 0], width: 1, height: 1 }));
  // @ts-expect-error arguments are one object
  await invoke('plugin:path|join', ['a', 'b']);
}
