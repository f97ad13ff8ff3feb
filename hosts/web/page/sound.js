// The sound of a clip export or a preview, as rollfx makes it: A's sound up
// to the roll, a triangular crossfade from A's to B's over the roll, then
// B's, each lined up with its pictures; an input without sound gives
// silence there.

// The sound encoder for a container, by what this browser's WebCodecs
// encodes: Opus (48 kHz) in WebM; AAC at `rate` in MP4, else Opus there too
// (MP4 carries it; the export's status says which).
export async function soundCodecFor(format, rate, channels) {
  const choices = format === 'mp4'
    ? [['mp4a.40.2', 'aac', rate], ['opus', 'opus', 48000]]
    : format === 'webm' ? [['opus', 'A_OPUS', 48000]] : [];
  for (const [codec, muxerCodec, sampleRate] of choices) {
    const config = { codec, sampleRate, numberOfChannels: channels, bitrate: channels * 64000 };
    try {
      if ((await AudioEncoder.isConfigSupported(config)).supported) return { config, muxerCodec };
    } catch (_) { /* not this one */ }
  }
  return null;
}

// Schedules one part: `buffer` from `at` seconds of the context's time,
// with the gain's envelope `ramp` ([[time, gain], ...]; gain 1 without).
function part(context, buffer, at, ramp, offset = 0) {
  if (!buffer) return null;
  const source = new AudioBufferSourceNode(context, { buffer });
  const gain = context.createGain();
  if (ramp) {
    gain.gain.setValueAtTime(ramp[0][1], ramp[0][0]);
    for (const [t, g] of ramp.slice(1)) gain.gain.linearRampToValueAtTime(g, t);
  }
  source.connect(gain).connect(context.destination);
  source.start(at, offset);
  return source;
}

// The export's sound: `a` (A's sound from its start) and `b` (B's from its
// start, placed at `rollStart`), crossfaded over [rollStart, rollStart +
// roll], `seconds` long at `rate` with `channels`. Planar Float32Arrays.
export async function mixSound({ a, b, rollStart, roll, seconds, rate, channels }) {
  const length = Math.max(1, Math.round(seconds * rate));
  const context = new OfflineAudioContext({ numberOfChannels: channels, length, sampleRate: rate });
  const end = rollStart + roll;
  part(context, a, 0, [[0, 1], [rollStart, 1], [end, 0]]);
  part(context, b, rollStart, [[0, 0], [rollStart, 0], [end, 1]]);
  const mixed = await context.startRendering();
  return Array.from({ length: channels }, (_, c) => mixed.getChannelData(c).slice());
}

// The preview's sound for the roll from progress `p`: `a` and `b` (their
// parts under the roll, each from the roll's start) faded over `roll`
// seconds. Returns a stop function.
export function playRollSound(context, { a, b, roll, p }) {
  const now = context.currentTime, left = roll * (1 - p), end = now + left;
  const sources = [part(context, a, now, [[now, 1 - p], [end, 0]], roll * p),
    part(context, b, now, [[now, p], [end, 1]], roll * p)].filter(Boolean);
  return () => {
    for (const s of sources) { try { s.stop(); } catch (_) { /* ended */ } }
  };
}
