// Fitting a picture into the output frame as rollfx does: as large as it
// fits with its proportions kept, centred, on black bars; never stretched.

// Where a picture of inWidth x inHeight lands in an outWidth x outHeight frame.
export function fitInside(inWidth, inHeight, outWidth, outHeight) {
  const inAspect = inWidth / inHeight;
  let width, height;
  const widthAtFullHeight = outHeight * inAspect;
  if (widthAtFullHeight <= outWidth + 0.5) {
    height = outHeight;
    width = Math.round(widthAtFullHeight);
  } else {
    width = outWidth;
    height = Math.round(outWidth / inAspect);
  }
  width = Math.min(Math.max(width, 1), outWidth);
  height = Math.min(Math.max(height, 1), outHeight);
  return { x: Math.floor((outWidth - width) / 2), y: Math.floor((outHeight - height) / 2), width, height };
}

// `source` (an ImageBitmap, a video or a canvas of sw x sh) fitted into a
// new width x height ImageData on black.
export function fitted(source, sw, sh, width, height) {
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, width, height);
  const box = fitInside(sw, sh, width, height);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, box.x, box.y, box.width, box.height);
  return ctx.getImageData(0, 0, width, height);
}
