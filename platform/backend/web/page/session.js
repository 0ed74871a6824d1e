// The page's session controls. A performance given in the address waits
// behind a "tap to play" cover for the touch, click or key that lets the
// browser sound it. What is played is offered as a link (L, or the Share
// button: the link is shown, and copied where the browser allows) and as
// a script to download (D, or the panel's button), which the native player
// renders to video. A link that cannot be played is told in a banner.
"use strict";
(function () {
  var style = document.createElement("style");
  style.textContent = [
    "#cb-start { position: fixed; inset: 0; display: none; align-items: center;",
    "  justify-content: center; text-align: center; color: #fff; font: 22px sans-serif;",
    "  background: rgba(20, 20, 26, 0.72); cursor: pointer; z-index: 3; }",
    "#cb-message { position: fixed; left: 50%; top: 8px; transform: translateX(-50%);",
    "  max-width: 90vw; display: none; padding: 10px 36px 10px 14px; color: #fff;",
    "  font: 15px sans-serif; background: rgba(120, 30, 30, 0.92); border-radius: 8px;",
    "  z-index: 4; }",
    "#cb-message button { position: absolute; right: 6px; top: 6px; }",
    "#cb-share-button { position: fixed; right: 8px; top: 8px; z-index: 2; min-height: 44px; padding: 0 14px;",
    "  font: 13px sans-serif; color: #fff; background: rgba(30, 30, 40, 0.55);",
    "  border: 1px solid rgba(255, 255, 255, 0.35); border-radius: 6px; }",
    "#cb-share { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%);",
    "  width: min(520px, 90vw); display: none; padding: 14px; color: #eee;",
    "  font: 15px sans-serif; background: rgba(30, 30, 40, 0.96); border-radius: 10px;",
    "  z-index: 5; }",
    "#cb-share input { width: 100%; box-sizing: border-box; margin: 8px 0; font: 13px monospace; }",
    "#cb-share button { margin-right: 8px; font: 14px sans-serif; }",
  ].join("\n");
  document.head.appendChild(style);

  function element(tag, id, html) {
    var e = document.createElement(tag);
    e.id = id;
    e.innerHTML = html || "";
    document.body.appendChild(e);
    return e;
  }
  var start = element("div", "cb-start",
                      "A shared performance<br><small>Tap, click or press a key to play it</small>");
  var message = element("div", "cb-message", "<span></span><button aria-label=\"Close\">×</button>");
  var shareButton = element("button", "cb-share-button", "Share");
  var share = element("div", "cb-share",
                      "<div>A link that plays this performance:</div>" +
                      "<input id=\"cb-link\" readonly>" +
                      "<div id=\"cb-told\"></div>" +
                      "<button id=\"cb-copy\">Copy link</button>" +
                      "<button id=\"cb-download\">Download script</button>" +
                      "<button id=\"cb-close\">Close</button>");
  var linkBox = document.getElementById("cb-link");
  var told = document.getElementById("cb-told");

  function ready() {
    return window.Module && Module.calledRun;
  }

  function startPerformance(e) {
    if (start.style.display !== "flex") {
      return;
    }
    start.style.display = "none";
    Module._carombox_web_start();
    // A key stops here; a touch or click goes on to the listeners that
    // start the sound at its end (index.html).
    if (e.type === "keydown") {
      e.stopImmediatePropagation();
      e.preventDefault();
    }
  }

  function link() {
    return Module.ccall("carombox_web_session_link", "string", [], []);
  }

  function copy(text) {
    linkBox.select();
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(text).then(function () {
        told.textContent = "Copied.";
      }, function () {
        told.textContent = "Selected: copy it with your browser.";
      });
    } else {
      told.textContent = "Selected: copy it with your browser.";
    }
  }

  function openShare() {
    if (!ready()) {
      return;
    }
    var text = link();
    linkBox.value = text;
    told.textContent = text ? text.length + " characters" : "This session cannot be shared.";
    share.style.display = "block";
    if (text) {
      copy(text);
    }
  }

  function closeShare() {
    share.style.display = "none";
    linkBox.blur();
  }

  function download() {
    if (!ready()) {
      return;
    }
    var text = Module.ccall("carombox_web_session_text", "string", [], []);
    var now = new Date();
    var two = function (n) { return String(n).padStart(2, "0"); };
    var name = "carombox-" + now.getFullYear() + two(now.getMonth() + 1) + two(now.getDate()) +
               "-" + two(now.getHours()) + two(now.getMinutes()) + two(now.getSeconds()) + ".txt";
    var a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([text], {type: "text/plain"}));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
  }

  start.addEventListener("pointerdown", startPerformance);
  // Keys: before the toy's, so that the key that starts a performance is
  // not also taken as a pause.
  window.addEventListener("keydown", function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) {
      return;
    }
    if (start.style.display === "flex") {
      startPerformance(e);
      return;
    }
    if (e.key === "l" || e.key === "L") {
      openShare();
    } else if (e.key === "d" || e.key === "D") {
      download();
    } else if (e.key === "Escape" && share.style.display === "block") {
      closeShare();
      e.stopImmediatePropagation();
    }
  }, {capture: true});
  shareButton.addEventListener("click", openShare);
  document.getElementById("cb-copy").addEventListener("click", function () { copy(linkBox.value); });
  document.getElementById("cb-download").addEventListener("click", download);
  document.getElementById("cb-close").addEventListener("click", closeShare);
  message.querySelector("button").addEventListener("click", function () {
    message.style.display = "none";
  });

  // What the toy's session tells the page (WebSession.cpp).
  window.caromboxPage = {
    showStart: function () { start.style.display = "flex"; },
    showMessage: function (text) {
      message.querySelector("span").textContent = text;
      message.style.display = "block";
      console.warn(text);
    },
  };
})();
