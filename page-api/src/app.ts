// The application's identity: `plugin:app|…`.
import { invoke } from './core.js';

/** The kind of package the program was installed from. */
export type BundleType = 'deb' | 'rpm' | 'appimage' | 'msi' | 'nsis';

/** The application's product name ("Mirevault Orvik"). */
export function getName(): Promise<string> {
  return invoke<string>('plugin:app|name');
}

/** The application's version as semantic-version text ("1.0.1"). */
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

/** The application's identifier ("com.mirevault.orvik"). */
export function getIdentifier(): Promise<string> {
  return invoke<string>('plugin:app|identifier');
}

/** The version of the page bridge this shell speaks. */
export function getBridgeVersion(): Promise<string> {
  return invoke<string>('plugin:app|velka_version');
}

/** The kind of package the program came from, or null when it was not packed by one. */
export function getBundleType(): Promise<BundleType | null> {
  return invoke<BundleType | null>('plugin:app|bundle_type');
}

/** Whether the shell can show more than one window. */
export function supportsMultipleWindows(): Promise<boolean> {
  return invoke<boolean>('plugin:app|supports_multiple_windows');
}
