// The page installed for offline play, in headless Chromium: after one visit
// its service worker holds every file of the page; a rebuilt page (another
// list, another version) replaces the old copy on the next visits; and with
// the server stopped and the network emulated offline, a reload starts the
// toy, draws its first frame and shows the hint.
// Usage: node offline_test.js WEB_DIR OUT_DIR SOURCE_DIR
//   (a copy of WEB_DIR is served and rebuilt; screenshots go to OUT_DIR)
"use strict";
const {execFileSync} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const {Browser} = require("./cdp");
const {check, finish} = require("./check");
const png = require("./png");
const {serve} = require("./static_server");

const [webDir, outDir, sourceDir] = process.argv.slice(2);
fs.mkdirSync(outDir, {recursive: true});
const kWidth = 960, kHeight = 640, kScale = 2;

// Reloads (or first loads) the page and waits for the new document's first
// frames; false if none come.
async function load(page, url) {
  await page.evaluate("window.caromboxOldDocument = true");
  await page.send("Page.navigate", {url});
  for (let i = 0; i < 600; ++i) {
    const drawn = await page.evaluate(
        "!window.caromboxOldDocument && window.Module && Module.caromboxFrames || 0");
    if (drawn >= 3) {
      return true;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

// The page's worker and its caches, once the worker is active (or after a
// minute without: a guard against a hang, not a speed limit): the names of
// the carombox caches, the files they hold, whether the page is the worker's.
// `cache` names the cache to wait for, alone; by default any one.
function cacheState(page, cache = "") {
  return page.evaluate(`(async () => {
    const deadline = Date.now() + 60000;
    for (;;) {
      const reg = await navigator.serviceWorker.getRegistration();
      const names = (await caches.keys()).filter((n) => n.startsWith("carombox-"));
      const active = !!reg && !!reg.active && reg.active.state === "activated";
      if ((active && names.length === 1 && (!"${cache}" || names[0] === "${cache}")) ||
          Date.now() > deadline) {
        const files = [];
        for (const name of names) {
          for (const request of await (await caches.open(name)).keys()) {
            files.push(new URL(request.url).pathname.slice(1));
          }
        }
        return {names, files: files.sort(), active,
                controlled: !!navigator.serviceWorker.controller};
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  })()`);
}

function hintPixels(image) {
  let n = 0;
  for (let y = 18 * kScale; y < 96 * kScale; ++y) {
    for (let x = 70 * kScale; x < 410 * kScale; ++x) {
      const i = (y * image.width + x) * 4;
      if (image.rgba[i] > 200 && image.rgba[i + 1] > 200 && image.rgba[i + 2] > 200) {
        n += 1;
      }
    }
  }
  return n;
}

async function main() {
  // A copy to rebuild: the build's own folder is left as it is.
  const site = fs.mkdtempSync(path.join(os.tmpdir(), "carombox-offline-"));
  fs.cpSync(webDir, site, {recursive: true});
  const served = await serve(site);
  const browser = await Browser.launch();
  const errors = [];
  try {
    const page = await browser.newPage();
    page.on("Runtime.exceptionThrown", (e) => errors.push(JSON.stringify(e.exceptionDetails)));
    page.on("Runtime.consoleAPICalled", (e) => {
      if (e.type === "error" || e.type === "assert") {
        errors.push(e.args.map((a) => a.value || a.description).join(" "));
      }
    });
    await page.send("Runtime.enable");
    await page.send("Page.enable");
    await page.send("Network.enable");
    await page.send("Emulation.setDeviceMetricsOverride",
                    {width: kWidth, height: kHeight, deviceScaleFactor: 1, mobile: false});

    // The first visit: the worker keeps every file the build listed.
    check(await load(page, served.base), "the first visit draws frames");
    const listed = fs.readdirSync(site).filter((f) => f !== "sw.js").sort();
    const first = await cacheState(page);
    check(first.active && first.names.length === 1 &&
              JSON.stringify(first.files) === JSON.stringify(listed),
          `after one visit the worker keeps the page's ${listed.length} files ` +
              `(${first.names.join(", ")}: ${first.files.join(" ")})`);

    // A rebuilt page: another index.html, a new list with a new version.
    const index = path.join(site, "index.html");
    fs.writeFileSync(index, fs.readFileSync(index, "utf8").replace(
                                "<head>", '<head>\n<meta name="carombox-build" content="rebuilt">'));
    execFileSync("cmake", [`-DOUT=${site}`, `-DTEMPLATE=${sourceDir}/platform/backend/web/page/sw.js`,
                           "-P", `${sourceDir}/cmake/web_sw.cmake`]);
    // The visit after the rebuild finds the new worker, which fills its
    // cache, takes over and deletes the old cache; the visit after that
    // plays the rebuilt page.
    const version = fs.readFileSync(path.join(site, "sw.js"), "utf8").match(/kVersion = "(\w+)"/)[1];
    check(await load(page, served.base), "the visit after a rebuild draws frames");
    const now = await cacheState(page, `carombox-${version}`);
    check(now.active && now.names.length === 1 && now.names[0] === `carombox-${version}`,
          `a rebuilt page replaces the old cache (${first.names} -> ${now.names})`);
    check(await load(page, served.base), "the rebuilt page draws frames");
    const marker = await page.evaluate(
        "(document.querySelector('meta[name=carombox-build]') || {}).content || ''");
    check(marker === "rebuilt", `the next visit plays the rebuilt page (${marker || "the old"})`);

    // No network: the server stopped, the browser offline.
    await served.stop();
    await page.send("Network.emulateNetworkConditions",
                    {offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
    const started = await load(page, served.base);
    check(started, "offline, the page reloads and draws frames");
    const {data} = await page.send("Page.captureScreenshot", {format: "png"});
    const shot = Buffer.from(data, "base64");
    fs.writeFileSync(path.join(outDir, "offline.png"), shot);
    const hint = hintPixels(png.decode(shot));
    check(started && hint > 200, `offline, the first frame shows the hint (${hint} white pixels)`);
    const state = await cacheState(page);
    check(state.controlled, "offline, the page is the worker's");
    check(errors.length === 0, `no page errors${errors.length ? ": " + errors.join("; ") : ""}`);
  } finally {
    await browser.close();
    await served.stop();
    fs.rmSync(site, {recursive: true, force: true});
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
