// The browser build played in headless Chromium through the DevTools
// protocol, served from build/web by a static server on 127.0.0.1:
//   the page loads with no console error, draws its first frame and shows
//   the hint; three fingers aim and launch, the aim line as wide as the
//   native player draws it, a building flies and the pluck sounds at the
//   pitch the aiming fingers set; the settings flip and a slider moves;
//   portrait shows the rotate message.
// Usage: node page_test.js WEB_DIR OUT_DIR NATIVE_DIR   (screenshots go to
// OUT_DIR; NATIVE_DIR holds the native player's frames 8 and 14 of the same
// aim at --scale 2, made by run.sh)
"use strict";
const fs = require("fs");
const path = require("path");
const {Browser} = require("./cdp");
const {check, finish} = require("./check");
const {serve} = require("./static_server");
const {across} = require("./lines");
const png = require("./png");

const [webDir, outDir, nativeDir] = process.argv.slice(2);
fs.mkdirSync(outDir, {recursive: true});


// The page's viewport: CSS pixels at one device pixel a CSS pixel, twice the
// field's size, so a field point is two pixels.
const kWidth = 960, kHeight = 640, kScale = 2;

async function shot(page, name) {
  const {data} = await page.send("Page.captureScreenshot", {format: "png"});
  const buffer = Buffer.from(data, "base64");
  fs.writeFileSync(path.join(outDir, `${name}.png`), buffer);
  return png.decode(buffer);
}

// Pixels of `image` in the screen-point rectangle that differ from `other`
// by more than `tolerance` in any channel.
function changed(image, other, [x0, y0, w, h], tolerance = 24) {
  let count = 0;
  for (let y = y0 * kScale; y < (y0 + h) * kScale; ++y) {
    for (let x = x0 * kScale; x < (x0 + w) * kScale; ++x) {
      const i = (y * image.width + x) * 4;
      for (let k = 0; k < 3; ++k) {
        if (Math.abs(image.rgba[i + k] - other.rgba[i + k]) > tolerance) {
          count += 1;
          break;
        }
      }
    }
  }
  return count;
}

function count(image, [x0, y0, w, h], predicate) {
  let n = 0;
  for (let y = y0 * kScale; y < (y0 + h) * kScale; ++y) {
    for (let x = x0 * kScale; x < (x0 + w) * kScale; ++x) {
      const i = (y * image.width + x) * 4;
      if (predicate(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2])) {
        n += 1;
      }
    }
  }
  return n;
}

// Waits until the page has drawn `frames` more animation frames.
async function frames(page, n) {
  const start = await page.evaluate("Module.caromboxFrames || 0");
  for (;;) {
    const now = await page.evaluate("Module.caromboxFrames || 0");
    if (now >= start + n) {
      return now;
    }
    await page.evaluate("new Promise(r => requestAnimationFrame(() => r(0)))");
  }
}

