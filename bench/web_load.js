// The browser build's first load, in headless Chromium on this machine,
// served from 127.0.0.1: every file the page fetches until its first frame,
// its size and its size compressed with gzip (as a server that compresses
// would send it), and the time from the navigation to the first frame drawn,
// on a first visit (a fresh browser: nothing cached) and on a second (the
// files from the page's worker), the median of RUNS of each.
//   NODE_PATH=/usr/share/nodejs node bench/web_load.js [WEB_DIR] [RUNS]
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const {Browser} = require("../tests/web/cdp");
const {serve} = require("../tests/web/static_server");

const webDir = process.argv[2] || "build/web";
const runs = Number(process.argv[3] || 3);

// Set in the page before its own scripts: the moment (ms after the
// navigation began) the first frame had been drawn, seen at the next
// animation frame (so late by at most one frame).
const kWatch = `(() => {
  const poll = () => {
    if (window.Module && Module.caromboxFrames > 0) {
      window.caromboxFirstFrameMs = performance.now();
    } else {
      requestAnimationFrame(poll);
    }
  };
  requestAnimationFrame(poll);
})();`;

async function visit(page, url) {
  await page.send("Page.navigate", {url});
  for (;;) {
    const ms = await page.evaluate("window.caromboxFirstFrameMs || 0");
    if (ms > 0) {
      return ms;
    }
    await new Promise((r) => setTimeout(r, 20));
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const served = await serve(webDir);
  const first = [], second = [];
  let fetched = [];
  try {
    for (let run = 0; run < runs; ++run) {
      const browser = await Browser.launch();
      try {
        const page = await browser.newPage();
        const urls = [];
        page.on("Network.responseReceived", (e) => urls.push(e.response.url));
        await page.send("Page.enable");
        await page.send("Network.enable");
        await page.send("Emulation.setDeviceMetricsOverride",
                        {width: 960, height: 640, deviceScaleFactor: 1, mobile: false});
        await page.send("Page.addScriptToEvaluateOnNewDocument", {source: kWatch});
        first.push(await visit(page, served.base));
        fetched = urls.slice();
        // The second visit once the worker keeps the files.
        await page.evaluate("navigator.serviceWorker.ready.then(() => 0)");
        second.push(await visit(page, served.base));
      } finally {
        await browser.close();
      }
    }
  } finally {
    await served.stop();
  }

  let raw = 0, gzip = 0;
  console.log("The first visit fetches (bytes, gzip -9 bytes):");
  for (const url of [...new Set(fetched)]) {
    const name = new URL(url).pathname.slice(1) || "index.html";
    const bytes = fs.readFileSync(path.join(webDir, name));
    const packed = zlib.gzipSync(bytes, {level: 9}).length;
    raw += bytes.length;
    gzip += packed;
    console.log(`  ${name.padEnd(22)} ${String(bytes.length).padStart(9)} ${String(packed).padStart(9)}`);
  }
  console.log(`  ${"total".padEnd(22)} ${String(raw).padStart(9)} ${String(gzip).padStart(9)}` +
              ` (${(gzip / 1048576).toFixed(2)} MiB compressed)`);
  const ms = (values) => `${median(values).toFixed(0)} ms (of ${values.map((v) => v.toFixed(0)).join(", ")})`;
  console.log(`time to the first frame, first visit:  ${ms(first)}`);
  console.log(`time to the first frame, second visit: ${ms(second)} (from the worker's cache)`);
  console.log(`(${os.cpus().length} cores, load average ${os.loadavg()[0].toFixed(1)})`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
