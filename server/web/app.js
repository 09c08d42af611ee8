// The page: the LTSA of the whole deployment on top with the window on it, the window's
// spectrogram below, the selections beside them. Every picture and sound comes from the server;
// the page draws only axes, the window, boxes, file boundaries and the playhead over them.
import { ApiError, json, query, send, tile } from "./api.js";
import { drawAxes, durationText, frequencyText, utcClock, utcDate, utcText } from "./axes.js";

const $ = (id) => document.getElementById(id);
const MARGIN = { left: 52, right: 58, top: 6, bottom: 34 };
const PAGE_OVERLAP = 0.1; // the part of a window that the next one shows again
const MIN_WINDOW = 0.05; // seconds
const ratio = () => Math.min(window.devicePixelRatio || 1, 2);

const state = {
  status: null,
  members: [], // the timeline's members, in time order
  from: 0, to: 0, // the window
  view: null, // the LTSA's span {from, to}: the whole deployment until zoomed with the wheel
  channel: 1, // of the spectrogram, the sound and new selections
  minDb: null, maxDb: null, // the colour range asked for; null: the server's
  log: false,
  selections: [],
  chosen: null, // the id of the selection in the editor
  audio: null, playFrom: 0, speed: 1,
};

// ---------------------------------------------------------------- messages

let messageTimer = 0;
function say(text, kind = "") {
  const m = $("message");
  m.textContent = text;
  m.className = kind;
  clearTimeout(messageTimer);
  if (text && kind !== "sticky") messageTimer = setTimeout(() => say(""), 8000);
}
function fail(error) {
  say(error instanceof ApiError ? error.message : `${error}`, "error");
}

// ---------------------------------------------------------------- the deployment's files

// The member holding time t, or null (a gap).
function memberAt(t) {
  let lo = 0, hi = state.members.length - 1, found = null;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (state.members[mid].start_time <= t) { found = mid; lo = mid + 1; } else hi = mid - 1;
  }
  if (found === null) return null;
  const m = state.members[found];
  return t < m.end_time ? m : null;
}

// ---------------------------------------------------------------- plots

