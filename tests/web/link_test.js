// A performance as a link, in headless Chromium through the DevTools
// protocol, served from build/web by a static server on 127.0.0.1:
//   a script in the address (the player's --link) plays as the native
//   headless player plays it:
//   the same sound samples, bit for bit, and the same picture at a frame
//   (PSNR against the player's snapshot); a link that is cut short or
//   damaged is told on the page, which plays on live; a performance played
//   in the page, shared as a link and opened in a fresh page, shows the same
//   field at the same frame, and its downloaded script plays in the native
//   player to the same picture.
// Usage: node link_test.js WEB_DIR OUT_DIR PLAYER   (pictures go to OUT_DIR)
"use strict";
const {execFileSync} = require("child_process");
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const {Browser} = require("./cdp");
const {check, finish} = require("./check");
const {serve} = require("./static_server");
const png = require("./png");

const [webDir, outDir, player] = process.argv.slice(2);
fs.mkdirSync(outDir, {recursive: true});


// The page at twice the field's size, as the player draws with --scale 2.
const kWidth = 960, kHeight = 640, kScale = 2;
// Pictures of the same frame drawn by the page (WebGL through SwiftShader,
// emscripten's fixed-function emulation) and by the player (Mesa's llvmpipe)
// differ at the edges of rotated sprites, where the two rasterisers sample
// texels differently: about 43.5 dB. The same performance three frames apart
// is 16 dB.
const kMinPsnr = 38;

function psnr(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    return -Infinity;
  }
  let sum = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    for (let k = 0; k < 3; ++k) {
      const d = a.rgba[i + k] - b.rgba[i + k];
      sum += d * d;
    }
  }
  const mse = sum / (a.width * a.height * 3);
  return mse === 0 ? Infinity : 10 * Math.log10(255 * 255 / mse);
}