// The fundamental of `x` by autocorrelation, between 150 Hz and 2000 Hz.
function pitch(x, rate) {
  let best = 0, bestLag = 0;
  const n = x.length;
  for (let lag = Math.floor(rate / 2000); lag <= Math.ceil(rate / 150); ++lag) {
    let sum = 0;
    for (let i = 0; i + lag < n; ++i) {
      sum += x[i] * x[i + lag];
    }
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  // A parabola through the peak's neighbours places it between samples.
  const r = (lag) => {
    let s = 0;
    for (let i = 0; i + lag < n; ++i) s += x[i] * x[i + lag];
    return s;
  };
  const a = r(bestLag - 1), b = r(bestLag), c = r(bestLag + 1);
  const shift = (a - c) / (2 * (a - 2 * b + c)) || 0;
  return rate / (bestLag + shift);
}

async function touch(page, type, points) {
  await page.send("Input.dispatchTouchEvent", {
    type, touchPoints: points.map(([x, y, id]) => ({x: x * kScale, y: y * kScale, id}))});
}

// The aim line's segments as wide in the page's picture as in the native
// player's of the same fingers (the same pixels counted across each).
function sameWidth(image, nativeFrame, segments, what) {
  const native = png.decode(fs.readFileSync(path.join(nativeDir, nativeFrame)));
  for (const [p, q] of segments) {
    const page = across(image, p, q, kScale).join(" ");
    const player = across(native, p, q, kScale).join(" ");
    check(page === player && !/\b0\b/.test(page),
          `the aim line ${what} from ${p} to ${q} is as wide as the player draws it ` +
          `(pixels across: ${page}; the player: ${player})`);
  }
}

async function key(page, key, code, keyCode) {
  for (const type of ["keyDown", "keyUp"]) {
    await page.send("Input.dispatchKeyEvent", {type, key, code, windowsVirtualKeyCode: keyCode,
                                              text: type === "keyDown" ? key : undefined});
  }
}

async function main() {
  const served = await serve(webDir);
  const base = served.base;
  const browser = await Browser.launch();
  const errors = [];
  try {
    const page = await browser.newPage();
    page.on("Runtime.consoleAPICalled", (e) => {
      if (process.env.CAROMBOX_WEB_VERBOSE) {
        console.log(`console.${e.type}: ${e.args.map((x) => x.value).join(" ")}`);
      }
      if (e.type === "error" || e.type === "assert") {
        errors.push(e.args.map((a) => a.value || a.description).join(" "));
      }
    });
    page.on("Runtime.exceptionThrown", (e) => errors.push(JSON.stringify(e.exceptionDetails)));
    page.on("Log.entryAdded", (e) => {
      if (e.entry.level === "error") {
        errors.push(`${e.entry.source}: ${e.entry.text}`);
      }
    });
    await page.send("Runtime.enable");
    await page.send("Log.enable");
    await page.send("Page.enable");
    await page.send("Emulation.setDeviceMetricsOverride",
                    {width: kWidth, height: kHeight, deviceScaleFactor: 1, mobile: false});
    await page.send("Emulation.setTouchEmulationEnabled", {enabled: true, maxTouchPoints: 5});

    // Loads, draws, shows the hint.
    const loadStart = Date.now();
    await page.send("Page.navigate", {url: base});
    for (let i = 0; i < 600; ++i) {
      const drawn = await page.evaluate("(window.Module && Module.caromboxFrames) || 0");
      if (drawn > 0) {
        break;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    console.log(`first frame after ${Date.now() - loadStart} ms`);
    await frames(page, 3);
    const first = await shot(page, "1-first-frame");
    check(await page.evaluate("Module.caromboxFrames > 0"), "the page draws frames");
    // The hint: a dark box with white text over the field's top.
    const hintText = count(first, [70, 18, 340, 78], (r, g, b) => r > 200 && g > 200 && b > 200);
    check(hintText > 200, `the hint shows (${hintText} white pixels in its box)`);
    check(await page.evaluate("Module.caromboxHint === true"), "the page says the hint shows");

    // Three fingers: two aim (100 points apart), the third launches.
    const a = [180, 200], b = [280, 200], c = [60, 60];
    await touch(page, "touchStart", [[...a, 1]]);
    await touch(page, "touchStart", [[...a, 1], [...b, 2]]);
    await frames(page, 4);
    sameWidth(await shot(page, "2-aiming"), "frame-000008.png", [[b, a]], "between two fingers");
    await touch(page, "touchStart", [[...a, 1], [...b, 2], [...c, 3]]);
    await frames(page, 2);
    sameWidth(await shot(page, "2-three-fingers"), "frame-000014.png", [[b, c], [c, a]],
              "through a third finger");
    // Every sample the page's processor makes from here on, kept whole: the
    // page's own tap holds only its last four seconds, which a slow run can
    // outlast before the samples are read.
    await page.evaluate(`(() => {
      const node = Module.caromboxAudio.node, made = node.onaudioprocess;
      const kept = window.caromboxKept = {left: [], buffers: [], done: () => {
        node.onaudioprocess = made;
      }};
      node.onaudioprocess = (e) => {
        made(e);
        kept.buffers.push({at: kept.left.length, plays: e.playbackTime});
        kept.left.push(...e.outputBuffer.getChannelData(0));
      };
    })()`);
    // The third finger lifts (the protocol's touchEnd names the fingers lifted).
    await touch(page, "touchEnd", [[...c, 3]]);
    const releasedAt = await page.evaluate("Module.caromboxAudio.ctx.currentTime");
    await frames(page, 6);
    // Browsers let the sound start at a touch's end (not its start).
    const state = await page.evaluate("Module.caromboxAudio.ctx.state");
    check(state === "running", `the sound runs once a finger has lifted (${state})`);
    const flying1 = await shot(page, "3-launched");
    await frames(page, 6);
    const flying2 = await shot(page, "4-flying");
    const moved = changed(flying2, flying1, [0, 0, 480, 320]);
    check(moved > 500, `a building flies (${moved} pixels changed between two frames)`);
    check(await page.evaluate("Module.caromboxHint === false"), "the hint goes after the launch");

    // The pluck, in the samples the page's processor made.
    const tap = await page.evaluate(
        `(async () => { const kept = window.caromboxKept, rate = Module.caromboxTap.rate;
          while (kept.left.length < 0.7 * rate) await new Promise((r) => setTimeout(r, 20));
          kept.done();
          return {samples: kept.left, rate, buffers: kept.buffers, from: 0,
                  latency: Module.caromboxAudio.ctx.outputLatency || 0,
                  base: Module.caromboxAudio.ctx.baseLatency || 0}; })()`);
    const onset = tap.samples.findIndex((v) => Math.abs(v) > 1e-3);
    if (check(onset >= 0, "the pluck sounds")) {
      const wave = tap.samples.slice(onset + 48, onset + 48 + 2400);
      // The string's pitch is three times the fingers' distance in points,
      // as STK sets it at its own default rate (44.1 kHz); the toy ticks
      // the string twice a frame (once for each channel) at 24 kHz.
      const expected = 3 * 100 * 2 * 24000 / 44100;
      const heard = pitch(wave, tap.rate);
      check(Math.abs(heard / expected - 1) < 0.02,
            `the pluck's pitch is ${heard.toFixed(1)} Hz (aimed ${expected.toFixed(1)} Hz)`);
      const sample = tap.from + onset;
      const buffer = tap.buffers.filter((x) => x.at <= sample).pop();
      if (buffer) {
        const plays = buffer.plays + (sample - buffer.at) / tap.rate + tap.latency + tap.base;
        console.log(`touch to pluck: ${((plays - releasedAt) * 1000).toFixed(0)} ms ` +
                    `(the sound started with this touch; output ` +
                    `latency ${((tap.latency + tap.base) * 1000).toFixed(0)} ms)`);
      }
    }
    await touch(page, "touchEnd", []);

    // The settings flip in with S; the budget slider moves with the mouse.
    await frames(page, 2);
    const field = await shot(page, "5-field");
    await key(page, "s", "KeyS", 83);
    await frames(page, 90);
    const settings = await shot(page, "6-settings");
    const title = changed(settings, field, [140, 14, 200, 34]);
    check(title > 200, `S flips to the settings (${title} pixels changed about the title)`);
    const move = async (type, x, y, button) => page.send("Input.dispatchMouseEvent", {
      type, x: x * kScale, y: y * kScale, button, buttons: button === "left" ? 1 : 0,
      clickCount: 1});
    const thumb = 40 + 0.48275862 * 400;
    await move("mousePressed", thumb, 111, "left");
    await move("mouseMoved", thumb + 60, 111, "left");
    await move("mouseMoved", 420, 111, "left");
    await move("mouseReleased", 420, 111, "left");
    await frames(page, 3);
    const slid = await shot(page, "7-slider");
    const value = changed(slid, settings, [340, 70, 100, 24]);
    const knob = changed(slid, settings, [40, 96, 400, 30]);
    check(value > 20 && knob > 100,
          `the budget slider moves and its value changes (${knob}, ${value} pixels)`);
    await key(page, "s", "KeyS", 83);
    await frames(page, 90);
    const back = await shot(page, "8-back");
    check(changed(back, settings, [140, 14, 200, 34]) > 200, "S flips back to the field");

    // Portrait: the rotate message, and the toy paused.
    await page.send("Emulation.setDeviceMetricsOverride",
                    {width: 400, height: 700, deviceScaleFactor: 2, mobile: true});
    await page.evaluate("new Promise(r => setTimeout(r, 300))");
    const rotate = await page.evaluate(
        "getComputedStyle(document.getElementById('rotate')).display");
    await shot(page, "9-portrait");
    check(rotate === "flex", `portrait shows the rotate message (${rotate})`);
    await page.send("Emulation.setDeviceMetricsOverride",
                    {width: kWidth, height: kHeight, deviceScaleFactor: 1, mobile: false});
    await frames(page, 3);
    check(errors.length === 0, `no console errors${errors.length ? ": " + errors.join("; ") : ""}`);
  } finally {
    await browser.close();
    await served.stop();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