class Plot {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas.getContext("2d");
    this.picture = null; // {image, minDb, maxDb, fmin, fmax, pending} of the last tile
    this.from = 0; this.to = 1;
    this.error = "";
    this.request = null;
  }
  resize() {
    const r = ratio();
    const { width, height } = this.canvas.getBoundingClientRect();
    this.width = Math.max(200, Math.floor(width));
    this.height = Math.max(120, Math.floor(height));
    this.canvas.width = this.width * r;
    this.canvas.height = this.height * r;
    this.area = {
      left: MARGIN.left, top: MARGIN.top,
      width: this.width - MARGIN.left - MARGIN.right,
      height: this.height - MARGIN.top - MARGIN.bottom,
    };
  }
  // Tile size in pixels of the image asked for.
  pixels() {
    const r = ratio();
    const limits = state.status.limits;
    const clamp = (v, max) => Math.max(limits.min_pixels, Math.min(max, Math.round(v * r)));
    return { width: clamp(this.area.width, limits.max_width), height: clamp(this.area.height, limits.max_height) };
  }
  timeAt(x) { return this.from + (x - this.area.left) / this.area.width * (this.to - this.from); }
  xOf(t) { return this.area.left + (t - this.from) / (this.to - this.from) * this.area.width; }
  frequency() {
    const p = this.picture;
    if (!p || p.fmin === null) return null;
    return { low: p.fmin, high: p.fmax, log: state.log && p.fmin > 0 };
  }
  frequencyAt(y) {
    const f = this.frequency();
    if (!f) return null;
    const up = 1 - (y - this.area.top) / this.area.height;
    return f.log ? f.low * (f.high / f.low) ** up : f.low + up * (f.high - f.low);
  }
  yOf(frequency) {
    const f = this.frequency();
    if (!f) return 0;
    const up = f.log ? Math.log(Math.max(frequency, f.low * 1e-3) / f.low) / Math.log(f.high / f.low)
      : (frequency - f.low) / (f.high - f.low);
    return this.area.top + (1 - up) * this.area.height;
  }
  inside(x, y) {
    const a = this.area;
    return x >= a.left && x <= a.left + a.width && y >= a.top && y <= a.top + a.height;
  }
  async load(path) {
    if (this.request) this.request.abort();
    const controller = new AbortController();
    this.request = controller;
    try {
      const picture = await tile(path, controller.signal);
      if (controller.signal.aborted) return null;
      this.picture = picture;
      this.error = "";
      this.canvas.dataset.loaded = path;
      return picture;
    } catch (error) {
      if (error.name === "AbortError") return null;
      this.error = error.message;
      this.picture = null;
      this.canvas.dataset.loaded = "";
      return null;
    } finally {
      if (this.request === controller) this.request = null;
    }
  }
  // The picture, its axes and whatever `overlay` adds on top.
  draw(overlay) {
    const { ctx } = this;
    const r = ratio();
    ctx.setTransform(r, 0, 0, r, 0, 0);
    ctx.clearRect(0, 0, this.width, this.height);
    const a = this.area;
    if (this.picture) {
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(this.picture.image, a.left, a.top, a.width, a.height);
    }
    const range = this.picture ? { minDb: this.picture.minDb, maxDb: this.picture.maxDb } : null;
    // Where the plot lies and what it spans, for scripts that drive the page (its tests).
    this.canvas.dataset.plot = JSON.stringify({ ...a, from: this.from, to: this.to, frequency: this.frequency() });
    drawAxes(ctx, a, this.from, this.to, this.frequency(), range);
    if (this.error) {
      ctx.fillStyle = "#e5604f";
      ctx.font = "13px system-ui, sans-serif";
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      wrapText(ctx, this.error, a.left + a.width / 2, a.top + a.height / 2, a.width - 40);
    }
    ctx.save();
    ctx.beginPath();
    ctx.rect(a.left, a.top, a.width, a.height);
    ctx.clip();
    if (overlay) overlay(ctx, this);
    ctx.restore();
  }
}

function wrapText(ctx, text, x, y, width) {
  const words = text.split(" "), lines = [];
  let line = "";
  for (const w of words) {
    if (ctx.measureText(line + " " + w).width > width && line) { lines.push(line); line = w; } else line = line ? line + " " + w : w;
  }
  lines.push(line);
  lines.forEach((l, i) => ctx.fillText(l, x, y + (i - (lines.length - 1) / 2) * 17));
}

const ltsa = new Plot($("ltsa"));
const spectrogram = new Plot($("spectrogram"));

function look() {
  return {
    min_db: state.minDb, max_db: state.maxDb,
    log_frequency: state.log ? 1 : null,
  };
}

async function loadLtsa() {
  const { width, height } = ltsa.pixels();
  const view = state.view || { from: state.status.start_time, to: state.status.end_time };
  ltsa.from = view.from;
  ltsa.to = view.to;
  // Its colour range is its own (its levels are densities of long averages, not the
  // spectrogram's); the frequency axis follows the spectrogram's.
  const picture = await ltsa.load(`/api/ltsa?${query({ from: ltsa.from, to: ltsa.to, width, height,
    log_frequency: state.log ? 1 : null, fmin: state.log ? 1 : null })}`);
  if (picture) showPending(picture.pending);
  drawLtsa();
}

let spectrogramTimer = 0;
function loadSpectrogram(delay = 0) {
  clearTimeout(spectrogramTimer);
  spectrogramTimer = setTimeout(async () => {
    const { width, height } = spectrogram.pixels();
    spectrogram.from = state.from;
    spectrogram.to = state.to;
    drawSpectrogram();
    const picture = await spectrogram.load(`/api/spectrogram?${query({ from: state.from, to: state.to, width, height, ...look(), channel: state.channel })}`);
    if (picture && state.minDb === null) showRange(picture);
    drawSpectrogram();
    document.body.dataset.ready = "1";
  }, delay);
}