// The samples of a WAV file of 32-bit floats: its data chunk's bytes.
function wavData(file) {
  const b = fs.readFileSync(file);
  let at = 12;
  while (at + 8 <= b.length) {
    const id = b.toString("latin1", at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === "data") {
      return b.subarray(at + 8, size === 0xffffffff ? b.length : at + 8 + size);
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

function linkFor(base, script) {
  return `${base}#play=${zlib.deflateRawSync(Buffer.from(script), {level: 9}).toString("base64url")}`;
}

async function pageAt(browser, url, errors) {
  const page = await browser.newPage();
  page.on("Runtime.exceptionThrown", (e) => errors.push(JSON.stringify(e.exceptionDetails)));
  page.on("Runtime.consoleAPICalled", (e) => {
    if (e.type === "error" || e.type === "assert") {
      errors.push(e.args.map((a) => a.value || a.description).join(" "));
    }
  });
  await page.send("Runtime.enable");
  await page.send("Page.enable");
  await page.send("Emulation.setDeviceMetricsOverride",
                  {width: kWidth, height: kHeight, deviceScaleFactor: 1, mobile: false});
  await page.send("Emulation.setTouchEmulationEnabled", {enabled: true, maxTouchPoints: 5});
  await page.send("Page.navigate", {url});
  await until(page, "window.Module && Module.caromboxReplay && Module.caromboxFrames > 0");
  return page;
}

// Waits, an animation frame at a time, until `expression` holds in the page.
async function until(page, expression, frames = 6000) {
  for (let i = 0; i < frames; ++i) {
    if (await page.evaluate(`!!(${expression})`)) {
      return true;
    }
    await page.evaluate("new Promise(r => requestAnimationFrame(() => r(0)))");
  }
  throw new Error(`never: ${expression}`);
}

// The page held at `frame`: the picture of that frame, the page's controls hidden.
async function pictureAt(page, frame, name) {
  await until(page, `Module.caromboxReplay.frame === ${frame}`);
  const drawn = await page.evaluate("Module.caromboxFrames");
  await until(page, `Module.caromboxFrames >= ${drawn + 2}`);
  await page.evaluate("document.querySelectorAll('[id^=cb-]').forEach(e => " +
                      "e.style.visibility = 'hidden')");
  const {data} = await page.send("Page.captureScreenshot", {format: "png"});
  const buffer = Buffer.from(data, "base64");
  fs.writeFileSync(path.join(outDir, `${name}.png`), buffer);
  await page.evaluate("document.querySelectorAll('[id^=cb-]').forEach(e => " +
                      "e.style.visibility = '')");
  return png.decode(buffer);
}

async function click(page, x, y) {
  for (const type of ["mousePressed", "mouseReleased"]) {
    await page.send("Input.dispatchMouseEvent",
                    {type, x, y, button: "left", buttons: type === "mousePressed" ? 1 : 0,
                     clickCount: 1});
  }
}

async function touch(page, type, points) {
  await page.send("Input.dispatchTouchEvent", {
    type, touchPoints: points.map(([x, y, id]) => ({x: x * kScale, y: y * kScale, id}))});
}

async function key(page, key, code, keyCode) {
  for (const type of ["keyDown", "keyUp"]) {
    await page.send("Input.dispatchKeyEvent",
                    {type, key, code, windowsVirtualKeyCode: keyCode,
                     text: type === "keyDown" && key.length === 1 ? key : undefined});
  }
}

// The native player; what it says is shown only when it fails.
function play(args) {
  try {
    execFileSync(player, args, {stdio: "pipe"});
  } catch (e) {
    throw new Error(`${player} ${args.join(" ")}: ${e.stderr}`);
  }
}

function runPlayer(script, frame, out) {
  fs.rmSync(out, {recursive: true, force: true});
  play(["--headless", "--script", script, "--snapshots", String(frame), "--scale",
        String(kScale), "--out", out]);
  return png.decode(fs.readFileSync(path.join(out, `frame-${String(frame).padStart(6, "0")}.png`)));
}

async function main() {
  const served = await serve(webDir);
  const base = served.base;
  const browser = await Browser.launch();
  const errors = [];
  try {
    // The demo performance with a seed, in the address and in the player.
    const script = "# seed 20261217\n" +
                   fs.readFileSync(path.join(__dirname, "../../Resources/demo.script"), "latin1");
    const scriptFile = path.join(outDir, "demo-seeded.script");
    fs.writeFileSync(scriptFile, script);
    const kFrame = 600;
    const expected = runPlayer(scriptFile, kFrame, path.join(outDir, "player"));
    // The player gives the link (--link), which the page reads.
    const link = execFileSync(player, ["--link", base, "--script", scriptFile]).toString().trim();
    check(link.startsWith(`${base}#play=`),
          `the player gives the link of the demo's ${script.length} bytes of script: ` +
          `${link.length} characters`);

    const page = await pageAt(browser, link, errors);
    check(await page.evaluate("Module.caromboxReplay.state === 'waiting'"),
          "a link's performance waits for a touch");
    await page.evaluate(`Module.caromboxHoldAt = ${kFrame}; Module.caromboxKeepReplaySound = true`);
    await click(page, kWidth / 2, kHeight / 2);
    const picture = await pictureAt(page, kFrame, "link-frame-600");
    const db = psnr(picture, expected);
    check(db >= kMinPsnr, `frame ${kFrame} of the link is the player's: PSNR ${db.toFixed(1)} dB ` +
                          `(at least ${kMinPsnr})`);
    await page.evaluate("Module.caromboxHoldAt = 0");
    await until(page, "Module.caromboxReplay.state === 'ended'");
    const last = await page.evaluate("Module.caromboxReplay.last");
    const sound = Buffer.from(await page.evaluate(`(() => {
        const parts = Module.caromboxReplaySound;
        let n = 0; for (const p of parts) n += p.length;
        const all = new Float32Array(n); let at = 0;
        for (const p of parts) { all.set(p, at); at += p.length; }
        const bytes = new Uint8Array(all.buffer); let s = "";
        for (let i = 0; i < bytes.length; i += 8192)
          s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
        return btoa(s); })()`), "base64");
    play(["--headless", "--script", scriptFile, "--snapshots", String(last), "--out",
          path.join(outDir, "player-whole")]);
    const wav = wavData(path.join(outDir, "player-whole", "audio.wav"));
    check(sound.length === wav.length && sound.equals(wav),
          `the page's ${sound.length / 8} sample frames (${last} display frames) are the ` +
          `player's ${wav.length / 8}, bit for bit`);
    // After the performance the page plays on live: the field takes touches.
    check(await page.evaluate("Module.caromboxHint === false"), "no hint over a performance");
    await page.send("Page.close");

    // Bad links: told on the page, which then plays live.
    const good = link.slice(link.indexOf("#play=") + 6);
    const bad = [
      ["not base64url", `${base}#play=abc+def`, "is not base64url"],
      ["cut short", `${base}#play=${good.slice(0, good.length >> 1)}`, "cut short"],
      ["damaged", `${base}#play=AAAA${good}`, "damaged"],
      ["a bad line", linkFor(base, "# seed 1\n1 jump a 1 2\n"), "link:2: unknown event 'jump'"],
    ];
    for (const [what, url, words] of bad) {
      const p = await pageAt(browser, url, errors);
      const shown = await p.evaluate(
          "(() => { const m = document.getElementById('cb-message'); " +
          "return m.style.display === 'block' ? m.querySelector('span').textContent : ''; })()");
      const start = await p.evaluate("Module.caromboxReplay.frame");
      await until(p, `Module.caromboxReplay.frame > ${start + 3}`);
      check(shown.includes(words) && await p.evaluate("Module.caromboxReplay.state === 'live'"),
            `a link ${what} is told and the page plays live ("${shown}")`);
      await p.send("Page.close");
    }
    // An address with no performance is not told anything.
    const plain = await pageAt(browser, `${base}#other`, errors);
    check(await plain.evaluate("document.getElementById('cb-message').style.display !== 'block'"),
          "an address with another fragment plays live, with no message");
    await plain.send("Page.close");

    // A performance played in the page, shared and opened afresh.
    const live = await pageAt(browser, base, errors);
    const downloads = fs.mkdtempSync(path.join(outDir, "downloads-"));
    await browser.call("Browser.setDownloadBehavior",
                       {behavior: "allow", downloadPath: downloads, eventsEnabled: true});
    const a = [180, 200], b = [280, 200];
    await touch(live, "touchStart", [[...a, 1]]);
    await touch(live, "touchStart", [[...a, 1], [...b, 2]]);
    for (const [c, moveTo] of [[[60, 60], [300, 120]], [[400, 280], [200, 60]]]) {
      await touch(live, "touchStart", [[...a, 1], [...b, 2], [...c, 3]]);
      await touch(live, "touchMove", [[...a, 1], [...b, 2], [...moveTo, 3]]);
      await live.evaluate("new Promise(r => requestAnimationFrame(() => r(0)))");
      await touch(live, "touchEnd", [[...moveTo, 3]]);
      await live.evaluate("new Promise(r => setTimeout(r, 300))");
    }
    await touch(live, "touchEnd", []);
    const now = await live.evaluate("Module.caromboxReplay.frame");
    const held = now + 60;
    await live.evaluate(`Module.caromboxHoldAt = ${held}`);
    const played = await pictureAt(live, held, "live-held");
    await key(live, "l", "KeyL", 76);
    const shared = await live.evaluate("document.getElementById('cb-link').value");
    check(shared.startsWith(`${base}#play=`), `L gives the link (${shared.length} characters)`);
    let completed = false;
    browser.listen(undefined, "Browser.downloadProgress", (e) => {
      completed = completed || e.state === "completed";
    });
    await key(live, "Escape", "Escape", 27);
    check(await live.evaluate("document.getElementById('cb-share').style.display === 'none'"),
          "Escape closes the link's panel");
    await key(live, "d", "KeyD", 68);
    for (let i = 0; i < 600 && !completed; ++i) {
      await live.evaluate("new Promise(r => requestAnimationFrame(() => r(0)))");
    }
    const files = fs.readdirSync(downloads).filter((f) => /^carombox-\d{8}-\d{6}\.txt$/.test(f));
    check(files.length === 1, `D downloads the script (${files.join(", ")})`);

    await live.send("Page.close");
    const again = await pageAt(browser, shared, errors);
    await again.evaluate(`Module.caromboxHoldAt = ${held}`);
    await click(again, kWidth / 2, kHeight / 2);
    const replayed = await pictureAt(again, held, "link-of-live-held");
    const same = psnr(replayed, played);
    check(same === Infinity, `the shared link shows the same field at frame ${held} ` +
                             `(PSNR ${same.toFixed(1)} dB)`);
    if (files.length === 1) {
      const native = runPlayer(path.join(downloads, files[0]), held, path.join(outDir, "player-live"));
      const db2 = psnr(native, played);
      check(db2 >= kMinPsnr, `the downloaded script plays in the native player to the same ` +
                             `picture at frame ${held} (PSNR ${db2.toFixed(1)} dB)`);
    }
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
