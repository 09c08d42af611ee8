// haru serve's page in Debian's chromium, headless, driven by puppeteer-core: the pictures
// appear, a click and a drag on the LTSA move the spectrogram's window, a box drawn on the
// spectrogram becomes a selection with the times and frequencies under the mouse, and play asks
// for the window's audio. Screenshots of a failing test are kept in HARU_SCREENSHOTS.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch (error) {
  throw new Error("puppeteer-core is not installed: run scripts/deps.sh browser (npm ci in tests/serve/browser)");
}

const TOOL = process.env.HARU_TOOL;
const MAKE_DEPLOYMENT = process.env.HARU_MAKE_DEPLOYMENT;
const CHROMIUM = process.env.HARU_CHROMIUM || "/usr/bin/chromium";
const SHOTS = process.env.HARU_SCREENSHOTS || tmpdir();
const T0 = 1045180800;

let dir, server, address, browser, page;
const requests = [];

async function startServer() {
  dir = mkdtempSync(join(tmpdir(), "haru-page-"));
  execFileSync(MAKE_DEPLOYMENT, [join(dir, "site07"), "--files", "6", "--seconds", "600",
    "--rate", "2000", "--gap", "4:300"], { stdio: "ignore" });
  server = spawn(TOOL, ["serve", "--port", "0", "--no-open", "-q", "--catalog",
    join(dir, "catalog.sqlite"), join(dir, "site07")],
  { env: { ...process.env, XDG_DATA_HOME: join(dir, "data"), DISPLAY: "" }, stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: server.stdout });
  address = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    server.once("exit", (code) => reject(new Error(`haru serve ended with ${code}`)));
  });
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);
}

before(async () => {
  await startServer();
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--autoplay-policy=no-user-gesture-required", `--user-data-dir=${join(dir, "profile")}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: CHROMIUM, args, headless: true, timeout: 60000 });
  page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 860 });
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => { throw e; });
  await page.goto(address, { waitUntil: "load" });
  await page.waitForSelector("body[data-ready]", { timeout: 30000 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) {
    server.kill("SIGINT");
    await new Promise((resolve) => server.once("exit", resolve));
  }
  rmSync(dir, { recursive: true, force: true });
});

// Runs a step, keeping a screenshot when it fails (and when HARU_SCREENSHOTS_ALL asks).
async function step(name, body) {
  try {
    await body();
    if (process.env.HARU_SCREENSHOTS_ALL) {
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: join(SHOTS, `${name}.png`) });
    }
  } catch (error) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, `failed-${name}.png`) }).catch(() => {});
    throw error;
  }
}