function showRange(picture) {
  for (const [id, value] of [["min-db", picture.minDb], ["max-db", picture.maxDb]]) {
    $(id).value = Math.round(value);
    $(`${id}-value`).textContent = Math.round(value);
  }
}

function drawLtsa() {
  ltsa.draw((ctx, plot) => {
    // The selections as ticks along the top, the window as a bright frame.
    ctx.fillStyle = "#5ad1e6";
    for (const s of state.selections) ctx.fillRect(plot.xOf(s.begin) - 0.5, plot.area.top, 1.5, 6);
    const x0 = plot.xOf(state.from), x1 = Math.max(plot.xOf(state.to), x0 + 2);
    ctx.fillStyle = "rgba(242, 177, 52, 0.14)";
    ctx.fillRect(x0, plot.area.top, x1 - x0, plot.area.height);
    ctx.strokeStyle = "#f2b134";
    ctx.lineWidth = 1.5;
    ctx.strokeRect(x0, plot.area.top + 1, x1 - x0, plot.area.height - 2);
    if (drag && drag.plot === ltsa && drag.moved) {
      ctx.fillStyle = "rgba(255, 255, 255, 0.18)";
      ctx.fillRect(Math.min(drag.x0, drag.x), plot.area.top, Math.abs(drag.x - drag.x0), plot.area.height);
    }
    if (state.audio) {
      ctx.strokeStyle = "#ffffff";
      const x = plot.xOf(playheadTime());
      ctx.beginPath(); ctx.moveTo(x, plot.area.top); ctx.lineTo(x, plot.area.top + plot.area.height); ctx.stroke();
    }
  });
}

function drawSpectrogram() {
  spectrogram.draw((ctx, plot) => {
    const a = plot.area;
    // File boundaries: a dashed line where each file begins, with its name while there is room.
    const starts = state.members.filter((m) => m.start_time > plot.from && m.start_time < plot.to);
    ctx.setLineDash([4, 4]);
    ctx.strokeStyle = "rgba(255, 255, 255, 0.45)";
    ctx.fillStyle = "rgba(255, 255, 255, 0.7)";
    ctx.font = "11px system-ui, sans-serif";
    ctx.textBaseline = "top";
    ctx.textAlign = "left";
    for (const m of starts.slice(0, 400)) {
      const x = Math.round(plot.xOf(m.start_time)) + 0.5;
      ctx.beginPath(); ctx.moveTo(x, a.top); ctx.lineTo(x, a.top + a.height); ctx.stroke();
      if (starts.length < 12) ctx.fillText(m.file.split("/").pop(), x + 3, a.top + 3);
    }
    ctx.setLineDash([]);
    // Selections.
    if (plot.frequency()) {
      for (const s of state.selections) {
        if (s.end < plot.from || s.begin > plot.to || s.channel !== state.channel) continue;
        const x0 = plot.xOf(s.begin), x1 = plot.xOf(s.end);
        const y0 = plot.yOf(s.high_freq), y1 = plot.yOf(s.low_freq);
        const chosen = s.id === state.chosen;
        ctx.lineWidth = chosen ? 2 : 1.25;
        ctx.strokeStyle = chosen ? "#5ad1e6" : "#f2b134";
        ctx.strokeRect(x0, y0, x1 - x0, y1 - y0);
        if (s.annotation) {
          ctx.fillStyle = ctx.strokeStyle;
          ctx.fillText(s.annotation, x0 + 3, y0 + 3);
        }
      }
    }
    if (drag && drag.plot === spectrogram && drag.moved) {
      ctx.strokeStyle = "#ffffff";
      ctx.setLineDash([3, 3]);
      ctx.strokeRect(drag.x0, drag.y0, drag.x - drag.x0, drag.y - drag.y0);
      ctx.setLineDash([]);
    }
    if (state.audio) {
      const x = plot.xOf(playheadTime());
      ctx.strokeStyle = "#ffffff";
      ctx.lineWidth = 1.5;
      ctx.beginPath(); ctx.moveTo(x, a.top); ctx.lineTo(x, a.top + a.height); ctx.stroke();
    }
  });
}

