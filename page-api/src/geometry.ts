// The shapes of positions, sizes and monitors in the shell's answers. Physical values are
// device pixels: logical (toolkit) units times the window's integer scale factor.

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalRect {
  position: PhysicalPosition;
  size: PhysicalSize;
}

export interface Monitor {
  /** The monitor's model, or null when it reports none. */
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  /** The monitor minus the desktop's panels. */
  workArea: PhysicalRect;
  scaleFactor: number;
}

/** The colour scheme a window shows. */
export type Theme = 'light' | 'dark';
