// The user's standard directories and path utilities: `plugin:path|…`. Paths are
// worked on by the shell, the way the desktop's own file paths behave.
import { defined, internals, invoke } from './core.js';

/** The standard directories, by the number the shell knows them by. */
export enum BaseDirectory {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
}

/**
 * The directory, with `path` appended when given (an absolute `path` replaces it, except
 * under `Resource`, whose answers never leave the resource directory). Rejects with
 * "unknown path" when the desktop defines no such directory for this user.
 */
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', defined({ directory, path }));
}

/** An absolute path: the current directory with every element appended, then normalised. */
export function resolve(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|resolve', { paths });
}

/** The path with `.` and `..` components worked out and repeated separators removed. */
export function normalize(path: string): Promise<string> {
  return invoke<string>('plugin:path|normalize', { path });
}

/** The elements joined by the separator, then normalised ("." for nothing). */
export function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

/** The path without its last component; rejects when it has no parent. */
export function dirname(path: string): Promise<string> {
  return invoke<string>('plugin:path|dirname', { path });
}

/** The extension of the last component, without the dot; rejects when there is none. */
export function extname(path: string): Promise<string> {
  return invoke<string>('plugin:path|extname', { path });
}

/** The last component, with `ext` cut off its end when it ends with it. */
export function basename(path: string, ext?: string): Promise<string> {
  return invoke<string>('plugin:path|basename', defined({ path, ext }));
}

/** Whether the path starts at the root. */
export function isAbsolute(path: string): Promise<boolean> {
  return invoke<boolean>('plugin:path|is_absolute', { path });
}

function separators(): { sep: string; delimiter: string } {
  const found = internals().plugins?.path;
  if (found === undefined) throw new Error('the shell did not publish its path separators');
  return found;
}

/** The separator of path components ("/"), as the shell published it in the page. */
export function sep(): string {
  return separators().sep;
}

/** The separator of paths in a list (":"), as the shell published it in the page. */
export function delimiter(): string {
  return separators().delimiter;
}