function drawAll() {
  drawLtsa();
  drawSpectrogram();
}

// ---------------------------------------------------------------- the window

function maxWindow() {
  const s = state.status;
  return Math.max(MIN_WINDOW, s.limits.spectrogram_samples / Math.max(s.sample_rate, 1));
}

function setWindow(from, to) {
  let length = Math.min(Math.max(to - from, MIN_WINDOW), maxWindow());
  const centre = (from + to) / 2;
  from = centre - length / 2;
  const start = state.status.start_time, end = state.status.end_time;
  if (length >= end - start) from = start; else from = Math.min(Math.max(from, start), end - length);
  state.from = from;
  state.to = from + length;
  $("window").textContent = `${utcText(state.from)} – ${utcClock(state.to)} UTC  (${durationText(length)})`;
  history.replaceState(null, "", `#${query({ from: state.from.toFixed(3), to: state.to.toFixed(3) })}`);
  stop();
  if (state.view && (state.from < state.view.from || state.to > state.view.to)) {
    // The LTSA follows a window that leaves its view.
    const span = state.view.to - state.view.from, centre = (state.from + state.to) / 2;
    setView(centre - span / 2, centre + span / 2);
  } else {
    drawLtsa();
  }
  loadSpectrogram(60);
}

// The LTSA's span: zoomed with the wheel about the cursor, never beyond the deployment nor below
// four windows; a double click shows the whole deployment again.
let viewTimer = 0;
function setView(from, to) {
  const start = state.status.start_time, end = state.status.end_time;
  let span = Math.min(Math.max(to - from, 4 * (state.to - state.from), 60), end - start);
  from = Math.min(Math.max(from, start), end - span);
  state.view = span >= end - start ? null : { from, to: from + span };
  const view = state.view || { from: start, to: end };
  // Until the new picture comes, the old one is drawn over the new span as it fits.
  ltsa.from = view.from;
  ltsa.to = view.to;
  drawLtsa();
  clearTimeout(viewTimer);
  viewTimer = setTimeout(loadLtsa, 120);
}

$("ltsa").addEventListener("wheel", (event) => {
  event.preventDefault();
  const p = position(ltsa, event);
  const t = ltsa.timeAt(Math.min(Math.max(p.x, ltsa.area.left), ltsa.area.left + ltsa.area.width));
  const factor = event.deltaY > 0 ? 1.25 : 0.8;
  setView(t - (t - ltsa.from) * factor, t + (ltsa.to - t) * factor);
}, { passive: false });
$("ltsa").addEventListener("dblclick", () => setView(-Infinity, Infinity));

function page(direction) {
  const length = state.to - state.from;
  const step = direction * length * (1 - PAGE_OVERLAP);
  setWindow(state.from + step, state.to + step);
}

function zoom(factor) {
  const centre = (state.from + state.to) / 2, half = (state.to - state.from) * factor / 2;
  setWindow(centre - half, centre + half);
}

// ---------------------------------------------------------------- the mouse

let drag = null;

function position(plot, event) {
  const rect = plot.canvas.getBoundingClientRect();
  return { x: event.clientX - rect.left, y: event.clientY - rect.top };
}

function clampToArea(plot, p) {
  const a = plot.area;
  return { x: Math.min(Math.max(p.x, a.left), a.left + a.width), y: Math.min(Math.max(p.y, a.top), a.top + a.height) };
}

