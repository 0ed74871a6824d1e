// The page's service worker: keeps every file of the page in a cache of this
// build's own, so that after one visit the toy starts with no network. The
// build writes the list of files and a version made from their contents
// (cmake/web_sw.cmake): a rebuilt page brings a new worker, which fills a new
// cache and deletes the old one.
"use strict";
const kVersion = "@CAROMBOX_WEB_VERSION@";
const kFiles = [@CAROMBOX_WEB_FILES@];
const kPrefix = "carombox-";
const kCache = kPrefix + kVersion;

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    // Asked of the server again, so that a copy the browser's HTTP cache
    // still holds from an older build cannot slip in.
    await cache.addAll(kFiles.map((file) => new Request(file, {cache: "no-cache"})));
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(kPrefix) && name !== kCache) {
        await caches.delete(name);
      }
    }
    await self.clients.claim();
  })());
});

// The page's own files come from the cache, the rest from the network.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== self.location.origin) {
    return;
  }
  const scope = new URL(self.registration.scope).pathname;
  const page = request.mode === "navigate" &&
               (url.pathname === scope || url.pathname === scope + "index.html");
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    const hit = page ? await cache.match("index.html")
                     : await cache.match(request, {ignoreSearch: true});
    return hit || fetch(request);
  })());
});
