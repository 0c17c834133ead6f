// The browser application in Chromium against the program reading the paced
// sound card: the displays draw the input, the zoom changes the span of the
// input scope, and a destination switched on in the page receives the stream.
// Usage: node soundcard.cjs BASE_URL ARTIFACT_DIR. Exits 0, or 1 naming the
// failed step.
"use strict";
const assert = require("node:assert");
const dgram = require("node:dgram");
const fs = require("node:fs");
const path = require("node:path");
const { canvasTrace, poll, runScenario, step, jsonUntil, watchedPage } = require("./browser-support.cjs");

const [base, artifacts] = process.argv.slice(2);
const pilotShare = 19000 / 62000;  // where the 19 kHz pilot lies on the spectrum

fs.mkdirSync(artifacts, { recursive: true });

runScenario(async (context, errors) => {
  const receiver = dgram.createSocket("udp4");
  const packets = [];
  receiver.on("message", (message) => packets.push(message));
  await new Promise((resolve) => receiver.bind(0, "127.0.0.1", resolve));
  try {
    // Tall enough that every display of the page is on screen.
    const page = await watchedPage(context, errors, { width: 1280, height: 1600 });

    await step("the displays draw the input", async () => {
      await page.goto(base + "/soundcards");
      await page.waitForSelector("#widget10389 canvas");
      await poll("traces on every display", async () => {
        const result = { ok: true };
        for (const id of [10252, 10389, 10390]) {
          const trace = await canvasTrace(page, "#widget" + id + " canvas");
          result[id] = trace;
          result.ok = result.ok && trace.rowShare >= 0.25;
        }
        const spectrum = await canvasTrace(page, "#widget10251 canvas", pilotShare);
        result[10251] = spectrum;
        result.ok = result.ok && spectrum.atColumn && spectrum.rowShare >= 0.25;
        return result;
      });
      await page.screenshot({ path: path.join(artifacts, "application-live-soundcards.png") });
    });

    await step("zoom in and out on the input scope", async () => {
      const span = () => page.evaluate(() => WIDGET[10252].display_seconds);
      const before = await span();
      assert.ok(before > 0, "span " + before);
      const text = await page.textContent("#widget10252 .wave-span");
      // The zoom buttons show while the pointer is over the display.
      await page.hover("#widget10252 canvas");
      await page.click("#widget10252 button[title='Zoom in']");
      const zoomed = await poll("a shorter span", async () => {
        const now = await span();
        return { ok: Math.abs(now - before) > before * 0.01, now };
      });
      const ratio = zoomed.now / before;
      assert.ok(ratio >= 0.65 && ratio <= 0.80, "zoom-in ratio " + ratio);
      await page.waitForFunction((t) => document.querySelector("#widget10252 .wave-span").textContent !== t, text);
      await page.hover("#widget10252 canvas");
      await page.click("#widget10252 button[title='Zoom out']");
      await poll("the span of before", async () => {
        const now = await span();
        return { ok: Math.abs(now - before) <= before * 0.02, now, before };
      });
    });

    await step("a destination switched on in the page receives the stream", async () => {
      const port = String(receiver.address().port);
      await page.goto(base + "/stream");
      await page.waitForSelector("#widget4217 .custom-control-label");
      await page.click("#widget4217 .custom-control-label");
      await page.fill("#widget4317 input", "");
      await page.locator("#widget4317 input").pressSequentially("127.0.0.1");
      await page.fill("#widget4417 input", "");
      await page.locator("#widget4417 input").pressSequentially(port);
      await page.press("#widget4417 input", "Enter");
      await jsonUntil(base, { 4217: {}, 4317: {}, 4417: {} },
                      (v) => v["4217"].value === "1" && v["4317"].value === "127.0.0.1" && v["4417"].value === port,
                      "destination 0 from the page");
      await poll("a stream packet of version 4", async () => ({ ok: packets.some((p) => p[0] === 3), count: packets.length }));
      await page.screenshot({ path: path.join(artifacts, "application-live-stream.png") });
    });
  } finally {
    receiver.close();
  }
});