function readout(plot, event) {
  const p = position(plot, event);
  if (!plot.inside(p.x, p.y)) { $("cursor").textContent = "\u00a0"; return; }
  const t = plot.timeAt(p.x);
  const f = plot.frequencyAt(p.y);
  const m = memberAt(t);
  const file = m ? `${m.file}  +${(t - m.start_time).toFixed(3)} s` : "no recording (gap)";
  $("cursor").textContent = `${utcDate(t)} ${utcClock(t)} UTC    ${f === null ? "" : `${frequencyText(f)} Hz`}    ${file}`;
}

for (const plot of [ltsa, spectrogram]) {
  plot.canvas.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const p = position(plot, event);
    if (!plot.inside(p.x, p.y)) return;
    drag = { plot, x0: p.x, y0: p.y, x: p.x, y: p.y, moved: false };
    event.preventDefault();
  });
  plot.canvas.addEventListener("mousemove", (event) => readout(plot, event));
  plot.canvas.addEventListener("mouseleave", () => { $("cursor").textContent = "\u00a0"; });
}

window.addEventListener("mousemove", (event) => {
  if (!drag) return;
  const p = clampToArea(drag.plot, position(drag.plot, event));
  drag.x = p.x;
  drag.y = p.y;
  drag.moved ||= Math.abs(drag.x - drag.x0) > 3 || Math.abs(drag.y - drag.y0) > 3;
  if (drag.plot === ltsa) drawLtsa(); else drawSpectrogram();
});

window.addEventListener("mouseup", () => {
  if (!drag) return;
  const d = drag;
  drag = null;
  const plot = d.plot;
  if (plot === ltsa) {
    if (d.moved) {
      const a = plot.timeAt(Math.min(d.x0, d.x)), b = plot.timeAt(Math.max(d.x0, d.x));
      setWindow(a, b);
    } else {
      const t = plot.timeAt(d.x0), half = (state.to - state.from) / 2;
      setWindow(t - half, t + half);
    }
    return;
  }
  if (!d.moved) {
    choose(selectionAt(plot, d.x0, d.y0));
    return;
  }
  const begin = plot.timeAt(Math.min(d.x0, d.x)), end = plot.timeAt(Math.max(d.x0, d.x));
  const high = plot.frequencyAt(Math.min(d.y0, d.y)), low = plot.frequencyAt(Math.max(d.y0, d.y));
  if (high === null) { drawSpectrogram(); return; }
  create({ begin, end, low_freq: Math.max(0, low), high_freq: high, channel: state.channel, annotation: "" });
});

function selectionAt(plot, x, y) {
  const t = plot.timeAt(x), f = plot.frequencyAt(y);
  const hits = state.selections.filter((s) => s.channel === state.channel && s.begin <= t && t <= s.end
    && (f === null || (s.low_freq <= f && f <= s.high_freq)));
  hits.sort((a, b) => (a.end - a.begin) - (b.end - b.begin));
  return hits.length ? hits[0].id : null;
}

// ---------------------------------------------------------------- selections

async function loadSelections() {
  state.selections = await json("/api/selections");
  listSelections();
}

function listSelections() {
  const list = $("selections");
  list.replaceChildren();
  for (const s of state.selections) {
    const item = document.createElement("li");
    item.dataset.id = s.id;
    item.className = s.id === state.chosen ? "chosen" : "";
    const label = document.createElement("span");
    label.className = "label";
    label.textContent = s.annotation || "(no label)";
    const band = document.createElement("span");
    band.className = "band";
    band.textContent = `${frequencyText(s.low_freq)}–${frequencyText(s.high_freq)} Hz`;
    const when = document.createElement("span");
    when.className = "when";
    when.textContent = `${utcDate(s.begin)} ${utcClock(s.begin)}`;
    const length = document.createElement("span");
    length.className = "when";
    length.textContent = durationText(s.end - s.begin);
    item.append(label, band, when, length);
    item.addEventListener("click", () => {
      if (s.channel !== state.channel) setChannel(s.channel);
      jumpTo(s);
      choose(s.id);
    });
    list.append(item);
  }
  $("no-selections").hidden = state.selections.length > 0;
  drawAll();
}

