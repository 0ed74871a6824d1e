// The browser build's cost in headless Chromium on this machine: the CPU time
// of the page's main thread (JavaScript and WebAssembly) per frame with the
// projectile table full, and the delay from a touch to its pluck.
//
//   node bench/web_frame.js [WEB_DIR] [FRAMES]   (bench/web_frame.sh runs it)
//
// The settings give the largest collision budget and the smallest buildings;
// two fingers aim; a third taps four times a frame, which fills the table of
// 100 buildings. Per frame:
//   frame   the animation frame's callback (the toy's step, the compositor),
//           timed with performance.now() around it, and the part of it spent
//           in readPixels (waiting for the GPU: wall time, not CPU);
//   audio   the sound's processor callbacks of that span, shared out per frame;
//   script  the protocol's own count of the main thread's script time
//           (Performance.getMetrics ScriptDuration) over the same frames.
// Touch to pluck: a launch queues its pluck, which the next buffer the
// processor fills begins with; that buffer plays at its playbackTime, and the
// output's latency after. Measured on launches after the first (the first
// also starts the audio context), each made by a touch event dispatched in
// the page, so the moment of the touch is the page's own.
"use strict";
const fs = require("fs");
const path = require("path");
const {Browser} = require("../tests/web/cdp");
const {serve} = require("../tests/web/static_server");

const webDir = process.argv[2] || "build/web";
const measured = Number(process.argv[3] || 120);
const progress = (what) => process.stderr.write(`(${what})\n`);


// Installed before the page's own scripts: times every animation frame's
// callback and every audio processor callback.
const kTimers = `(() => {
  const raf = window.requestAnimationFrame.bind(window);
  // (the untimed original, for the benchmark's own waits)
  const cpu = window.caromboxCpu = {frames: [], audio: [], slack: [], readPixels: 0, raf};
  // The toy's picture read back at each present: WebGL waits there for the
  // GPU to finish drawing it.
  const readPixels = WebGL2RenderingContext.prototype.readPixels;
  WebGL2RenderingContext.prototype.readPixels = function(...args) {
    const start = performance.now();
    try { return readPixels.apply(this, args); } finally { cpu.readPixels += performance.now() - start; }
  };
  window.requestAnimationFrame = (callback) => raf((t) => {
    const start = performance.now();
    try { callback(t); } finally { cpu.frames.push(performance.now() - start); }
  });
  const handler = Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, "onaudioprocess");
  Object.defineProperty(ScriptProcessorNode.prototype, "onaudioprocess", {
    configurable: true,
    get() { return handler.get.call(this); },
    set(f) {
      handler.set.call(this, f && ((e) => {
        const start = performance.now();
        f(e);
        cpu.audio.push(performance.now() - start);
        // How long before it plays the buffer was ready: below zero, late.
        cpu.slack.push(e.playbackTime - this.context.currentTime);
      }));
    },
  });
})();`;

// Field points (landscape, 480 x 320) to the page's CSS pixels: the viewport
// is twice the field.
const kScale = 2;
const kAimA = [120, 160], kAimB = [360, 160];

async function touch(page, type, points) {
  await page.send("Input.dispatchTouchEvent", {
    type, touchPoints: points.map(([x, y, id]) => ({x: x * kScale, y: y * kScale, id}))});
}

async function waitFrames(page, n) {
  const start = await page.evaluate("Module.caromboxFrames || 0");
  // Headless Chromium draws only while something waits for a frame.
  while ((await page.evaluate("Module.caromboxFrames || 0")) < start + n) {
    await page.evaluate("new Promise((r) => caromboxCpu.raf(() => r(0)))");
  }
}

