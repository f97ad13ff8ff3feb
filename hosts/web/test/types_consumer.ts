// Compiled against the package's declarations by the types test: what a
// TypeScript user writes must type-check, and misuses must not.
import { roll, rollInto, frames, frameProgress, parseColour, directions, cpuLevel, ready, init, Transition } from 'rollfx';
import type { Picture, RollOptions, Direction } from 'rollfx';

const first: Picture = { width: 2, height: 1, data: new Uint8ClampedArray(8) };
const second: Picture = { width: 2, height: 1, data: new Uint8Array(8) };
const options: RollOptions = { direction: 'up', reverse: true, colour: '#336699', region: { x: 0, y: 0, width: 1, height: 1 } };
const d: Direction = directions[0];
const frame: ImageData | Picture = roll(first, second, 0.5, options);
const bytes: Uint8ClampedArray = rollInto(new Uint8ClampedArray(8), first, second, 0.25, { direction: d });
const all: (ImageData | Picture)[] = frames(first, second, 3);
const p: number = frameProgress(1, 3) + parseColour('gold');
const t = new Transition(first, second);
const view: Uint8ClampedArray = t.render(0.5);
const into: Picture = t.render(0.5, first);
t.setOptions({ color: 'red' });
t.close();
const level: string = cpuLevel;
const waits: Promise<void>[] = [ready, init()];
// ImageData in, ImageData out: what a canvas takes.
declare const ctx: CanvasRenderingContext2D;
declare const image: ImageData;
ctx.putImageData(roll(image, second, 0.5), 0, 0);
const images: ImageData[] = frames(image, image, 3);
void [frame, bytes, all, p, view, into, level, waits, images];

// @ts-expect-error: not a direction
roll(first, second, 0.5, { direction: 'sideways' });
// @ts-expect-error: progress is a number
roll(first, second, '0.5');
// @ts-expect-error: a picture needs its data
roll({ width: 2, height: 1 }, second, 0.5);
// @ts-expect-error: no such option (a misspelt direction)
roll(first, second, 0.5, { direcion: 'up' });
// @ts-expect-error: a plain picture in is not known to give an ImageData
const notImage: ImageData = roll(first, second, 0.5);
void notImage;
