// Images the shell keeps for this page: `plugin:image|…`. An image is pixels, 4 bytes
// (red, green, blue, alpha) per pixel; the shell decodes no image files in this build.
import { invoke, Resource } from './core.js';

export interface ImageSize {
  width: number;
  height: number;
}

/** Pixel bytes: a byte array, or an array of numbers 0-255. */
export type RgbaBytes = Uint8Array | readonly number[];

/** Raw RGBA pixels given where an image is taken, without keeping an image in the shell. */
export interface RgbaImage {
  rgba: RgbaBytes;
  width: number;
  height: number;
}

/** An image argument: an image the shell keeps, or raw pixels. */
export type ImageSource = Image | RgbaImage;

/** An image kept by the shell for this page. */
export class Image extends Resource {
  /** Makes an image of `width` × `height` pixels from RGBA bytes. */
  static async create(rgba: RgbaBytes, width: number, height: number): Promise<Image> {
    return new Image(await invoke<number>('plugin:image|new', { rgba: Array.from(rgba), width, height }));
  }

  /** Decodes an image file's bytes; this build of the shell decodes none and rejects. */
  static async fromBytes(bytes: RgbaBytes): Promise<Image> {
    return new Image(await invoke<number>('plugin:image|from_bytes', { bytes: Array.from(bytes) }));
  }

  /** Reads an image file; this build of the shell decodes none and rejects. */
  static async fromPath(path: string): Promise<Image> {
    return new Image(await invoke<number>('plugin:image|from_path', { path }));
  }

  /** The image's pixel bytes, as they were given. */
  async rgba(): Promise<Uint8Array> {
    return Uint8Array.from(await invoke<number[]>('plugin:image|rgba', { rid: this.rid }));
  }

  size(): Promise<ImageSize> {
    return invoke<ImageSize>('plugin:image|size', { rid: this.rid });
  }
}

/** @internal The JSON form of an image argument. */
export function imageArg(source: ImageSource): number | { rgba: number[]; width: number; height: number } {
  if (source instanceof Image) return source.rid;
  return { rgba: Array.from(source.rgba), width: source.width, height: source.height };
}
