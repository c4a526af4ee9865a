// Web views: `plugin:webview|…`.
import { invoke, metadata } from './core.js';
import type { PhysicalPosition, PhysicalSize } from './geometry.js';
import { AppWindow } from './window.js';

/** A web view of the application and the window that holds it. */
export class Webview {
  readonly label: string;
  readonly windowLabel: string;

  constructor(label: string, windowLabel: string) {
    this.label = label;
    this.windowLabel = windowLabel;
  }

  /** The web view's size, in device pixels. */
  size(): Promise<PhysicalSize> {
    return invoke<PhysicalSize>('plugin:webview|webview_size', { label: this.label });
  }

  /** Where the web view is inside its window, in device pixels. */
  position(): Promise<PhysicalPosition> {
    return invoke<PhysicalPosition>('plugin:webview|webview_position', { label: this.label });
  }

  /** The window that holds the web view. */
  window(): AppWindow {
    return new AppWindow(this.windowLabel);
  }
}

/** The web view this page is shown in. */
export function getCurrentWebview(): Webview {
  const labels = metadata();
  return new Webview(labels.currentWebview.label, labels.currentWindow.label);
}

/** Every web view of the application. */
export async function getAllWebviews(): Promise<Webview[]> {
  const all = await invoke<{ window_label: string; label: string }[]>('plugin:webview|get_all_webviews');
  return all.map((view) => new Webview(view.label, view.window_label));
}
