// The page's recorder in headless Chromium: a tap on the REC button starts
// it and shows the REC mark, a launch is played, R stops it; the browser
// then downloads carombox-YYYYMMDD-HHMMSS.webm, a WebM whose video track has
// the canvas's pictures and whose audio track has the pluck, over the seconds
// recorded (read back with Debian's ffprobe and ffmpeg).
// Usage: node record_test.js WEB_DIR OUT_DIR   (the video and screenshots go to OUT_DIR)
"use strict";
const {execFileSync} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const {Browser} = require("./cdp");
const {check, finish} = require("./check");
const {serve} = require("./static_server");

const [webDir, outDir] = process.argv.slice(2);
fs.mkdirSync(outDir, {recursive: true});
const kWidth = 960, kHeight = 640, kScale = 2;
const kSeconds = 3;

// Waits in the page until `condition` holds (or a minute has gone: a guard
// against a hang, not a speed limit); returns whether it held.
function until(page, condition) {
  return page.evaluate(`(async () => {
    const deadline = Date.now() + 60000;
    while (!(${condition})) {
      if (Date.now() > deadline) {
        return false;
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    return true;
  })()`);
}

async function touch(page, type, points) {
  await page.send("Input.dispatchTouchEvent", {
    type, touchPoints: points.map(([x, y, id]) => ({x: x * kScale, y: y * kScale, id}))});
}

async function shot(page, name) {
  const {data} = await page.send("Page.captureScreenshot", {format: "png"});
  fs.writeFileSync(path.join(outDir, `${name}.png`), Buffer.from(data, "base64"));
}

function probe(file) {
  const json = execFileSync("ffprobe", ["-v", "error", "-show_entries",
                                        "stream=codec_type,codec_name,width,height:packet=pts_time",
                                        "-of", "json", file]);
  return JSON.parse(json);
}

// The loudest sample of the first audio track, decoded by ffmpeg.
function peak(file) {
  const raw = execFileSync("ffmpeg", ["-v", "fatal", "-i", file, "-map", "0:a:0", "-ac", "1",
                                      "-f", "f32le", "-"], {maxBuffer: 1 << 28});
  const samples = new Float32Array(raw.buffer, raw.byteOffset, raw.length >> 2);
  return samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
}

