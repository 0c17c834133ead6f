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

// The longest any one wait of a scenario lasts: it only ends a hang, it is no
// guess at how fast a page answers. Where the jobs outnumber the processors
// (eight of them sharing one), a step that takes a second on a quiet machine
// takes ten or more, and a scenario's outcome must not depend on that.
// Sanitizer builds run everything several times slower still and say by how
// much in TESSARYN_DEADLINE_SCALE. Every wait of the scenarios uses this: the
// browser's own (the context's defaults, set in launch) and their polls.
const kDeadlineScale = Math.max(1, Number(process.env.TESSARYN_DEADLINE_SCALE) || 1);
const kHangGuardMs = 180000 * kDeadlineScale;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tessaryn-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    timeout: kHangGuardMs,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  context.setDefaultTimeout(kHangGuardMs);
  context.setDefaultNavigationTimeout(kHangGuardMs);
  return { context, profile };
}

// Calls check() every 200 ms until it answers { ok: true, ... }; only a hang
// (kHangGuardMs) ends the wait, and the last answer names what did not come.
// Returns that answer.
async function poll(what, check) {
  const limit = Date.now() + kHangGuardMs;
  for (;;) {
    const last = await check();
    if (last && last.ok) return last;
    if (Date.now() > limit) throw new Error("did not come: " + what + ": " + JSON.stringify(last));
    await sleep(200);
  }
}

// The frame of that name, once the page has it.
async function frameOf(page, name) {
  return (await poll("a frame named " + name, () => ({ ok: page.frame({ name }) !== null, frame: page.frame({ name }) })))
    .frame;
}

// Runs one named step; its time goes to the log (shown when the case fails).
async function step(name, body) {
  const start = Date.now();
  try {
    await body();
  } catch (error) {
    throw new Error("step failed: " + name + " (after " + (Date.now() - start) + " ms): " + (error.message || error));
  }
  console.log("step done in " + (Date.now() - start) + " ms: " + name);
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

// The values of some parameters as "/json-1/" gives them (and sets them, for
// a new_value). The server answers 503 when it cannot take a request in time
// on a loaded machine, before it has acted on it: such a request is sent
// again, until it is answered or the wait ends a hang.
async function jsonRead(base, request) {
  const address = "/json-1/" + encodeURIComponent(JSON.stringify(request));
  const limit = Date.now() + kHangGuardMs;
  for (;;) {
    const reply = await httpRequest(base, "GET", address);
    if (reply.status !== 503 || Date.now() > limit) {
      const text = reply.body.toString("utf8");
      try {
        return JSON.parse(text);
      } catch (error) {
        throw new Error("status " + reply.status + " for " + JSON.stringify(request) + ": " + text);
      }
    }
    await sleep(100);
  }
}

// Polls "/json-1/" until check(values) holds; only a hang ends the wait.
async function jsonUntil(base, request, check, what) {
  let last = null;
  const limit = Date.now() + kHangGuardMs;
  for (;;) {
    last = await jsonRead(base, request).catch(() => null);
    if (last && check(last)) return last;
    if (Date.now() > limit) throw new Error(what + ": last reply " + JSON.stringify(last));
    await sleep(250);
  }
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

// A new page of the context whose errors go into `errors`, with the given
// window size.
async function watchedPage(context, errors, viewport = null) {
  const page = await context.newPage();
  watchErrors(page, errors);
  if (viewport) await page.setViewportSize(viewport);
  return page;
}

// Keeps, in the page itself, what its scripts send over WebSockets: the count
// in window.tessarynSends, at least the last 10000 messages in window.tessarynSent.
// Both engines build a request only as it goes out, one at a time, and send
// the next in the same pass that reads the reply to the one before. So a
// request counted after something the page handled (a key, a click) was built
// after it, and once the one after that is counted, the server has answered
// the first and the page has read that answer. Counted in the page, not from
// the browser's reports of sent frames, which may come late. Call before the
// page's first goto.
async function recordRequests(page) {
  await page.addInitScript(() => {
    window.tessarynSends = 0;
    window.tessarynSent = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      window.tessarynSends++;
      window.tessarynSent.push(String(data));
      if (window.tessarynSent.length > 20000) window.tessarynSent.splice(0, 10000);
      return send.call(this, data);
    };
  });
}

// The requests the page has sent so far (recordRequests).
const requestCount = (page) => page.evaluate(() => window.tessarynSends);

// Waits until the page has sent `more` requests after the first `after`, and
// returns every request it sent after those `after` (recordRequests).
async function requestsAfter(page, after, more) {
  await page.waitForFunction((n) => window.tessarynSends >= n, after + more);
  const { dropped, requests } = await page.evaluate((n) => {
    const kept = window.tessarynSent;
    const first = n - (window.tessarynSends - kept.length);
    return { dropped: first < 0, requests: kept.slice(Math.max(0, first)) };
  }, after);
  if (dropped) throw new Error("more requests after " + after + " than the page keeps");
  return requests;
}

module.exports = { kHangGuardMs, sleep, checkWidgetHelp, launch, frameOf, step, httpRequest, jsonRead, jsonUntil,
                   classicSession, watchPage, runScenario, watchErrors, canvasTrace, poll, watchedPage,
                   recordRequests, requestCount, requestsAfter };
