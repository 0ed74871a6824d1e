// How wide the aim line is drawn in a picture: its pixels counted across it
// (down a column for a line nearer horizontal, along a row otherwise, as GL
// makes a wide line), at points along the middle of a segment, clear of the
// fingers' markers at its ends.
"use strict";

// The aim line's green over the dark field.
function isLine(r, g, b) {
  return g > 100 && r < 80 && b < 80;
}

// Pixels of the line across it at `samples` points from 30% to 70% of the
// way from p to q (screen points, `scale` pixels a point).
function across(image, p, q, scale, samples = 9) {
  const counts = [];
  const dx = q[0] - p[0], dy = q[1] - p[1];
  const flat = Math.abs(dx) >= Math.abs(dy);
  for (let k = 0; k < samples; ++k) {
    const t = 0.3 + 0.4 * k / (samples - 1);
    const x = Math.round((p[0] + t * dx) * scale), y = Math.round((p[1] + t * dy) * scale);
    let n = 0;
    for (let d = -4 * scale; d <= 4 * scale; ++d) {
      const [px, py] = flat ? [x, y + d] : [x + d, y];
      const i = (py * image.width + px) * 4;
      if (isLine(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2])) {
        n += 1;
      }
    }
    counts.push(n);
  }
  return counts;
}

module.exports = {across};