function jumpTo(s) {
  if (s.begin >= state.from && s.end <= state.to) return;
  const length = Math.max(state.to - state.from, 2 * (s.end - s.begin));
  const centre = (s.begin + s.end) / 2;
  setWindow(centre - length / 2, centre + length / 2);
}

function choose(id) {
  state.chosen = id;
  const s = state.selections.find((x) => x.id === id);
  $("editor").hidden = !s;
  if (s) {
    $("edit-annotation").value = s.annotation;
    $("edit-low").value = +s.low_freq.toFixed(1);
    $("edit-high").value = +s.high_freq.toFixed(1);
    $("edit-span").textContent = `${utcText(s.begin)} – ${utcClock(s.end)} UTC (${durationText(s.end - s.begin)})`;
  }
  for (const item of $("selections").children) item.className = Number(item.dataset.id) === id ? "chosen" : "";
  drawAll();
}

async function create(fields) {
  try {
    const s = await send("POST", "/api/selections", fields);
    await loadSelections();
    choose(s.id);
    $("edit-annotation").focus();
    say("Selection stored; give it a label.");
  } catch (error) { fail(error); drawSpectrogram(); }
}

$("editor").addEventListener("submit", async (event) => {
  event.preventDefault();
  const s = state.selections.find((x) => x.id === state.chosen);
  if (!s) return;
  try {
    await send("PUT", `/api/selections/${s.id}`, {
      begin: s.begin, end: s.end, channel: s.channel, extra: s.extra,
      annotation: $("edit-annotation").value,
      low_freq: Number($("edit-low").value), high_freq: Number($("edit-high").value),
    });
    await loadSelections();
    choose(s.id);
    say("Saved.");
  } catch (error) { fail(error); }
});

async function removeChosen() {
  if (state.chosen === null) return;
  try {
    await send("DELETE", `/api/selections/${state.chosen}`);
    state.chosen = null;
    $("editor").hidden = true;
    await loadSelections();
    say("Deleted.");
  } catch (error) { fail(error); }
}
$("delete").addEventListener("click", removeChosen);
$("close").addEventListener("click", () => choose(null));

// ---------------------------------------------------------------- sound

function playheadTime() {
  return state.playFrom + state.audio.currentTime * state.speed;
}

function stop() {
  if (!state.audio) return;
  state.audio.pause();
  state.audio = null;
  $("play").textContent = "▶ Play";
  drawAll();
}

