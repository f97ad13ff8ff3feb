// What an exported file holds, read back with ffmpeg: its frames as RGBA,
// its sound as mono samples, and the measures the page's test compares
// them by.
import { execFileSync } from 'node:child_process';

const big = { maxBuffer: 1 << 30 };

// Every frame of `file`'s video as width x height RGBA.
export function decodeFrames(file, width, height) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:v:0', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], big);
  const size = width * height * 4;
  const frames = [];
  for (let at = 0; at + size <= raw.length; at += size) frames.push(raw.subarray(at, at + size));
  return frames;
}

// The PSNR of two RGBA frames over red, green and blue, in dB (Infinity
// when they are the same).
export function psnr(a, b) {
  let sum = 0, count = 0;
  for (let i = 0; i < a.length; i += 4)
    for (let c = 0; c < 3; ++c) {
      const d = a[i + c] - b[i + c];
      sum += d * d;
      ++count;
    }
  return sum === 0 ? Infinity : 10 * Math.log10((255 * 255 * count) / sum);
}

// `file`'s sound (its first track's first channel) at `rate`, or null when
// it has none. (Not a mix of its channels: ffmpeg's mix of two channels to
// one would add -3 dB of each.)
export function decodeSound(file, rate) {
  const streams = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-show_entries', 'stream=codec_name',
    '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim();
  if (!streams) return null;
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a:0', '-af', 'pan=mono|c0=c0', '-ar', String(rate),
    '-f', 'f32le', '-'], big);
  return { codec: streams.split('\n')[0], samples: new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4) };
}

// The amplitude of the tone at `hz` in samples [from, from + length) (the
// Goertzel filter, normalised so that a sine of amplitude A gives A).
export function toneLevel(samples, rate, hz, from, length) {
  const w = (2 * Math.PI * hz) / rate, k = 2 * Math.cos(w);
  let s1 = 0, s2 = 0;
  for (let i = from; i < from + length; ++i) {
    const s0 = samples[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (2 * Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - k * s1 * s2))) / length;
}
