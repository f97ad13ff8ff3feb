// rollfx: the roll transition on RGBA pictures.

/** Any picture of RGBA bytes, rows top first and packed: an ImageData, or a plain object in Node. */
export interface Picture {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray | Uint8Array;
}

/** The way the roll travels across the picture. */
export type Direction = 'left' | 'right' | 'down' | 'up';

export interface RollOptions {
  /** Default "left": the roll starts at the right edge. Any letter case. */
  direction?: Direction;
  /** The second picture rolls away over the first instead. Default false. */
  reverse?: boolean;
  /** The cylinder's colour: "#rrggbb", "#rgb" or a CSS colour name. Default "white". */
  colour?: string;
  /** The same as colour. */
  color?: string;
  /** Roll only inside this rectangle; outside it the output shows the first picture. Default: the whole picture. */
  region?: { x: number; y: number; width: number; height: number };
}

/**
 * Resolves once the renderer can paint. It starts while the module is imported, so every function works
 * at once; a Worker or a bundle that waits for its libraries can await this first. Never rejects: a
 * renderer that cannot start makes the import itself fail.
 */
export const ready: Promise<void>;

/** The same promise as `ready`. */
export function init(): Promise<void>;

/** The directions, in the renderer's order. */
export const directions: readonly Direction[];

/** The instruction-set level the renderer paints with, e.g. "simd128". */
export const cpuLevel: string;

/**
 * The frame at `progress` (0: the first picture, 1: the second) as a new picture: an ImageData where the
 * platform has one. Throws TypeError or RangeError, naming the argument, for bad input.
 */
export function roll(first: ImageData, second: Picture, progress: number, options?: RollOptions): ImageData;
export function roll(first: Picture, second: Picture, progress: number, options?: RollOptions): Picture;

/** The same, written into `output` (a picture or a byte array of the same size); returns `output`. */
export function rollInto<T extends Picture | Uint8ClampedArray | Uint8Array>(
  output: T, first: Picture, second: Picture, progress: number, options?: RollOptions): T;

/** All `count` (at least 2) frames of the transition: frame i at progress i / (count - 1). */
export function frames(first: ImageData, second: Picture, count: number, options?: RollOptions): ImageData[];
export function frames(first: Picture, second: Picture, count: number, options?: RollOptions): Picture[];

/** The progress of frame i of n (2 to 2^31 - 1): i / (n - 1) in single precision, exactly 0 and 1 at the ends. */
export function frameProgress(i: number, n: number): number;

/** A CSS colour ("#rrggbb", "#rgb" or a name, any letter case, nothing around it) as 0xRRGGBB; throws TypeError for anything else. */
export function parseColour(text: string, what?: string): number;

/**
 * Two pictures kept in the renderer's memory, for playing a transition frame after frame. close() gives
 * the memory back at once; a Transition dropped without it gives it back when it is collected.
 */
export class Transition {
  constructor(first: Picture, second: Picture, options?: RollOptions);
  readonly width: number;
  readonly height: number;
  setOptions(options?: RollOptions): void;
  /** Into `output`, or, without one, a view of the renderer's memory that the next call overwrites. */
  render(progress: number): Uint8ClampedArray;
  render<T extends Picture | Uint8ClampedArray | Uint8Array>(progress: number, output: T): T;
  /** Gives back the renderer's memory; the Transition cannot render after. */
  close(): void;
}
