// A small client of the browser's DevTools protocol over a WebSocket (Debian's
// node-ws), and the headless browser it drives: Debian's chromium, drawing
// with SwiftShader, on 127.0.0.1 only.
"use strict";
const {spawn} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const WebSocket = require("ws");

class Session {
  constructor(socket, sessionId, browser) {
    this.socket = socket;
    this.sessionId = sessionId;
    this.browser = browser;
  }
  send(method, params = {}) {
    return this.browser.call(method, params, this.sessionId);
  }
  on(method, handler) {
    this.browser.listen(this.sessionId, method, handler);
  }
  async evaluate(expression) {
    const r = await this.send("Runtime.evaluate", {expression, returnByValue: true,
                                                   awaitPromise: true});
    if (r.exceptionDetails) {
      throw new Error(`${expression}: ${JSON.stringify(r.exceptionDetails)}`);
    }
    return r.result.value;
  }
}

class Browser {
  static async launch() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "carombox-chromium-"));
    const args = ["--headless=new", "--no-sandbox", "--use-angle=swiftshader",
                  "--enable-unsafe-swiftshader", "--no-first-run", "--no-default-browser-check",
                  "--disable-extensions", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--mute-audio",
                  "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                  `--user-data-dir=${profile}`, "about:blank"];
    const child = spawn(process.env.CHROMIUM || "chromium", args,
                        {stdio: ["ignore", "ignore", "pipe"]});
    const url = await new Promise((resolve, reject) => {
      let seen = "";
      child.stderr.on("data", (d) => {
        seen += d;
        const m = seen.match(/DevTools listening on (ws:\S+)/);
        if (m) {
          resolve(m[1]);
        }
      });
      child.on("exit", (code) => reject(new Error(`chromium exited (${code}): ${seen}`)));
    });
    const socket = new WebSocket(url, {perMessageDeflate: false, maxPayload: 1 << 30});
    await new Promise((resolve, reject) => {
      socket.on("open", resolve);
      socket.on("error", reject);
    });
    return new Browser(child, socket, profile);
  }

  constructor(child, socket, profile) {
    this.child = child;
    this.socket = socket;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Map();
    socket.on("message", (data) => {
      const message = JSON.parse(data);
      if (message.id && this.pending.has(message.id)) {
        const {resolve, reject, method} = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) {
          reject(new Error(`${method}: ${message.error.message}`));
        } else {
          resolve(message.result);
        }
        return;
      }
      const key = `${message.sessionId || ""}/${message.method}`;
      for (const handler of this.listeners.get(key) || []) {
        handler(message.params);
      }
    });
  }

  call(method, params, sessionId) {
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) {
      message.sessionId = sessionId;
    }
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, method});
      this.socket.send(JSON.stringify(message));
    });
  }

  listen(sessionId, method, handler) {
    const key = `${sessionId || ""}/${method}`;
    if (!this.listeners.has(key)) {
      this.listeners.set(key, []);
    }
    this.listeners.get(key).push(handler);
  }

  async newPage() {
    const {targetId} = await this.call("Target.createTarget", {url: "about:blank"});
    const {sessionId} = await this.call("Target.attachToTarget", {targetId, flatten: true});
    return new Session(this.socket, sessionId, this);
  }

  async close() {
    try {
      await this.call("Browser.close", {});
    } catch (e) {
      // gone already
    }
    await new Promise((resolve) => {
      if (this.child.exitCode !== null) {
        resolve();
      } else {
        this.child.on("exit", resolve);
      }
    });
    fs.rmSync(this.profile, {recursive: true, force: true});
  }
}

module.exports = {Browser};
