// Records what the page plays as a video with its sound, through the
// browser's own recorder (MediaRecorder): the canvas's pictures and the toy's
// sound as it made it, before the listener's volume (the sound processor's
// output, Module.caromboxAudio.node), as the desktop window records. R starts
// and stops it, as in the window, and so does the REC button in the page's
// corner (for touch). The button is the REC mark, and, being the page's and
// not the canvas's, it is never recorded. Stopped, the recording is
// downloaded as carombox-YYYYMMDD-HHMMSS.webm (.mp4 in a browser that records
// only MP4). window.caromboxRecorder tells the tests what it is doing.
(function () {
  "use strict";
  const kTypes = ["video/webm;codecs=vp8,opus", "video/webm;codecs=vp9,opus", "video/webm",
                  "video/mp4"];
  const kFrameRate = 60;
  const kVideoBits = 5000000;
  const kNoticeMs = 2000;

  const style = document.createElement("style");
  style.textContent = `
    #record { position: fixed; left: 8px; top: 8px; min-width: 44px; height: 44px;
              padding: 0 10px; border: 0; border-radius: 22px; display: flex;
              align-items: center; gap: 6px; background: rgba(26, 26, 36, 0.55);
              color: #eee; font: 14px sans-serif; touch-action: manipulation; cursor: pointer; }
    #record::before { content: ""; width: 14px; height: 14px; border-radius: 50%;
                      box-sizing: border-box; border: 2px solid #e33; }
    #record.on { background: rgba(26, 26, 36, 0.72); }
    #record.on::before { background: #e22; }
    #record span:empty { display: none; }`;
  document.head.appendChild(style);

  const button = document.createElement("button");
  button.id = "record";
  button.type = "button";
  button.tabIndex = -1;  // Space pauses the toy; it must not press this
  button.title = "Record a video (R)";
  button.setAttribute("aria-label", button.title);
  const label = document.createElement("span");
  button.appendChild(label);
  // Under the rotate message and the loading status, which come after it.
  document.body.insertBefore(button, document.getElementById("rotate"));

  const state = {recording: false, saved: 0, failed: 0, last: null, error: ""};
  window.caromboxRecorder = state;
  let recorder = null;
  let audioOut = null;
  let noticeTimer = 0;

  function show(text, recording) {
    clearTimeout(noticeTimer);
    button.classList.toggle("on", recording);
    label.textContent = text;
    if (!recording && text) {
      noticeTimer = setTimeout(() => { label.textContent = ""; }, kNoticeMs);
    }
  }

  function stamp(d) {
    const two = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-` +
           `${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
  }

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    // Kept a while: some browsers read the address after the click returns.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function fail(why) {
    state.error = why;
    state.failed += 1;
    console.warn(`Cannot record: ${why}`);
    show("Cannot record", false);
  }

  function start() {
    const canvas = document.getElementById("canvas");
    const type = window.MediaRecorder && kTypes.find((t) => MediaRecorder.isTypeSupported(t));
    if (!type || !canvas.captureStream) {
      fail("this browser has no video recorder");
      return;
    }
    const stream = canvas.captureStream(kFrameRate);
    const audio = window.Module && Module.caromboxAudio;
    if (audio) {
      audioOut = audio.ctx.createMediaStreamDestination();
      audio.node.connect(audioOut);
      for (const track of audioOut.stream.getAudioTracks()) {
        stream.addTrack(track);
      }
    }
    const name = `carombox-${stamp(new Date())}.${type.startsWith("video/mp4") ? "mp4" : "webm"}`;
    const chunks = [];
    let made;
    try {
      made = new MediaRecorder(stream, {mimeType: type, videoBitsPerSecond: kVideoBits});
    } catch (e) {
      release(stream);
      fail(String(e));
      return;
    }
    made.ondataavailable = (e) => {
      if (e.data.size > 0) {
        chunks.push(e.data);
      }
    };
    made.onerror = (e) => {
      state.error = String(e.error || e);
      console.warn(`Recording failed: ${state.error}`);
    };
    made.onstop = () => {
      release(stream);
      state.recording = false;
      if (recorder === made) {
        recorder = null;
      }
      const blob = new Blob(chunks, {type: type.split(";")[0]});
      if (blob.size === 0) {
        fail(state.error || "nothing was recorded");
        return;
      }
      state.last = {name, blob};
      state.saved += 1;
      download(blob, name);
      // After an error the recorder stopped early: what it made is saved.
      show(state.error ? "Saved, cut short" : "Saved", false);
    };
    recorder = made;
    state.recording = true;
    state.error = "";
    // Pieces every second, so a long recording is not one buffer at the end.
    made.start(1000);
    show("REC", true);
  }

  function release(stream) {
    for (const track of stream.getTracks()) {
      track.stop();
    }
    if (audioOut) {
      try {
        Module.caromboxAudio.node.disconnect(audioOut);
      } catch (e) {
        // the sound stopped first, and its node let go of every output
      }
      audioOut = null;
    }
  }

  function toggle() {
    if (recorder) {
      if (recorder.state !== "inactive") {
        recorder.stop();
      }
    } else {
      start();
    }
  }

  window.addEventListener("keydown", (e) => {
    if ((e.key === "r" || e.key === "R") && !e.repeat && !e.ctrlKey && !e.metaKey && !e.altKey) {
      toggle();
    }
  });
  button.addEventListener("click", (e) => {
    e.preventDefault();
    toggle();
  });
})();