// A third finger's tap, made in the page: down and up on the canvas in one
// task, then what the sound had written and the audio clock just then.
const kTapInPage = (x, y) => `(() => {
  const canvas = document.getElementById("canvas");
  const at = (id, px, py) => new Touch({identifier: id, target: canvas,
                                        clientX: px, clientY: py});
  const a = at(1, ${kAimA[0] * kScale}, ${kAimA[1] * kScale});
  const b = at(2, ${kAimB[0] * kScale}, ${kAimB[1] * kScale});
  const c = at(3, (${x}) * ${kScale}, (${y}) * ${kScale});
  const send = (type, touches, changed) => canvas.dispatchEvent(new TouchEvent(type, {
      touches, targetTouches: touches, changedTouches: changed, bubbles: true,
      cancelable: true}));
  send("touchstart", [a, b, c], [c]);
  send("touchend", [a, b], [c]);
  const ctx = Module.caromboxAudio.ctx;
  return {written: Module.caromboxTap.written, at: ctx.currentTime,
          latency: (ctx.outputLatency || 0) + (ctx.baseLatency || 0)};
})()`;

function stats(values) {
  const sorted = [...values].sort((p, q) => p - q);
  const pick = (f) => sorted[Math.min(sorted.length - 1, Math.floor(f * sorted.length))];
  const mean = values.reduce((s, v) => s + v, 0) / Math.max(values.length, 1);
  return {mean, median: pick(0.5), p95: pick(0.95), max: sorted[sorted.length - 1] || 0};
}

const ms = (v) => v.toFixed(2);