function play() {
  if (state.audio) { stop(); return; }
  const s = state.selections.find((x) => x.id === state.chosen);
  const from = s ? s.begin : state.from, to = s ? s.end : state.to;
  state.speed = Number($("speed").value);
  const audio = new Audio(`/api/audio?${query({ from, to, speed: state.speed, channel: s ? s.channel : state.channel })}`);
  state.audio = audio;
  state.playFrom = from;
  $("play").textContent = "■ Stop";
  audio.addEventListener("ended", stop);
  audio.addEventListener("error", async () => {
    if (state.audio !== audio) return;
    stop();
    try { await json(audio.src); } catch (error) { fail(error); }
  });
  audio.play().catch((error) => { if (state.audio === audio) { stop(); fail(error); } });
  const frame = () => {
    if (state.audio !== audio) return;
    drawAll();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}
$("play").addEventListener("click", play);

// ---------------------------------------------------------------- controls

$("back").addEventListener("click", () => page(-1));
$("forward").addEventListener("click", () => page(1));
$("zoom-in").addEventListener("click", () => zoom(0.5));
$("zoom-out").addEventListener("click", () => zoom(2));

let rangeTimer = 0;
for (const id of ["min-db", "max-db"]) {
  $(id).addEventListener("input", () => {
    let min = Number($("min-db").value), max = Number($("max-db").value);
    if (min >= max) { if (id === "min-db") min = max - 1; else max = min + 1; }
    $("min-db").value = min; $("max-db").value = max;
    $("min-db-value").textContent = min; $("max-db-value").textContent = max;
    state.minDb = min; state.maxDb = max;
    clearTimeout(rangeTimer);
    rangeTimer = setTimeout(() => loadSpectrogram(), 40);
  });
}
function setChannel(channel) {
  state.channel = channel;
  $("channel").value = String(channel);
  loadSpectrogram();
}
$("channel").addEventListener("change", () => setChannel(Number($("channel").value)));

$("auto-db").addEventListener("click", () => { state.minDb = state.maxDb = null; loadSpectrogram(); });
$("log-frequency").addEventListener("change", () => { state.log = $("log-frequency").checked; loadSpectrogram(); loadLtsa(); });

window.addEventListener("keydown", (event) => {
  if (event.target.closest("input, select, textarea")) {
    if (event.key === "Escape") event.target.blur();
    return;
  }
  const keys = {
    ArrowLeft: () => page(-1), ArrowRight: () => page(1),
    ArrowUp: () => zoom(0.5), ArrowDown: () => zoom(2), "+": () => zoom(0.5), "=": () => zoom(0.5),
    "-": () => zoom(2), " ": play, Delete: removeChosen, Backspace: removeChosen,
    Escape: () => choose(null), a: () => $("auto-db").click(),
  };
  const action = keys[event.key];
  if (action && !event.ctrlKey && !event.metaKey && !event.altKey) {
    event.preventDefault();
    action();
  }
});

let resizeTimer = 0;
window.addEventListener("resize", () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => { ltsa.resize(); spectrogram.resize(); loadLtsa(); loadSpectrogram(); }, 150);
});

// ---------------------------------------------------------------- the averages being computed

let shownDone = -1;
function showPending(pending) {
  const fill = state.status.ltsa;
  const note = $("ltsa-note");
  if (fill.finished === false) note.textContent = `— computing the averages: ${fill.done} of ${fill.members} files`;
  else if (pending > 0) note.textContent = `— averages of ${pending} files are not in the catalogue yet`;
  else note.textContent = `— ${fill.unit}, ${durationText(fill.average)} averages`;
}

async function watchAverages() {
  try {
    state.status = await json("/api/status");
    const fill = state.status.ltsa;
    showPending(0);
    if (fill.finished === false || fill.done !== shownDone) {
      if (fill.done !== shownDone) { shownDone = fill.done; await loadLtsa(); }
      setTimeout(watchAverages, 2000);
    }
  } catch (error) { fail(error); }
}

// ---------------------------------------------------------------- start

async function start() {
  try {
    state.status = await json("/api/status");
    document.title = `haru — ${state.status.name}`;
    $("name").textContent = state.status.name;
    $("span").textContent = `${state.status.files} files, ${utcDate(state.status.start_time)} to ${utcDate(state.status.end_time)}`;
    state.members = (await json("/api/timeline")).filter((m) => m.start_time !== undefined);
    for (let c = 1; c <= state.status.channels; ++c) $("channel").append(new Option(`channel ${c}`, String(c)));
    $("channel").hidden = state.status.channels < 2;
    ltsa.resize();
    spectrogram.resize();
    const hash = new URLSearchParams(location.hash.slice(1));
    const from = Number(hash.get("from")), to = Number(hash.get("to"));
    if (from && to && to > from) setWindow(from, to);
    else setWindow(state.status.start_time, state.status.start_time + Math.min(600, maxWindow()));
    await Promise.all([loadSelections(), watchAverages()]);
  } catch (error) { fail(error); }
}

start();
