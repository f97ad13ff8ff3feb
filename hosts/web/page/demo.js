// The demo pictures `rollfx demo` rolls between: colour bars on a grid, and
// a few shapes on a gradient. RGBA.

export function demoBars(width, height) {
  const data = new Uint8ClampedArray(width * height * 4);
  const bars = [[235, 235, 235], [235, 235, 16], [16, 235, 235], [16, 235, 16], [235, 16, 235], [235, 16, 16], [16, 16, 235]];
  const grid = Math.max(8, Math.floor(width / 16));
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      let r, g, b;
      if (y < Math.floor((height * 3) / 4)) [r, g, b] = bars[Math.floor((x * 7) / width)];
      else r = g = b = Math.floor((x * 255) / Math.max(1, width - 1));
      if (x % grid === 0 || y % grid === 0) r = g = b = 40;
      const i = 4 * (y * width + x);
      data[i] = r; data[i + 1] = g; data[i + 2] = b; data[i + 3] = 255;
    }
  }
  return new ImageData(data, width, height);
}

export function demoShapes(width, height) {
  const data = new Uint8ClampedArray(width * height * 4);
  const cx = width * 0.3, cy = height * 0.5, radius = height * 0.3;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const t = (x / width + y / height) / 2;
      let r = Math.trunc(20 + 230 * t), g = Math.trunc(40 + 110 * t), b = Math.trunc(150 - 130 * t);
      const dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy < radius * radius) r = g = b = 250;
      if (x > width * 0.55 && x < width * 0.85 && y > height * 0.2 && y < height * 0.5) r = g = b = 30;
      const tx = (x - width * 0.7) / (width * 0.15), ty = (height * 0.9 - y) / (height * 0.35);
      if (ty > 0 && ty < 1 && Math.abs(tx) < 1 - ty) { r = 200; g = 20; b = 60; }
      const i = 4 * (y * width + x);
      data[i] = r; data[i + 1] = g; data[i + 2] = b; data[i + 3] = 255;
    }
  }
  return new ImageData(data, width, height);
}
