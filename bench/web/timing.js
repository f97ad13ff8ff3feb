// One roll frame's time in the web package, as roll_rgba_timing measures the
// native renderer's: each direction at 1280x720 and 1920x1080, the median
// over rounds of nine frames (repeated to fill 5 ms) at progress 0.1 to 0.9, painted in the
// renderer's memory (Transition.render with no output: no copies). Plain
// source with no imports, so that it runs in Node and, as text, in a page.
function timeFrames({ Transition, directions }, minSeconds) {
  const results = [];
  for (const [width, height] of [[1280, 720], [1920, 1080]]) {
    const first = { width, height, data: new Uint8ClampedArray(width * height * 4) };
    const second = { width, height, data: new Uint8ClampedArray(width * height * 4) };
    for (let i = 0; i < first.data.length; ++i) { first.data[i] = (i * 7) & 255; second.data[i] = (i * 13) & 255; }
    for (const direction of directions) {
      const t = new Transition(first, second, { direction, colour: 'gold' });
      // Rounds of at least 5 ms, as a page's clock may tick only every 0.1 ms.
      const nine = () => { for (let k = 1; k <= 9; ++k) t.render(Math.fround(k / 10)); };
      let reps = 1;
      for (let t0 = performance.now(); performance.now() - t0 < 5; ++reps) nine();
      const rounds = [];
      const start = performance.now();
      do {
        const t0 = performance.now();
        for (let r = 0; r < reps; ++r) nine();
        rounds.push((performance.now() - t0) / (9 * reps));
      } while (performance.now() - start < minSeconds * 1000);
      t.close();
      rounds.sort((a, b) => a - b);
      results.push({ width, height, direction, ms: rounds[rounds.length >> 1] });
    }
  }
  return results;
}
