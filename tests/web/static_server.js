// A static server of a folder on 127.0.0.1 for the page's tests, which can
// be stopped at once (open connections dropped) to take the page offline.
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");

const kTypes = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".data": "application/octet-stream", ".json": "application/json",
                ".png": "image/png", ".webmanifest": "application/manifest+json"};

// Resolves to {server, base, requests, stop()}: `requests` lists the paths
// asked for, in order; `stop()` closes the server and its connections.
function serve(folder, port = 0) {
  const root = path.resolve(folder);
  const requests = [];
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    requests.push(name);
    const file = path.join(root, path.normalize(name === "/" ? "/index.html" : name));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {"Content-Type": kTypes[path.extname(file)] || "application/octet-stream"});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(port, "127.0.0.1", () => resolve({
      server,
      base: `http://127.0.0.1:${server.address().port}/`,
      requests,
      stop: () => new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
    }));
  });
}

module.exports = {serve};
