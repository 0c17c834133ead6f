// Shared by the browser scenarios: the system's Chromium under playwright-core
// (never a browser download), a fresh profile, named steps.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const [major] = process.versions.node.split(".").map(Number);
if (major < 20) {
  console.error("The browser tests need Node.js 20 or later; this is " + process.version);
  process.exit(1);
}
const { chromium } = require("playwright-core");

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tessaryn-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  return { context, profile };
}

// The frame of that name, once the page has it.
async function frameOf(page, name) {
  for (let i = 0; i < 150; i++) {
    const frame = page.frame({ name });
    if (frame) return frame;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("no frame named " + name);
}

async function step(name, body) {
  try {
    await body();
  } catch (error) {
    throw new Error("step failed: " + name + ": " + (error.message || error));
  }
}

// The help texts "/objects.js" declared, as a page (or frame) that loaded it
// sees them, and the checks every interface must pass on them.
async function checkWidgetHelp(target) {
  const help = await target.evaluate(() => {
    const ids = Object.keys(WIDGET).filter((k) => WIDGET[k] && WIDGET[k].help !== undefined);
    return {
      count: ids.length,
      protect: WIDGET[5349].help,
      portParagraphs: WIDGET[525].help.split("\n\n").length,
      enable: typeof WIDGET[524].help,
    };
  });
  assert.strictEqual(help.count, 48);
  assert.strictEqual(help.protect, "Encodes the stream to make it hard for external parties to take over the " +
    "stream.\n\n(We say \"make it hard\" because in the end, anything can be hacked).");
  assert.strictEqual(help.portParagraphs, 3);
  assert.strictEqual(help.enable, "undefined");
}

// One plain HTTP request of the scenario itself (no Origin, no fetch
// metadata): status, headers and body.
function httpRequest(base, method, address) {
  const http = require("node:http");
  return new Promise((resolve, reject) => {
    const request = http.request(base + address, { method }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    request.on("error", reject);
    request.end();
  });
}

// The values of some parameters as "/json-1/" gives them.
async function jsonRead(base, request) {
  const reply = await httpRequest(base, "GET", "/json-1/" + encodeURIComponent(JSON.stringify(request)));
  return JSON.parse(reply.body.toString("utf8"));
}

// Polls "/json-1/" until check(values) holds; bounded.
async function jsonUntil(base, request, check, what, seconds = 20) {
  let last = null;
  for (let i = 0; i < seconds * 4; i++) {
    last = await jsonRead(base, request).catch(() => null);
    if (last && check(last)) return last;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  throw new Error(what + ": last reply " + JSON.stringify(last));
}

// A session of the classic pages, as "/bv" hands it out.
async function classicSession(base) {
  const reply = await httpRequest(base, "GET", "/bv");
  const match = /left\/\?(\d+)/.exec(reply.body.toString("latin1"));
  if (!match) throw new Error("no session in /bv");
  return match[1];
}

// Collects what a page must never do into errors: an uncaught script error,
// a malformed record logged by the engine and, unless dialogs are allowed, an
// alert (dismissed).
function watchPage(page, errors, allowDialogs = false) {
  page.on("pageerror", (error) => errors.push("page error: " + error));
  page.on("console", (message) => {
    if (message.text().includes("Malformed")) errors.push("console: " + message.text());
  });
  page.on("dialog", (dialog) => {
    if (!allowDialogs) errors.push("dialog: " + dialog.message());
    dialog.dismiss().catch(() => {});
  });
}

// Runs body(context, errors) in a fresh browser, then requires errors to be
// empty; exits 1 naming the failed step.
function runScenario(body) {
  (async () => {
    const { context, profile } = await launch();
    const errors = [];
    try {
      await body(context, errors);
      await step("no uncaught script error, alert or malformed record", async () => {
        assert.deepStrictEqual(errors, []);
      });
    } finally {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  })().catch((error) => {
    console.error(error.message || String(error));
    process.exit(1);
  });
}

// Collects every console error, page error and dialog of a page into
// `errors` (the application's pages must have none). The browser's own
// request for the tab's icon, which the server answers with 404, is no fault.
function watchErrors(page, errors, label = "") {
  page.on("pageerror", (error) => errors.push(label + "page error: " + error));
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    if ((message.location().url || "").endsWith("/favicon.ico")) return;
    errors.push(label + "console error: " + message.text());
  });
  page.on("dialog", (dialog) => { errors.push(label + "dialog: " + dialog.message()); dialog.dismiss().catch(() => {}); });
}

// What a display canvas shows, read from its pixels in the page: the share of
// rows holding a trace pixel (blue at least 60 above red), the lowest and
// highest such row, and whether one lies in the upper half within `near`
// columns of the column at `share` of the width ((width - 1) * share).
async function canvasTrace(page, selector, share = -1, near = 3) {
  return page.$eval(selector, (canvas, [part, reach]) => {
    const { width, height } = canvas;
    const column = part < 0 ? -1e9 : (width - 1) * part;
    const data = canvas.getContext("2d").getImageData(0, 0, width, height).data;
    let rows = 0, top = -1, bottom = -1, atColumn = false;
    for (let y = 0; y < height; y++) {
      let traced = false;
      for (let i = 0; i < width; i++) {
        const p = (y * width + i) * 4;
        if (data[p + 2] - data[p] < 60) continue;
        traced = true;
        if (y < height / 2 && Math.abs(i - column) <= reach) atColumn = true;
      }
      if (!traced) continue;
      rows++;
      if (top < 0) top = y;
      bottom = y;
    }
    return { width, height, rowShare: rows / height, top, bottom, atColumn };
  }, [share, near]);
}

// Calls check() every 200 ms until it answers { ok: true, ... }, at most
// `seconds`; the last answer names what did not come. Returns that answer.
async function poll(what, check, seconds = 20) {
  const limit = Date.now() + seconds * 1000;
  for (;;) {
    const last = await check();
    if (last && last.ok) return last;
    if (Date.now() > limit) throw new Error("did not come: " + what + ": " + JSON.stringify(last));
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// A new page of the context whose errors go into `errors`, with 20 s for
// each wait and the given window size.
async function watchedPage(context, errors, viewport = null) {
  const page = await context.newPage();
  page.setDefaultTimeout(20000);
  watchErrors(page, errors);
  if (viewport) await page.setViewportSize(viewport);
  return page;
}

module.exports = { checkWidgetHelp, launch, frameOf, step, httpRequest, jsonRead, jsonUntil, classicSession,
                   watchPage, runScenario, watchErrors, canvasTrace, poll, watchedPage };