async function plotOf(id) {
  return page.$eval(`#${id}`, (c) => ({ ...JSON.parse(c.dataset.plot), box: c.getBoundingClientRect().toJSON() }));
}
const xAt = (plot, t) => plot.box.left + plot.left + (t - plot.from) / (plot.to - plot.from) * plot.width;
const timeAt = (plot, x) => plot.from + (x - plot.box.left - plot.left) / plot.width * (plot.to - plot.from);
const frequencyAt = (plot, y) => {
  const up = 1 - (y - plot.box.top - plot.top) / plot.height, f = plot.frequency;
  return f.low + up * (f.high - f.low);
};
// The time one pixel of a plot spans: mouse events land on whole pixels.
const pixelTime = (plot) => (plot.to - plot.from) / plot.width;
const windowOf = (url) => {
  const q = new URL(url).searchParams;
  return { from: Number(q.get("from")), to: Number(q.get("to")), speed: Number(q.get("speed")) };
};
async function nextRequest(prefix, action) {
  const seen = requests.length;
  await action();
  for (let i = 0; i < 200; ++i) {
    const found = requests.slice(seen).reverse().find((u) => new URL(u).pathname === prefix);
    if (found) return found;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no request of ${prefix}`);
}
const waitLoaded = (id, url) => page.waitForFunction((i, u) => document.getElementById(i).dataset.loaded
  && u.endsWith(document.getElementById(i).dataset.loaded), { timeout: 20000 }, id, url);

test("the pictures appear: the LTSA of the whole deployment and the window's spectrogram", async () => {
  await step("pictures", async () => {
    const ltsa = await plotOf("ltsa");
    assert.equal(ltsa.from, T0);
    assert.equal(ltsa.to, T0 + 3900, "six files of 10 minutes and a gap of 5");
    const loaded = await page.$eval("#ltsa", (c) => c.dataset.loaded);
    assert.match(loaded, /^\/api\/ltsa\?/);
    const spectrogram = await plotOf("spectrogram");
    assert.equal(spectrogram.to - spectrogram.from, 600, "the first window is ten minutes");
    assert.ok(spectrogram.frequency.high === 1000);
    assert.equal(await page.$eval("#message", (m) => m.className), "");
  });
});

test("a click on the LTSA moves the window there, a drag chooses it", async () => {
  await step("ltsa-click", async () => {
    const ltsa = await plotOf("ltsa");
    const x = xAt(ltsa, T0 + 2000), y = ltsa.box.top + ltsa.top + 20;
    const url = await nextRequest("/api/spectrogram", () => page.mouse.click(x, y));
    const w = windowOf(url);
    assert.ok(Math.abs((w.from + w.to) / 2 - timeAt(ltsa, x)) <= pixelTime(ltsa), url);
    assert.ok(Math.abs(w.to - w.from - 600) < 1e-6);
    await waitLoaded("spectrogram", url);
  });
  await step("ltsa-drag", async () => {
    const ltsa = await plotOf("ltsa");
    const x0 = xAt(ltsa, T0 + 3000), x1 = xAt(ltsa, T0 + 3120), y = ltsa.box.top + ltsa.top + 40;
    const url = await nextRequest("/api/spectrogram", async () => {
      await page.mouse.move(x0, y);
      await page.mouse.down();
      await page.mouse.move((x0 + x1) / 2, y, { steps: 3 });
      await page.mouse.move(x1, y, { steps: 3 });
      await page.mouse.up();
    });
    const w = windowOf(url);
    assert.ok(Math.abs(w.from - timeAt(ltsa, x0)) <= pixelTime(ltsa), url);
    assert.ok(Math.abs(w.to - timeAt(ltsa, x1)) <= pixelTime(ltsa), url);
    await waitLoaded("spectrogram", url);
  });
});

test("a box drawn on the spectrogram is a selection with the times and frequencies under it", async () => {
  await step("selection", async () => {
    const plot = await plotOf("spectrogram");
    const x0 = plot.box.left + plot.left + plot.width * 0.25, x1 = plot.box.left + plot.left + plot.width * 0.5;
    const y0 = plot.box.top + plot.top + plot.height * 0.2, y1 = plot.box.top + plot.top + plot.height * 0.6;
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    await page.mouse.move(x1, y1, { steps: 5 });
    await page.mouse.up();
    await page.waitForSelector("#editor:not([hidden])");
    await page.type("#edit-annotation", "fin whale 20 Hz");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("#selections .label")?.textContent === "fin whale 20 Hz");
    const table = await page.evaluate(async () => (await fetch("/api/selections.txt")).text());
    const [header, row] = table.trim().split("\n").map((l) => l.split("\t"));
    const cell = (name) => row[header.indexOf(name)];
    const begin = timeAt(plot, x0), end = timeAt(plot, x1);
    // Over the file list: the 5-minute gap before DEPLOY.004 is not counted.
    const list = (t) => (t - T0 >= 1800 ? t - T0 - 300 : t - T0);
    assert.ok(Math.abs(Number(cell("Begin Time (s)")) - list(begin)) <= pixelTime(plot), table);
    assert.ok(Math.abs(Number(cell("End Time (s)")) - list(end)) <= pixelTime(plot), table);
    const hz = plot.frequency.high / plot.height; // a pixel's frequencies
    assert.ok(Math.abs(Number(cell("High Freq (Hz)")) - frequencyAt(plot, y0)) <= hz, table);
    assert.ok(Math.abs(Number(cell("Low Freq (Hz)")) - frequencyAt(plot, y1)) <= hz, table);
    assert.equal(cell("Annotation"), "fin whale 20 Hz");
    assert.equal(cell("Begin File"), "DEPLOY.005");
  });
});

test("play asks for the audio of the window at the speed chosen", async () => {
  await step("play", async () => {
    await page.click("#close"); // no selection chosen: the window plays
    await page.select("#speed", "8");
    const plot = await plotOf("spectrogram");
    const url = await nextRequest("/api/audio", () => page.click("#play"));
    const w = windowOf(url);
    assert.ok(Math.abs(w.from - plot.from) < 1e-3 && Math.abs(w.to - plot.to) < 1e-3, url);
    assert.equal(w.speed, 8);
  });
});
