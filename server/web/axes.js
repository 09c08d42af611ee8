// Axes drawn on a canvas around a plot area: UTC time with dates, frequency (linear or
// logarithmic) and the colour bar of the levels.

const SECOND = 1, MINUTE = 60, HOUR = 3600, DAY = 86400;
const STEPS = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
  MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE, HOUR, 2 * HOUR,
  3 * HOUR, 6 * HOUR, 12 * HOUR, DAY, 2 * DAY, 7 * DAY, 14 * DAY];

const pad = (n, width = 2) => String(n).padStart(width, "0");

// "2003-02-14", "12:34:56.789" in UTC.
export function utcDate(t) {
  const d = new Date(Math.floor(t * 1000));
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}
export function utcClock(t, decimals = 3) {
  const ms = Math.round(t * 1000);
  const d = new Date(ms);
  let text = `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
  if (decimals > 0) text += "." + pad(((ms % 1000) + 1000) % 1000, 3).slice(0, decimals);
  return text;
}
export function utcText(t) {
  return `${utcDate(t)} ${utcClock(t)}`;
}
export function durationText(seconds) {
  if (seconds < 1) return `${(seconds * 1000).toFixed(0)} ms`;
  if (seconds < 120) return `${+seconds.toFixed(3)} s`;
  if (seconds < 2 * HOUR) return `${+(seconds / MINUTE).toFixed(2)} min`;
  if (seconds < 2 * DAY) return `${+(seconds / HOUR).toFixed(2)} h`;
  return `${+(seconds / DAY).toFixed(2)} days`;
}

// Ticks of a time span over `pixels`, at least `spacing` pixels apart: month starts for long
// spans, else multiples of a step.
export function timeTicks(from, to, pixels, spacing = 90) {
  const span = to - from, wanted = span * spacing / pixels;
  const step = STEPS.find((s) => s >= wanted);
  const ticks = [];
  if (step === undefined) {
    const months = [1, 2, 3, 6, 12].find((m) => m * 30 * DAY >= wanted) || 12;
    const d = new Date(from * 1000);
    let year = d.getUTCFullYear(), month = d.getUTCMonth();
    for (;;) {
      const t = Date.UTC(year, month, 1) / 1000;
      if (t > to) break;
      if (t >= from && month % months === 0)
        ticks.push({ t, label: `${year}-${pad(month + 1)}`, step: 30 * DAY });
      if (++month === 12) { month = 0; ++year; }
    }
    return ticks;
  }
  const decimals = step < 0.01 ? 3 : step < 0.1 ? 2 : step < 1 ? 1 : 0;
  for (let t = Math.ceil(from / step) * step; t <= to; t += step) {
    const label = step >= DAY ? utcDate(t).slice(5) : step >= MINUTE ? utcClock(t, 0).slice(0, 5)
      : utcClock(t, decimals);
    ticks.push({ t, label, step });
  }
  return ticks;
}

// Ticks of a frequency axis over `pixels`: round numbers, or 1, 2, 5 times powers of ten.
export function frequencyTicks(low, high, log, pixels, spacing = 28) {
  const ticks = [];
  if (log) {
    for (let decade = Math.floor(Math.log10(Math.max(low, 1e-3))); 10 ** decade <= high; ++decade)
      for (const m of [1, 2, 5]) {
        const f = m * 10 ** decade;
        if (f >= low && f <= high) ticks.push(f);
      }
    const fraction = (f) => Math.log(f / low) / Math.log(high / low);
    return ticks.filter((f, i) => i === 0 || (fraction(f) - fraction(ticks[i - 1])) * pixels >= spacing / 2);
  }
  const raw = (high - low) * spacing / pixels;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  for (let f = Math.ceil(low / step) * step; f <= high + step * 1e-9; f += step) ticks.push(f);
  return ticks;
}

export function frequencyText(f) {
  if (f >= 1000) return `${+(f / 1000).toFixed(2)}k`;
  return `${+f.toFixed(f < 10 ? 2 : 0)}`;
}

// Viridis, as the server's tiles draw it, for the colour bar.
const VIRIDIS = ["#440154", "#482878", "#3e4989", "#31688e", "#26828e", "#1f9e89", "#35b779",
  "#6ece58", "#fde725"];

export const INK = "#8a93a3";
export const FONT = "11px system-ui, sans-serif";

// Draws the frame, time and frequency axes and the colour bar of a plot whose area is `area`
// ({left, top, width, height}); `frequency` {low, high, log}; `range` {minDb, maxDb, unit}.
export function drawAxes(ctx, area, from, to, frequency, range) {
  ctx.save();
  ctx.strokeStyle = INK;
  ctx.fillStyle = INK;
  ctx.font = FONT;
  ctx.lineWidth = 1;
  ctx.strokeRect(area.left - 0.5, area.top - 0.5, area.width + 1, area.height + 1);

  // Time, with the date under the first tick and wherever it changes.
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  let lastDate = null;
  const bottom = area.top + area.height;
  for (const tick of timeTicks(from, to, area.width)) {
    const x = area.left + (tick.t - from) / (to - from) * area.width;
    ctx.beginPath();
    ctx.moveTo(Math.round(x) + 0.5, bottom);
    ctx.lineTo(Math.round(x) + 0.5, bottom + 4);
    ctx.stroke();
    ctx.fillText(tick.label, x, bottom + 6);
    const date = utcDate(tick.t);
    if (tick.step < DAY && date !== lastDate) ctx.fillText(date, x, bottom + 19);
    lastDate = date;
  }
  ctx.textAlign = "right";
  ctx.fillText("UTC", area.left + area.width, bottom + 19);

  // Frequency.
  if (frequency && frequency.high > frequency.low) {
    const { low, high, log } = frequency;
    const fraction = log ? (f) => Math.log(f / low) / Math.log(high / low)
      : (f) => (f - low) / (high - low);
    ctx.textBaseline = "middle";
    for (const f of frequencyTicks(low, high, log, area.height)) {
      const y = area.top + area.height * (1 - fraction(f));
      ctx.beginPath();
      ctx.moveTo(area.left - 4, Math.round(y) + 0.5);
      ctx.lineTo(area.left, Math.round(y) + 0.5);
      ctx.stroke();
      ctx.fillText(frequencyText(f), area.left - 6, y);
    }
    ctx.save();
    ctx.translate(11, area.top + area.height / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = "center";
    ctx.fillText("Hz", 0, 0);
    ctx.restore();
  }

  // The colour bar.
  if (range && range.maxDb > range.minDb) {
    const left = area.left + area.width + 10, width = 10;
    const gradient = ctx.createLinearGradient(0, bottom, 0, area.top);
    VIRIDIS.forEach((c, i) => gradient.addColorStop(i / (VIRIDIS.length - 1), c));
    ctx.fillStyle = gradient;
    ctx.fillRect(left, area.top, width, area.height);
    ctx.strokeRect(left - 0.5, area.top - 0.5, width + 1, area.height + 1);
    ctx.fillStyle = INK;
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    for (const db of frequencyTicks(range.minDb, range.maxDb, false, area.height, 24)) {
      const y = area.top + area.height * (1 - (db - range.minDb) / (range.maxDb - range.minDb));
      ctx.fillText(`${Math.round(db)}`, left + width + 4, y);
    }
    ctx.textBaseline = "top";
    ctx.fillText("dB", left + width + 4, bottom + 6);
  }
  ctx.restore();
}