async function main() {
  const served = await serve(webDir);
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "carombox-downloads-"));
  const browser = await Browser.launch();
  const errors = [];
  try {
    const done = new Promise((resolve) => {
      const names = new Map();
      browser.listen(undefined, "Browser.downloadWillBegin",
                     (e) => names.set(e.guid, e.suggestedFilename));
      browser.listen(undefined, "Browser.downloadProgress", (e) => {
        if (e.state === "completed" || e.state === "canceled") {
          resolve({state: e.state, name: names.get(e.guid), guid: e.guid});
        }
      });
    });
    await browser.call("Browser.setDownloadBehavior",
                       {behavior: "allowAndName", downloadPath: downloads, eventsEnabled: true});
    const page = await browser.newPage();
    page.on("Runtime.exceptionThrown", (e) => errors.push(JSON.stringify(e.exceptionDetails)));
    page.on("Runtime.consoleAPICalled", (e) => {
      if (e.type === "error" || e.type === "assert" || e.type === "warning" &&
          /record/i.test(e.args.map((a) => a.value).join(" "))) {
        errors.push(e.args.map((a) => a.value || a.description).join(" "));
      }
    });
    await page.send("Runtime.enable");
    await page.send("Page.enable");
    await page.send("Emulation.setDeviceMetricsOverride",
                    {width: kWidth, height: kHeight, deviceScaleFactor: 1, mobile: false});
    await page.send("Emulation.setTouchEmulationEnabled", {enabled: true, maxTouchPoints: 5});
    await page.send("Page.navigate", {url: served.base});
    check(await until(page, "window.Module && Module.caromboxFrames > 2"), "the page draws frames");

    // A finger on the REC button starts the recording and shows the mark.
    const box = await page.evaluate(
        "(() => { const r = document.getElementById('record').getBoundingClientRect();" +
        " return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    const at = [box[0] / kScale, box[1] / kScale, 7];
    await touch(page, "touchStart", [at]);
    await touch(page, "touchEnd", [at]);
    const started = await until(page, "window.caromboxRecorder.recording");
    check(started, "a tap on the REC button starts the recording");
    const mark = await page.evaluate(
        "(() => { const b = document.getElementById('record');" +
        " return b.classList.contains('on') && b.textContent === 'REC' &&" +
        " getComputedStyle(b).display !== 'none'; })()");
    check(mark, "the page shows the REC mark while recording");
    await shot(page, "record-1-rec");

    // A launch: two fingers aim, a third taps.
    const a = [180, 200, 1], b = [280, 200, 2], c = [60, 60, 3];
    await touch(page, "touchStart", [a]);
    await touch(page, "touchStart", [a, b]);
    await until(page, `Module.caromboxFrames > ${await page.evaluate("Module.caromboxFrames")} + 4`);
    await touch(page, "touchStart", [a, b, c]);
    await touch(page, "touchEnd", [c]);
    await touch(page, "touchEnd", []);
    // Seconds of the sound's own clock, which runs in real time.
    await page.evaluate(`(async () => {
      const ctx = Module.caromboxAudio.ctx;
      const from = ctx.currentTime;
      while (ctx.currentTime < from + ${kSeconds}) {
        await new Promise((r) => setTimeout(r, 50));
      }
    })()`);
    await shot(page, "record-2-flying");

    // R stops it; the browser downloads the video.
    for (const type of ["keyDown", "keyUp"]) {
      await page.send("Input.dispatchKeyEvent", {type, key: "r", code: "KeyR",
                                                 windowsVirtualKeyCode: 82,
                                                 text: type === "keyDown" ? "r" : undefined});
    }
    check(await until(page, "!window.caromboxRecorder.recording && window.caromboxRecorder.saved === 1"),
          "R stops the recording");
    const download = await Promise.race([done, new Promise((r) => setTimeout(() => r(null), 60000))]);
    if (!check(download && download.state === "completed", "the video is downloaded")) {
      return;
    }
    check(/^carombox-\d{8}-\d{6}\.webm$/.test(download.name),
          `it is named carombox-YYYYMMDD-HHMMSS.webm (${download.name})`);
    const file = path.join(outDir, "recorded.webm");
    fs.copyFileSync(path.join(downloads, download.guid), file);
    const bytes = fs.readFileSync(file);
    check(bytes.length > 4 && bytes.readUInt32BE(0) === 0x1a45dfa3,
          `the file is EBML (${bytes.length} bytes)`);
    const info = probe(file);
    const video = info.streams.find((s) => s.codec_type === "video");
    const audio = info.streams.find((s) => s.codec_type === "audio");
    check(video && /^vp[89]$/.test(video.codec_name) && video.width === kWidth &&
              video.height === kHeight,
          `a video track of the canvas (${video ? `${video.codec_name} ${video.width} x ${video.height}` : "none"})`);
    check(audio && audio.codec_name === "opus",
          `an audio track (${audio ? audio.codec_name : "none"})`);
    const times = info.packets.map((p) => Number(p.pts_time)).filter((t) => !Number.isNaN(t));
    const length = times.length ? Math.max(...times) - Math.min(...times) : 0;
    check(length > kSeconds - 0.5, `it lasts the seconds played (${length.toFixed(2)} s)`);
    if (audio) {
      const loudest = peak(file);
      check(loudest > 0.01, `its sound has the pluck (peak ${loudest.toFixed(3)})`);
    }
    const label = await page.evaluate("document.getElementById('record').className");
    check(label === "", "the REC mark goes when the recording stops");
    check(errors.length === 0, `no page errors${errors.length ? ": " + errors.join("; ") : ""}`);
  } finally {
    await browser.close();
    await served.stop();
    fs.rmSync(downloads, {recursive: true, force: true});
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