async function main() {
  const served = await serve(webDir);
  const browser = await Browser.launch();
  try {
    const page = await browser.newPage();
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    await page.send("Performance.enable", {timeDomain: "threadTicks"});
    await page.send("Page.addScriptToEvaluateOnNewDocument", {source: kTimers});
    await page.send("Emulation.setDeviceMetricsOverride",
                    {width: 480 * kScale, height: 320 * kScale, deviceScaleFactor: 1,
                     mobile: false});
    await page.send("Emulation.setTouchEmulationEnabled", {enabled: true, maxTouchPoints: 5});
    await page.send("Page.navigate", {url: served.base});
    for (let i = 0; !(await page.evaluate("(window.Module && Module.caromboxFrames) || 0")); ++i) {
      if (i > 600) {
        throw new Error("the page drew no frame");
      }
      await new Promise((r) => setTimeout(r, 100));
    }

    progress("the page draws");
    // The settings first: the largest collision budget (60) and the smallest
    // buildings, so that a full table lasts.
    const key = async () => {
      for (const type of ["keyDown", "keyUp"]) {
        await page.send("Input.dispatchKeyEvent", {type, key: "s", code: "KeyS",
                                                   windowsVirtualKeyCode: 83,
                                                   text: type === "keyDown" ? "s" : undefined});
      }
    };
    const drag = async (from, to, y) => {
      const mouse = (type, x) => page.send("Input.dispatchMouseEvent", {
        type, x: x * kScale, y: y * kScale, button: "left",
        buttons: type === "mouseReleased" ? 0 : 1, clickCount: 1});
      await mouse("mousePressed", from);
      await mouse("mouseMoved", (from + to) / 2);
      await mouse("mouseMoved", to);
      await mouse("mouseReleased", to);
      await waitFrames(page, 2);
    };
    await key();
    await waitFrames(page, 90);
    await drag(40 + 0.48275862 * 400, 445, 111);  // the budget's thumb to its end
    await drag(40 + 0.2 * 400, 35, 191);          // the size's to its start
    await key();
    await waitFrames(page, 90);
    // Two fingers aim; the first launch, by the protocol's touches, lets
    // the sound start.
    await touch(page, "touchStart", [[...kAimA, 1]]);
    await touch(page, "touchStart", [[...kAimA, 1], [...kAimB, 2]]);
    await waitFrames(page, 2);
    await touch(page, "touchStart", [[...kAimA, 1], [...kAimB, 2], [60, 60, 3]]);
    await touch(page, "touchEnd", [[60, 60, 3]]);
    await page.evaluate("new Promise(r => setTimeout(r, 1000))");
    const state = await page.evaluate("Module.caromboxAudio.ctx.state");
    if (state !== "running") {
      throw new Error(`the sound did not start (${state})`);
    }

    // Touch to pluck, on later launches, a random moment apart.
    progress("touch to pluck");
    const delays = [];
    for (let i = 0; i < 12; ++i) {
      await page.evaluate(`new Promise(r => setTimeout(r, ${100 + Math.random() * 150}))`);
      const tap = await page.evaluate(kTapInPage(40 + (i * 37) % 200, 40 + (i * 53) % 240));
      let buffer;
      while (!buffer) {
        await new Promise((r) => setTimeout(r, 20));
        const buffers = await page.evaluate("Module.caromboxTap.buffers");
        buffer = buffers.find((x) => x.at >= tap.written);
      }
      delays.push({queued: buffer.plays - tap.at, latency: tap.latency});
    }
    const queued = stats(delays.map((d) => d.queued * 1000));
    const latency = delays[0].latency * 1000;
    console.log(`touch to pluck (${delays.length} launches after the first): to the speakers' ` +
                `input mean ${queued.mean.toFixed(0)} ms, least ` +
                `${Math.min(...delays.map((d) => d.queued * 1000)).toFixed(0)}, most ` +
                `${queued.max.toFixed(0)}; the output's latency adds ${latency.toFixed(0)} ms here`);
    if ((await page.evaluate("Module.caromboxFlying")) === undefined) {
      return;  // a page that does not tell how many buildings fly
    }

    const tapFour = (f) => page.evaluate(`[0, 1, 2, 3].map((k) => { const f = 4 * ${f} + k;
        return ${kTapInPage("(20 + (f * 37) % 440)", "(40 + (f * 53) % 240)")}; })`);
    // Four buildings a frame until the table is full, then timed frames while
    // the taps go on.
    progress("launching 100 buildings");
    // (buildings launched onto each other burn out soon: a table not full
    // after 60 frames is measured as it is, with its count told)
    for (let f = 0; f < 60 && (await page.evaluate("Module.caromboxFlying")) < 100; ++f) {
      await tapFour(f);
      await waitFrames(page, 1);
    }
    const metric = async () => {
      const {metrics} = await page.send("Performance.getMetrics");
      return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
    };
    await page.evaluate("caromboxCpu.frames.length = 0; caromboxCpu.audio.length = 0; " +
                        "caromboxCpu.slack.length = 0; caromboxCpu.readPixels = 0");
    progress(`timing ${measured} frames`);
    const before = await metric();
    const framesBefore = await page.evaluate("Module.caromboxFrames");
    const flying = [];
    for (let f = 0; (await page.evaluate("Module.caromboxFrames")) < framesBefore + measured;
         ++f) {
      await tapFour(f);
      flying.push(await page.evaluate("Module.caromboxFlying"));
      await waitFrames(page, 1);
    }
    const after = await metric();
    const cpu = await page.evaluate("caromboxCpu");
    const frames = cpu.frames.length;
    const frame = stats(cpu.frames);
    const audioPerFrame = cpu.audio.reduce((s, v) => s + v, 0) / frames;
    const script = (after.ScriptDuration - before.ScriptDuration) * 1000 / frames;
    const task = (after.TaskDuration - before.TaskDuration) * 1000 / frames;
    const seconds = after.Timestamp - before.Timestamp;
    const late = cpu.slack.filter((s) => s < 0).length;
    const fly = stats(flying);
    const rate = await page.evaluate(
        "({buffer: Module.caromboxAudio.node.bufferSize, rate: Module.caromboxAudio.ctx.sampleRate})");

    console.log(`${frames} frames in ${seconds.toFixed(1)} s (${(frames / seconds).toFixed(1)} a ` +
                `second), ${fly.mean.toFixed(1)} buildings flying on average (least ` +
                `${Math.min(...flying)})`);
    console.log(`frame callback: mean ${ms(frame.mean)} ms, median ${ms(frame.median)}, ` +
                `95th percentile ${ms(frame.p95)}, most ${ms(frame.max)}; of it ` +
                `${ms(cpu.readPixels / frames)} ms waiting for the picture read back`);
    console.log(`audio callbacks: ${ms(audioPerFrame)} ms a frame (${cpu.audio.length} buffers ` +
                `of ${rate.buffer} frames at ${rate.rate} Hz, ${late} late)`);
    console.log(`frame + audio: ${ms(frame.mean + audioPerFrame)} ms a frame`);
    console.log(`main thread (the protocol's count): script ${ms(script)} ms, all tasks ` +
                `${ms(task)} ms a frame`);
  } finally {
    await browser.close();
    await served.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
